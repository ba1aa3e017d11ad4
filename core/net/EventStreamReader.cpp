#include "core/net/EventStreamReader.h"

namespace Corvanti::Core::Net {

QStringList EventStreamReader::Feed(const QByteArray &bytes)
{
    QStringList events;
    if (m_done)
        return events;
    QByteArray input = bytes;
    if (!m_decoder) {
        // A byte-order mark decides the encoding; without one it is UTF-8.
        m_head += input;
        if (m_head.size() < 4 && !m_head.isEmpty() &&
            (m_head[0] == '\xEF' || m_head[0] == '\xFE' || m_head[0] == '\xFF'))
            return events;
        const auto detected = QStringConverter::encodingForData(m_head);
        m_decoder.emplace(detected.value_or(QStringConverter::Utf8));
        input = std::exchange(m_head, {});
    }
    const QString text = m_decoder->decode(input);
    for (QChar c : text) {
        if (m_done)
            break;
        if (m_afterCr) {
            m_afterCr = false;
            if (c == QLatin1Char('\n'))
                continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            m_afterCr = c == QLatin1Char('\r');
            takeLine(std::exchange(m_line, {}), events);
            continue;
        }
        m_line += c;
    }
    return events;
}

void EventStreamReader::takeLine(const QString &line, QStringList &events)
{
    static const QString dataField = QStringLiteral("data:");
    if (line.trimmed().isEmpty()) {
        if (!m_pending.isEmpty())
            events.append(std::exchange(m_pending, {}));
        return;
    }
    QString value = line;
    if (line.startsWith(dataField)) {
        value = line.mid(dataField.size());
        if (value.startsWith(QLatin1Char(' ')))
            value.remove(0, 1);
        if (value == QLatin1String("[DONE]")) {
            m_done = true;
            m_pending.clear();
            return;
        }
    }
    // Any other line is part of the event's text as it stands: a line break the server left
    // unescaped cuts the text into lines, and none of it may go missing.
    value.replace(QLatin1String("\\n"), QLatin1String("\n"));
    m_pending += value;
}

} // namespace Corvanti::Core::Net

#include "core/utils/StreamParserUtil.h"

#include "common/Tasks.h"

namespace Corvanti::Core::Utils {

namespace {
const QString Fence = QStringLiteral("```");
constexpr QChar FullWidthComma(0xFF0C);
} // namespace

void StreamParserUtil::append(const QString &chunk)
{
    m_working += chunk;
    m_whole += chunk;
}

QCoro::Generator<StreamSection> StreamParserUtil::Parse(const QString &chunk)
{
    if (!chunk.isNull())
        append(chunk);
    return ProcessBuffer();
}

QCoro::Generator<StreamSection> StreamParserUtil::ProcessBuffer()
{
    for (;;) {
        const qsizetype open = m_working.indexOf(Fence);
        if (open < 0)
            co_return;
        const qsizetype close = m_working.indexOf(Fence, open + Fence.size());
        if (close < 0)
            co_return;
        const QString inner = m_working.mid(open + Fence.size(), close - open - Fence.size()).trimmed();
        co_yield SplitInner(inner);
        m_working.remove(0, close + Fence.size());
    }
}

StreamSection StreamParserUtil::SplitInner(const QString &section)
{
    const QString text = section.trimmed();
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype closing = text.indexOf(QLatin1Char(']'));
        if (closing >= 2) {
            qsizetype start = closing + 1;
            while (start < text.size()) {
                const QChar c = text.at(start);
                if (c != FullWidthComma && c != QLatin1Char(' ') && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
                    break;
                ++start;
            }
            return {text.mid(1, closing - 1), text.mid(start)};
        }
    }
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    if (lineFeed >= 0)
        return {text.left(lineFeed).trimmed(), text.mid(lineFeed + 1).trimmed()};
    return {QString(), text};
}

QCoro::AsyncGenerator<QString> StreamParserUtil::ToCharStream(QString text)
{
    using namespace std::chrono_literals;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character on screen; never hand out half of it.
        const qsizetype len =
            (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        co_yield text.mid(i, len);
        i += len;
        co_await delayAsync(10ms);
    }
}

QCoro::AsyncGenerator<StreamCharSection> StreamParserUtil::ParseAsync(QCoro::AsyncGenerator<QString> chunks)
{
    for (auto it = co_await chunks.begin(), end = chunks.end(); it != end; co_await ++it) {
        const QString chunk = *it;
        if (chunk.isEmpty())
            continue;
        append(chunk);
        for (auto &section : ProcessBuffer()) {
            // A named value, not a temporary in the co_yield expression: the consumer may hold
            // on to it until it asks for the next section.
            StreamCharSection out{section.Label, ToCharStream(section.Content)};
            co_yield out;
        }
    }
}

} // namespace Corvanti::Core::Utils

#pragma once
// Incremental reader of a server-sent event stream as the route server's streamed answers use it:
// the lines of one event are joined without separator, "data:" and one blank after it taken off,
// any other line kept whole; "\n" (backslash, n) is a line break, an event ends at a blank line,
// "data: [DONE]" ends the stream. Bytes may arrive cut anywhere, inside a character or a line break too.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace Corvanti::Core::Net {

class EventStreamReader {
public:
    // The events completed by these bytes, in order. Nothing more once Done().
    QStringList Feed(const QByteArray &bytes);
    // "[DONE]" was read; an event still pending was dropped.
    bool Done() const { return m_done; }

private:
    void takeLine(const QString &line, QStringList &events);

    std::optional<QStringDecoder> m_decoder;
    QByteArray m_head; // first bytes, kept until the byte-order mark can be told
    QString m_line;
    bool m_afterCr = false;
    QString m_pending;
    bool m_done = false;
};

} // namespace Corvanti::Core::Net

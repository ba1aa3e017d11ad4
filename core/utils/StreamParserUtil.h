#pragma once
// Collects a streamed AI answer and yields each fenced section ("```[label] text```") as soon as
// its closing fence has arrived. One instance per answer.

#include <QString>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroGenerator>

namespace Corvanti::Core::Utils {

struct StreamSection {
    QString Label;
    QString Content;
    bool operator==(const StreamSection &) const = default;
};

struct StreamCharSection {
    QString Label;
    QCoro::AsyncGenerator<QString> Content; // one character (code point) at a time, typing pace
};

class StreamParserUtil {
public:
    StreamParserUtil() = default;

    // Every chunk received so far, fences included.
    QString BufferContent() const { return m_whole; }

    // Appends the chunk at once; the sections it completes are yielded lazily: a section leaves the
    // working buffer only when the consumer asks for the one after it.
    QCoro::Generator<StreamSection> Parse(const QString &chunk);

    // Chunks that are missing or empty are skipped; errors of the input reach the consumer.
    QCoro::AsyncGenerator<StreamCharSection> ParseAsync(QCoro::AsyncGenerator<QString> chunks);

    QCoro::Generator<StreamSection> ProcessBuffer();

    static StreamSection SplitInner(const QString &section);

    // Yields the characters of the text, waiting 10 ms after each one (after the last too).
    static QCoro::AsyncGenerator<QString> ToCharStream(QString text);

private:
    void append(const QString &chunk);

    QString m_working;
    QString m_whole;
};

} // namespace Corvanti::Core::Utils

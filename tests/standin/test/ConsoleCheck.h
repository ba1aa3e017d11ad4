#pragma once
// What a user reads on the program's console: sentences meant for them (a failure they should know
// of), each once. Debugging's lines (the start's, the failures' inner names, the stop's, the
// toolkit's) show only with CORVANTI_DEBUG=1.

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace Corvanti::Testing {

// Debugging's lines; the first EveryStartDebugLines come on every start that signs in and stops.
inline const QList<QRegularExpression> &DebugLines()
{
    static const QList<QRegularExpression> lines = {
        QRegularExpression(QStringLiteral("store\\.db$")),
        QRegularExpression(QStringLiteral("^Current Process: \\d+$")),
        QRegularExpression(QStringLiteral("^[a-z]{2}-[A-Z]{2}$")), // the culture alone
        QRegularExpression(QStringLiteral("^AutoUpdate: ")),
        QRegularExpression(QStringLiteral("^Shutdown$")),
        // ... and those that come where something gives cause: a data folder others could read, a
        // page's translation that failed, the engine run as root, the toolkit's own.
        QRegularExpression(QStringLiteral("made private to the user")),
        QRegularExpression(QStringLiteral("^GetMessageFromDB: ")),
        QRegularExpression(QStringLiteral("^TranslateHackMessage: ")),
        QRegularExpression(QStringLiteral("^page bridge: ")),
        QRegularExpression(QStringLiteral("^TransMsg: ")),
        QRegularExpression(QStringLiteral("^applyLine: ")),
        QRegularExpression(QStringLiteral("^stopping \\(")),
        QRegularExpression(QStringLiteral("^Sandboxing disabled")),
        QRegularExpression(QStringLiteral("^qt\\.")),
    };
    return lines;
}
constexpr qsizetype EveryStartDebugLines = 5;

// What is wrong with the console's lines for a user: a line that is no sentence (a capital first,
// words, an end mark last), a debug line, a line said twice.
inline QStringList ConsoleFaults(const QStringList &lines)
{
    static const QRegularExpression sentence(QStringLiteral("^[A-Z][^\\n]* [^\\n]*[.!?。！？]$"));
    QStringList faults;
    QSet<QString> once;
    for (const QString &line : lines) {
        if (!sentence.match(line).hasMatch())
            faults << QStringLiteral("not a sentence for the user: ") + line;
        for (const QRegularExpression &debugLine : DebugLines())
            if (debugLine.match(line).hasMatch())
                faults << QStringLiteral("a debug line: ") + line;
        if (once.contains(line))
            faults << QStringLiteral("said twice: ") + line;
        once.insert(line);
    }
    return faults;
}

} // namespace Corvanti::Testing

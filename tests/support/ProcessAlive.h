#pragma once
// Whether a process still runs: it exists and is not a zombie waiting for its parent.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Corvanti::Testing {

inline bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z";
}

} // namespace Corvanti::Testing

#include "client/client/receiving/ReceiveLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

namespace Quelvan::Client::Handlers {

void AppendReceiveLog(const QString &dataDirectory, const QString &text)
{
    AppendLogLine(dataDirectory, QStringLiteral("receive.log"), text);
}

void AppendLogLine(const QString &dataDirectory, const QString &fileName, const QString &text)
{
    static std::mutex lock;
    const QDir logs(QDir(dataDirectory).filePath(QStringLiteral("logs")));
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QLatin1Char(' ') + text + QStringLiteral("\r\n");
    std::lock_guard guard(lock);
    if (!QDir().mkpath(logs.path()))
        return;
    QFile file(logs.filePath(fileName));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8());
}

} // namespace Quelvan::Client::Handlers

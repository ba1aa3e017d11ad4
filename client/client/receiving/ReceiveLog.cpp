#include "client/client/receiving/ReceiveLog.h"

#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

namespace Quelvan::Client::Handlers {

void AppendReceiveLog(const QString &dataDirectory, const QString &text)
{
    AppendLogLine(dataDirectory, QStringLiteral("receive.log"), text);
}

namespace {

void appendLines(const QString &dataDirectory, const QString &fileName, const QStringList &texts)
{
    static std::mutex lock;
    if (texts.isEmpty())
        return;
    const QDir logs(QDir(dataDirectory).filePath(QStringLiteral("logs")));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString line;
    for (const QString &text : texts)
        line += stamp + QLatin1Char(' ') + text + QStringLiteral("\r\n");
    std::lock_guard guard(lock);
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(logs.path()))
        return;
    QFile file(logs.filePath(fileName));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.write(line.toUtf8());
}

} // namespace

void AppendReceiveLog(const QString &dataDirectory, const QStringList &texts)
{
    appendLines(dataDirectory, QStringLiteral("receive.log"), texts);
}

void AppendLogLine(const QString &dataDirectory, const QString &fileName, const QString &text)
{
    appendLines(dataDirectory, fileName, QStringList{text});
}

} // namespace Quelvan::Client::Handlers

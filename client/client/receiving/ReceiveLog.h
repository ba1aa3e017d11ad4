#pragma once
// "logs/receive.log" of the data directory: one line per entry, local time, a blank and the text,
// ended by CR LF, appended. The folder is made when missing; a failed write is dropped.

#include <QString>
#include <QStringList>

namespace Quelvan::Client::Handlers {

void AppendReceiveLog(const QString &dataDirectory, const QString &text);
// Several entries with one write.
void AppendReceiveLog(const QString &dataDirectory, const QStringList &texts);
// The same line form in another file of "logs".
void AppendLogLine(const QString &dataDirectory, const QString &fileName, const QString &text);

} // namespace Quelvan::Client::Handlers

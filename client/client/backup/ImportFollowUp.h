#pragma once
// What follows an imported message backup, whichever way it came (the remote archive or the phone
// at linking): its attachments downloaded, its conversations announced, and the line that tells the
// user how it went.

#include "client/client/backup/BackupRecords.h"
#include "client/core/models/AccountCredentials.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Handlers {

class ClientState;

class ImportFollowUp {
public:
    // The attachments stored with a local file, the transit ones first, then the media ones. One
    // that cannot be fetched is skipped and not counted; cancellation is raised between them.
    static QCoro::Task<qint32> DownloadAttachmentsAsync(Net::Http::RovoziRestClient &rest,
                                                        Storage::IMessageStore &store,
                                                        Core::Models::AccountCredentials account,
                                                        std::optional<QByteArray> mediaRootKey,
                                                        LibRovozi::BackupImportResult imported, std::stop_token ct);
    // Each imported conversation that reads back, in the import's order.
    static QCoro::Task<void> AnnounceConversationsAsync(Storage::IMessageStore &store, ClientState &state,
                                                        QStringList conversationIds, std::stop_token ct);
    // nothingImported when no message came in; else lead, the count and, when the backup had
    // attachments, how many were downloaded.
    static QString Summary(const LibRovozi::BackupImportResult &imported, qint32 downloaded,
                           const QString &nothingImported, const QString &lead);
};

} // namespace Quelvan::Client::Handlers

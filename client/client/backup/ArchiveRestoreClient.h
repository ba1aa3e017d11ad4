#pragma once
// Right after a primary registration: looks for the account's message backup on the backup
// service, downloads it, has it decrypted and imported, keeps the media key it carries, downloads
// its attachments, announces the restored conversations and tells the user the outcome as
// "ARCHIVE_RESTORE" notices. Official and staging profiles only.

#include "client/client/backup/ArchiveMediaClient.h"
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
class ICredentialStore;
} // namespace Quelvan::Storage

namespace Quelvan::Client::Handlers {

class ClientState;

class ArchiveRestoreClient {
public:
    enum class Outcome {
        NotApplicable, // not an official-like profile, or no valid account entropy pool
        NothingFound,  // the service answered that there is no backup
        Restored,
        Failed, // the backup could not be looked for, fetched, decrypted or imported
    };
    struct Result {
        Outcome Kind = Outcome::NotApplicable;
        qint32 Messages = 0;
        // Chat items the backup held, those this client could not import included: what an upload
        // would replace.
        qint32 Items = 0;
    };

    // Saving the account, reading a conversation and cancellation are raised.
    static QCoro::Task<Result> TryRestoreAfterPinAsync(Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                                       Storage::ICredentialStore &credentials, ClientState &state,
                                                       Core::Models::AccountCredentials account,
                                                       std::stop_token ct = {});
    static QCoro::Task<std::optional<QByteArray>> TryDownloadBlobAsync(Net::Http::RovoziRestClient &rest,
                                                                       ArchiveAccess access, std::stop_token ct = {});
    // dir without leading and trailing "/", followed by "/messageBackup", then "/backup", then alone.
    static QStringList BackupBlobPaths(const QString &backupDir);

    // The download with the reason it found nothing: AllMissing when every path answered 404.
    struct Blob {
        std::optional<QByteArray> Bytes;
        bool AllMissing = false;
    };
    static QCoro::Task<Blob> DownloadBlobAsync(Net::Http::RovoziRestClient &rest, ArchiveAccess access,
                                               std::stop_token ct = {});
};

} // namespace Quelvan::Client::Handlers

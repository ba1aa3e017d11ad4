#pragma once
// Access to the account's remote message backup with anonymous backup credentials, and the download
// of backup media by media id. Works only on the official and staging profiles with the protocol
// library loaded; otherwise it opens nothing and downloads nothing.

#include "client/client/backup/BackupRecords.h"
#include "client/core/models/AccountCredentials.h"
#include "client/net/rest/ServiceRecords.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Handlers {

struct ArchiveAccess {
    QByteArray Presentation;
    std::optional<QByteArray> Signature;
    Net::Http::BackupArchiveInfoDto Info;
};

class ArchiveMediaClient {
public:
    // Why no access came back: Failed when a request broke (network, a service error), not when the
    // service answered that there is nothing for this account.
    struct Opening {
        std::optional<ArchiveAccess> Access;
        bool Failed = false;
    };

    // Cancellation is raised; every other failure gives an Opening without access.
    static QCoro::Task<Opening> OpenAsync(Net::Http::RovoziRestClient &rest, Core::Models::AccountCredentials account,
                                          std::stop_token ct = {});
    static QCoro::Task<std::optional<ArchiveAccess>>
    TryOpenAsync(Net::Http::RovoziRestClient &rest, Core::Models::AccountCredentials account, std::stop_token ct = {});
    // The number of attachments stored with a local file. An attachment that cannot be fetched or
    // decrypted is skipped and not counted; cancellation is raised between attachments.
    static QCoro::Task<qint32> DownloadAsync(Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                             Core::Models::AccountCredentials account,
                                             std::optional<QByteArray> backupMediaRootKey,
                                             QList<LibRovozi::BackupMediaAttachment> attachments,
                                             std::stop_token ct = {});
    static std::optional<QByteArray> TryPresentation(const Net::Http::BackupAuthCredentialsDto &issued,
                                                     QByteArrayView requestContext, quint64 todayStart, bool staging);
};

} // namespace Quelvan::Client::Handlers

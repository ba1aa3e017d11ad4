#pragma once
// Puts a fresh message backup of the store on the service's backup service right after a primary
// registration: registers the backup ids and public keys, lets the media copy put local attachments
// into the remote media store, then exports, encrypts and uploads the backup file. Only the primary
// device of an account on the official or staging profile with a valid account entropy pool
// uploads; every outcome is told to the user as an "ARCHIVE_UPLOAD" notice.

#include "client/core/models/AccountCredentials.h"
#include "client/net/rest/ServiceRecords.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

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

class ArchiveUploadClient {
public:
    struct ReceivedZk {
        QByteArray Credential;
        QByteArray Presentation;
        bool operator==(const ReceivedZk &) const = default;
    };

    // remoteMessages: how many chat items the backup already on the service held (0 when there was
    // none); an export with fewer is not uploaded, so a fuller remote history is never replaced.
    // A 403 anywhere ends it silently; cancellation and failures of the store, the export or the
    // saved account are raised.
    static QCoro::Task<void> TryUploadAfterPrimaryAsync(Net::Http::RovoziRestClient &rest,
                                                        Storage::IMessageStore &store,
                                                        Storage::ICredentialStore &credentials, ClientState &state,
                                                        Core::Models::AccountCredentials account,
                                                        std::stop_token ct = {}, qint32 remoteMessages = 0);
    // Today's credential (else the first) received and presented; none on any failure.
    static std::optional<ReceivedZk> TryReceive(const std::optional<QList<Net::Http::BackupAuthCredentialDto>> &list,
                                                QByteArrayView requestContext, quint64 todayStart, bool staging);
    static QCoro::Task<void> NotifyAsync(ClientState &state, QString message, std::stop_token ct = {});
};

} // namespace Quelvan::Client::Handlers

#pragma once
// After this device is linked to a primary device that offered its chat history: waits for the
// transfer archive, downloads, decrypts and imports it, downloads the attachments it names,
// announces the imported conversations and tells the user the outcome. The one-time backup key of
// the link is cleared from the saved account once the attempt ends, whatever its outcome.
//
// The device-linking flow calls TryImportAfterLinkAsync once, after the linked account is stored
// and the message socket runs, and reports a failure that escapes it as "LINK_AND_SYNC".

#include "client/core/models/AccountCredentials.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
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

class LinkAndSyncHandler {
public:
    static constexpr qint32 DefaultAttempts = 6;
    static constexpr qint32 DefaultTimeoutSeconds = 15;

    LinkAndSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                       std::shared_ptr<Storage::IMessageStore> messages,
                       std::shared_ptr<Storage::ICredentialStore> credentials, ClientState &state);

    // Without a 32-byte one-time key in the account it does nothing. Cancellation between
    // attachments, a failing backup-media download and a failing conversation read are raised.
    QCoro::Task<void> TryImportAfterLinkAsync(Core::Models::AccountCredentials account, std::stop_token ct = {});
    QCoro::Task<void> NotifyAsync(QString code, QString message, std::stop_token ct = {});

private:
    QCoro::Task<void> importAsync(Core::Models::AccountCredentials account, std::stop_token ct);
    QCoro::Task<void> forgetKeyAsync(QString aci);

    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    ClientState &_state;
};

} // namespace Quelvan::Client::Handlers

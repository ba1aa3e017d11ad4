// The facade's sync with the account's other devices: the contact sync, the sync requests to the
// phone, and the storage pushes after a local change with the notice that a new manifest is there.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/account/AccountPushes.h"
#include "client/client/contacts/ContactSync.h"
#include "client/client/sending/OwnDeviceNotices.h"

#include "RovoziService.pb.h"

namespace Quelvan::Client {

QCoro::Task<void> RovoziClientOrchestrator::SyncContactsFromStorageAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _contactSync->SyncFromStorageAsync(command); });
}

QCoro::Task<void> RovoziClientOrchestrator::RequestContactsSyncAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) {
        return _ownDevices->RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_CONTACTS, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::RequestKeysSyncAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) {
        return _ownDevices->RequestSyncAsync(rovoziservice::SyncMessage_Request_Type_KEYS, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::PushStorageSafeAsync(QString conversationId, std::stop_token ct)
{
    return _accountPushes->PushConversationSafeAsync(std::move(conversationId), std::move(ct));
}

QCoro::Task<void> RovoziClientOrchestrator::NotifyStorageManifestAsync(std::stop_token ct)
{
    return _ownDevices->NotifyStorageManifestAsync(std::move(ct));
}

} // namespace Quelvan::Client

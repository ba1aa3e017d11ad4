#include "client/client/account/AccountPushes.h"

#include "client/client/handlers/GroupServices.h"
#include "client/client/sending/DataMessageSender.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"

#include <QDateTime>

namespace Quelvan::Client::Account {

AccountPushes::AccountPushes(Handlers::ClientState &state, std::shared_ptr<Sending::IEncryptedSend> encrypted,
                             TargetFunction target)
    : _state(state), _encrypted(std::move(encrypted)), _target(std::move(target))
{}

QCoro::Task<void> AccountPushes::PushAccountPrefSafeAsync(Push push, std::stop_token ct)
{
    try {
        const std::shared_ptr<Handlers::IStorageSettingsPush> target = _target ? _target() : nullptr;
        if (!target)
            throw Corvanti::InvalidOperationException(QStringLiteral("no storage handler"));
        auto pushing = push(*target, ct);
        const bool wrote = co_await std::move(pushing);
        if (wrote) {
            auto notifying = NotifyStorageManifestAsync(ct);
            co_await std::move(notifying);
        }
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // The local change stands whatever the storage service says.
    }
}

QCoro::Task<void> AccountPushes::PushPhoneNumberPrivacySafeAsync(bool share, bool discoverable, std::stop_token ct)
{
    return PushAccountPrefSafeAsync(
        [share, discoverable](Handlers::IStorageSettingsPush &target, std::stop_token token) {
            return target.TryPushPhoneNumberPrivacyAsync(share, discoverable, std::move(token));
        },
        std::move(ct));
}

QCoro::Task<void> AccountPushes::NotifyStorageManifestAsync(std::stop_token ct)
{
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    rovoziservice::Content content;
    content.mutable_syncmessage()->mutable_fetchlatest()->set_type(
        rovoziservice::SyncMessage_FetchLatest::STORAGE_MANIFEST);
    auto certifying = _encrypted->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    const std::string bytes = content.SerializeAsString();
    auto sending = _encrypted->SendEncryptedContentAsync(
        snapshot.Protocol, snapshot.Account->Aci, QByteArray::fromStdString(bytes), certificate.value_or(QByteArray()),
        snapshot.Account->DeviceId, QDateTime::currentMSecsSinceEpoch(), NoOtherDevice, ct, true, false);
    co_await std::move(sending);
}

} // namespace Quelvan::Client::Account

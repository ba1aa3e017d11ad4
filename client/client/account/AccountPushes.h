#pragma once
// The guarded writes of account-wide preferences to the storage account record, and the notice
// that tells the account's other devices to fetch the new manifest. A push that cannot run
// (self-hosted server, no storage address, no master key) changes nothing remotely; the wrappers
// never fail the user's command.

#include "client/client/lifecycle/ClientState.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Client::Handlers {
class IStorageSettingsPush;
}
namespace Quelvan::Client::Sending {
class IEncryptedSend;
}

namespace Quelvan::Client::Account {

class AccountPushes {
public:
    using Push = std::function<QCoro::Task<bool>(Handlers::IStorageSettingsPush &target, std::stop_token ct)>;
    // The storage handler the pushes go to; none while it is not bound.
    using TargetFunction = std::function<std::shared_ptr<Handlers::IStorageSettingsPush>()>;

    static inline const QString NoOtherDevice =
        QStringLiteral("没有可送达的其他设备（请确认手机 Rovozi 在线且仍链接本设备）");

    AccountPushes(Handlers::ClientState &state, std::shared_ptr<Sending::IEncryptedSend> encrypted,
                  TargetFunction target);

    // Runs the push; when it wrote a new manifest, announces it. Swallows every failure.
    QCoro::Task<void> PushAccountPrefSafeAsync(Push push, std::stop_token ct);
    QCoro::Task<void> PushPhoneNumberPrivacySafeAsync(bool share, bool discoverable, std::stop_token ct);
    // A fetch-latest sync message of the storage manifest to the own other devices; nothing without
    // account or protocol service. Failures reach the caller.
    QCoro::Task<void> NotifyStorageManifestAsync(std::stop_token ct);

private:
    Handlers::ClientState &_state;
    std::shared_ptr<Sending::IEncryptedSend> _encrypted;
    TargetFunction _target;
};

} // namespace Quelvan::Client::Account

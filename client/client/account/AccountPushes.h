#pragma once
// The guarded writes to the storage service after a local change (account-wide preferences to the
// account record, a conversation's record), and the notice that tells the account's other devices
// to fetch the new manifest. A push that cannot run (self-hosted server, no storage address, no
// master key) changes nothing remotely; the wrappers never fail the user's command.

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Client::Handlers {
class IStorageSettingsPush;
}

namespace Quelvan::Client::Account {

class AccountPushes {
public:
    using Push = std::function<QCoro::Task<bool>(Handlers::IStorageSettingsPush &target, std::stop_token ct)>;
    // The storage handler the pushes go to; none while it is not bound.
    using TargetFunction = std::function<std::shared_ptr<Handlers::IStorageSettingsPush>()>;

    // Tells the own other devices to fetch the new storage manifest; may fail.
    using NotifyFunction = std::function<QCoro::Task<void>(std::stop_token ct)>;

    AccountPushes(NotifyFunction notifyManifest, TargetFunction target);

    // Runs the push; when it wrote a new manifest, announces it. Swallows every failure.
    QCoro::Task<void> PushAccountPrefSafeAsync(Push push, std::stop_token ct);
    QCoro::Task<void> PushPhoneNumberPrivacySafeAsync(bool share, bool discoverable, std::stop_token ct);
    // The conversation's record; never fails, not even when cancelled.
    QCoro::Task<void> PushConversationSafeAsync(QString conversationId, std::stop_token ct);

private:
    NotifyFunction _notify;
    TargetFunction _target;
};

} // namespace Quelvan::Client::Account

/*
 * Runs a storage push through a handler looked up at call time, awaits it, and sends the manifest
 * notice only if the push reports a write. The phone number and conversation variants just wrap
 * their arguments in a closure and go through the same generic path.
 */
#include "client/client/account/AccountPushes.h"

#include "client/client/receiving/GroupServices.h"
#include "common/Errors.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Account {

AccountPushes::AccountPushes(NotifyFunction notifyManifest, TargetFunction target)
    : _notify(std::move(notifyManifest)), _target(std::move(target))
{}

QCoro::Task<void> AccountPushes::PushAccountPrefSafeAsync(Push push, std::stop_token ct)
{
    try {
        // Held for the whole coroutine, because the push gets only a reference and may still use
        // the handler after suspending.
        const std::shared_ptr<Handlers::IStorageSettingsPush> target = _target ? _target() : nullptr;
        // Thrown into the catch-all below, so a missing handler ends like a failed push, with no
        // notice.
        if (!target)
            throw Corvanti::InvalidOperationException(QStringLiteral("no storage handler"));
        auto pushing = push(*target, ct);
        const bool wrote = co_await std::move(pushing);
        if (wrote && _notify) {
            auto notifying = _notify(ct);
            co_await std::move(notifying);
        }
    } catch (const Corvanti::OperationCanceled &) {
        // Cancellation is passed on, so a caller running several pushes stops there.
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

QCoro::Task<void> AccountPushes::PushConversationSafeAsync(QString conversationId, std::stop_token ct)
{
    try {
        auto pushing = PushAccountPrefSafeAsync(
            [conversationId](Handlers::IStorageSettingsPush &target, std::stop_token token) {
                return target.TryPushConversationAttributesAsync(conversationId, std::move(token));
            },
            ct);
        // The generic push rethrows cancellation; the outer catch stops it here.
        co_await std::move(pushing);
    } catch (...) {
        // The other devices catch up at their next full read.
    }
}

} // namespace Quelvan::Client::Account

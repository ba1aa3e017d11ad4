// The facade's profile commands: the settings record, the own profile and the username.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/account/AccountSettings.h"
#include "client/client/account/OwnProfileOperations.h"
#include "client/client/account/UsernameOperations.h"

namespace Quelvan::Client {

// Forwards settings, own-profile and username commands to the account operation objects, without
// logic of its own. Each method wraps one call in a lambda and gives it to onInstance together
// with the caller's token; the lambda then works with the token onInstance passes in, not with ct.
// The task that comes back carries the operation's result or failure to the caller.
QCoro::Task<Core::Models::ClientSettings> RovoziClientOrchestrator::GetSettingsAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _settings->GetSettingsAsync(command); });
}

QCoro::Task<void> RovoziClientOrchestrator::UpdateSettingsAsync(Core::Models::ClientSettings settings,
                                                                std::stop_token ct)
{
    // The record is captured by value because this method is no coroutine: its parameters end when
    // it returns, while the task may still need them. A reference capture would dangle.
    return onInstance(
        ct, [this, settings](std::stop_token command) { return _settings->UpdateSettingsAsync(settings, command); });
}

QCoro::Task<Core::Models::OwnProfile> RovoziClientOrchestrator::GetOwnProfileAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _ownProfile->GetOwnProfileAsync(command); });
}

QCoro::Task<Core::Models::OwnProfile>
RovoziClientOrchestrator::UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarFilePath,
                                                bool removeAvatar, std::optional<bool> sharePhoneNumber,
                                                std::optional<bool> discoverableByPhoneNumber,
                                                std::optional<QString> aboutEmoji, std::stop_token ct)
{
    // The copy capture takes just the named arguments; ct is not used inside and so is not
    // captured. The optionals go on untouched, so an absent about emoji (std::nullopt) and an
    // empty one (an empty QString) reach the operation as different values.
    return onInstance(ct, [=, this](std::stop_token command) {
        return _ownProfile->UpdateOwnProfileAsync(name, about, avatarFilePath, removeAvatar, sharePhoneNumber,
                                                  discoverableByPhoneNumber, aboutEmoji, command);
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::SetOwnUsernameAsync(QString nicknameOrUsername, std::stop_token ct)
{
    return onInstance(ct, [this, nicknameOrUsername](std::stop_token command) {
        return _usernames->SetOwnUsernameAsync(nicknameOrUsername, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteOwnUsernameAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _usernames->DeleteOwnUsernameAsync(command); });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetOwnUsernameLinkAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _usernames->GetOwnUsernameLinkAsync(command); });
}

QCoro::Task<QString> RovoziClientOrchestrator::ResetOwnUsernameLinkAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _usernames->ResetOwnUsernameLinkAsync(command); });
}

} // namespace Quelvan::Client

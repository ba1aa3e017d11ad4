/*
 * Lets account tests run without a credentials file or a storage service, and shows afterwards
 * what the tested code tried to write. Saved accounts go into a list from which the newest is
 * loaded back. Setting pushes are noted as text and then answered from a fixed flag, or passed on
 * to a real handler where one is set and the method supports it. Tests set and read the public
 * fields directly; nothing is locked, so calls and checks must not overlap on different threads.
 */
#pragma once
// Recorded stand-ins for the credentials file and the storage pushes, shared by the account tests.

#include "client/client/receiving/GroupServices.h"
#include "client/client/storage/StorageSyncHandler.h"
#include "client/storage/credentials/ICredentialStore.h"
#include "common/Errors.h"

#include <QStringList>

namespace AccountTesting {

// Saves are appended instead of replacing each other, so a test can count the writes and look at
// each state in turn.
class RecordingCredentials final : public Quelvan::Storage::ICredentialStore {
public:
    // Oldest first. A test can also fill it beforehand to start with an account in place.
    QList<Quelvan::Core::Models::AccountCredentials> Saved;
    QCoro::Task<std::optional<Quelvan::Core::Models::AccountCredentials>> LoadAsync(std::stop_token) override
    {
        std::optional<Quelvan::Core::Models::AccountCredentials> last;
        // Calling last() on an empty list is not allowed, so this case leaves the result unset,
        // which reads as "no account".
        if (!Saved.isEmpty())
            last = Saved.last();
        co_return last;
    }
    QCoro::Task<void> SaveAsync(Quelvan::Core::Models::AccountCredentials credentials, std::stop_token) override
    {
        Saved << credentials;
        co_return;
    }
    QCoro::Task<void> ClearAsync(std::stop_token) override
    {
        // Drops the whole history, so saves that matter to a test must be checked before the
        // clear.
        Saved.clear();
        co_return;
    }
};

// Each push as "<name>=<value>", answered with Wrote; or forwarded to a real storage handler.
class PushTarget final : public Quelvan::Client::Handlers::IStorageSettingsPush {
public:
    // In call order, so comparing the whole list also checks the sequence.
    QStringList Pushes;
    bool Wrote = true;
    bool Throws = false; // each push fails after it is recorded
    // Not owned, and must outlive the pushes. When set, its result is returned in place of Wrote.
    Quelvan::Client::Handlers::StorageSyncHandler *Real = nullptr;

// Defines one override per setting. The push is recorded before it can throw or be forwarded, so a
// failed attempt is still visible. Name must be a string literal, because it is joined to the
// pattern at compile time.
#define ACCOUNT_TESTING_PUSH(Method, Type, Name)                                                                       \
    QCoro::Task<bool> Method(Type value, std::stop_token ct) override                                                  \
    {                                                                                                                  \
        Pushes << QStringLiteral(Name "=%1").arg(text(value));                                                         \
        if (Throws)                                                                                                    \
            throw Corvanti::Exception(QStringLiteral("storage service down"));                                         \
        if (Real) {                                                                                                    \
            auto pushing = Real->Method(value, ct);                                                                    \
            const bool wrote = co_await std::move(pushing);                                                            \
            co_return wrote;                                                                                           \
        }                                                                                                              \
        co_return Wrote;                                                                                               \
    }
    // Pushing true here records "readReceipts=true"; a timer of 3600 below records
    // "universalExpireTimer=3600".
    ACCOUNT_TESTING_PUSH(TryPushReadReceiptsAsync, bool, "readReceipts")
    ACCOUNT_TESTING_PUSH(TryPushTypingIndicatorsAsync, bool, "typingIndicators")
    ACCOUNT_TESTING_PUSH(TryPushLinkPreviewsAsync, bool, "linkPreviews")
    ACCOUNT_TESTING_PUSH(TryPushUniversalExpireTimerAsync, qint32, "universalExpireTimer")
    ACCOUNT_TESTING_PUSH(TryPushKeepMutedChatsArchivedAsync, bool, "keepMutedChatsArchived")
    ACCOUNT_TESTING_PUSH(TryPushSealedSenderIndicatorsAsync, bool, "sealedSenderIndicators")
    ACCOUNT_TESTING_PUSH(TryPushStoriesDisabledAsync, bool, "storiesDisabled")
    ACCOUNT_TESTING_PUSH(TryPushHasViewedOnboardingStoryAsync, bool, "hasViewedOnboardingStory")
    ACCOUNT_TESTING_PUSH(TryPushHasSetMyStoriesPrivacyAsync, bool, "hasSetMyStoriesPrivacy")
    ACCOUNT_TESTING_PUSH(TryPushStoryViewReceiptsAsync, bool, "storyViewReceipts")
    ACCOUNT_TESTING_PUSH(TryPushPreferredReactionEmojiAsync, QStringList, "preferredReactionEmoji")
#undef ACCOUNT_TESTING_PUSH

    QCoro::Task<bool> TryPushUsernameAsync(QString username, std::stop_token ct) override
    {
        Pushes << QStringLiteral("username=") + username;
        if (Real) {
            // The real handler takes an optional name, so an empty string is passed on as no name.
            // The record for it is "username=" with nothing after it.
            std::optional<QString> name;
            if (!username.isEmpty())
                name = username;
            auto pushing = Real->TryPushUsernameAsync(name, ct);
            const bool wrote = co_await std::move(pushing);
            co_return wrote;
        }
        co_return Wrote;
    }
    QCoro::Task<bool> TryPushPhoneNumberPrivacyAsync(bool share, bool discoverable, std::stop_token) override
    {
        // The flags are formatted as numbers here: share true and discoverable false give
        // "phoneNumberPrivacy=1,0".
        Pushes << QStringLiteral("phoneNumberPrivacy=%1,%2").arg(share).arg(discoverable);
        co_return Wrote;
    }
    QCoro::Task<bool> TryPushConversationAttributesAsync(QString, std::stop_token) override
    {
        // Leaves no record and reports that nothing was written, whatever Wrote says.
        co_return false;
    }
    QCoro::Task<bool> TryPushStickerPositionsAsync(std::stop_token) override
    {
        co_return false;
    }
    // Each call link pushed, as handed over.
    QList<Quelvan::Core::Models::CallLinkRow> CallLinks;
    QCoro::Task<bool> TryPushCallLinkAsync(Quelvan::Core::Models::CallLinkRow callLink, std::stop_token) override
    {
        CallLinks << callLink;
        if (Throws)
            throw Corvanti::Exception(QStringLiteral("storage service down"));
        co_return Wrote;
    }
    QCoro::Task<bool> TryPushStoryDistributionListAsync(Quelvan::Core::Models::StoryDistributionList list,
                                                        std::stop_token ct) override
    {
        // Records the id alone; the other fields of the list reach a test through the real
        // handler.
        Pushes << QStringLiteral("storyDistributionList=") + list.Id;
        if (Real) {
            auto pushing = Real->TryPushStoryDistributionListAsync(list, ct);
            const bool wrote = co_await std::move(pushing);
            co_return wrote;
        }
        co_return false;
    }

private:
    // The overload is picked by the setting's type. Without this one a bool would convert to a
    // number and be recorded as 1 or 0.
    static QString text(bool value)
    {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    }
    static QString text(qint32 value)
    {
        return QString::number(value);
    }
    // Keeps the order of the entries, separated by single spaces; an empty list gives an empty
    // value.
    static QString text(const QStringList &value)
    {
        return value.join(QLatin1Char(' '));
    }
};

} // namespace AccountTesting

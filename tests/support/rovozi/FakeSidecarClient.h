#pragma once
// A scriptable stand-in for the client facade of one instance, for view-model tests: every command
// is recorded with its arguments and answers an empty record unless the test scripted an answer
// (a value, a failure or any side effect), and a command can be held until the test releases it.
// Events the test writes reach the one subscriber in order; Close ends the stream. Settings and the
// account status are kept as a real instance keeps them: an update replaces what the next read gives.
// Single-threaded: made, driven and read on the test's thread.

#include "client/core/abstractions/ClientInterfaces.h"
#include "client/core/abstractions/SidecarCommands.h"
#include "common/Channel.h"

#include <QCoro/QCoroSignal>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <optional>
#include <type_traits>

namespace Quelvan::Testing {

// What a fake command was called with, as text, for assertions.
QString Describe(const QString &value);
QString Describe(bool value);
QString Describe(qint32 value);
QString Describe(qint64 value);
QString Describe(quint32 value);
QString Describe(const QStringList &value);
QString Describe(const QList<qint32> &value);
QString Describe(const QByteArray &value);
template <typename T>
QString Describe(const T &)
{
    return QStringLiteral("<value>");
}
template <typename T>
QString Describe(const std::optional<T> &value)
{
    return value ? Describe(*value) : QStringLiteral("none");
}

// The recorded calls, scripted answers and holds shared by the fakes below.
class ScriptedCalls : public QObject {
    Q_OBJECT
public:
    struct Call {
        QString Name;
        QStringList Args;
    };

    // Every call so far, in order.
    const QList<Call> &Calls() const { return m_calls; }
    // Only the names, in order.
    QStringList CallNames() const;
    int CallCount(const QString &name) const;
    // The arguments of the last call of that name (empty when there was none).
    QStringList LastArgs(const QString &name) const;
    void ClearCalls() { m_calls.clear(); }

    // Calls of that name answer what fn returns (a std::any holding the command's result type,
    // ignored for commands without a result); fn may throw to fail the command.
    void Answer(const QString &name, std::function<std::any()> fn) { m_answers.insert(name, std::move(fn)); }
    template <typename T>
    void AnswerValue(const QString &name, T value)
    {
        m_answers.insert(name, [value] { return std::any(value); });
    }
    template <typename E>
    void Fail(const QString &name, E error)
    {
        m_answers.insert(name, [error]() -> std::any { throw error; });
    }
    void ClearAnswer(const QString &name) { m_answers.remove(name); }

    // Calls of that name started from now on wait until Release (which lets every waiting one go on).
    void Hold(const QString &name) { m_held.insert(name, true); }
    void Release(const QString &name);
    // How many calls of that name are waiting now.
    int Waiting(const QString &name) const { return m_waiting.value(name); }

signals:
    void Called(const QString &name);
    void Released(const QString &name);

protected:
    template <typename T>
    QCoro::Task<T> answer(QString name, QStringList args)
    {
        m_calls.append({name, args});
        emit Called(name);
        while (m_held.value(name)) {
            m_waiting[name]++;
            co_await qCoro(this, &ScriptedCalls::Released);
            m_waiting[name]--;
        }
        const auto found = m_answers.constFind(name);
        if constexpr (std::is_void_v<T>) {
            if (found != m_answers.constEnd())
                (*found)();
            co_return;
        } else {
            if (found != m_answers.constEnd()) {
                std::any value = (*found)();
                if (value.has_value()) {
                    T result = std::any_cast<T>(std::move(value));
                    co_return result;
                }
            }
            T empty{};
            co_return empty;
        }
    }

private:
    QList<Call> m_calls;
    QHash<QString, std::function<std::any()>> m_answers;
    QHash<QString, bool> m_held;
    QHash<QString, int> m_waiting;
};

class FakeSidecarClient : public ScriptedCalls, public Core::Abstractions::IRovoziSidecarClient {
    Q_OBJECT
public:
    FakeSidecarClient();
    ~FakeSidecarClient() override;

    // What GetSettingsAsync answers; UpdateSettingsAsync replaces it.
    Core::Models::ClientSettings Settings;
    // Every record UpdateSettingsAsync was given, in order.
    QList<Core::Models::ClientSettings> SavedSettings;
    // What GetAccountStatusAsync answers.
    Core::Models::AccountStatus Status;

    // Writes an event for the subscriber; false once the stream is closed.
    bool Emit(Core::Models::SidecarEvent event);
    // Ends the stream after what was written.
    void CloseEvents();
    // Whether a subscriber is reading, and how many subscriptions were made.
    bool Subscribed() const { return m_subscribed; }
    int Subscriptions() const { return m_subscriptions; }
    int Disposals() const { return m_disposals; }
    // The token the last HealthAsync was given.
    std::stop_token HealthToken() const { return m_healthToken; }

    QCoro::Task<void> DisposeAsync() override;
    QCoro::AsyncGenerator<Core::Models::SidecarEvent> SubscribeEventsAsync(std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::AccountStatus> GetAccountStatusAsync(std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ClientSettings> GetSettingsAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> UpdateSettingsAsync(Core::Models::ClientSettings settings, std::stop_token ct = {}) override;

    // IAccountCommands
    QCoro::Task<void> ConnectAsync(std::stop_token ct) override;
    QCoro::Task<void> ReconnectMessagingAsync(std::stop_token ct) override;
    QCoro::Task<bool> HealthAsync(std::stop_token ct) override;
    QCoro::Task<void> UnlinkLocalDeviceAsync(std::stop_token ct) override;
    QCoro::Task<Core::Models::RegistrationSessionStatus> StartPhoneRegistrationAsync(QString e164Number, QString captchaToken, QString transport, std::stop_token ct) override;
    QCoro::Task<Core::Models::RegistrationSessionStatus> SubmitRegistrationCaptchaAsync(QString captchaToken, std::stop_token ct) override;
    QCoro::Task<Core::Models::RegistrationSessionStatus> RequestRegistrationCodeAsync(QString transport, std::stop_token ct) override;
    QCoro::Task<Core::Models::AccountStatus> CompletePhoneRegistrationAsync(QString verificationCode, QString deviceName, std::stop_token ct) override;
    QCoro::Task<Core::Models::AccountStatus> UnlockRegistrationLockAsync(QString pin, QString deviceName, std::stop_token ct) override;
    QCoro::Task<void> CancelRegistrationAsync(std::stop_token ct) override;
    QCoro::Task<Core::Models::ProvisioningQr> StartProvisioningAsync(QString deviceName, std::stop_token ct) override;
    QCoro::Task<void> CancelProvisioningAsync(std::stop_token ct) override;
    // IConversationCommands
    QCoro::Task<QList<Core::Models::Conversation>> ListConversationsAsync(qint32 limit, std::stop_token ct) override;
    QCoro::Task<Core::Models::Conversation> EnsureNoteToSelfAsync(std::stop_token ct) override;
    QCoro::Task<Core::Models::Conversation> CreateGroupConversationAsync(QString title, QStringList memberServiceIds, std::stop_token ct) override;
    QCoro::Task<void> DeleteConversationAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> ClearConversationMessagesAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> SetConversationPinnedAsync(QString conversationId, bool pinned, std::stop_token ct) override;
    QCoro::Task<void> SetConversationUnreadAsync(QString conversationId, qint32 unreadCount, std::stop_token ct) override;
    QCoro::Task<void> SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread, std::stop_token ct) override;
    QCoro::Task<void> SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled, std::stop_token ct) override;
    QCoro::Task<void> SetConversationHiddenAsync(QString conversationId, bool hidden, std::stop_token ct) override;
    QCoro::Task<void> SetConversationHideStoryAsync(QString conversationId, bool hideStory, std::stop_token ct) override;
    QCoro::Task<void> SetConversationArchivedAsync(QString conversationId, bool archived, std::stop_token ct) override;
    QCoro::Task<void> SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs, std::stop_token ct) override;
    QCoro::Task<void> SetConversationBlockedAsync(QString conversationId, bool blocked, std::stop_token ct) override;
    QCoro::Task<void> SetConversationMessageRequestAsync(QString conversationId, bool pending, std::stop_token ct) override;
    QCoro::Task<void> SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds, std::stop_token ct) override;
    QCoro::Task<void> SaveDraftAsync(QString conversationId, QString draft, std::stop_token ct, Core::Abstractions::TextStyles textStyles) override;
    QCoro::Task<QList<Core::Models::ContactInfo>> ListConversationMembersAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::AttachmentInfo>> ListConversationMediaAsync(QString conversationId, qint32 limit, std::stop_token ct) override;
    // IMessageCommands
    QCoro::Task<QList<Core::Models::ChatMessage>> GetMessagesAsync(QString conversationId, qint32 limit, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> SearchMessagesAsync(QString conversationId, QString query, qint32 limit, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> SearchAllMessagesAsync(QString query, qint32 limit, std::stop_token ct) override;
    QCoro::Task<Core::Models::ChatMessage> SendTextMessageAsync(QString conversationId, QString recipientServiceId, QString body, std::stop_token ct, std::optional<QString> quoteMessageId, Core::Abstractions::TextStyles textStyles) override;
    QCoro::Task<void> SendReactionAsync(QString conversationId, QString messageId, QString emoji, std::stop_token ct) override;
    QCoro::Task<Core::Models::ChatMessage> EditMessageAsync(QString conversationId, QString messageId, QString body, std::stop_token ct, Core::Abstractions::TextStyles textStyles) override;
    QCoro::Task<void> DeleteMessageAsync(QString conversationId, QString messageId, std::stop_token ct) override;
    QCoro::Task<void> SendReadReceiptAsync(QString conversationId, QString messageId, std::stop_token ct) override;
    QCoro::Task<void> SendTypingAsync(QString conversationId, bool isTyping, std::stop_token ct) override;
    QCoro::Task<Core::Models::AttachmentInfo> StageAttachmentAsync(QString messageId, QString filePath, std::stop_token ct) override;
    QCoro::Task<Core::Models::ChatMessage> SendFileMessageAsync(QString conversationId, QString recipientServiceId, QString filePath, std::optional<QString> caption, bool viewOnce, bool voiceNote, bool gif, std::stop_token ct, Core::Abstractions::TextStyles textStyles) override;
    QCoro::Task<QString> OpenViewOnceAsync(QString messageId, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::StickerPackInfo>> ListStickerPacksAsync(std::stop_token ct) override;
    QCoro::Task<void> MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token ct) override;
    QCoro::Task<Core::Models::ChatMessage> SendStickerMessageAsync(QString conversationId, QString recipientServiceId, QString packId, qint32 stickerId, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::GifSearchHit>> SearchGifsAsync(QString query, std::stop_token ct) override;
    QCoro::Task<QByteArray> DownloadGifAsync(QString url, std::stop_token ct) override;
    QCoro::Task<void> RememberRecentGifAsync(Core::Models::GifSearchHit hit, std::stop_token ct) override;
    QCoro::Task<Core::Models::ChatMessage> SendPollCreateAsync(QString conversationId, QString recipientServiceId, QString question, QStringList options, bool allowMultiple, std::stop_token ct) override;
    QCoro::Task<void> SendPollVoteAsync(QString conversationId, QString messageId, QList<qint32> optionIndexes, std::stop_token ct) override;
    QCoro::Task<void> SendPollTerminateAsync(QString conversationId, QString messageId, std::stop_token ct) override;
    QCoro::Task<Core::Models::ChatMessage> SendContactMessageAsync(QString conversationId, QString recipientServiceId, QString contactServiceId, std::stop_token ct) override;
    // IGroupCommands
    QCoro::Task<Core::Models::GroupDetails> GetGroupDetailsAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> UpdateGroupTitleAsync(QString conversationId, QString title, std::stop_token ct) override;
    QCoro::Task<void> UpdateGroupDescriptionAsync(QString conversationId, QString description, std::stop_token ct) override;
    QCoro::Task<void> SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly, bool addMembersAdminsOnly, std::stop_token ct) override;
    QCoro::Task<void> AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds, std::stop_token ct) override;
    QCoro::Task<void> RemoveGroupMemberAsync(QString conversationId, QString memberServiceId, std::stop_token ct) override;
    QCoro::Task<void> SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId, bool isAdmin, std::stop_token ct) override;
    QCoro::Task<void> SetGroupInviteLinkAsync(QString conversationId, bool enabled, bool requireAdminApproval, std::stop_token ct) override;
    QCoro::Task<void> ResetGroupInviteLinkAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<Core::Models::GroupJoinPreview> PreviewGroupInviteLinkAsync(QString url, std::stop_token ct) override;
    QCoro::Task<Core::Models::Conversation> JoinGroupInviteLinkAsync(QString url, std::stop_token ct) override;
    QCoro::Task<void> TerminateGroupAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> SetGroupMemberLabelAsync(QString conversationId, QString label, std::stop_token ct) override;
    // IContactCommands
    QCoro::Task<QList<Core::Models::ContactInfo>> ListContactsAsync(std::stop_token ct) override;
    QCoro::Task<void> UpsertContactAsync(Core::Models::ContactInfo contact, std::stop_token ct) override;
    QCoro::Task<void> SyncContactsFromStorageAsync(std::stop_token ct) override;
    QCoro::Task<Core::Models::DirectoryLookup> LookupUsernameAsync(QString username, std::stop_token ct) override;
    QCoro::Task<Core::Models::DirectoryLookup> LookupPhoneAsync(QString e164, std::stop_token ct) override;
    QCoro::Task<void> SetContactNicknameAsync(QString conversationId, QString nickname, std::stop_token ct) override;
    QCoro::Task<QString> GetContactNicknameAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> SetContactNoteAsync(QString conversationId, QString note, std::stop_token ct) override;
    QCoro::Task<QString> GetContactNoteAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<QString> GetContactAboutAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<QString> GetContactUsernameAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<Core::Models::SafetyNumber> GetSafetyNumberAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<Core::Models::IdentityTrust> GetIdentityTrustAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> MarkIdentityVerifiedAsync(QString conversationId, bool verified, std::stop_token ct) override;
    // IProfileCommands
    QCoro::Task<Core::Models::OwnProfile> GetOwnProfileAsync(std::stop_token ct) override;
    QCoro::Task<Core::Models::OwnProfile> UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarFilePath, bool removeAvatar, std::optional<bool> sharePhoneNumber, std::optional<bool> discoverableByPhoneNumber, std::optional<QString> aboutEmoji, std::stop_token ct) override;
    QCoro::Task<QString> SetOwnUsernameAsync(QString nicknameOrUsername, std::stop_token ct) override;
    QCoro::Task<void> DeleteOwnUsernameAsync(std::stop_token ct) override;
    QCoro::Task<QString> GetOwnUsernameLinkAsync(std::stop_token ct) override;
    QCoro::Task<QString> ResetOwnUsernameLinkAsync(std::stop_token ct) override;
    // IStoryCommands
    QCoro::Task<QList<Core::Models::StoryItem>> ListStoriesAsync(qint32 limit, std::stop_token ct) override;
    QCoro::Task<Core::Models::StoryItem> GetStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct) override;
    QCoro::Task<Core::Models::StoryView> OpenStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::StoryDistributionList>> ListStoryDistributionListsAsync(std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::StoryViewer>> ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::StorySendState>> ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs, qint32 limit, std::stop_token ct) override;
    QCoro::Task<Core::Models::StoryDistributionList> GetStoryDistributionListAsync(QString id, std::stop_token ct) override;
    QCoro::Task<Core::Models::StoryDistributionList> SaveStoryDistributionListAsync(QString id, QString name, QString membersText, bool allowsReplies, bool isBlockList, std::stop_token ct) override;
    QCoro::Task<void> DeleteStoryDistributionListAsync(QString id, std::stop_token ct) override;
    QCoro::Task<qint32> PublishTextStoryAsync(QString text, std::stop_token ct, std::optional<QString> groupConversationId, std::optional<QString> distributionListId, Core::Models::StoryTextStyle textStyle, qint32 background, Core::Models::StoryTextBackground textBackground) override;
    QCoro::Task<qint32> PublishFileStoryAsync(QString filePath, std::stop_token ct, std::optional<QString> groupConversationId, std::optional<QString> distributionListId, std::optional<QString> caption) override;
    QCoro::Task<Core::Models::ChatMessage> ReplyToStoryAsync(QString authorServiceId, qint64 timestampMs, QString body, std::stop_token ct) override;
    QCoro::Task<void> DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct) override;
    QCoro::Task<void> ReactToStoryAsync(QString authorServiceId, qint64 timestampMs, QString emoji, std::stop_token ct) override;
    QCoro::Task<void> DeleteStoryReplyAsync(QString conversationId, QString messageId, std::stop_token ct) override;

private:
    Corvanti::Channel<Core::Models::SidecarEvent> m_events;
    bool m_subscribed = false;
    int m_subscriptions = 0;
    int m_disposals = 0;
    std::stop_token m_healthToken;
};

// The call commands an instance will offer; both abilities are on unless a test turns them off.
class FakeCallCommands : public ScriptedCalls, public Core::Abstractions::ICallCommands {
    Q_OBJECT
public:
    bool EstablishCalls = true;
    bool JoinGroupCalls = true;
    bool CanEstablishCalls() const override { return EstablishCalls; }
    bool CanJoinGroupCalls() const override { return JoinGroupCalls; }

    QCoro::Task<void> StartDirectCallAsync(QString conversationId, bool video, std::stop_token ct) override;
    QCoro::Task<void> AcceptIncomingCallAsync(std::stop_token ct) override;
    QCoro::Task<void> HangupCallAsync(std::stop_token ct) override;
    QCoro::Task<void> DeclineIncomingCallAsync(std::stop_token ct) override;
    QCoro::Task<void> SetCallMutedAsync(bool muted, std::stop_token ct) override;
    QCoro::Task<void> SetCallCameraMutedAsync(bool muted, std::stop_token ct) override;
    QCoro::Task<void> SetCallScreenSharingAsync(bool sharing, std::stop_token ct) override;
    QCoro::Task<void> SetCallHandRaisedAsync(bool raised, std::stop_token ct) override;
    QCoro::Task<void> SendCallReactionAsync(QString emoji, std::stop_token ct) override;
    QCoro::Task<void> ApproveCallLinkJoinerAsync(quint32 demuxId, std::stop_token ct) override;
    QCoro::Task<void> DenyCallLinkJoinerAsync(quint32 demuxId, std::stop_token ct) override;
    QCoro::Task<void> RemoveCallLinkParticipantAsync(quint32 demuxId, std::stop_token ct) override;
    QCoro::Task<void> BlockCallLinkParticipantAsync(quint32 demuxId, std::stop_token ct) override;
    QCoro::Task<void> RemoteMuteCallParticipantAsync(quint32 demuxId, std::stop_token ct) override;
    QCoro::Task<std::optional<Core::Util::CallLinkPeekInfo>> PeekCallLinkAsync(QByteArray rootKey, std::stop_token ct) override;
    QCoro::Task<void> JoinCallLinkAsync(QByteArray rootKey, std::stop_token ct) override;
    QCoro::Task<void> JoinCallLinkConversationAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<QString> CreateCallLinkAsync(std::stop_token ct) override;
    QCoro::Task<Core::Models::CallLinkRow> GetStoredCallLinkAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> UpdateCallLinkAsync(QString conversationId, QString name, bool requireAdminApproval, std::stop_token ct) override;
    QCoro::Task<void> DeleteCallLinkAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<void> DeleteCallHistoryAsync(Core::Models::CallHistoryItem item, std::stop_token ct) override;
    QCoro::Task<void> ClearCallHistoryAsync(std::stop_token ct) override;
    QCoro::Task<void> MarkCallHistoryReadAsync(std::stop_token ct) override;
    QCoro::Task<void> MarkCallHistoryReadInConversationAsync(QString conversationId, std::optional<QString> serviceId, std::stop_token ct) override;
    QCoro::Task<QList<Core::Models::CallHistoryItem>> ListCallHistoryAsync(qint32 limit, std::stop_token ct) override;
};

} // namespace Quelvan::Testing

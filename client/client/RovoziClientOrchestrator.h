#pragma once
// The client facade of one instance: the interface drives the instance only through its command
// interfaces and hears back only through its event sequence.
//
// It owns every handler it builds, one thread with its own event loop, and one task group. Every
// command hops onto that thread and its result comes back to the caller's thread; the REST
// client's network manager, the message connections and the timers all live there. Work started
// without awaiting (the network start, the message loop, pre-key upkeep) runs in the task group,
// and so does each running command: disposal stops the group and waits for all of it before it
// closes the message store and the REST client, and then ends and joins the thread.
// Made and destroyed on a thread other than its own; destroying it disposes it first if needed.

#include "client/calling/TelvoroBuiltinEngine.h"
#include "client/calling/TelvoroCallScheduler.h"
#include "client/client/calls/CallOperations.h"
#include "client/client/connection/MessageConnection.h"
#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/handlers/CallingHandler.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/linking/ProvisioningHandler.h"
#include "client/client/registration/Svr2RestoreClient.h"
#include "client/core/abstractions/ClientInterfaces.h"
#include "client/core/abstractions/SidecarCommands.h"
#include "client/core/config/RovoziServerOptions.h"
#include "common/AsyncSemaphore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

class QThread;

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Net::Gif {
class GiphyClient;
}
namespace Quelvan::Storage {
class IMessageStore;
class ICredentialStore;
} // namespace Quelvan::Storage
namespace Quelvan::LibRovozi::Protocol {
class IRovoziProtocolService;
}

namespace Quelvan::Client {

namespace Handlers {
class PreKeyManager;
class EnvelopeHandler;
class RegistrationHandler;
} // namespace Handlers
namespace Sending {
class EncryptedContentSender;
class ISendServiceCalls;
class DataMessageSender;
class IGroupSending;
class IEncryptedSend;
class OwnDeviceNotices;
} // namespace Sending
namespace Conversations {
class ConversationOperations;
}
namespace Groups {
class GroupCommands;
}
namespace Files {
class FileMessageOperations;
class ViewOnceFolder;
} // namespace Files
namespace Notices {
class ConversationNotices;
}
namespace Account {
class AccountPushes;
class AccountSettings;
class OwnProfileOperations;
class UsernameOperations;
} // namespace Account
namespace Stories {
class StoryDistributionLists;
class OnboardingStories;
} // namespace Stories
namespace Stories {
class StoryPublishing;
} // namespace Stories
namespace Stories {
class StoryViewing;
} // namespace Stories
namespace Handlers {
class ProfileSyncHandler;
class StorageSyncHandler;
} // namespace Handlers
namespace Messages {
class MessageCommands;
}
namespace Contacts {
class ContactCommands;
class ContactSync;
} // namespace Contacts

class RovoziClientOrchestrator final : public Core::Abstractions::IRovoziSidecarClient,
                                       public Core::Abstractions::ICallCommands {
public:
    using ProtocolFactory = std::function<std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(
        std::shared_ptr<Storage::IMessageStore>, Handlers::ClientState::AccountPtr)>;

    // What a test replaces; each left empty takes the real one.
    struct Parts {
        ProtocolFactory Protocols;
        Handlers::MessageConnectionFactory Connections;
        Handlers::MessageSocketHandler::DelayFunction Delay;
        // The bundle and message calls of the send pipeline.
        std::shared_ptr<Sending::ISendServiceCalls> SendCalls;
        // The group steps of a send; empty: the receiving side's group refresh, member by member.
        std::shared_ptr<Sending::IGroupSending> GroupSending;
        Handlers::Svr2RestoreClient::Parts Svr2;
        // The provisioning connection of each linking attempt.
        Handlers::ProvisioningHandler::ConnectionFactory ProvisioningConnections;
        // The sound devices, camera and screen of every call, one-to-one and group; empty members
        // take the system's.
        Core::Util::TelvoroEngineMedia CallMedia;
        // The group calls' timers; empty: real threads.
        std::shared_ptr<Core::Util::ITelvoroCallScheduler> CallScheduler;
        // The calling handler's ring and peek timers and its clock; empty: real ones.
        Handlers::CallingHandler::Timing CallTiming;
        // A group's calling authorisation; empty: the receiving side's group handler.
        Calls::CallOperations::CallingAuthFunction CallingAuth;
        // Where the GIF client sends a request for an address; empty: to the address itself.
        std::function<QUrl(const QUrl &)> GifAddresses;
    };

    // Construction, lifecycle and disposal (RovoziClientOrchestrator.cpp).
    RovoziClientOrchestrator(std::shared_ptr<Core::RovoziServerOptions> options,
                             std::shared_ptr<Storage::ICredentialStore> credentials,
                             std::shared_ptr<Storage::IMessageStore> messages,
                             std::shared_ptr<Net::Http::RovoziRestClient> rest, Parts parts = {});
    ~RovoziClientOrchestrator() override;
    RovoziClientOrchestrator(const RovoziClientOrchestrator &) = delete;
    RovoziClientOrchestrator &operator=(const RovoziClientOrchestrator &) = delete;
    // Once; a second call does nothing. Completes the event channel last.
    QCoro::Task<void> DisposeAsync() override;
    // Blocks until DisposeAsync has finished, and rethrows its failure.
    void Dispose();

    // The event stream.
    QCoro::AsyncGenerator<Core::Models::SidecarEvent> SubscribeEventsAsync(std::stop_token ct = {}) override;
    // Short: a disappearing message goes from the thread and the chat list within a second of the
    // end of its countdown (the passes are indexed reads that find nothing most of the time).
    static constexpr std::chrono::milliseconds SweepInterval{500};

    // Account commands: connecting, registration and linking (RovoziClientOrchestrator.Accounts.cpp).
    QCoro::Task<void> ConnectAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> ReconnectMessagingAsync(std::stop_token ct = {}) override;
    QCoro::Task<bool> HealthAsync(std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::AccountStatus> GetAccountStatusAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> UnlinkLocalDeviceAsync(std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::RegistrationSessionStatus> StartPhoneRegistrationAsync(QString e164Number,
                                                                                     QString captchaToken,
                                                                                     QString transport,
                                                                                     std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::RegistrationSessionStatus>
    SubmitRegistrationCaptchaAsync(QString captchaToken, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::RegistrationSessionStatus> RequestRegistrationCodeAsync(QString transport,
                                                                                      std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::AccountStatus>
    CompletePhoneRegistrationAsync(QString verificationCode, QString deviceName, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::AccountStatus> UnlockRegistrationLockAsync(QString pin, QString deviceName,
                                                                         std::stop_token ct = {}) override;
    QCoro::Task<void> CancelRegistrationAsync(std::stop_token ct = {}) override;

    // Links this instance as a secondary device: completes with the first QR link; the attempt
    // goes on in the background, reported as ProvisioningUpdated events. A new start, a cancel,
    // the caller's token or disposal ends it.
    QCoro::Task<Core::Models::ProvisioningQr> StartProvisioningAsync(QString deviceName,
                                                                     std::stop_token ct = {}) override;
    QCoro::Task<void> CancelProvisioningAsync(std::stop_token ct = {}) override;

    // Conversation commands (RovoziClientOrchestrator.Conversations.cpp). Each command of this and the
    // groups below runs on the instance's thread; a blank conversation or recipient id counts as none.
    // Lookups that find nothing answer an empty ServiceId, readers without a value a null text.
    QCoro::Task<QList<Core::Models::Conversation>> ListConversationsAsync(qint32 limit = 50,
                                                                          std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::Conversation> EnsureNoteToSelfAsync(std::stop_token ct = {}) override;
    // Through the group commands.
    QCoro::Task<Core::Models::Conversation> CreateGroupConversationAsync(QString title, QStringList memberServiceIds,
                                                                         std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteConversationAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<void> ClearConversationMessagesAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationPinnedAsync(QString conversationId, bool pinned, std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationUnreadAsync(QString conversationId, qint32 unreadCount,
                                                 std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                       std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                             std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationHiddenAsync(QString conversationId, bool hidden, std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationHideStoryAsync(QString conversationId, bool hideStory,
                                                    std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationArchivedAsync(QString conversationId, bool archived,
                                                   std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                     std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                  std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                         std::stop_token ct = {}) override;
    QCoro::Task<void> SaveDraftAsync(QString conversationId, QString draft, std::stop_token ct = {},
                                     Core::Abstractions::TextStyles textStyles = std::nullopt) override;
    QCoro::Task<QList<Core::Models::ContactInfo>> ListConversationMembersAsync(QString conversationId,
                                                                               std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::AttachmentInfo>>
    ListConversationMediaAsync(QString conversationId, qint32 limit = 80, std::stop_token ct = {}) override;
    QCoro::Task<void> SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                          std::stop_token ct = {}) override;

    // Message commands: texts, polls, files, stickers, GIFs, receipts, typing, searches
    // (RovoziClientOrchestrator.Messages.cpp).
    QCoro::Task<QList<Core::Models::ChatMessage>> GetMessagesAsync(QString conversationId, qint32 limit = 50,
                                                                   std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ChatMessage>
    SendTextMessageAsync(QString conversationId, QString recipientServiceId, QString body, std::stop_token ct = {},
                         std::optional<QString> quoteMessageId = std::nullopt,
                         Core::Abstractions::TextStyles textStyles = std::nullopt) override;
    QCoro::Task<void> SendReactionAsync(QString conversationId, QString messageId, QString emoji,
                                        std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ChatMessage> EditMessageAsync(QString conversationId, QString messageId, QString body,
                                                            std::stop_token ct = {},
                                                            Core::Abstractions::TextStyles textStyles = std::nullopt) override;
    QCoro::Task<void> DeleteMessageAsync(QString conversationId, QString messageId, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ChatMessage> SendPollCreateAsync(QString conversationId, QString recipientServiceId,
                                                               QString question, QStringList options,
                                                               bool allowMultiple, std::stop_token ct = {}) override;
    QCoro::Task<void> SendPollVoteAsync(QString conversationId, QString messageId, QList<qint32> optionIndexes,
                                        std::stop_token ct = {}) override;
    QCoro::Task<void> SendPollTerminateAsync(QString conversationId, QString messageId, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ChatMessage> SendContactMessageAsync(QString conversationId, QString recipientServiceId,
                                                                   QString contactServiceId, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ChatMessage>
    SendFileMessageAsync(QString conversationId, QString recipientServiceId, QString filePath,
                         std::optional<QString> caption = std::nullopt, bool viewOnce = false, bool voiceNote = false,
                         bool gif = false, std::stop_token ct = {},
                         Core::Abstractions::TextStyles textStyles = std::nullopt) override;
    // A missing file gives an attachment without id.
    QCoro::Task<Core::Models::AttachmentInfo> StageAttachmentAsync(QString messageId, QString filePath,
                                                                   std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ChatMessage> SendStickerMessageAsync(QString conversationId, QString recipientServiceId,
                                                                   QString packId, qint32 stickerId,
                                                                   std::stop_token ct = {}) override;
    // The installed sticker packs (StickerPackHandler::ListInstalledAsync).
    QCoro::Task<QList<Core::Models::StickerPackInfo>> ListStickerPacksAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::GifSearchHit>> SearchGifsAsync(QString query, std::stop_token ct = {}) override;
    // The bytes of a GIF of a search hit (GiphyClient::DownloadAsync).
    QCoro::Task<QByteArray> DownloadGifAsync(QString url, std::stop_token ct = {}) override;
    QCoro::Task<void> RememberRecentGifAsync(Core::Models::GifSearchHit hit, std::stop_token ct = {}) override;
    // A private copy of the first attachment to show once, or a null path.
    QCoro::Task<QString> OpenViewOnceAsync(QString messageId, std::stop_token ct = {}) override;
    QCoro::Task<void> SendReadReceiptAsync(QString conversationId, QString messageId, std::stop_token ct = {}) override;
    QCoro::Task<void> SendTypingAsync(QString conversationId, bool isTyping, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> SearchMessagesAsync(QString conversationId, QString query,
                                                                      qint32 limit = 50, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> SearchAllMessagesAsync(QString query, qint32 limit = 50,
                                                                         std::stop_token ct = {}) override;

    // Group commands, through the group commands (RovoziClientOrchestrator.Groups.cpp).
    QCoro::Task<Core::Models::GroupDetails> GetGroupDetailsAsync(QString conversationId,
                                                                 std::stop_token ct = {}) override;
    QCoro::Task<void> UpdateGroupTitleAsync(QString conversationId, QString title, std::stop_token ct = {}) override;
    QCoro::Task<void> UpdateGroupDescriptionAsync(QString conversationId, QString description,
                                                  std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly, bool addMembersAdminsOnly,
                                          std::stop_token ct = {}) override;
    QCoro::Task<void> AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds,
                                           std::stop_token ct = {}) override;
    QCoro::Task<void> RemoveGroupMemberAsync(QString conversationId, QString memberServiceId,
                                             std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId, bool isAdmin,
                                               std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupInviteLinkAsync(QString conversationId, bool enabled, bool requireAdminApproval,
                                              std::stop_token ct = {}) override;
    QCoro::Task<void> ResetGroupInviteLinkAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::GroupJoinPreview> PreviewGroupInviteLinkAsync(QString url,
                                                                            std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::Conversation> JoinGroupInviteLinkAsync(QString url, std::stop_token ct = {}) override;
    QCoro::Task<void> TerminateGroupAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupMemberLabelAsync(QString conversationId, QString label, std::stop_token ct = {}) override;

    // Contact commands (RovoziClientOrchestrator.Contacts.cpp).
    QCoro::Task<QList<Core::Models::ContactInfo>> ListContactsAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertContactAsync(Core::Models::ContactInfo contact, std::stop_token ct = {}) override;
    QCoro::Task<void> SetContactNicknameAsync(QString conversationId, QString nickname,
                                              std::stop_token ct = {}) override;
    QCoro::Task<void> SetContactNoteAsync(QString conversationId, QString note, std::stop_token ct = {}) override;
    QCoro::Task<QString> GetContactNicknameAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<QString> GetContactNoteAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<QString> GetContactAboutAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<QString> GetContactUsernameAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::DirectoryLookup> LookupUsernameAsync(QString username, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::DirectoryLookup> LookupPhoneAsync(QString e164, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::SafetyNumber> GetSafetyNumberAsync(QString conversationId,
                                                                 std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::IdentityTrust> GetIdentityTrustAsync(QString conversationId,
                                                                   std::stop_token ct = {}) override;
    QCoro::Task<void> MarkIdentityVerifiedAsync(QString conversationId, bool verified = true,
                                                std::stop_token ct = {}) override;

    // Profile commands: settings, the own profile, the username (RovoziClientOrchestrator.Profiles.cpp).
    QCoro::Task<Core::Models::ClientSettings> GetSettingsAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> UpdateSettingsAsync(Core::Models::ClientSettings settings, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::OwnProfile> GetOwnProfileAsync(std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::OwnProfile>
    UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarFilePath = std::nullopt,
                          bool removeAvatar = false, std::optional<bool> sharePhoneNumber = std::nullopt,
                          std::optional<bool> discoverableByPhoneNumber = std::nullopt,
                          std::optional<QString> aboutEmoji = std::nullopt, std::stop_token ct = {}) override;
    QCoro::Task<QString> SetOwnUsernameAsync(QString nicknameOrUsername, std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteOwnUsernameAsync(std::stop_token ct = {}) override;
    QCoro::Task<QString> GetOwnUsernameLinkAsync(std::stop_token ct = {}) override;
    QCoro::Task<QString> ResetOwnUsernameLinkAsync(std::stop_token ct = {}) override;

    // Story commands (RovoziClientOrchestrator.Stories.cpp).
    // The audiences of own stories: My Story (its fixed id) and custom lists (a blank id makes one).
    QCoro::Task<Core::Models::StoryDistributionList>
    SaveStoryDistributionListAsync(QString id, QString name, QString membersText, bool allowsReplies, bool isBlockList,
                                   std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteStoryDistributionListAsync(QString id, std::stop_token ct = {}) override;
    // Posts an own story to My Story, a custom list or a group; the number of recipients sent to.
    QCoro::Task<qint32> PublishTextStoryAsync(
        QString text, std::stop_token ct = {}, std::optional<QString> groupConversationId = std::nullopt,
        std::optional<QString> distributionListId = std::nullopt,
        Core::Models::StoryTextStyle textStyle = Core::Models::StoryTextStyle::Regular, qint32 background = 0,
        Core::Models::StoryTextBackground textBackground = Core::Models::StoryTextBackground::None) override;
    QCoro::Task<qint32> PublishFileStoryAsync(QString filePath, std::stop_token ct = {},
                                              std::optional<QString> groupConversationId = std::nullopt,
                                              std::optional<QString> distributionListId = std::nullopt,
                                              std::optional<QString> caption = std::nullopt) override;
    // Reading, opening, replying to, reacting to and deleting stories. Readers that find nothing
    // answer an empty record (a story without author, a list without id); opening a story that
    // cannot be shown answers an empty view (no text, no preview, no local file).
    QCoro::Task<QList<Core::Models::StoryItem>> ListStoriesAsync(qint32 limit = 50, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::StoryItem> GetStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                       std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::StoryView> OpenStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                        std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::StoryDistributionList>>
    ListStoryDistributionListsAsync(std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::StoryViewer>> ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs,
                                                                        std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::StorySendState>>
    ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs,
                                                                        qint32 limit = 50,
                                                                        std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::StoryDistributionList> GetStoryDistributionListAsync(QString id,
                                                                                   std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::ChatMessage> ReplyToStoryAsync(QString authorServiceId, qint64 timestampMs, QString body,
                                                             std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) override;
    QCoro::Task<void> ReactToStoryAsync(QString authorServiceId, qint64 timestampMs, QString emoji,
                                        std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteStoryReplyAsync(QString conversationId, QString messageId,
                                            std::stop_token ct = {}) override;

    // Call commands (RovoziClientOrchestrator.Calls.cpp), each on the instance's thread through the
    // calling handler and the call operations. A refusal fails with its text.
    bool CanEstablishCalls() const override;
    bool CanJoinGroupCalls() const override;
    QCoro::Task<void> StartDirectCallAsync(QString conversationId, bool video, std::stop_token ct = {}) override;
    QCoro::Task<void> AcceptIncomingCallAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> HangupCallAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> DeclineIncomingCallAsync(std::stop_token ct = {}) override;
    // The in-call controls never fail; without a call they do nothing.
    QCoro::Task<void> SetCallMutedAsync(bool muted, std::stop_token ct = {}) override;
    QCoro::Task<void> SetCallCameraMutedAsync(bool muted, std::stop_token ct = {}) override;
    QCoro::Task<void> SetCallScreenSharingAsync(bool sharing, std::stop_token ct = {}) override;
    QCoro::Task<void> SetCallHandRaisedAsync(bool raised, std::stop_token ct = {}) override;
    QCoro::Task<void> SendCallReactionAsync(QString emoji, std::stop_token ct = {}) override;
    QCoro::Task<void> ApproveCallLinkJoinerAsync(quint32 demuxId = 0, std::stop_token ct = {}) override;
    QCoro::Task<void> DenyCallLinkJoinerAsync(quint32 demuxId = 0, std::stop_token ct = {}) override;
    QCoro::Task<void> RemoveCallLinkParticipantAsync(quint32 demuxId = 0, std::stop_token ct = {}) override;
    QCoro::Task<void> BlockCallLinkParticipantAsync(quint32 demuxId = 0, std::stop_token ct = {}) override;
    QCoro::Task<void> RemoteMuteCallParticipantAsync(quint32 demuxId = 0, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Util::CallLinkPeekInfo>> PeekCallLinkAsync(QByteArray rootKey,
                                                                               std::stop_token ct = {}) override;
    QCoro::Task<void> JoinCallLinkAsync(QByteArray rootKey, std::stop_token ct = {}) override;
    QCoro::Task<void> JoinCallLinkConversationAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<QString> CreateCallLinkAsync(std::stop_token ct = {}) override;
    // A record without room id when none is stored.
    QCoro::Task<Core::Models::CallLinkRow> GetStoredCallLinkAsync(QString conversationId,
                                                                  std::stop_token ct = {}) override;
    // A null name counts as the empty one.
    QCoro::Task<void> UpdateCallLinkAsync(QString conversationId, QString name, bool requireAdminApproval,
                                          std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteCallLinkAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteCallHistoryAsync(Core::Models::CallHistoryItem item, std::stop_token ct = {}) override;
    QCoro::Task<void> ClearCallHistoryAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> MarkCallHistoryReadAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> MarkCallHistoryReadInConversationAsync(QString conversationId,
                                                             std::optional<QString> serviceId = std::nullopt,
                                                             std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::CallHistoryItem>> ListCallHistoryAsync(qint32 limit = 50,
                                                                           std::stop_token ct = {}) override;

    // Sync with the account's other devices and the storage pushes (RovoziClientOrchestrator.Sync.cpp).
    // The contact sync from the storage service (Contacts::ContactSync).
    QCoro::Task<void> SyncContactsFromStorageAsync(std::stop_token ct = {}) override;
    // A sync request to the account's other devices; nothing without an account.
    QCoro::Task<void> RequestContactsSyncAsync(std::stop_token ct = {});
    QCoro::Task<void> RequestKeysSyncAsync(std::stop_token ct = {});

    // After a local change of the conversation: its storage record is pushed and, when a new
    // manifest was written, the other devices are told. Never fails. On the instance's thread.
    QCoro::Task<void> PushStorageSafeAsync(QString conversationId, std::stop_token ct = {});
    // Asks the account's other devices to fetch the latest storage manifest; nothing without an
    // account or protocol service. Send failures raise. On the instance's thread.
    QCoro::Task<void> NotifyStorageManifestAsync(std::stop_token ct = {});

    // The parts it built, for the receive side and the tests, and its thread.
    Handlers::ClientState &State() { return _state; }
    Handlers::MessageSocketHandler &MessageSocket() { return *_messageSocket; }
    Handlers::PreKeyManager &PreKeys() { return *_preKeys; }
    Handlers::EnvelopeHandler &Envelopes() { return *_envelopes; }
    // The per-device send pipeline.
    Sending::EncryptedContentSender &Sender() { return *_sender; }
    // The data-message send pipeline over it, and the conversation operations.
    Sending::DataMessageSender &DataSender() { return *_dataSender; }
    Conversations::ConversationOperations &ConversationOps() { return *_conversationOps; }
    // The group commands; none without a data directory for the group handlers.
    Groups::GroupCommands *GroupCommands() { return _groupCommands.get(); }
    Messages::MessageCommands &MessageCmds() { return *_messageCommands; }
    Contacts::ContactCommands &ContactCmds() { return *_contactCommands; }
    Handlers::RegistrationHandler &Registration() { return *_registration; }
    Handlers::ProvisioningHandler &Provisioning() { return *_provisioning; }
    // Files, stickers and GIFs; view-once, receipts, typing and the timer; settings, the own
    // profile and the username.
    Files::FileMessageOperations &FileOps() { return *_files; }
    Notices::ConversationNotices &NoticeOps() { return *_notices; }
    Account::AccountPushes &AccountPushOps() { return *_accountPushes; }
    Account::AccountSettings &SettingsOps() { return *_settings; }
    Account::OwnProfileOperations &OwnProfileOps() { return *_ownProfile; }
    Account::UsernameOperations &UsernameOps() { return *_usernames; }
    const Files::ViewOnceFolder &ViewOnce() const { return *_viewOnce; }
    Stories::StoryDistributionLists &StoryListOps() { return *_storyLists; }
    Stories::StoryPublishing &StoryPublishOps() { return *_storyPublishing; }
    // The onboarding slides: synced at connect and after each storage sync, marked read when one is opened.
    Stories::OnboardingStories &OnboardingStoryOps() { return *_onboardingStories; }
    Stories::StoryViewing &StoryViewOps() { return *_storyViewing; }
    // The calling handler (on the instance's thread; gone once disposed) and the call operations.
    Handlers::CallingHandler *Calling() { return _calling.get(); }
    Calls::CallOperations &CallOps() { return *_callOps; }
    // How many tasks the instance runs: those started without awaiting, and the running commands.
    int BackgroundTasks() const { return _tasks.Running(); }
    // The instance's own thread, which runs every command and every background task.
    QThread *InstanceThread() const { return _thread.get(); }
    // Runs the task start() makes on the instance's thread; its outcome comes back to the caller.
    template <typename F>
    auto OnInstanceThread(F start)
    {
        return Corvanti::runOnThread(_context.data(), std::move(start));
    }

private:
    template <typename F>
    using CommandResult = typename std::invoke_result_t<F &, std::stop_token>::value_type;

    // Runs body on the instance's thread as a command: refused once disposal has begun, counted in
    // the task group while it runs, and stopped by the caller's token or by disposal. A command
    // handed over before the disposal began still runs there (the disposal comes after it in the
    // thread's queue and waits for it).
    template <typename F>
    QCoro::Task<CommandResult<F>> onInstance(std::stop_token ct, F body)
    {
        if (_disposed.load() != 0)
            throw Corvanti::ObjectDisposedException(QStringLiteral("RovoziClientOrchestrator"));
        auto hop = Corvanti::runOnThread(_context.data(), [this, ct = std::move(ct), body = std::move(body)]() mutable {
            return command<F>(std::move(ct), std::move(body));
        });
        if constexpr (std::is_void_v<CommandResult<F>>) {
            co_await std::move(hop);
        } else {
            CommandResult<F> value = co_await std::move(hop);
            co_return value;
        }
    }
    template <typename F>
    QCoro::Task<CommandResult<F>> command(std::stop_token ct, F body)
    {
        if (_closing)
            throw Corvanti::ObjectDisposedException(QStringLiteral("RovoziClientOrchestrator"));
        const TaskGroup::Tracked tracked(_tasks);
        const LinkedStop stop(ct, _tasks.Token());
        auto task = body(stop.Token());
        if constexpr (std::is_void_v<CommandResult<F>>) {
            co_await std::move(task);
        } else {
            CommandResult<F> value = co_await std::move(task);
            co_return value;
        }
    }
    // Raises when the instance has none (no data directory for the group handlers).
    Groups::GroupCommands &groupCommands();
    void startThread();
    void buildAccountAndFileOperations(std::shared_ptr<Sending::IEncryptedSend> encrypted,
                                       std::function<QUrl(const QUrl &)> gifAddresses);
    // The call engine, the call operations and, on the instance's thread, the calling handler, bound
    // to the receiving side.
    void buildCalling(Parts &parts);
    // Raises once the handler is gone.
    Handlers::CallingHandler &calling();
    // Ends the current call: the group call is disposed with the handler, the engine hangs up its
    // calls and joins their threads. On the instance's thread, once the task group has stopped.
    void endCalls();
    // Ends the instance's thread and waits for it; not from the thread itself.
    void joinThread();

    QString UiPrefsPath() const;
    void LoadUiPrefs();
    // ct: the command's token; background: the caller's, which the background work keeps.
    QCoro::Task<void> connectAsync(std::stop_token ct, std::stop_token background);
    QCoro::Task<bool> healthAsync(std::stop_token ct);
    QCoro::Task<void> InitializeRegisteredNetworkAsync(Handlers::ClientState::AccountPtr account,
                                                       std::shared_ptr<LinkedStop> stop);
    // Every SweepInterval: expired disappearing messages (each announced as updated), call-history
    // entries and stories (each kind announced once). A failing pass is ignored.
    QCoro::Task<void> SweepExpiredMessagesLoopAsync(std::shared_ptr<LinkedStop> stop);
    QCoro::Task<void> PushDeviceNameAsync(Handlers::ClientState::AccountPtr account, std::stop_token ct);
    QCoro::Task<void> unlinkAsync(std::stop_token ct);
    // Starts the message socket of a newly registered account in the background and returns.
    QCoro::Task<void> startRegisteredSocketAsync();
    QCoro::Task<void> disposeAsync();
    QCoro::Task<void> disposeOnInstanceAsync();

    std::shared_ptr<Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    ProtocolFactory _protocols;
    Handlers::MessageSocketHandler::DelayFunction _delay;
    Handlers::ClientState _state;
    TaskGroup _tasks;
    std::unique_ptr<Handlers::PreKeyManager> _preKeys;
    std::unique_ptr<Handlers::MessageSocketHandler> _messageSocket;
    std::unique_ptr<Handlers::EnvelopeHandler> _envelopes;
    std::unique_ptr<Sending::EncryptedContentSender> _sender;
    std::shared_ptr<Conversations::ConversationOperations> _conversationOps;
    std::unique_ptr<Sending::DataMessageSender> _dataSender;
    std::shared_ptr<Groups::GroupCommands> _groupCommands;
    std::unique_ptr<Messages::MessageCommands> _messageCommands;
    std::unique_ptr<Contacts::ContactCommands> _contactCommands;
    std::unique_ptr<Handlers::RegistrationHandler> _registration;
    std::unique_ptr<Handlers::ProvisioningHandler> _provisioning;
    std::shared_ptr<Files::ViewOnceFolder> _viewOnce;
    std::shared_ptr<Net::Gif::GiphyClient> _giphy;
    std::unique_ptr<Files::FileMessageOperations> _files;
    std::unique_ptr<Notices::ConversationNotices> _notices;
    std::unique_ptr<Account::AccountPushes> _accountPushes;
    std::unique_ptr<Account::AccountSettings> _settings;
    // The own-profile handler; the receiving side refreshes contacts through a second one.
    std::unique_ptr<Handlers::ProfileSyncHandler> _ownProfiles;
    std::unique_ptr<Account::OwnProfileOperations> _ownProfile;
    std::unique_ptr<Account::UsernameOperations> _usernames;
    std::unique_ptr<Stories::StoryDistributionLists> _storyLists;
    std::unique_ptr<Stories::StoryPublishing> _storyPublishing;
    std::unique_ptr<Stories::OnboardingStories> _onboardingStories;
    std::unique_ptr<Stories::StoryViewing> _storyViewing;
    std::unique_ptr<Sending::OwnDeviceNotices> _ownDevices;
    std::unique_ptr<Contacts::ContactSync> _contactSync;
    std::shared_ptr<Core::Util::TelvoroBuiltinEngine> _telvoro;
    std::unique_ptr<Calls::CallOperations> _callOps;
    std::unique_ptr<Handlers::CallingHandler> _calling;
    // The background work of the current account; stopped when the account is unlinked.
    std::shared_ptr<LinkedStop> _networkStop;
    std::atomic<int> _disposed{0};
    // Set on the instance's thread as its disposal starts there.
    bool _closing = false;
    // Whether the calling handler can join group calls; read from any thread.
    std::atomic<bool> _canJoinGroupCalls{false};
    std::unique_ptr<QThread> _thread;
    QPointer<QObject> _context; // lives on _thread, deleted when it ends
};

} // namespace Quelvan::Client

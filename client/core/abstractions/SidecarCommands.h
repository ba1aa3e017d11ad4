/*
 * Declares the abstract operations, grouped by subject, that the interface calls and a client
 * implementation fulfils; it holds no logic or state. Apart from two plain capability checks and
 * the event generator, each operation returns a QCoro task, and a failure surfaces where that task
 * is awaited, so a dropped task hides it. Arguments are taken by value because a suspended
 * coroutine outlives the caller's temporaries. Conversations, messages and people are named by
 * plain strings, which ties the groups together but lets swapped ids compile. Default arguments
 * come from the static type, so overrides should repeat the same ones.
 */
#pragma once
// What the interface drives one client instance through: the command interfaces and the one event
// sequence. Commands go in as operations; everything the client reports comes back as events, so
// no operation takes a callback. A token that is followed by optional arguments sits before them.

#include "client/core/calls/CallingSfu.h"
#include "client/core/models/AccountModels.h"
#include "client/core/models/CallModels.h"
#include "client/core/models/ContactModels.h"
#include "client/core/models/GroupModels.h"
#include "client/core/models/MessageModels.h"
#include "client/core/models/SidecarEvent.h"
#include "client/core/models/StoryModels.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace Quelvan::Core::Abstractions {

// Account lifecycle: opening the local state, then registering as a primary device or linking as a
// secondary one. No step takes a session id, so an implementation has to carry the running attempt
// from one call to the next.
class IAccountCommands {
public:
    // Virtual so that deleting an implementation through this interface runs its own destructor.
    // The other interfaces here follow the same rule.
    virtual ~IAccountCommands() = default;
    // Opens the local state; the network comes up afterwards in the background.
    virtual QCoro::Task<void> ConnectAsync(std::stop_token ct = {}) = 0;
    // Drops the message connection and opens a new one; nothing without an account.
    virtual QCoro::Task<void> ReconnectMessagingAsync(std::stop_token ct = {}) = 0;
    // False for any failure; never raises.
    virtual QCoro::Task<bool> HealthAsync(std::stop_token ct = {}) = 0;
    // Yields the same type as the two operations that finish a phone registration, so a caller can
    // handle a fresh sign-up and an existing account with the same code.
    virtual QCoro::Task<Models::AccountStatus> GetAccountStatusAsync(std::stop_token ct = {}) = 0;
    // Forgets the account on this computer only: no server request, the message database stays.
    virtual QCoro::Task<void> UnlinkLocalDeviceAsync(std::stop_token ct = {}) = 0;
    // Phone registration as the primary device of a new account; each step also reports its status
    // as a RegistrationUpdated event.
    virtual QCoro::Task<Models::RegistrationSessionStatus> StartPhoneRegistrationAsync(QString e164Number,
                                                                                       QString captchaToken,
                                                                                       QString transport,
                                                                                       std::stop_token ct = {}) = 0;
    // Only the new captcha token is passed. The number given to StartPhoneRegistrationAsync is not
    // repeated, so this step makes sense only while that attempt is still held by the
    // implementation.
    virtual QCoro::Task<Models::RegistrationSessionStatus> SubmitRegistrationCaptchaAsync(QString captchaToken,
                                                                                          std::stop_token ct = {}) = 0;
    // The transport is chosen again on each request, so a caller can ask for another code by a
    // different route without restarting the registration.
    virtual QCoro::Task<Models::RegistrationSessionStatus> RequestRegistrationCodeAsync(QString transport,
                                                                                        std::stop_token ct = {}) = 0;
    // From here the result changes from a session status to an AccountStatus. Code and device name
    // are both strings, so a swapped pair compiles without a warning.
    virtual QCoro::Task<Models::AccountStatus>
    CompletePhoneRegistrationAsync(QString verificationCode, QString deviceName, std::stop_token ct = {}) = 0;
    // Takes the PIN and the device name but no verification code, so whatever the earlier steps
    // established has to be remembered by the implementation. The device name must be supplied
    // again.
    virtual QCoro::Task<Models::AccountStatus> UnlockRegistrationLockAsync(QString pin, QString deviceName,
                                                                           std::stop_token ct = {}) = 0;
    // Returns nothing and names no attempt; it can only refer to the one registration the
    // implementation is holding.
    virtual QCoro::Task<void> CancelRegistrationAsync(std::stop_token ct = {}) = 0;
    // Linking as a secondary device: completes with the first QR link; the attempt goes on in the
    // background, reported as ProvisioningUpdated events, until a new start or a cancel ends it.
    virtual QCoro::Task<Models::ProvisioningQr> StartProvisioningAsync(QString deviceName,
                                                                       std::stop_token ct = {}) = 0;
    // StartProvisioningAsync completing does not end the linking attempt. A caller that closes the
    // QR view has to call this, or the attempt goes on in the background.
    virtual QCoro::Task<void> CancelProvisioningAsync(std::stop_token ct = {}) = 0;
};

// Every operation below raises exceptions whose messages the interface shows unchanged.
using TextStyles = std::optional<QList<Models::MessageTextStyle>>;

// Operations on whole conversations, addressed by conversation id. The setters take the wanted
// state instead of toggling it, so a caller repeating a request passes the same value and need not
// know the current one.
class IConversationCommands {
public:
    virtual ~IConversationCommands() = default;
    // An omitted limit is 50. It is signed and the type does not rule out zero or negative values,
    // so an implementation has to decide what those mean.
    virtual QCoro::Task<QList<Models::Conversation>> ListConversationsAsync(qint32 limit = 50,
                                                                            std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::Conversation> EnsureNoteToSelfAsync(std::stop_token ct = {}) = 0;
    // Members are given by service id, not by conversation id. Both are plain strings, so the
    // compiler cannot catch a list of the wrong kind.
    virtual QCoro::Task<Models::Conversation> CreateGroupConversationAsync(QString title, QStringList memberServiceIds,
                                                                           std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteConversationAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ClearConversationMessagesAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationPinnedAsync(QString conversationId, bool pinned,
                                                         std::stop_token ct = {}) = 0;
    // The count and the marked-unread flag below are two separate operations. Passing a count here
    // does not carry the flag, and a caller wanting both has to issue both.
    virtual QCoro::Task<void> SetConversationUnreadAsync(QString conversationId, qint32 unreadCount,
                                                         std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                               std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                                     std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationHiddenAsync(QString conversationId, bool hidden,
                                                         std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationHideStoryAsync(QString conversationId, bool hideStory,
                                                            std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationArchivedAsync(QString conversationId, bool archived,
                                                           std::stop_token ct = {}) = 0;
    // The value needs 64 bits: a present-day Unix time in milliseconds, such as 1700000000000, is
    // far beyond the qint32 maximum of 2147483647.
    virtual QCoro::Task<void> SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                             std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                          std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                                 std::stop_token ct = {}) = 0;
    // Counted in seconds, while the mute time above is in milliseconds. One day is 86400 here;
    // passing 86400000 would still fit into qint32 and ask for a timer a thousand times longer.
    virtual QCoro::Task<void> SetExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                                  std::stop_token ct = {}) = 0;
    // Styles come after the token, so a caller who has styles but no token writes
    // SaveDraftAsync(id, text, {}, styles). A missing list and an empty list are different values,
    // and an implementation can tell them apart.
    virtual QCoro::Task<void> SaveDraftAsync(QString conversationId, QString draft, std::stop_token ct = {},
                                             TextStyles textStyles = std::nullopt) = 0;
    virtual QCoro::Task<QList<Models::ContactInfo>> ListConversationMembersAsync(QString conversationId,
                                                                                 std::stop_token ct = {}) = 0;
    // The default limit is 80 here and not the 50 used by the other listings, so a caller relying
    // on defaults gets a different page size.
    virtual QCoro::Task<QList<Models::AttachmentInfo>>
    ListConversationMediaAsync(QString conversationId, qint32 limit = 80, std::stop_token ct = {}) = 0;
};

// Operations on messages. Those that create or edit one return the ChatMessage, while reactions,
// receipts, votes and deletions return no value. An existing message is mostly named by
// conversation id and message id together.
class IMessageCommands {
public:
    virtual ~IMessageCommands() = default;
    virtual QCoro::Task<QList<Models::ChatMessage>> GetMessagesAsync(QString conversationId, qint32 limit = 50,
                                                                     std::stop_token ct = {}) = 0;
    // Conversation id and query are both strings. Swapping them compiles and would search for the
    // id's text in a conversation that does not exist.
    virtual QCoro::Task<QList<Models::ChatMessage>> SearchMessagesAsync(QString conversationId, QString query,
                                                                        qint32 limit = 50, std::stop_token ct = {}) = 0;
    // Has its own name instead of being an overload, because a call with only strings and a number
    // would otherwise be easy to confuse with the search inside one conversation.
    virtual QCoro::Task<QList<Models::ChatMessage>> SearchAllMessagesAsync(QString query, qint32 limit = 50,
                                                                           std::stop_token ct = {}) = 0;
    // The conversation and the recipient's service id are both required. To add styles without a
    // quote, the caller fills the places between: {} for the token, std::nullopt for the quote,
    // then the styles.
    virtual QCoro::Task<Models::ChatMessage> SendTextMessageAsync(QString conversationId, QString recipientServiceId,
                                                                  QString body, std::stop_token ct = {},
                                                                  std::optional<QString> quoteMessageId = std::nullopt,
                                                                  TextStyles textStyles = std::nullopt) = 0;
    virtual QCoro::Task<void> SendReactionAsync(QString conversationId, QString messageId, QString emoji,
                                                std::stop_token ct = {}) = 0;
    // Styles belong to the new body. Leaving them out passes std::nullopt, not the styles the
    // message had before, so a caller that wants to keep them has to send them again.
    virtual QCoro::Task<Models::ChatMessage> EditMessageAsync(QString conversationId, QString messageId, QString body,
                                                              std::stop_token ct = {},
                                                              TextStyles textStyles = std::nullopt) = 0;
    virtual QCoro::Task<void> DeleteMessageAsync(QString conversationId, QString messageId,
                                                 std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SendReadReceiptAsync(QString conversationId, QString messageId,
                                                   std::stop_token ct = {}) = 0;
    // One operation covers both the start and the end of typing, so a caller that sent true has to
    // send false itself when the typing stops.
    virtual QCoro::Task<void> SendTypingAsync(QString conversationId, bool isTyping, std::stop_token ct = {}) = 0;
    // Takes a message id and no conversation id, unlike most operations here, so the
    // implementation has to find the message by that id alone.
    virtual QCoro::Task<Models::AttachmentInfo> StageAttachmentAsync(QString messageId, QString filePath,
                                                                     std::stop_token ct = {}) = 0;
    // Three neighbouring flags can be swapped without a compile error. A GIF without a caption is
    // (conversation, recipient, path, std::nullopt, false, false, true). The token follows the
    // flags, so passing one means spelling out the caption and all three flags first.
    virtual QCoro::Task<Models::ChatMessage>
    SendFileMessageAsync(QString conversationId, QString recipientServiceId, QString filePath,
                         std::optional<QString> caption = std::nullopt, bool viewOnce = false, bool voiceNote = false,
                         bool gif = false, std::stop_token ct = {}, TextStyles textStyles = std::nullopt) = 0;
    // A copy of the first attachment to show once, or a null path.
    virtual QCoro::Task<QString> OpenViewOnceAsync(QString messageId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Models::StickerPackInfo>> ListStickerPacksAsync(std::stop_token ct = {}) = 0;
    // The move is relative: calling it twice with 1 asks for two steps, not for one. A caller must
    // not repeat it blindly after an unclear result, as it could with the setters.
    virtual QCoro::Task<void> MoveStickerPackAsync(QString packId, qint32 delta, std::stop_token ct = {}) = 0;
    // A sticker is named by its pack and a number together; the number alone does not identify it.
    virtual QCoro::Task<Models::ChatMessage> SendStickerMessageAsync(QString conversationId, QString recipientServiceId,
                                                                     QString packId, qint32 stickerId,
                                                                     std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Models::GifSearchHit>> SearchGifsAsync(QString query, std::stop_token ct = {}) = 0;
    // The whole download is returned as one byte array, so its full size sits in memory before the
    // caller sees any of it.
    virtual QCoro::Task<QByteArray> DownloadGifAsync(QString url, std::stop_token ct = {}) = 0;
    // Takes the hit object itself, so a caller keeps the entry it got from SearchGifsAsync and not
    // only its URL.
    virtual QCoro::Task<void> RememberRecentGifAsync(Models::GifSearchHit hit, std::stop_token ct = {}) = 0;
    // The order of the options matters, because votes refer to them by position and not by their
    // text.
    virtual QCoro::Task<Models::ChatMessage> SendPollCreateAsync(QString conversationId, QString recipientServiceId,
                                                                 QString question, QStringList options,
                                                                 bool allowMultiple, std::stop_token ct = {}) = 0;
    // A list of indexes allows several choices in one vote. The type also allows an empty list,
    // repeated entries and negative numbers, so an implementation cannot rely on the signature for
    // a valid vote.
    virtual QCoro::Task<void> SendPollVoteAsync(QString conversationId, QString messageId, QList<qint32> optionIndexes,
                                                std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SendPollTerminateAsync(QString conversationId, QString messageId,
                                                     std::stop_token ct = {}) = 0;
    // Three ids in a row: where it goes, who receives it and whose contact is shared. Swapping the
    // last two compiles and would send the recipient's own contact to the person who was meant to
    // be shared.
    virtual QCoro::Task<Models::ChatMessage> SendContactMessageAsync(QString conversationId, QString recipientServiceId,
                                                                     QString contactServiceId,
                                                                     std::stop_token ct = {}) = 0;
};

// Group administration. A group is addressed by its conversation id, except in the two invite
// operations that start from a URL because the caller may have no conversation for that group yet.
class IGroupCommands {
public:
    virtual ~IGroupCommands() = default;
    virtual QCoro::Task<Models::GroupDetails> GetGroupDetailsAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> UpdateGroupTitleAsync(QString conversationId, QString title, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> UpdateGroupDescriptionAsync(QString conversationId, QString description,
                                                          std::stop_token ct = {}) = 0;
    // Both rights travel in every call, so changing one means passing the current value of the
    // other as well. For example, (id, true, false) restricts the attributes to admins but not the
    // adding of members.
    virtual QCoro::Task<void> SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly,
                                                  bool addMembersAdminsOnly, std::stop_token ct = {}) = 0;
    // Adding takes a list while removal below takes a single id, so removing three members takes
    // three calls, and a failure in between leaves some of them in place.
    virtual QCoro::Task<void> AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds,
                                                   std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemoveGroupMemberAsync(QString conversationId, QString memberServiceId,
                                                     std::stop_token ct = {}) = 0;
    // Promotion and demotion share this operation; isAdmin is the state wanted afterwards.
    virtual QCoro::Task<void> SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId, bool isAdmin,
                                                       std::stop_token ct = {}) = 0;
    // The approval flag must be given even when enabled is false, since neither flag has a
    // default.
    virtual QCoro::Task<void> SetGroupInviteLinkAsync(QString conversationId, bool enabled, bool requireAdminApproval,
                                                      std::stop_token ct = {}) = 0;
    // Completes without a value, so the caller does not receive the new link here and must not go
    // on showing the one it had.
    virtual QCoro::Task<void> ResetGroupInviteLinkAsync(QString conversationId, std::stop_token ct = {}) = 0;
    // Takes the same URL as the join below but returns a preview, so a caller can show the group
    // first and pass the unchanged URL on once the user agrees.
    virtual QCoro::Task<Models::GroupJoinPreview> PreviewGroupInviteLinkAsync(QString url, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::Conversation> JoinGroupInviteLinkAsync(QString url, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> TerminateGroupAsync(QString conversationId, std::stop_token ct = {}) = 0;
    // No member id is passed, unlike in SetGroupMemberAdminAsync, so a caller cannot choose whose
    // label this sets.
    virtual QCoro::Task<void> SetGroupMemberLabelAsync(QString conversationId, QString label,
                                                       std::stop_token ct = {}) = 0;
};

// Contacts, directory lookups and identity checks. The details of one contact are addressed by
// conversation id, not by service id, so a caller coming from a directory lookup needs the
// conversation first.
class IContactCommands {
public:
    virtual ~IContactCommands() = default;
    virtual QCoro::Task<QList<Models::ContactInfo>> ListContactsAsync(std::stop_token ct = {}) = 0;
    // Takes a whole ContactInfo, so a field the caller left at its default arrives looking just
    // like one that was set to that value on purpose.
    virtual QCoro::Task<void> UpsertContactAsync(Models::ContactInfo contact, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SyncContactsFromStorageAsync(std::stop_token ct = {}) = 0;
    // Both lookups return the same type, so one result view can serve a username and a phone
    // number.
    virtual QCoro::Task<Models::DirectoryLookup> LookupUsernameAsync(QString username, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::DirectoryLookup> LookupPhoneAsync(QString e164, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactNicknameAsync(QString conversationId, QString nickname,
                                                      std::stop_token ct = {}) = 0;
    // The result is a plain string without an optional around it. A caller should treat null and
    // empty text alike when it checks for a missing nickname.
    virtual QCoro::Task<QString> GetContactNicknameAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactNoteAsync(QString conversationId, QString note, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QString> GetContactNoteAsync(QString conversationId, std::stop_token ct = {}) = 0;
    // About text and username can only be read here. The setters for the user's own values belong
    // to IProfileCommands.
    virtual QCoro::Task<QString> GetContactAboutAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QString> GetContactUsernameAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::SafetyNumber> GetSafetyNumberAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::IdentityTrust> GetIdentityTrustAsync(QString conversationId,
                                                                     std::stop_token ct = {}) = 0;
    // Calling it with the id alone marks the identity as verified; taking that back needs an
    // explicit false. A caller with a token has to write the flag as well.
    virtual QCoro::Task<void> MarkIdentityVerifiedAsync(QString conversationId, bool verified = true,
                                                        std::stop_token ct = {}) = 0;
};

// Settings and the user's own profile. No operation takes an account or conversation id, since one
// client instance stands for one user.
class IProfileCommands {
public:
    virtual ~IProfileCommands() = default;
    virtual QCoro::Task<Models::ClientSettings> GetSettingsAsync(std::stop_token ct = {}) = 0;
    // Takes the complete settings object. Changing one value means starting from GetSettingsAsync
    // and editing that copy; a freshly built object would carry defaults in all the other fields.
    virtual QCoro::Task<void> UpdateSettingsAsync(Models::ClientSettings settings, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::OwnProfile> GetOwnProfileAsync(std::stop_token ct = {}) = 0;
    // Name and about are required each time, so a caller changing only the avatar passes the
    // current texts again. The optional flags have three states: std::nullopt, false and true. An
    // implementation must look at the contained value, because testing the optional itself is true
    // for a contained false as well.
    virtual QCoro::Task<Models::OwnProfile>
    UpdateOwnProfileAsync(QString name, QString about, std::optional<QString> avatarFilePath = std::nullopt,
                          bool removeAvatar = false, std::optional<bool> sharePhoneNumber = std::nullopt,
                          std::optional<bool> discoverableByPhoneNumber = std::nullopt,
                          std::optional<QString> aboutEmoji = std::nullopt, std::stop_token ct = {}) = 0;
    // Gives back a string, since the argument may be only a nickname; a caller should show the
    // result and not the text that was typed.
    virtual QCoro::Task<QString> SetOwnUsernameAsync(QString nicknameOrUsername, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteOwnUsernameAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QString> GetOwnUsernameLinkAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QString> ResetOwnUsernameLinkAsync(std::stop_token ct = {}) = 0;
};

// Calls, call links and call history. Operations on the running call name no call, so an
// implementation has to know which one is meant and what to do when there is none.
class ICallCommands {
public:
    virtual ~ICallCommands() = default;
    // The two capability checks are synchronous and const, so the interface can ask them while
    // drawing, without awaiting anything.
    virtual bool CanEstablishCalls() const = 0;
    virtual bool CanJoinGroupCalls() const = 0;
    virtual QCoro::Task<void> StartDirectCallAsync(QString conversationId, bool video, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> AcceptIncomingCallAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> HangupCallAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeclineIncomingCallAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetCallMutedAsync(bool muted, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetCallCameraMutedAsync(bool muted, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetCallScreenSharingAsync(bool sharing, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetCallHandRaisedAsync(bool raised, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SendCallReactionAsync(QString emoji, std::stop_token ct = {}) = 0;
    // An omitted demuxId arrives as 0, and the implementation cannot tell that from a 0 passed on
    // purpose. The same default applies to the four operations below. A token alone does not
    // convert to the id, so the call is (0, ct).
    virtual QCoro::Task<void> ApproveCallLinkJoinerAsync(quint32 demuxId = 0, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DenyCallLinkJoinerAsync(quint32 demuxId = 0, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemoveCallLinkParticipantAsync(quint32 demuxId = 0, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> BlockCallLinkParticipantAsync(quint32 demuxId = 0, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemoteMuteCallParticipantAsync(quint32 demuxId = 0, std::stop_token ct = {}) = 0;
    // An empty optional is a result of its own, apart from an exception, so a caller has to check
    // it before reading the peek.
    virtual QCoro::Task<std::optional<Util::CallLinkPeekInfo>> PeekCallLinkAsync(QByteArray rootKey,
                                                                                 std::stop_token ct = {}) = 0;
    // Joins by the raw root key, for a link without a conversation; the next operation starts from
    // a conversation id instead.
    virtual QCoro::Task<void> JoinCallLinkAsync(QByteArray rootKey, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> JoinCallLinkConversationAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QString> CreateCallLinkAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::CallLinkRow> GetStoredCallLinkAsync(QString conversationId,
                                                                    std::stop_token ct = {}) = 0;
    // Name and approval setting are sent together, so changing only one requires the stored value
    // of the other, which GetStoredCallLinkAsync can provide.
    virtual QCoro::Task<void> UpdateCallLinkAsync(QString conversationId, QString name, bool requireAdminApproval,
                                                  std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteCallLinkAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteCallHistoryAsync(Models::CallHistoryItem item, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ClearCallHistoryAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> MarkCallHistoryReadAsync(std::stop_token ct = {}) = 0;
    // The optional service id sits before the token, so a caller with only a token writes (id,
    // std::nullopt, ct).
    virtual QCoro::Task<void> MarkCallHistoryReadInConversationAsync(QString conversationId,
                                                                     std::optional<QString> serviceId = std::nullopt,
                                                                     std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Models::CallHistoryItem>> ListCallHistoryAsync(qint32 limit = 50,
                                                                             std::stop_token ct = {}) = 0;
};

// Stories are identified by author and timestamp together, not by a message id. The timestamp must
// be passed on exactly as received, since a value rounded to seconds would name a different story.
class IStoryCommands {
public:
    virtual ~IStoryCommands() = default;
    virtual QCoro::Task<QList<Models::StoryItem>> ListStoriesAsync(qint32 limit = 50, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::StoryItem> GetStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                         std::stop_token ct = {}) = 0;
    // Returns a StoryView where GetStoryAsync returns a StoryItem, so the two results are not
    // interchangeable.
    virtual QCoro::Task<Models::StoryView> OpenStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                          std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Models::StoryDistributionList>>
    ListStoryDistributionListsAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Models::StoryViewer>> ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs,
                                                                          std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Models::StorySendState>>
    ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Models::ChatMessage>>
    ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs, qint32 limit = 50, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::StoryDistributionList> GetStoryDistributionListAsync(QString id,
                                                                                     std::stop_token ct = {}) = 0;
    // The members come as one text, not as a list, which leaves splitting it to the
    // implementation. The two trailing flags are easily swapped: (…, true, false) allows replies
    // and is not a block list.
    virtual QCoro::Task<Models::StoryDistributionList>
    SaveStoryDistributionListAsync(QString id, QString name, QString membersText, bool allowsReplies, bool isBlockList,
                                   std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteStoryDistributionListAsync(QString id, std::stop_token ct = {}) = 0;
    // Completes with a number and not with the story, so the author and timestamp needed to open
    // or delete it have to come from elsewhere. To target a distribution list, the group argument
    // before it must be written as std::nullopt.
    virtual QCoro::Task<qint32>
    PublishTextStoryAsync(QString text, std::stop_token ct = {},
                          std::optional<QString> groupConversationId = std::nullopt,
                          std::optional<QString> distributionListId = std::nullopt,
                          Models::StoryTextStyle textStyle = Models::StoryTextStyle::Regular, qint32 background = 0,
                          Models::StoryTextBackground textBackground = Models::StoryTextBackground::None) = 0;
    // Group, list and caption are all optional strings, so a caption passed one place too early
    // compiles and is taken for a list id.
    virtual QCoro::Task<qint32> PublishFileStoryAsync(QString filePath, std::stop_token ct = {},
                                                      std::optional<QString> groupConversationId = std::nullopt,
                                                      std::optional<QString> distributionListId = std::nullopt,
                                                      std::optional<QString> caption = std::nullopt) = 0;
    // The answer is an ordinary ChatMessage. Deleting a reply therefore uses a conversation id and
    // a message id, not the author and timestamp of the story.
    virtual QCoro::Task<Models::ChatMessage> ReplyToStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                               QString body, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteStoryAsync(QString authorServiceId, qint64 timestampMs,
                                               std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ReactToStoryAsync(QString authorServiceId, qint64 timestampMs, QString emoji,
                                                std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteStoryReplyAsync(QString conversationId, QString messageId,
                                                    std::stop_token ct = {}) = 0;
};

// The way back from the client. The generator is pulled: the reader awaits one event after
// another, and a reader that stops awaiting sees no further events.
class ISidecarEvents {
public:
    virtual ~ISidecarEvents() = default;
    // Every event of the instance in the order it was written, also those written before the
    // subscription; ends normally once the instance is disposed and what was buffered is read.
    virtual QCoro::AsyncGenerator<Models::SidecarEvent> SubscribeEventsAsync(std::stop_token ct = {}) = 0;
};

} // namespace Quelvan::Core::Abstractions

#pragma once
// The message database of one client instance, as the client, its handlers and the view models
// use it. Every operation runs off the calling thread, one at a time on the store's connection.

#include "client/storage/conversations/CdsiLookupState.h"
#include "client/storage/conversations/ContactRecord.h"
#include "client/storage/conversations/GroupMemberRow.h"
#include "client/storage/messages/AttachmentRecord.h"
#include "client/storage/messages/PendingEnvelope.h"
#include "client/storage/messages/ReceivedMessageWrite.h"
#include "client/storage/messages/StickerRows.h"

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/abstractions/ProtocolStateWrites.h"
#include "client/core/models/CallModels.h"
#include "client/core/models/ContactModels.h"
#include "client/core/models/GroupModels.h"
#include "client/core/models/MessageModels.h"
#include "client/core/models/StoryModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <utility>

#include <functional>
#include <optional>
#include <stop_token>

namespace Quelvan::Storage {

// The protocol-state operations below are also the protocol library's view of the store.
class IMessageStore : public Core::Abstractions::IProtocolStore {
public:
    virtual ~IMessageStore() = default;

    // Must complete before any other operation.
    virtual QCoro::Task<void> InitializeAsync(std::stop_token ct = {}) = 0;
    // Closes the connection; a second call does nothing.
    virtual QCoro::Task<void> DisposeAsync() = 0;
    // The account's own ACI, or none without an account (see SqliteMessageStore).
    virtual void SetSelfAci(std::optional<QString> selfAci) = 0;

    // Meta records.
    virtual QCoro::Task<void> SaveSenderCertificateAsync(QByteArray certificate, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSenderCertificateAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveCdsiLookupStateAsync(std::optional<QByteArray> token,
                                                       std::optional<QStringList> previousE164s,
                                                       std::stop_token ct = {}) = 0;
    virtual QCoro::Task<CdsiLookupState> LoadCdsiLookupStateAsync(std::stop_token ct = {}) = 0;
    // Stored as given: no sorting, limit or removal of duplicates.
    virtual QCoro::Task<void> SaveGifRecentsAsync(std::optional<QList<Core::Models::GifSearchHit>> recents,
                                                  std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Core::Models::GifSearchHit>> LoadGifRecentsAsync(std::stop_token ct = {}) = 0;
    // The account's send clock: the later of nowMs and one millisecond after the last time it gave,
    // recorded before it is returned, so every message the account sends is stamped strictly later
    // than the one before it, also after a restart or when the system clock goes back.
    virtual QCoro::Task<qint64> NextSendTimestampAsync(qint64 nowMs, std::stop_token ct = {}) = 0;

    // Conversations. Ids are matched exactly by every statement.
    virtual QCoro::Task<void> UpsertConversationAsync(Core::Models::Conversation conversation,
                                                      std::stop_token ct = {}) = 0;
    // Reads the conversation (none when it is not stored), lets `change` make the row to write from
    // it (none: nothing is written) and writes that row as UpsertConversationAsync does, all in one
    // transaction, so no other write of the conversation can come between the read and the write.
    // `change` runs on the store's worker and must touch nothing but the record. Returns what was written.
    using ConversationChange =
        std::function<std::optional<Core::Models::Conversation>(std::optional<Core::Models::Conversation> stored)>;
    virtual QCoro::Task<std::optional<Core::Models::Conversation>>
    UpdateConversationAsync(QString conversationId, ConversationChange change, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::Conversation>> GetConversationAsync(QString conversationId,
                                                                                        std::stop_token ct = {}) = 0;
    // Pinned first by pin order, then newest first; at most `limit`.
    virtual QCoro::Task<QList<Core::Models::Conversation>> ListConversationsAsync(qint32 limit = 50,
                                                                                  std::stop_token ct = {}) = 0;

    // Conversation state.
    virtual QCoro::Task<void> SetConversationUnreadAsync(QString conversationId, qint32 unreadCount,
                                                         std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                               std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                                     std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationArchivedAsync(QString conversationId, bool archived,
                                                           std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                             std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                          std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationHiddenAsync(QString conversationId, bool hidden,
                                                         std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationHideStoryAsync(QString conversationId, bool hideStory,
                                                            std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                                 std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                                              std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void>
    SetConversationDraftAsync(QString conversationId, std::optional<QString> draft, std::stop_token ct = {},
                              std::optional<QList<Core::Models::MessageTextStyle>> textStyles = std::nullopt) = 0;
    virtual QCoro::Task<void> SetConversationPinnedAsync(QString conversationId, bool pinned,
                                                         std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ReplacePinnedConversationsAsync(QStringList conversationIdsInOrder,
                                                              std::stop_token ct = {}) = 0;
    // Removes the messages and their parts and files; keeps the conversation.
    virtual QCoro::Task<void> ClearConversationMessagesAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteConversationAsync(QString conversationId, std::stop_token ct = {}) = 0;

    // Contacts.
    virtual QCoro::Task<void> UpsertContactAsync(ContactRecord contact, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactNicknameAsync(QString serviceId, std::optional<QString> nickname,
                                                      std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactNoteAsync(QString serviceId, std::optional<QString> note,
                                                  std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactUsernameAsync(QString serviceId, std::optional<QString> username,
                                                      std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<ContactRecord>> ListContactsAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<ContactRecord>> GetContactAsync(QString serviceId, std::stop_token ct = {}) = 0;
    // Gives every contact but the own account a one-to-one conversation and keeps their titles readable.
    virtual QCoro::Task<void> EnsureContactInboxAsync(std::optional<QString> selfServiceId,
                                                      std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<ContactDirectoryEntry>> ListContactDirectoryAsync(std::stop_token ct = {}) = 0;

    // Messages. A write of a stored id updates its row in place; see SqliteMessageStore for what a
    // rewrite keeps.
    virtual QCoro::Task<void> AddMessageAsync(Core::Models::ChatMessage message, std::stop_token ct = {}) = 0;
    // Writes the message as AddMessageAsync does and its chat as UpsertConversationAsync does, in one
    // transaction: one commit for a received message instead of two.
    virtual QCoro::Task<void> AddMessageWithConversationAsync(Core::Models::ChatMessage message,
                                                              Core::Models::Conversation conversation,
                                                              std::stop_token ct = {}) = 0;
    // Received messages and their chats, in order, in one transaction. Per write: a message whose
    // sender already has an incoming message of that time in the chat is skipped; else the message
    // is stored and its chat written: the newest message's time and preview stay (an older message
    // does not move them back), the unread count grows by the write's, a hidden one-to-one chat
    // shows again, and an archived chat leaves the archive unless it is muted at nowMs and muted
    // chats stay archived. One result per write, in the same order.
    virtual QCoro::Task<QList<ReceivedMessageResult>> StoreReceivedMessagesAsync(QList<ReceivedMessageWrite> writes,
                                                                                 bool keepMutedArchived, qint64 nowMs,
                                                                                 std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> UpdateMessageAsync(Core::Models::ChatMessage message, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::ChatMessage>> GetMessageAsync(QString messageId,
                                                                                  std::stop_token ct = {}) = 0;
    // The `limit` newest messages of the conversation, oldest first; a negative limit means all.
    virtual QCoro::Task<QList<Core::Models::ChatMessage>> GetMessagesAsync(QString conversationId, qint32 limit = 50,
                                                                           std::stop_token ct = {}) = 0;
    // Raises the status only; none when nothing changed. A received disappearing message that reaches
    // Read starts its timer then.
    virtual QCoro::Task<std::optional<Core::Models::ChatMessage>>
    TryUpgradeMessageStatusAsync(QString messageId, Core::Models::MessageStatus status, std::stop_token ct = {}) = 0;
    // Deletes the messages whose disappearing time has come, with their parts and files.
    virtual QCoro::Task<QList<Core::Models::ChatMessage>> DeleteExpiredMessagesAsync(std::stop_token ct = {}) = 0;

    // Message lookups, view-once and story replies.
    virtual QCoro::Task<QList<Core::Models::ChatMessage>>
    FindMessagesByTimestampAsync(QString conversationId, qint64 sentAtMs, std::stop_token ct = {}) = 0;
    // Every conversation: the caller matches the receipt's sender to the messages' conversations.
    virtual QCoro::Task<QList<Core::Models::ChatMessage>>
    FindOutgoingMessagesByTimestampAsync(qint64 sentAtMs, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::ChatMessage>>
    FindViewOnceAsync(QString senderServiceId, qint64 sentAtMs, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::ChatMessage>> MarkViewOnceOpenedAsync(QString messageId,
                                                                                          std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Core::Models::ChatMessage>>
    ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs, qint32 limit = 50, std::stop_token ct = {}) = 0;
    // Keyed by StoryReplyWire::FlagsKey; stories without replies have no entry.
    virtual QCoro::Task<QHash<QString, Core::Models::StoryReplyFlags>>
    ListStoryReplyFlagsAsync(std::optional<QString> selfAci, std::stop_token ct = {}) = 0;

    // Attachments, reactions and conversation media.
    virtual QCoro::Task<void> SaveAttachmentMetaAsync(AttachmentRecord attachment, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<AttachmentRecord>> ListAttachmentsAsync(QString messageId, std::stop_token ct = {}) = 0;
    // Removes a message's attachment rows and the files no other row still uses (a tombstone's media).
    virtual QCoro::Task<void> DeleteAttachmentsAsync(QString messageId, std::stop_token ct = {}) = 0;
    // Images and videos, newest first.
    virtual QCoro::Task<QList<Core::Models::AttachmentInfo>>
    ListConversationMediaAsync(QString conversationId, qint32 limit = 80, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> UpsertReactionAsync(QString messageId, QString authorServiceId, QString emoji,
                                                  std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemoveReactionAsync(QString messageId, QString authorServiceId,
                                                  std::stop_token ct = {}) = 0;

    // Message search: `%`, `_` and `\` in a query match only themselves.
    // One conversation, oldest first, with every part; view-once and blocked are included.
    virtual QCoro::Task<QList<Core::Models::ChatMessage>>
    SearchMessagesAsync(QString conversationId, QString query, qint32 limit = 50, std::stop_token ct = {}) = 0;
    // All conversations, newest first, 1..200 hits, without parts; never view-once, blocked,
    // deleted or group story replies.
    virtual QCoro::Task<QList<Core::Models::ChatMessage>> SearchAllMessagesAsync(QString query, qint32 limit = 50,
                                                                                 std::stop_token ct = {}) = 0;

    // Protocol state: records are opaque bytes of the protocol library (or, for sessions of the
    // managed fallback, JSON text starting with "{"). Session addresses are "<service id>.<device>".
    virtual QCoro::Task<void> SaveSessionAsync(QString address, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSessionAsync(QString address, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteSessionAsync(QString address, std::stop_token ct = {}) = 0;
    // Device ids of the service id's sessions (service id in any ASCII case), managed ones left out.
    virtual QCoro::Task<QList<qint32>> ListSessionDeviceIdsAsync(QString serviceId, std::stop_token ct = {}) = 0;
    // Device ids of the service id's sessions of the managed fallback only.
    virtual QCoro::Task<QList<qint32>> ListManagedSessionDeviceIdsAsync(QString serviceId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> PurgeManagedJsonSessionsAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ClearSessionsAsync(std::stop_token ct = {}) = 0;
    // A key other than the stored one marks the identity changed and unverified.
    virtual QCoro::Task<void> SaveIdentityAsync(QString address, QByteArray identityKey, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadIdentityAsync(QString address, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Core::Models::IdentityTrust> GetIdentityTrustAsync(QString address,
                                                                           std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> MarkIdentityVerifiedAsync(QString address, bool verified, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SavePreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveSignedPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveKyberPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemovePreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemoveKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemoveSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    // One-time pre-keys only.
    virtual QCoro::Task<qint32> CountPreKeysAsync(std::stop_token ct = {}) = 0;

    // Group state. Service ids are trimmed and blank ones dropped; the replacement is all or nothing.
    virtual QCoro::Task<void> ReplaceGroupMembersAsync(QString conversationId, QStringList serviceIds, quint32 revision,
                                                       std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ReplaceGroupMembersAsync(QString conversationId, QList<GroupMemberRow> members,
                                                       quint32 revision, std::stop_token ct = {}) = 0;
    // Ordered by service id (binary text order).
    virtual QCoro::Task<QStringList> ListGroupMembersAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<GroupMemberRow>> ListGroupMembersDetailedAsync(QString conversationId,
                                                                             std::stop_token ct = {}) = 0;
    // 0 for a group without members.
    virtual QCoro::Task<quint32> GetGroupRevisionAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetGroupDescriptionAsync(QString conversationId, std::optional<QString> description,
                                                       std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> GetGroupDescriptionAsync(QString conversationId,
                                                                         std::stop_token ct = {}) = 0;
    // Each value is kept as its low 8 bits.
    virtual QCoro::Task<void> SetGroupAccessControlAsync(QString conversationId, qint32 attributesAccess,
                                                         qint32 membersAccess, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<GroupAccessControl>> GetGroupAccessControlAsync(QString conversationId,
                                                                                      std::stop_token ct = {}) = 0;
    // An absent or empty password removes the link; the join access is written either way.
    virtual QCoro::Task<void> SetGroupInviteLinkStateAsync(QString conversationId, std::optional<QByteArray> password,
                                                           qint32 addFromInviteLink, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<GroupInviteLinkState>> GetGroupInviteLinkStateAsync(QString conversationId,
                                                                                          std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetGroupTerminatedAsync(QString conversationId, bool terminated,
                                                      std::stop_token ct = {}) = 0;
    virtual QCoro::Task<bool> GetGroupTerminatedAsync(QString conversationId, std::stop_token ct = {}) = 0;
    // Skips entries already held (same revision and summary) and keeps the newest 40.
    virtual QCoro::Task<void> AppendGroupChangeLogAsync(QString conversationId,
                                                        QList<Core::Models::GroupChangeLogEntry> entries,
                                                        std::stop_token ct = {}) = 0;
    // Oldest first.
    virtual QCoro::Task<QList<Core::Models::GroupChangeLogEntry>> ListGroupChangeLogAsync(QString conversationId,
                                                                                          std::stop_token ct = {}) = 0;

    // Received envelopes taken over by the receive loop (PendingEnvelope.h). Commit writes the
    // protocol state and the rows in one transaction; a row whose key is known already is left as it is.
    virtual QCoro::Task<void> CommitReceivedEnvelopesAsync(Core::Abstractions::ProtocolStateWrites writes,
                                                           QList<PendingEnvelope> rows, std::stop_token ct = {}) = 0;
    // Those of the keys that are stored, in any state.
    virtual QCoro::Task<QSet<QString>> FindReceivedEnvelopesAsync(QStringList keys, std::stop_token ct = {}) = 0;
    // The rows not yet handled, oldest first; handled markers beyond the newest `keepHandled` go
    // (none with a negative number).
    virtual QCoro::Task<QList<PendingEnvelope>> ListPendingEnvelopesAsync(qint32 keepHandled,
                                                                         std::stop_token ct = {}) = 0;
    // Of all the keys, in one transaction; Handled drops the content.
    virtual QCoro::Task<void> SetPendingEnvelopeStatesAsync(QStringList keys, PendingEnvelopeState state,
                                                            std::stop_token ct = {}) = 0;

    // Sender keys (opaque records of the protocol library) and group send endorsements.
    virtual QCoro::Task<void> SaveSenderKeyAsync(QString address, QByteArray distributionId, QByteArray record,
                                                 std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSenderKeyAsync(QString address, QByteArray distributionId,
                                                                      std::stop_token ct = {}) = 0;
    // The account's own distribution id for the group, as saved (its length is not checked).
    virtual QCoro::Task<std::optional<QByteArray>> GetGroupSenderDistributionIdAsync(QString conversationId,
                                                                                     std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveGroupSenderDistributionIdAsync(QString conversationId, QByteArray distributionId,
                                                                 std::stop_token ct = {}) = 0;
    // Whether the own sender key of that distribution id was sent to that member of the group.
    virtual QCoro::Task<bool> HasSharedSenderKeyAsync(QString conversationId, QString serviceId,
                                                      QByteArray distributionId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> MarkSenderKeySharedAsync(QString conversationId, QString serviceId,
                                                       QByteArray distributionId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveGroupSendEndorsementsAsync(QString conversationId, QByteArray response,
                                                             QStringList membersIncludingSelf,
                                                             std::stop_token ct = {}) = 0;
    // Absent unless both the response and at least one member are stored.
    virtual QCoro::Task<std::optional<GroupSendEndorsements>>
    LoadGroupSendEndorsementsAsync(QString conversationId, std::stop_token ct = {}) = 0;

    // Call links. An upsert replaces the whole row; a live link's first upsert also gives its
    // conversation "calllink:<room id>" a first call-history entry. Room ids are trimmed and
    // lower-cased on every path.
    virtual QCoro::Task<void> UpsertCallLinkAsync(Core::Models::CallLinkRow row, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::CallLinkRow>> GetCallLinkByRoomIdAsync(QString roomId,
                                                                                           std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::CallLinkRow>>
    GetCallLinkByRootKeyAsync(QByteArray rootKey, std::stop_token ct = {}) = 0;
    // Live links by room id.
    virtual QCoro::Task<QList<Core::Models::CallLinkRow>> ListCallLinksAsync(std::stop_token ct = {}) = 0;

    // Sticker packs and their stickers. Packs are never removed, only flagged deleted.
    virtual QCoro::Task<void> UpsertStickerPackAsync(StickerPackRow pack, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetStickerPackDeletedAsync(QString packId, bool deleted, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetStickerPackPositionsAsync(QList<std::pair<QString, qint32>> positions,
                                                           std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> UpsertStickerFileAsync(StickerFileRow sticker, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<StickerPackRow>> GetStickerPackAsync(QString packId, std::stop_token ct = {}) = 0;
    // Installed packs, highest position first.
    virtual QCoro::Task<QList<StickerPackRow>> ListStickerPacksAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<StickerFileRow>> ListStickerFilesAsync(QString packId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<StickerFileRow>> GetStickerFileAsync(QString packId, qint32 stickerId,
                                                                           std::stop_token ct = {}) = 0;

    // Call history, one entry per call and conversation. A point (timestamp, call id) bounds the
    // clear and mark-read operations; call ids compare as numbers.
    virtual QCoro::Task<void> UpsertCallHistoryAsync(Core::Models::CallHistoryItem item, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::CallHistoryItem>>
    GetCallHistoryAsync(quint64 callId, QString conversationId, std::stop_token ct = {}) = 0;
    // Live entries, newest first, at most max(limit, 1).
    virtual QCoro::Task<QList<Core::Models::CallHistoryItem>> ListCallHistoryAsync(qint32 limit = 50,
                                                                                   std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteCallHistoryAsync(quint64 callId, QString conversationId,
                                                     std::stop_token ct = {}) = 0;
    virtual QCoro::Task<qint32> ClearCallHistoryBeforeAsync(qint64 timestampMs, quint64 callId,
                                                            std::stop_token ct = {}) = 0;
    virtual QCoro::Task<qint32> MarkCallHistoryReadBeforeAsync(qint64 timestampMs, quint64 callId,
                                                               std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::CallHistoryItem>>
    GetLatestUnseenCallHistoryInConversationAsync(QStringList conversationIds, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<qint32> MarkCallHistoryReadInConversationBeforeAsync(QStringList conversationIds,
                                                                             qint64 timestampMs, quint64 callId,
                                                                             std::stop_token ct = {}) = 0;
    virtual QCoro::Task<qint32> DeleteExpiredCallHistoryAsync(std::stop_token ct = {}) = 0;

    // Stories, keyed by (author, timestamp); the author is trimmed on every path. Removing a story
    // removes its viewers, its send states and its media file.
    virtual QCoro::Task<void> UpsertStoryAsync(Core::Models::StoryItem item, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::StoryItem>>
    GetStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetStoryLocalPathAsync(QString authorServiceId, qint64 timestampMs, QString localPath,
                                                     std::stop_token ct = {}) = 0;
    // True only for the call that marked it.
    virtual QCoro::Task<bool> MarkStoryViewedAsync(QString authorServiceId, qint64 timestampMs,
                                                   std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetStoryExpiresAtAsync(QString authorServiceId, qint64 timestampMs, qint64 expiresAtMs,
                                                     std::stop_token ct = {}) = 0;
    // Live stories newest first, without payload or path; contacts' stories of hidden conversations left out.
    virtual QCoro::Task<QList<Core::Models::StoryItem>> ListStoriesAsync(qint32 limit = 50,
                                                                         std::stop_token ct = {}) = 0;
    virtual QCoro::Task<qint32> DeleteExpiredStoriesAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<bool> DeleteStoryAsync(QString authorServiceId, qint64 timestampMs,
                                               std::stop_token ct = {}) = 0;
    // Keeps the earliest view of each viewer; only account identities are recorded.
    virtual QCoro::Task<void> UpsertStoryViewerAsync(QString authorServiceId, qint64 timestampMs,
                                                     QString viewerServiceId, qint64 viewedAtMs,
                                                     std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Core::Models::StoryViewer>>
    ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) = 0;
    // A recipient's state only moves forward.
    virtual QCoro::Task<void> UpsertStorySendStateAsync(QString authorServiceId, qint64 timestampMs,
                                                        QString recipientServiceId,
                                                        Core::Models::StorySendStatus status, qint64 updatedAtMs,
                                                        std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Core::Models::StorySendState>>
    ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) = 0;

    // Story distribution lists, under their lower-case hyphenated UUID; deletions are tombstones.
    virtual QCoro::Task<void> UpsertStoryDistributionListAsync(Core::Models::StoryDistributionList list,
                                                               std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::StoryDistributionList>>
    GetStoryDistributionListAsync(QString id, std::stop_token ct = {}) = 0;
    // Custom lists that are not deleted, by name (ASCII case-insensitive), then id.
    virtual QCoro::Task<QList<Core::Models::StoryDistributionList>>
    ListStoryDistributionListsAsync(std::stop_token ct = {}) = 0;
};

} // namespace Quelvan::Storage

#pragma once
// The one implementation of IMessageStore: an SQLCipher database in the instance's data directory.
//
// One connection, one operation at a time: every operation runs as one piece of work on the store's
// own single worker thread, so its statements never interleave with another operation's, callers
// are served in arrival order, and the database is never touched on the caller's (UI) thread.
// No operation needs the caller's event loop to complete (StoreWorker.h), so threads that must
// block for the store, such as the protocol library's callback threads, can.
// Internal helpers are plain functions that run inside the operation that calls them.
//
// The implementation is split by topic: the connection here, the schema in schema/, the keyed
// blobs and meta records in meta/, the protocol state in protocol/, group state in groups/, sender
// keys and group send endorsements in senderkeys/, call links and call history in calls/, sticker
// packs in stickers/, stories and story distribution lists in stories/.

#include "client/storage/IMessageStore.h"
#include "client/storage/StoreWorker.h"

#include "client/core/config/RovoziServerOptions.h"
#include "common/Tasks.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

namespace Corvanti::Sqlite {
class Connection;
class Statement;
} // namespace Corvanti::Sqlite

namespace Quelvan::Storage {

namespace Sql = Corvanti::Sqlite;

class SqliteMessageStore final : public IMessageStore {
public:
    // Creates the data directory (with missing parents); opens nothing.
    explicit SqliteMessageStore(const Core::RovoziServerOptions &options) : SqliteMessageStore(options.DataDirectory) {}
    explicit SqliteMessageStore(const QString &dataDirectory);
    ~SqliteMessageStore() override;
    SqliteMessageStore(const SqliteMessageStore &) = delete;
    SqliteMessageStore &operator=(const SqliteMessageStore &) = delete;

    QCoro::Task<void> InitializeAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> DisposeAsync() override;
    void Dispose();

    QCoro::Task<void> SaveSenderCertificateAsync(QByteArray certificate, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadSenderCertificateAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> SaveCdsiLookupStateAsync(std::optional<QByteArray> token,
                                               std::optional<QStringList> previousE164s,
                                               std::stop_token ct = {}) override;
    QCoro::Task<CdsiLookupState> LoadCdsiLookupStateAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> SaveGifRecentsAsync(std::optional<QList<Core::Models::GifSearchHit>> recents,
                                          std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::GifSearchHit>> LoadGifRecentsAsync(std::stop_token ct = {}) override;
    QCoro::Task<qint64> NextSendTimestampAsync(qint64 nowMs, std::stop_token ct = {}) override;

    QCoro::Task<void> UpsertConversationAsync(Core::Models::Conversation conversation,
                                              std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::Conversation>> GetConversationAsync(QString conversationId,
                                                                                std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::Conversation>> ListConversationsAsync(qint32 limit = 50,
                                                                          std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::Conversation>>
    UpdateConversationAsync(QString conversationId, ConversationChange change, std::stop_token ct = {}) override;

    QCoro::Task<void> SetConversationUnreadAsync(QString conversationId, qint32 unreadCount,
                                                 std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread,
                                                       std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled,
                                                             std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationArchivedAsync(QString conversationId, bool archived,
                                                   std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs,
                                                     std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationBlockedAsync(QString conversationId, bool blocked,
                                                  std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationHiddenAsync(QString conversationId, bool hidden, std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationHideStoryAsync(QString conversationId, bool hideStory,
                                                    std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationMessageRequestAsync(QString conversationId, bool pending,
                                                         std::stop_token ct = {}) override;
    QCoro::Task<void> SetConversationExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds,
                                                      std::stop_token ct = {}) override;
    QCoro::Task<void>
    SetConversationDraftAsync(QString conversationId, std::optional<QString> draft, std::stop_token ct = {},
                              std::optional<QList<Core::Models::MessageTextStyle>> textStyles = std::nullopt) override;
    QCoro::Task<void> SetConversationPinnedAsync(QString conversationId, bool pinned, std::stop_token ct = {}) override;
    QCoro::Task<void> ReplacePinnedConversationsAsync(QStringList conversationIdsInOrder,
                                                      std::stop_token ct = {}) override;
    // Pins the conversations after those already pinned, in the order given (one already pinned
    // keeps its place), reading and writing the pins in one transaction (a backup import).
    QCoro::Task<void> AppendPinnedConversationsAsync(QStringList conversationIds, std::stop_token ct = {});
    QCoro::Task<void> ClearConversationMessagesAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteConversationAsync(QString conversationId, std::stop_token ct = {}) override;

    QCoro::Task<void> UpsertContactAsync(ContactRecord contact, std::stop_token ct = {}) override;
    QCoro::Task<void> SetContactNicknameAsync(QString serviceId, std::optional<QString> nickname,
                                              std::stop_token ct = {}) override;
    QCoro::Task<void> SetContactNoteAsync(QString serviceId, std::optional<QString> note,
                                          std::stop_token ct = {}) override;
    QCoro::Task<void> SetContactUsernameAsync(QString serviceId, std::optional<QString> username,
                                              std::stop_token ct = {}) override;
    QCoro::Task<QList<ContactRecord>> ListContactsAsync(std::stop_token ct = {}) override;
    QCoro::Task<std::optional<ContactRecord>> GetContactAsync(QString serviceId, std::stop_token ct = {}) override;
    QCoro::Task<void> EnsureContactInboxAsync(std::optional<QString> selfServiceId, std::stop_token ct = {}) override;
    QCoro::Task<QList<ContactDirectoryEntry>> ListContactDirectoryAsync(std::stop_token ct = {}) override;

    QCoro::Task<void> AddMessageAsync(Core::Models::ChatMessage message, std::stop_token ct = {}) override;
    QCoro::Task<void> AddMessageWithConversationAsync(Core::Models::ChatMessage message,
                                                      Core::Models::Conversation conversation,
                                                      std::stop_token ct = {}) override;
    QCoro::Task<QList<ReceivedMessageResult>> StoreReceivedMessagesAsync(QList<ReceivedMessageWrite> writes,
                                                                         bool keepMutedArchived, qint64 nowMs,
                                                                         std::stop_token ct = {}) override;
    QCoro::Task<void> UpdateMessageAsync(Core::Models::ChatMessage message, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::ChatMessage>> GetMessageAsync(QString messageId,
                                                                          std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> GetMessagesAsync(QString conversationId, qint32 limit = 50,
                                                                   std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::ChatMessage>>
    TryUpgradeMessageStatusAsync(QString messageId, Core::Models::MessageStatus status,
                                 std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> DeleteExpiredMessagesAsync(std::stop_token ct = {}) override;
    // Writes each message as AddMessageAsync does, all in one transaction (imports, bulk loads).
    QCoro::Task<void> AddMessagesAsync(QList<Core::Models::ChatMessage> messages, std::stop_token ct = {});
    // Writes each message as AddMessageAsync does, then each of its Reactions as UpsertReactionAsync
    // does (IsOutgoing is not stored), all in one transaction: on a failure none of them is written.
    // Returns the ids of the messages that were not stored before (a backup import).
    QCoro::Task<QSet<QString>> ImportMessagesAsync(QList<Core::Models::ChatMessage> messages,
                                                   std::stop_token ct = {});

    QCoro::Task<QList<Core::Models::ChatMessage>> FindMessagesByTimestampAsync(QString conversationId, qint64 sentAtMs,
                                                                               std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>>
    FindOutgoingMessagesByTimestampAsync(qint64 sentAtMs, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::ChatMessage>> FindViewOnceAsync(QString senderServiceId, qint64 sentAtMs,
                                                                            std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::ChatMessage>> MarkViewOnceOpenedAsync(QString messageId,
                                                                                  std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs,
                                                                        qint32 limit = 50,
                                                                        std::stop_token ct = {}) override;
    QCoro::Task<QHash<QString, Core::Models::StoryReplyFlags>>
    ListStoryReplyFlagsAsync(std::optional<QString> selfAci, std::stop_token ct = {}) override;

    QCoro::Task<void> SaveAttachmentMetaAsync(AttachmentRecord attachment, std::stop_token ct = {}) override;
    QCoro::Task<QList<AttachmentRecord>> ListAttachmentsAsync(QString messageId, std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteAttachmentsAsync(QString messageId, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::AttachmentInfo>>
    ListConversationMediaAsync(QString conversationId, qint32 limit = 80, std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertReactionAsync(QString messageId, QString authorServiceId, QString emoji,
                                          std::stop_token ct = {}) override;
    QCoro::Task<void> RemoveReactionAsync(QString messageId, QString authorServiceId, std::stop_token ct = {}) override;

    QCoro::Task<QList<Core::Models::ChatMessage>>
    SearchMessagesAsync(QString conversationId, QString query, qint32 limit = 50, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::ChatMessage>> SearchAllMessagesAsync(QString query, qint32 limit = 50,
                                                                         std::stop_token ct = {}) override;

    // The account's own ACI: a reaction is the user's own (IsOutgoing) when its author is this id.
    // Until it is set, a reaction counts as own when its author sent the message it reacts to.
    void SetSelfAci(std::optional<QString> selfAci) override;
    // Called with the text of every statement the store's connection runs (on the store's worker);
    // for tests and measurements. An empty function removes the observer.
    void SetStatementObserver(std::function<void(const char *sql)> observer);
    // A store on an unencrypted file, only to measure what encryption costs.
    static std::unique_ptr<SqliteMessageStore> CreateUnencryptedForMeasurement(const QString &dataDirectory);
    // The statement text of a search: full text or LIKE, one conversation or all, skipping
    // view-once messages and blocked conversations or not.
    static QString BuildSearchSql(bool fullText, bool oneConversation, bool skipViewOnceAndBlocked);

    // Whether a title is only an identifier or a placeholder ("群组"), not a name a person reads.
    static bool LooksLikeRawId(const std::optional<QString> &title, const QString &id,
                               const std::optional<QString> &serviceId);

    // Protocol state (protocol/).
    QCoro::Task<void> SaveSessionAsync(QString address, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadSessionAsync(QString address, std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteSessionAsync(QString address, std::stop_token ct = {}) override;
    QCoro::Task<QList<qint32>> ListSessionDeviceIdsAsync(QString serviceId, std::stop_token ct = {}) override;
    QCoro::Task<QList<qint32>> ListManagedSessionDeviceIdsAsync(QString serviceId, std::stop_token ct = {}) override;
    QCoro::Task<void> PurgeManagedJsonSessionsAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> ClearSessionsAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> SaveIdentityAsync(QString address, QByteArray identityKey, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadIdentityAsync(QString address, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::IdentityTrust> GetIdentityTrustAsync(QString address, std::stop_token ct = {}) override;
    QCoro::Task<void> MarkIdentityVerifiedAsync(QString address, bool verified, std::stop_token ct = {}) override;
    QCoro::Task<void> SavePreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<void> SaveSignedPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<void> SaveKyberPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<void> RemovePreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<void> RemoveKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<void> RemoveSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<qint32> CountPreKeysAsync(std::stop_token ct = {}) override;
    // The text as the literal start of a LIKE pattern whose escape character is the backslash.
    static QString EscapeLikePrefix(const QString &value);

    // Group state and change log (groups/).
    QCoro::Task<void> ReplaceGroupMembersAsync(QString conversationId, QStringList serviceIds, quint32 revision,
                                               std::stop_token ct = {}) override;
    QCoro::Task<void> ReplaceGroupMembersAsync(QString conversationId, QList<GroupMemberRow> members, quint32 revision,
                                               std::stop_token ct = {}) override;
    QCoro::Task<QStringList> ListGroupMembersAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<QList<GroupMemberRow>> ListGroupMembersDetailedAsync(QString conversationId,
                                                                     std::stop_token ct = {}) override;
    QCoro::Task<quint32> GetGroupRevisionAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupDescriptionAsync(QString conversationId, std::optional<QString> description,
                                               std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QString>> GetGroupDescriptionAsync(QString conversationId,
                                                                 std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupAccessControlAsync(QString conversationId, qint32 attributesAccess, qint32 membersAccess,
                                                 std::stop_token ct = {}) override;
    QCoro::Task<std::optional<GroupAccessControl>> GetGroupAccessControlAsync(QString conversationId,
                                                                              std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupInviteLinkStateAsync(QString conversationId, std::optional<QByteArray> password,
                                                   qint32 addFromInviteLink, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<GroupInviteLinkState>> GetGroupInviteLinkStateAsync(QString conversationId,
                                                                                  std::stop_token ct = {}) override;
    QCoro::Task<void> SetGroupTerminatedAsync(QString conversationId, bool terminated,
                                              std::stop_token ct = {}) override;
    QCoro::Task<bool> GetGroupTerminatedAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<void> AppendGroupChangeLogAsync(QString conversationId,
                                                QList<Core::Models::GroupChangeLogEntry> entries,
                                                std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::GroupChangeLogEntry>> ListGroupChangeLogAsync(QString conversationId,
                                                                                  std::stop_token ct = {}) override;

    // Received envelopes (messages/PendingEnvelopes.cpp).
    QCoro::Task<void> CommitReceivedEnvelopesAsync(Core::Abstractions::ProtocolStateWrites writes,
                                                   QList<PendingEnvelope> rows, std::stop_token ct = {}) override;
    QCoro::Task<QSet<QString>> FindReceivedEnvelopesAsync(QStringList keys, std::stop_token ct = {}) override;
    QCoro::Task<QList<PendingEnvelope>> ListPendingEnvelopesAsync(qint32 keepHandled,
                                                                 std::stop_token ct = {}) override;
    QCoro::Task<void> SetPendingEnvelopeStatesAsync(QStringList keys, PendingEnvelopeState state,
                                                    std::stop_token ct = {}) override;
    // Called on the worker right after each commit of received envelopes, before its caller
    // resumes; a test sets it to stop the process at that point. Set before the store is used.
    std::function<void()> AfterReceivedEnvelopesCommit;

    // Sender keys and group send endorsements (senderkeys/).
    QCoro::Task<void> SaveSenderKeyAsync(QString address, QByteArray distributionId, QByteArray record,
                                         std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadSenderKeyAsync(QString address, QByteArray distributionId,
                                                              std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> GetGroupSenderDistributionIdAsync(QString conversationId,
                                                                             std::stop_token ct = {}) override;
    QCoro::Task<void> SaveGroupSenderDistributionIdAsync(QString conversationId, QByteArray distributionId,
                                                         std::stop_token ct = {}) override;
    QCoro::Task<bool> HasSharedSenderKeyAsync(QString conversationId, QString serviceId, QByteArray distributionId,
                                              std::stop_token ct = {}) override;
    QCoro::Task<void> MarkSenderKeySharedAsync(QString conversationId, QString serviceId, QByteArray distributionId,
                                               std::stop_token ct = {}) override;
    QCoro::Task<void> SaveGroupSendEndorsementsAsync(QString conversationId, QByteArray response,
                                                     QStringList membersIncludingSelf,
                                                     std::stop_token ct = {}) override;
    QCoro::Task<std::optional<GroupSendEndorsements>> LoadGroupSendEndorsementsAsync(QString conversationId,
                                                                                     std::stop_token ct = {}) override;

    QCoro::Task<void> UpsertCallLinkAsync(Core::Models::CallLinkRow row, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::CallLinkRow>> GetCallLinkByRoomIdAsync(QString roomId,
                                                                                   std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::CallLinkRow>> GetCallLinkByRootKeyAsync(QByteArray rootKey,
                                                                                    std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::CallLinkRow>> ListCallLinksAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertStickerPackAsync(StickerPackRow pack, std::stop_token ct = {}) override;
    QCoro::Task<void> SetStickerPackDeletedAsync(QString packId, bool deleted, std::stop_token ct = {}) override;
    QCoro::Task<void> SetStickerPackPositionsAsync(QList<std::pair<QString, qint32>> positions,
                                                   std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertStickerFileAsync(StickerFileRow sticker, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<StickerPackRow>> GetStickerPackAsync(QString packId, std::stop_token ct = {}) override;
    QCoro::Task<QList<StickerPackRow>> ListStickerPacksAsync(std::stop_token ct = {}) override;
    QCoro::Task<QList<StickerFileRow>> ListStickerFilesAsync(QString packId, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<StickerFileRow>> GetStickerFileAsync(QString packId, qint32 stickerId,
                                                                   std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertCallHistoryAsync(Core::Models::CallHistoryItem item, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::CallHistoryItem>>
    GetCallHistoryAsync(quint64 callId, QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::CallHistoryItem>> ListCallHistoryAsync(qint32 limit = 50,
                                                                           std::stop_token ct = {}) override;
    QCoro::Task<void> DeleteCallHistoryAsync(quint64 callId, QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<qint32> ClearCallHistoryBeforeAsync(qint64 timestampMs, quint64 callId,
                                                    std::stop_token ct = {}) override;
    QCoro::Task<qint32> MarkCallHistoryReadBeforeAsync(qint64 timestampMs, quint64 callId,
                                                       std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::CallHistoryItem>>
    GetLatestUnseenCallHistoryInConversationAsync(QStringList conversationIds, std::stop_token ct = {}) override;
    QCoro::Task<qint32> MarkCallHistoryReadInConversationBeforeAsync(QStringList conversationIds, qint64 timestampMs,
                                                                     quint64 callId, std::stop_token ct = {}) override;
    QCoro::Task<qint32> DeleteExpiredCallHistoryAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertStoryAsync(Core::Models::StoryItem item, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::StoryItem>> GetStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                                      std::stop_token ct = {}) override;
    QCoro::Task<void> SetStoryLocalPathAsync(QString authorServiceId, qint64 timestampMs, QString localPath,
                                             std::stop_token ct = {}) override;
    QCoro::Task<bool> MarkStoryViewedAsync(QString authorServiceId, qint64 timestampMs,
                                           std::stop_token ct = {}) override;
    QCoro::Task<void> SetStoryExpiresAtAsync(QString authorServiceId, qint64 timestampMs, qint64 expiresAtMs,
                                             std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::StoryItem>> ListStoriesAsync(qint32 limit = 50, std::stop_token ct = {}) override;
    QCoro::Task<qint32> DeleteExpiredStoriesAsync(std::stop_token ct = {}) override;
    QCoro::Task<bool> DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertStoryViewerAsync(QString authorServiceId, qint64 timestampMs, QString viewerServiceId,
                                             qint64 viewedAtMs, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::StoryViewer>> ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs,
                                                                        std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertStorySendStateAsync(QString authorServiceId, qint64 timestampMs, QString recipientServiceId,
                                                Core::Models::StorySendStatus status, qint64 updatedAtMs,
                                                std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::StorySendState>>
    ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) override;
    QCoro::Task<void> UpsertStoryDistributionListAsync(Core::Models::StoryDistributionList list,
                                                       std::stop_token ct = {}) override;
    QCoro::Task<std::optional<Core::Models::StoryDistributionList>>
    GetStoryDistributionListAsync(QString id, std::stop_token ct = {}) override;
    QCoro::Task<QList<Core::Models::StoryDistributionList>>
    ListStoryDistributionListsAsync(std::stop_token ct = {}) override;

    // Whether the full-text index is usable; otherwise search scans with LIKE.
    bool FtsReady() const { return _ftsReady.load(); }
    const QString &DatabasePath() const { return _dbPath; }

private:
    // Runs one operation on the store's worker; its failure travels back to the awaiting caller.
    template <typename F>
    auto RunAsync(std::stop_token ct, F work) -> QCoro::Task<std::invoke_result_t<F &>>
    {
        return _worker.run([ct = std::move(ct), work = std::move(work)]() mutable {
            Corvanti::throwIfStopRequested(ct);
            return work();
        });
    }

    Sql::Connection &Conn();
    void Open(const std::stop_token &ct);
    void Close();
    void Exec(const char *sql, const std::stop_token &ct);

    // schema/
    void CreateSchema(const std::stop_token &ct);
    void CreateTablesAndColumns(const std::stop_token &ct);
    void TryAddColumn(const char *table, const char *column, const char *declaration, const std::stop_token &ct);
    void EnsureMessageFts(const std::stop_token &ct);

    // protocol/: the writes of one save operation, inside the caller's transaction.
    void SaveIdentity(const QString &address, const QByteArray &key, const std::stop_token &ct);
    void SaveSenderKey(const QString &address, const QByteArray &distributionId, const QByteArray &record,
                       const std::stop_token &ct);

    // meta/: one blob by key; table and column names are always constants of the store.
    void UpsertBlob(const char *table, const char *keyColumn, const QString &key, const char *blobColumn,
                    const QByteArray &blob, const std::stop_token &ct);
    std::optional<QByteArray> LoadBlob(const char *table, const char *keyColumn, const QString &key,
                                       const char *blobColumn, const std::stop_token &ct);
    // Key ids are unsigned 32-bit and bound as 64-bit integers, so none is stored negative.
    void UpsertIntBlob(const char *table, quint32 keyId, const QByteArray &blob, const std::stop_token &ct);
    std::optional<QByteArray> LoadIntBlob(const char *table, quint32 keyId, const std::stop_token &ct);
    void DeleteMeta(const QString &key, const std::stop_token &ct);

    // conversations/
    std::optional<Core::Models::Conversation> GetConversation(const QString &conversationId, const std::stop_token &ct);
    // received: the record's message is a received one (IMessageStore::StoreReceivedMessagesAsync):
    // the newest time and preview stay and UnreadCount is added to the stored count.
    void UpsertConversation(const Core::Models::Conversation &conversation, const std::stop_token &ct,
                            bool received = false);
    QList<Core::Models::Conversation> ListConversations(qint32 limit, const std::stop_token &ct);
    std::optional<QString> TryGetConversationTitle(const QString &id, const std::stop_token &ct);
    std::optional<QString> TryGetContactTitle(const QString &serviceId, const std::stop_token &ct);
    static Core::Models::Conversation ReadConversation(const Sql::Statement &row);
    QCoro::Task<void> SetConversationColumnAsync(const char *sql, QString conversationId, qint64 value,
                                                 std::stop_token ct);
    void ReplacePinnedConversations(const QStringList &conversationIdsInOrder, const std::stop_token &ct);
    void DeleteConversationMessages(const QString &conversationId, const std::stop_token &ct);
    void DeleteAttachmentFiles(const QString &conversationId, const std::stop_token &ct);
    // The resolved path of a regular file (not a link) inside this instance's own media folders;
    // none for any other path. Only such files are ever deleted by the store.
    std::optional<QString> OwnMediaFile(const QString &path) const;

    // contacts/
    void SetContactColumn(const char *column, const QString &serviceId, const std::optional<QString> &value,
                          const std::stop_token &ct);
    QList<ContactRecord> ListContacts(const std::stop_token &ct);

    // messages/
    // True when the message was not stored before.
    bool WriteMessage(const Core::Models::ChatMessage &message, const std::stop_token &ct);
    static Core::Models::ChatMessage ReadChatMessage(const Sql::Statement &row);
    // `expected`: how many rows the caller expects at most (room reserved for them).
    QList<Core::Models::ChatMessage> ReadMessages(Sql::Statement &st, const std::stop_token &ct,
                                                  qsizetype expected = 0);
    std::optional<Core::Models::ChatMessage> GetMessage(const QString &messageId, const std::stop_token &ct);
    QList<Core::Models::ChatMessage> DeleteExpiredMessages(const std::stop_token &ct);
    void DeleteMessagesWithParts(const QStringList &messageIds, const std::stop_token &ct);
    void InTransaction(const std::stop_token &ct, const std::function<void()> &work);
    qint64 NowMs() const;

    // messages/ parts: attachments, reactions, polls, shared contacts, the completion of messages.
    void SavePoll(const QString &messageId, const Core::Models::PollInfo &poll, const std::stop_token &ct);
    void SaveSharedContact(const QString &messageId, const Core::Models::SharedContactInfo &contact,
                           const std::stop_token &ct);
    void UpsertReaction(const QString &messageId, const QString &authorServiceId, const QString &emoji,
                        const std::stop_token &ct);
    QList<AttachmentRecord> ListAttachments(const QString &messageId, const std::stop_token &ct);
    QHash<QString, QList<AttachmentRecord>> LoadAttachments(const QStringList &messageIds, const std::stop_token &ct);
    QHash<QString, QList<Core::Models::MessageReaction>> LoadReactions(const QStringList &messageIds,
                                                                       const QHash<QString, QString> &messageSenders,
                                                                       const std::stop_token &ct);
    QHash<QString, Core::Models::PollInfo> LoadPolls(const QStringList &messageIds, const std::stop_token &ct);
    QHash<QString, Core::Models::SharedContactInfo> LoadSharedContacts(const QStringList &messageIds,
                                                                       const std::stop_token &ct);
    QList<Core::Models::ChatMessage> &HydrateMessageExtras(QList<Core::Models::ChatMessage> &messages,
                                                           const std::stop_token &ct);
    // head + "?1, ?2, ..., ?n" + tail, n the size bucket for `count` ids (at most MaxIdsPerStatement),
    // so that the statements of a few sizes serve every list; BindIds binds the ids from ?1 on.
    static QByteArray IdListSql(const QByteArray &head, qsizetype count, const char *tail);
    static void BindIds(Sql::Statement &st, const QStringList &ids);
    static constexpr qsizetype MaxIdsPerStatement = 500;

    // messages/ search
    QList<Core::Models::ChatMessage> SearchMessagesCore(const QString &query,
                                                        const std::optional<QString> &conversationId,
                                                        bool skipViewOnceAndBlocked, qint32 limit,
                                                        const std::stop_token &ct);

    // groups/
    void ReplaceGroupMembers(const QString &conversationId, const QList<GroupMemberRow> &members, quint32 revision,
                             const std::stop_token &ct);
    QList<Core::Models::GroupChangeLogEntry> ListGroupChangeLog(const QString &conversationId,
                                                                const std::stop_token &ct);

    // calls/
    std::optional<Core::Models::CallLinkRow> GetCallLinkByRoomId(const QString &roomId, const std::stop_token &ct);
    void InsertFirstCallLinkHistory(const QString &roomId, bool isOutgoing, const std::stop_token &ct);
    static Core::Models::CallLinkRow ReadCallLink(const Sql::Statement &reader);
    static std::optional<Core::Models::CallHistoryItem> ReadCallHistory(const Sql::Statement &reader);
    // The ids to bind as "$conv0", "$conv1", ... (blank ones and case variants dropped) and the
    // IN clause naming them; false when none is left.
    static bool TryBindConversationIds(const QStringList &conversationIds, QStringList &kept, QString &inClause);

    // stickers/
    std::optional<StickerPackRow> GetStickerPack(const QString &packId, const std::stop_token &ct);
    qint32 NextStickerPackPosition(const std::stop_token &ct);
    static StickerPackRow ReadStickerPack(const Sql::Statement &reader);
    static StickerFileRow ReadStickerFile(const Sql::Statement &reader);

    // stories/
    static Core::Models::StoryItem ReadStory(const Sql::Statement &reader, bool includePayload);
    std::optional<Core::Models::StorySendState> GetStorySendState(const QString &authorServiceId, qint64 timestampMs,
                                                                  const QString &recipientServiceId,
                                                                  const std::stop_token &ct);
    // After the rows naming them are gone: deletes the own media files that no story or attachment
    // names. With a conversation, the attachments of its messages (about to go) do not count.
    void DeleteUnreferencedMediaFiles(const QStringList &paths, const QString &leavingConversationId = QString());
    static QString RecipientsJson(const QStringList &ids);
    static QStringList ReadRecipientsJson(const QString &json);
    static Core::Models::StoryDistributionList ReadStoryDistributionList(const Sql::Statement &reader);

    QString _dataDirectory;
    QString _dbPath;
    std::unique_ptr<Sql::Connection> _conn;
    std::atomic<bool> _ftsReady = false;
    bool _encrypted = true;
    qint64 _lastExpireSweepMs = 0; // read and written only inside GetMessagesAsync
    mutable QMutex _selfAciLock;
    std::optional<QString> _selfAci;
    std::function<void(const char *)> _statementObserver;
    Corvanti::SerialWorker _worker;
};

} // namespace Quelvan::Storage

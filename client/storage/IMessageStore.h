#pragma once
// The message database of one client instance, as the client, its handlers and the view models
// use it. Every operation runs off the calling thread, one at a time on the store's connection.

#include "client/storage/contacts/ContactRecord.h"
#include "client/storage/meta/CdsiLookupState.h"
#include "client/storage/stickers/StickerRows.h"

#include "client/core/models/CallModels.h"
#include "client/core/models/GroupModels.h"
#include "client/core/models/MessageModels.h"
#include "client/core/models/StoryModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QStringList>

#include <utility>

#include <optional>
#include <stop_token>

namespace Quelvan::Storage {

class IMessageStore {
public:
    virtual ~IMessageStore() = default;

    // Must complete before any other operation.
    virtual QCoro::Task<void> InitializeAsync(std::stop_token ct = {}) = 0;
    // Closes the connection; a second call does nothing.
    virtual QCoro::Task<void> DisposeAsync() = 0;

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

    // Conversations. Ids are matched exactly by every statement.
    virtual QCoro::Task<void> UpsertConversationAsync(Core::Models::Conversation conversation, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::Conversation>> GetConversationAsync(QString conversationId,
                                                                                      std::stop_token ct = {}) = 0;
    // Pinned first by pin order, then newest first; at most `limit`.
    virtual QCoro::Task<QList<Core::Models::Conversation>> ListConversationsAsync(qint32 limit = 50,
                                                                                std::stop_token ct = {}) = 0;

    // Conversation state.
    virtual QCoro::Task<void> SetConversationUnreadAsync(QString conversationId, qint32 unreadCount, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMarkedUnreadAsync(QString conversationId, bool markedUnread, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationDontNotifyMentionsAsync(QString conversationId, bool enabled, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationArchivedAsync(QString conversationId, bool archived, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMutedUntilAsync(QString conversationId, qint64 mutedUntilMs, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationBlockedAsync(QString conversationId, bool blocked, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationHiddenAsync(QString conversationId, bool hidden, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationHideStoryAsync(QString conversationId, bool hideStory, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationMessageRequestAsync(QString conversationId, bool pending, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationExpireTimerAsync(QString conversationId, qint32 expireTimerSeconds, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetConversationDraftAsync(QString conversationId, std::optional<QString> draft,
                                                        std::stop_token ct = {},
                                                        std::optional<QList<Core::Models::MessageTextStyle>> textStyles = std::nullopt) = 0;
    virtual QCoro::Task<void> SetConversationPinnedAsync(QString conversationId, bool pinned, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ReplacePinnedConversationsAsync(QStringList conversationIdsInOrder, std::stop_token ct = {}) = 0;
    // Removes the messages and their parts and files; keeps the conversation.
    virtual QCoro::Task<void> ClearConversationMessagesAsync(QString conversationId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteConversationAsync(QString conversationId, std::stop_token ct = {}) = 0;

    // Contacts.
    virtual QCoro::Task<void> UpsertContactAsync(ContactRecord contact, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactNicknameAsync(QString serviceId, std::optional<QString> nickname, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactNoteAsync(QString serviceId, std::optional<QString> note, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetContactUsernameAsync(QString serviceId, std::optional<QString> username, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<ContactRecord>> ListContactsAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<ContactRecord>> GetContactAsync(QString serviceId, std::stop_token ct = {}) = 0;
    // Gives every contact but the own account a one-to-one conversation and keeps their titles readable.
    virtual QCoro::Task<void> EnsureContactInboxAsync(std::optional<QString> selfServiceId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<ContactDirectoryEntry>> ListContactDirectoryAsync(std::stop_token ct = {}) = 0;

    // Call links. An upsert replaces the whole row; a live link's first upsert also gives its
    // conversation "calllink:<room id>" a first call-history entry. Room ids are trimmed and
    // lower-cased on every path.
    virtual QCoro::Task<void> UpsertCallLinkAsync(Core::Models::CallLinkRow row, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::CallLinkRow>> GetCallLinkByRoomIdAsync(QString roomId,
                                                                                         std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::CallLinkRow>> GetCallLinkByRootKeyAsync(QByteArray rootKey,
                                                                                          std::stop_token ct = {}) = 0;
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
    virtual QCoro::Task<std::optional<Core::Models::CallHistoryItem>> GetCallHistoryAsync(quint64 callId,
                                                                                        QString conversationId,
                                                                                        std::stop_token ct = {}) = 0;
    // Live entries, newest first, at most max(limit, 1).
    virtual QCoro::Task<QList<Core::Models::CallHistoryItem>> ListCallHistoryAsync(qint32 limit = 50,
                                                                                 std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> DeleteCallHistoryAsync(quint64 callId, QString conversationId, std::stop_token ct = {}) = 0;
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
    virtual QCoro::Task<std::optional<Core::Models::StoryItem>> GetStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                                            std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetStoryLocalPathAsync(QString authorServiceId, qint64 timestampMs, QString localPath,
                                                     std::stop_token ct = {}) = 0;
    // True only for the call that marked it.
    virtual QCoro::Task<bool> MarkStoryViewedAsync(QString authorServiceId, qint64 timestampMs,
                                                   std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SetStoryExpiresAtAsync(QString authorServiceId, qint64 timestampMs, qint64 expiresAtMs,
                                                     std::stop_token ct = {}) = 0;
    // Live stories newest first, without payload or path; contacts' stories of hidden conversations left out.
    virtual QCoro::Task<QList<Core::Models::StoryItem>> ListStoriesAsync(qint32 limit = 50, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<qint32> DeleteExpiredStoriesAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<bool> DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {}) = 0;
    // Keeps the earliest view of each viewer; only account identities are recorded.
    virtual QCoro::Task<void> UpsertStoryViewerAsync(QString authorServiceId, qint64 timestampMs, QString viewerServiceId,
                                                     qint64 viewedAtMs, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Core::Models::StoryViewer>> ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs,
                                                                              std::stop_token ct = {}) = 0;
    // A recipient's state only moves forward.
    virtual QCoro::Task<void> UpsertStorySendStateAsync(QString authorServiceId, qint64 timestampMs,
                                                        QString recipientServiceId, Core::Models::StorySendStatus status,
                                                        qint64 updatedAtMs, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<QList<Core::Models::StorySendState>> ListStorySendStatesAsync(QString authorServiceId,
                                                                                    qint64 timestampMs,
                                                                                    std::stop_token ct = {}) = 0;

    // Story distribution lists, under their lower-case hyphenated UUID; deletions are tombstones.
    virtual QCoro::Task<void> UpsertStoryDistributionListAsync(Core::Models::StoryDistributionList list,
                                                               std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<Core::Models::StoryDistributionList>> GetStoryDistributionListAsync(QString id,
                                                                                                        std::stop_token ct = {}) = 0;
    // Custom lists that are not deleted, by name (ASCII case-insensitive), then id.
    virtual QCoro::Task<QList<Core::Models::StoryDistributionList>> ListStoryDistributionListsAsync(std::stop_token ct = {}) = 0;
};

} // namespace Quelvan::Storage

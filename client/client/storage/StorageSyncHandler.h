#pragma once
// The client's link to the storage service: the keys from the master key down to the manifest and
// item keys, one read-modify-write of the latest manifest per attempt, and one retry after a version
// conflict. Nothing is kept between operations; the service's version check settles races, also
// between several handlers of one account. Records are changed in place on the parsed message, so
// fields this client does not know reach the service unchanged.

#include "client/client/receiving/GroupServices.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/models/CallModels.h"
#include "client/core/models/MessageModels.h"
#include "client/core/models/StoryModels.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace rovoziservice {
class AccountRecord;
class AccountRecord_PinnedConversation;
class CallLinkRecord;
class ContactRecord;
class GroupV2Record;
class StorageRecord;
class StoryDistributionListRecord;
} // namespace rovoziservice

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Client {
class TaskGroup;
}

namespace Quelvan::Client::Handlers {

// The account-wide settings of the storage account record.
struct AccountStoragePrefs {
    bool SharePhoneNumber = false;
    bool Discoverable = false;
    bool ReadReceipts = false;
    bool TypingIndicators = false;
    bool LinkPreviews = false;
    qint32 UniversalExpireTimerSeconds = 0;
    bool KeepMutedChatsArchived = false;
    bool SealedSenderIndicators = false;
    std::optional<QStringList> PreferredReactionEmoji;
    std::optional<QString> Username;
    bool StoriesDisabled = false;
    std::optional<bool> StoryViewReceiptsEnabled;
    bool HasViewedOnboardingStory = false;
    bool HasSetMyStoriesPrivacy = false;
    friend bool operator==(const AccountStoragePrefs &, const AccountStoragePrefs &) = default;
};
// "AccountStoragePrefs { SharePhoneNumber = True, ... }": every field by name; an absent value stays blank.
QString ToString(const AccountStoragePrefs &prefs);
size_t qHash(const AccountStoragePrefs &prefs, size_t seed = 0) noexcept;

class StickerPackHandler;

class StorageSyncHandler final : public IStorageContactsSync, public IStorageSettingsPush {
public:
    // Changes the record in place; false when it already held the wanted value.
    using AccountMutation = std::function<bool(rovoziservice::AccountRecord &)>;

    // Raises ArgumentException when the options name no data directory. The sticker packs found by
    // the full read queue their downloads on tasks.
    StorageSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                       std::shared_ptr<Storage::IMessageStore> messages, ClientState &state, TaskGroup &tasks);
    ~StorageSyncHandler() override;
    StorageSyncHandler(const StorageSyncHandler &) = delete;
    StorageSyncHandler &operator=(const StorageSyncHandler &) = delete;

    // "logs/storage-sync.log" of the data directory.
    const QString &LogPath() const { return _logPath; }

    // ---- the account record ----

    // Null without a manifest or an account record; request and manifest failures raise.
    QCoro::Task<std::shared_ptr<rovoziservice::AccountRecord>> TryReadAccountRecordAsync(QByteArray masterKey,
                                                                                         std::stop_token ct = {});
    // True when a new manifest version carrying the changed record was written; never raises.
    QCoro::Task<bool> TryPushAccountFlagAsync(AccountMutation mutation, QString detail, std::stop_token ct = {});
    QCoro::Task<bool> TryPushPhoneNumberPrivacyAsync(bool share, bool discoverable, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushReadReceiptsAsync(bool enabled, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushTypingIndicatorsAsync(bool enabled, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushLinkPreviewsAsync(bool enabled, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushUniversalExpireTimerAsync(qint32 seconds, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushKeepMutedChatsArchivedAsync(bool enabled, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushSealedSenderIndicatorsAsync(bool enabled, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushStoriesDisabledAsync(bool disabled, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushHasViewedOnboardingStoryAsync(bool viewed, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushHasSetMyStoriesPrivacyAsync(bool set, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushStoryViewReceiptsAsync(bool enabled, std::stop_token ct = {}) override;
    // An empty username clears it, as none does.
    QCoro::Task<bool> TryPushUsernameAsync(std::optional<QString> username, std::stop_token ct = {});
    QCoro::Task<bool> TryPushUsernameAsync(QString username, std::stop_token ct) override;
    QCoro::Task<bool> TryPushPreferredReactionEmojiAsync(QStringList emoji, std::stop_token ct = {}) override;
    // Null when storage is not configured, there is no record, or reading it failed (logged).
    QCoro::Task<std::optional<AccountStoragePrefs>> TryLoadNumberPrivacyAsync(std::stop_token ct = {});

    // ---- contacts, groups and conversations ----

    // Reads every contact, group, account, story-list, sticker-pack and call-link record and merges
    // it into the message store, then tells the interface. Never writes to the service. Raises on
    // a missing storage address, a failing request, a manifest that does not decrypt and a failing
    // store call; an item that does not decrypt is only counted.
    QCoro::Task<void> SyncContactsAsync(QByteArray masterKey, std::stop_token ct) override;
    // Writes the conversation's flags into its contact or group record and its pin and Note to Self
    // state into the account record. Only a failing conversation lookup raises.
    QCoro::Task<bool> TryPushConversationAttributesAsync(QString conversationId, std::stop_token ct = {}) override;
    QCoro::Task<bool> PushOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                    Core::Models::Conversation conversation, std::stop_token ct = {});
    // The local conversation a record produced, or none (a hidden contact, an unusable key).
    QCoro::Task<std::optional<Core::Models::Conversation>>
    UpsertContactRecordAsync(rovoziservice::ContactRecord record, qint64 nowMs, std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Models::Conversation>>
    UpsertGroupV2RecordAsync(rovoziservice::GroupV2Record record, qint64 nowMs, std::stop_token ct = {});
    QCoro::Task<void> ApplyAttributesAsync(QString conversationId, bool archived, qint64 mutedUntilMs, bool blocked,
                                           bool markedUnread, std::stop_token ct,
                                           std::optional<bool> dontNotifyForMentions, std::optional<bool> hidden,
                                           std::optional<bool> hideStory, bool messageRequest);
    static bool MatchesConversation(const rovoziservice::StorageRecord &record,
                                    const Core::Models::Conversation &conversation);
    static void ApplyAttributes(rovoziservice::StorageRecord &record, const Core::Models::Conversation &conversation,
                                const std::optional<QString> &nickname, const std::optional<QString> &note);
    static std::optional<QString> ResolveServiceId(const rovoziservice::ContactRecord &record);
    static QString BuildTitle(const rovoziservice::ContactRecord &record, const QString &fallback);
    static std::optional<QString> ReadNickname(const rovoziservice::ContactRecord &record);
    static std::optional<QString> ReadProfileName(const rovoziservice::ContactRecord &record);
    static std::optional<QString> JoinName(const QString &given, const QString &family);
    static std::optional<QString> FirstNonEmpty(const QList<std::optional<QString>> &texts);
    static QString NormalizeUuid(const QString &text);

    // ---- sticker packs, call links and story lists ----

    QCoro::Task<bool> TryPushStickerPositionsAsync(std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushCallLinkAsync(Core::Models::CallLinkRow callLink, std::stop_token ct = {}) override;
    QCoro::Task<bool> TryPushStoryDistributionListAsync(Core::Models::StoryDistributionList list,
                                                        std::stop_token ct = {}) override;
    QCoro::Task<bool> PushStickerPositionsOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                                    std::stop_token ct = {});
    QCoro::Task<bool> PushCallLinkOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                            Core::Models::CallLinkRow callLink, std::stop_token ct = {});
    QCoro::Task<bool> PushStoryDistributionListOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                                         Core::Models::StoryDistributionList list,
                                                         std::stop_token ct = {});
    // Store failures raise; a record without a usable key or id changes nothing.
    QCoro::Task<void> ApplyCallLinkRecordAsync(rovoziservice::CallLinkRecord record, std::stop_token ct = {});
    QCoro::Task<void> ApplyStoryDistributionListRecordAsync(rovoziservice::StoryDistributionListRecord record,
                                                            std::stop_token ct = {});
    static rovoziservice::StorageRecord ToCallLinkStorageRecord(const Core::Models::CallLinkRow &row);
    static bool CallLinkRecordsEqual(const rovoziservice::CallLinkRecord *left,
                                     const rovoziservice::CallLinkRecord *right);

    // ---- pins and Note to Self between the record and the local conversations ----

    // The record's pin of the conversation follows its local pin; at most 10 pins are kept.
    static bool ApplyPinned(rovoziservice::AccountRecord &record, const Core::Models::Conversation &conversation);
    static bool ApplyNoteToSelf(rovoziservice::AccountRecord &record, const Core::Models::Conversation &conversation,
                                const Core::Models::AccountCredentials &account);
    // The changed conversation to announce, or none. Store failures raise.
    QCoro::Task<std::optional<Core::Models::Conversation>>
    ApplyAccountNoteToSelfAsync(std::shared_ptr<const rovoziservice::AccountRecord> record, std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Models::Conversation>>
    ApplyAccountPinsAsync(std::shared_ptr<const rovoziservice::AccountRecord> record, std::stop_token ct = {});
    static bool SamePin(const rovoziservice::AccountRecord_PinnedConversation &pin,
                        const Core::Models::Conversation &conversation);
    static rovoziservice::AccountRecord_PinnedConversation ToPinned(const Core::Models::Conversation &conversation);

    // Clear removes the link; otherwise the link of the account's entropy and handle replaces a
    // different one. True when the record changed.
    bool ApplyUsernameLink(rovoziservice::AccountRecord &record, bool clear) const;
    // The 16 big-endian bytes of a UUID handle.
    static bool TryUsernameLinkServerId(const QString &handle, QByteArray &serverId);

    // Appends one line; a line that cannot be written is dropped.
    void Log(const QString &text) const;

private:
    struct Session;
    using Once = std::function<QCoro::Task<bool>(QByteArray, ClientState::AccountPtr, std::stop_token)>;

    bool storageConfigured() const;
    QCoro::Task<bool> pushWithRetryAsync(Once once, QString conflictLine, QString failPrefix, std::stop_token ct);
    QCoro::Task<bool> pushAccountMutateOnceAsync(QByteArray masterKey, ClientState::AccountPtr account,
                                                 AccountMutation mutation, QString detail, std::stop_token ct);
    QCoro::Task<std::shared_ptr<Session>> openAsync(QByteArray masterKey, std::stop_token ct);
    QCoro::Task<void> readRecordsAsync(std::shared_ptr<Session> session, QList<int> types, std::stop_token ct);
    QCoro::Task<quint64> writeAsync(std::shared_ptr<Session> session, ClientState::AccountPtr account,
                                    QList<QByteArray> changedRaw, std::stop_token ct);
    // A record and identifier that are new to the manifest, written after the found records.
    static void addNewRecord(Session &session, QByteArray raw, int type, const rovoziservice::StorageRecord &record);

    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _messages;
    ClientState &_state;
    std::unique_ptr<StickerPackHandler> _stickers;
    QString _logPath;

    friend struct StorageSyncEngine;
};

} // namespace Quelvan::Client::Handlers

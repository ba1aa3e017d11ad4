#pragma once
// The user's call commands and what the calling handler asks of the instance: call messages to a
// peer, the group-call notice to a group, SFU peeks and joins, call links (their credentials, the
// SFU room, the stored record and its sync) and the call history with its sync to the account's
// other devices. It keeps no call state: the one current call lives in the calling handler.
//
// In call-link and history operations the store write is the step whose failure fails the
// command; the storage push, the sync to the other devices and the SFU reads of a peek are best
// effort. A refusal fails the command with an InvalidOperationException carrying its text.
//
// Threads: called on the instance's thread only (the store, the REST client and the handler live
// there).

#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/calls/CallingSfu.h"
#include "client/core/calls/DirectCallCoordinator.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/CallModels.h"

#include "RovoziService.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Net::Http {
class RovoziRestClient;
}

namespace Quelvan::Client::Handlers {
class CallingHandler;
class IStorageSettingsPush;
} // namespace Quelvan::Client::Handlers
namespace Quelvan::Client::Sending {
class EncryptedContentSender;
class DataMessageSender;
} // namespace Quelvan::Client::Sending

namespace Quelvan::Client::Calls {

class CallOperations {
public:
    using GroupCallingAuth = Groups::GroupV2SyncHandler::GroupCallingAuth;
    // A group's calling authorisation for the SFU; none without one.
    using CallingAuthFunction =
        std::function<QCoro::Task<std::optional<GroupCallingAuth>>(QString conversationId, std::stop_token ct)>;
    using StoragePushFunction = std::function<std::shared_ptr<Handlers::IStorageSettingsPush>()>;
    using NotifyManifestFunction = std::function<QCoro::Task<void>(std::stop_token ct)>;
    // Unix milliseconds.
    using Clock = std::function<qint64()>;

    // What the SFU needs to hear about one call-link room.
    struct CallLinkSfuAuth {
        QString Sfu;
        QString Authorization;
        QString RoomIdHex;
        bool operator==(const CallLinkSfuAuth &) const = default;
    };

    static inline const QString NoSuchChat = QStringLiteral("没有这个聊天");
    static inline const QString NoPeerDevice = QStringLiteral("对方没有可用设备");
    static inline const QString CallLinkNotReady = QStringLiteral("通话链接尚未接上");
    static inline const QString CallLinkInvalid = QStringLiteral("通话链接无效");
    static inline const QString CallLinkExpired = QStringLiteral("通话链接已过期");
    static inline const QString CallLinkCreateFailed = QStringLiteral("通话链接创建失败");
    static inline const QString CallLinkUpdateFailed = QStringLiteral("通话链接更新失败");
    static inline const QString CallLinkDeleteFailed = QStringLiteral("通话链接删除失败");
    static inline const QString CallLinkNameTooLong = QStringLiteral("通话链接名称太长");
    static inline const QString OnlyAdminEdits = QStringLiteral("只有管理员可以改通话链接");
    static inline const QString OnlyAdminDeletes = QStringLiteral("只有管理员可以删除通话链接");
    static inline const QString CallInProgress = QStringLiteral("通话进行中，结束后再删");
    static inline const QString InvalidHistoryEntry = QStringLiteral("通话记录无效");
    static constexpr qint64 CredentialWindowSeconds = 604800;
    static constexpr qsizetype MaxNameBytes = 256;

    CallOperations(std::shared_ptr<const Core::RovoziServerOptions> options,
                   std::shared_ptr<Storage::IMessageStore> messages, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                   Handlers::ClientState &state, Sending::EncryptedContentSender &sender,
                   Sending::DataMessageSender &data, CallingAuthFunction callingAuth, StoragePushFunction storagePush,
                   NotifyManifestFunction notifyManifest, std::stop_token instance, Clock unixMs = {});

    // The handler the commands go to; it must outlive every command.
    void SetHandler(Handlers::CallingHandler *handler) { _handler = handler; }
    // Sets the handler's send callbacks to this object's senders.
    void BindSends(Handlers::CallingHandler &handler);

    // The explicit SFU URL without trailing '/', else the profile's; none when blank.
    std::optional<QString> SfuBaseUrl() const;
    bool CanJoinGroupSfu() const { return SfuBaseUrl().has_value(); }

    // Direct and group calls.
    QCoro::Task<void> StartDirectCallAsync(QString conversationId, bool video, std::stop_token ct);
    // Fails with the effect's error.
    static QCoro::Task<void> ApplyCallCommandAsync(QCoro::Task<Core::Util::DirectCallEffect> running);
    QCoro::Task<void> SendCallContentAsync(rovoziservice::Content content, QString destinationServiceId,
                                           std::optional<qint32> onlyDeviceId, std::stop_token ct, bool urgent);
    QCoro::Task<void> SendGroupCallUpdateAsync(QString conversationId, QString eraId, std::stop_token ct);
    QCoro::Task<std::optional<Core::Util::GroupCallPeekInfo>> PeekGroupCallAsync(QString conversationId,
                                                                                 std::stop_token ct);
    QCoro::Task<std::optional<Core::Util::GroupCallJoinInfo>> JoinGroupCallAsync(Core::Util::GroupCallJoinParams join,
                                                                                 std::stop_token ct);

    // Call links.
    QCoro::Task<std::optional<CallLinkSfuAuth>> TryCallLinkSfuAuthAsync(QByteArray rootKey, std::stop_token ct);
    QCoro::Task<QString> CreateCallLinkAsync(std::stop_token ct);
    QCoro::Task<std::optional<Core::Util::CallLinkPeekInfo>> PeekCallLinkAsync(QByteArray rootKey, std::stop_token ct);
    QCoro::Task<void> JoinCallLinkAsync(QByteArray rootKey, std::stop_token ct);
    QCoro::Task<void> JoinCallLinkConversationAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<std::optional<Core::Models::CallLinkRow>> GetStoredCallLinkAsync(QString conversationId,
                                                                                 std::stop_token ct);
    QCoro::Task<void> UpdateCallLinkAsync(QString conversationId, std::optional<QString> name,
                                          bool requireAdminApproval, std::stop_token ct);
    QCoro::Task<void> DeleteCallLinkAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<void> DeleteAllCallLinksForClearAsync(std::stop_token ct);

    // The call history.
    QCoro::Task<QList<Core::Models::CallHistoryItem>> ListCallHistoryAsync(qint32 limit, std::stop_token ct);
    QCoro::Task<void> MarkCallHistoryReadAsync(std::stop_token ct);
    QCoro::Task<void> MarkCallHistoryReadInConversationAsync(QString conversationId, std::optional<QString> serviceId,
                                                             std::stop_token ct);
    QCoro::Task<void> DeleteCallHistoryAsync(Core::Models::CallHistoryItem item, std::stop_token ct);
    QCoro::Task<void> ClearCallHistoryAsync(std::stop_token ct);
    // To the account's other devices, the own device skipped.
    QCoro::Task<void> SendCallEventSyncAsync(rovoziservice::Content content, std::stop_token ct);
    // The ids one conversation's calls may be stored under.
    static QStringList DistinctConversationIds(const QString &conversationId, const std::optional<QString> &serviceId);

private:
    Handlers::CallingHandler &handler() const;
    qint64 nowMs() const { return _unixMs(); }
    QString ownAci() const;
    // Sends to the own Aci with the own device skipped; nothing without an account or protocol.
    QCoro::Task<void> SendToOwnDevicesAsync(rovoziservice::Content content, bool urgent, std::stop_token ct);
    QCoro::Task<std::optional<Core::Models::CallLinkRow>> StoredLinkAsync(const QByteArray &rootKey,
                                                                          std::stop_token ct);
    QCoro::Task<std::optional<Core::Models::CallLinkRow>> StoredLinkOfConversationAsync(const QString &conversationId,
                                                                                        std::stop_token ct);
    QCoro::Task<void> PersistAndSyncCallLinkAsync(QByteArray rootKey, std::optional<QByteArray> adminPasskey,
                                                  std::stop_token ct, std::optional<QString> name,
                                                  std::optional<QString> restrictions, qint64 expirationUnixSeconds);
    QCoro::Task<void> PushCallLinkSafeAsync(Core::Models::CallLinkRow row, std::stop_token ct);
    QCoro::Task<void> SendCallLinkUpdateAsync(Core::Models::CallLinkRow row, std::stop_token ct);
    QCoro::Task<void> CacheCallLinkPeekAsync(QByteArray rootKey, std::optional<QString> name,
                                             std::optional<QString> restrictions, qint64 expirationUnixSeconds,
                                             std::stop_token ct);
    QCoro::Task<void> PersistDeletedCallLinkAsync(Core::Models::CallLinkRow stored, std::stop_token ct);
    QCoro::Task<void> SendSyncSafeAsync(std::optional<rovoziservice::Content> content, std::stop_token ct);
    QCoro::Task<void> HistoryChangedAsync(std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    Handlers::ClientState &_state;
    Sending::EncryptedContentSender &_sender;
    Sending::DataMessageSender &_data;
    CallingAuthFunction _callingAuth;
    StoragePushFunction _storagePush;
    NotifyManifestFunction _notifyManifest;
    // Calls started here outlive the command that started them: they stop with the instance.
    std::stop_token _instance;
    Clock _unixMs;
    Handlers::CallingHandler *_handler = nullptr;
};

} // namespace Quelvan::Client::Calls

#pragma once
// Keeps the local copy of every groups-v2 conversation in step with the groups service: the daily
// group auth credentials and the presentation made from them, the change-log replay or the full
// snapshot, and the store writes of one group state (members and their contacts, title,
// description, avatar, timer, access, invite link, terminated flag, send endorsements). Also the
// member presentation of the group commands and the group-call authorisation.
//
// The throttle map and the credential cache are touched only on the client instance's thread and
// never across an await, so they take no lock.

#include "client/client/groups/GroupLog.h"
#include "client/client/receiving/GroupServices.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/models/MessageModels.h"
#include "client/storage/conversations/ContactRecord.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace rovoziservice {
class Group;
class GroupChange;
class Member;
} // namespace rovoziservice
namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Handlers {
class ProfileSyncHandler;
}

namespace Quelvan::Client::Groups {

// The refresh of one contact's profile that a new or known member gets.
class IContactProfileRefresh {
public:
    virtual ~IContactProfileRefresh() = default;
    virtual QCoro::Task<void> RefreshAsync(QString serviceId, QByteArray profileKey, bool force,
                                           bool updateConversation, std::stop_token ct) = 0;
};

// Members' profiles refreshed through the receiving side's profile handler.
std::shared_ptr<IContactProfileRefresh> ContactProfileRefreshOf(std::shared_ptr<Handlers::ProfileSyncHandler> profiles);

class GroupV2SyncHandler final : public Handlers::IGroupRefresh {
public:
    // The current UTC time; the throttle, the credential cache and the day start read it.
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::minutes GroupThrottle{10};
    static constexpr std::chrono::hours CredentialTtl{12};
    static constexpr qint32 MaxLogPages = 4;
    static constexpr qint32 MaxRefreshAll = 500;

    struct ReceivedGroupCredential {
        qint64 RedemptionTime = 0; // Unix seconds of the UTC day it is good for
        QByteArray Received;
        bool operator==(const ReceivedGroupCredential &) const = default;
    };
    struct GroupCallingAuth {
        QString RoomIdHex;
        QString AuthorizationHeader;
        bool operator==(const GroupCallingAuth &) const = default;
    };

    // The data directory comes from the REST client's options; a blank one is an argument error.
    GroupV2SyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                       std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                       std::shared_ptr<IContactProfileRefresh> profiles, Clock clock = {});

    // ---- refresh ----

    bool CanRefresh() const;
    QCoro::Task<void> RefreshAllAsync(std::stop_token ct) override;
    QCoro::Task<void> RefreshAsync(QString conversationId, std::stop_token ct);
    // A stored group, or one known only by a "gvmk:"/"group:mk:" id, which is then created.
    QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) override;

    static bool TryMasterKey(const Core::Models::Conversation &conversation, QByteArray &masterKey);
    // A GroupResponse (with its endorsements) or a bare Group; none when neither parses.
    static std::optional<rovoziservice::Group> TryParseGroup(const QByteArray &reply,
                                                             std::optional<QByteArray> &endorsements);
    QCoro::Task<void> ApplySnapshotAsync(Core::Models::Conversation conversation, QString ownAci,
                                         QByteArray secretParams, rovoziservice::Group group,
                                         std::optional<QByteArray> endorsements, std::stop_token ct);
    // True when nothing more is needed; false asks for a snapshot.
    QCoro::Task<bool> TryApplyLogsAsync(Core::Models::Conversation conversation, QString ownAci,
                                        QByteArray secretParams, QString auth, quint32 fromRevision,
                                        std::stop_token ct);
    static quint32 TryReadRevision(const rovoziservice::GroupChange &change);
    static bool TryNextLogVersion(const QString &contentRange, quint32 &next);
    QCoro::Task<std::optional<QString>> UpsertMemberAsync(QByteArray secretParams, rovoziservice::Member member,
                                                          QString ownAci, QList<Storage::ContactRecord> contacts,
                                                          std::stop_token ct);
    static std::optional<QString> DecryptTitle(QByteArrayView secretParams, const std::string &ciphertext);
    static std::optional<QString> DecryptDescription(QByteArrayView secretParams, const std::string &ciphertext);
    static std::optional<QString> DecryptUtf8(QByteArrayView secretParams, const std::string &ciphertext);
    static std::optional<qint32> DecryptExpireTimer(QByteArrayView secretParams, const std::string &ciphertext);
    QCoro::Task<std::optional<QString>> TryPersistAvatarAsync(QString conversationId, QByteArray secretParams,
                                                              QString avatarUrl, std::stop_token ct);
    // Letters, digits, "-" and "_"; a master-key id becomes "gkh" + the hash hex.
    static QString SanitizeFileName(const QString &text);
    void Log(const QString &line) const;

    // ---- credentials ----

    QCoro::Task<std::optional<QByteArray>> GetReceivedCredentialAsync(QString aci, QString pni, std::stop_token ct);
    QCoro::Task<std::optional<QByteArray>> GetAuthCredentialAsync(QString aci, QString pni, std::stop_token ct);
    static std::optional<ReceivedGroupCredential> PickCredential(const QList<ReceivedGroupCredential> &credentials,
                                                                 qint64 today);
    static qint64 NormalizeRedemptionTime(qint64 raw);
    // Raises InvalidOperationException with the failed step and the service id.
    QCoro::Task<QByteArray> CreateMemberPresentationCoreAsync(QString serviceId, QByteArray profileKey,
                                                              QByteArray secretParams, bool staging,
                                                              std::stop_token ct);
    QCoro::Task<QByteArray> CreateMemberPresentationAsync(QString serviceId, QByteArray profileKey,
                                                          QByteArray secretParams, bool staging, std::stop_token ct);
    QCoro::Task<void> TrySaveGroupSendEndorsementsAsync(QString conversationId, QString ownAci, QByteArray secretParams,
                                                        rovoziservice::Group group, std::optional<QByteArray> response,
                                                        std::stop_token ct);
    QCoro::Task<std::optional<GroupCallingAuth>> TryGetCallingAuthAsync(QString conversationId, std::stop_token ct);

private:
    bool staging() const;
    QDateTime now() const;
    // The groups service's Basic credential for the group, or none.
    QCoro::Task<std::optional<QString>> authorizationAsync(QByteArray secretParams, QByteArray publicParams,
                                                           QString aci, QString pni, std::stop_token ct);

    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<IContactProfileRefresh> _profiles;
    Clock _clock;
    QString _dataDirectory;
    GroupV2Log _log;
    QHash<QString, QDateTime> _lastFetch;
    QList<ReceivedGroupCredential> _credentials;
    std::optional<QDateTime> _credentialsFetchedAt;
};

} // namespace Quelvan::Client::Groups

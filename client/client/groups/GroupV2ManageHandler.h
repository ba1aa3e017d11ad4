#pragma once
// The changes the local user makes to an existing groups-v2 group, and joining one by its invite
// link. Every change is one commit: the actions are encrypted with the group's secret params, sent
// at the stored revision + 1 and the signed change comes back. Nothing here writes the group state;
// the forced refresh after the commit does (terminating writes its change-log line at once).
//
// Keeps no state besides its four references; runs on the caller's flow.

#include "client/client/groups/GroupChangeResult.h"
#include "client/client/receiving/GroupServices.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/models/GroupModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <tuple>
#include <utility>

namespace rovoziservice {
class GroupChange_Actions;
class GroupJoinInfo;
class GroupAttributeBlob;
} // namespace rovoziservice
namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Groups {

class GroupV2SyncHandler;

class GroupV2ManageHandler final : public Handlers::IGroupDetails {
public:
    static inline const QString OfficialOnly =
        QStringLiteral("官方群管理需要 ROVOZI_SERVER_PROFILE=official（或 staging）和 rovozi_ffi。");
    static inline const QString LinkOfficialOnly =
        QStringLiteral("官方群链接需要 ROVOZI_SERVER_PROFILE=official（或 staging）和 rovozi_ffi。");
    static inline const QString NeedProfileKey =
        QStringLiteral("无法添加成员：需要对方的 ProfileKey。请先同步通讯录，或先和对方 1:1 聊过。");
    static inline const QString PendingPreview = QStringLiteral("已申请加入，等待管理员同意");
    static inline const QString JoinedPreview = QStringLiteral("已通过邀请链接加入");
    static constexpr qsizetype InviteLinkPasswordLength = 16;
    static constexpr int MaxAttempts = 2;

    // Adds the actions of one change; may run twice for one commit (the retry after a conflict).
    using Fill = std::function<QCoro::Task<void>(rovoziservice::GroupChange_Actions &actions, QByteArray secretParams)>;
    using Bytes = std::function<QByteArray(qsizetype)>;

    // random: the secure generator, replaceable by a test.
    GroupV2ManageHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                         std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                         std::shared_ptr<GroupV2SyncHandler> groups, Bytes random = {});

    // ---- the commit ----

    QCoro::Task<GroupChangeResult> CommitAsync(QString conversationId, Fill fill, bool refreshBeforeFanOut,
                                               QStringList extraDestinations, std::stop_token ct);
    // A GroupChangeResponse's change, a bare GroupChange, or the answer as it came.
    static QByteArray ExtractGroupChangeBytes(const QByteArray &answer);

    // ---- the changes ----

    QCoro::Task<Core::Models::GroupDetails> GetDetailsAsync(QString conversationId, std::stop_token ct) override;
    QCoro::Task<GroupChangeResult> UpdateTitleAsync(QString conversationId, QString title, std::stop_token ct);
    QCoro::Task<GroupChangeResult> UpdateDescriptionAsync(QString conversationId, QString description,
                                                          std::stop_token ct);
    QCoro::Task<GroupChangeResult> SetAccessAsync(QString conversationId, bool attributesAdminsOnly,
                                                  bool addMembersAdminsOnly, std::stop_token ct);
    QCoro::Task<GroupChangeResult> AddMembersAsync(QString conversationId, QStringList memberServiceIds,
                                                   std::stop_token ct);
    QCoro::Task<GroupChangeResult> RemoveMemberAsync(QString conversationId, QString memberServiceId,
                                                     std::stop_token ct);
    QCoro::Task<GroupChangeResult> SetMemberAdminAsync(QString conversationId, QString memberServiceId, bool isAdmin,
                                                       std::stop_token ct);
    QCoro::Task<GroupChangeResult> SetInviteLinkAsync(QString conversationId, bool enabled, bool requireAdminApproval,
                                                      bool rotatePassword, std::stop_token ct);
    QCoro::Task<GroupChangeResult> ResetInviteLinkAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<GroupChangeResult> TerminateGroupAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<GroupChangeResult> SetMemberLabelAsync(QString conversationId, QString label, std::stop_token ct);
    // The group's disappearing-messages timer is a group attribute: a local value alone would be
    // overwritten by the next refresh. 0 or less turns it off.
    QCoro::Task<GroupChangeResult> SetExpireTimerAsync(QString conversationId, qint32 seconds, std::stop_token ct);

    // Emoji and text joined by one blank; none when both are blank.
    static std::optional<QString> CombineLabel(const std::optional<QString> &emoji, const std::optional<QString> &text);
    // A leading emoji (one grapheme cluster) and the rest.
    static std::pair<std::optional<QString>, std::optional<QString>> SplitLabel(const QString &raw);
    static bool LooksLikeEmoji(const QString &element);
    static QByteArray EncryptUtf8(const QByteArray &secretParams, const QString &text);

    // ---- invite links ----

    QCoro::Task<Core::Models::GroupJoinPreview> PreviewInviteLinkAsync(QString url, std::stop_token ct);
    QCoro::Task<GroupJoinOutcome> JoinInviteLinkAsync(QString url, std::stop_token ct);
    // The serialised join info, the secret params and the groups-service credential.
    QCoro::Task<std::tuple<QByteArray, QByteArray, QString>> FetchJoinInfoAsync(QString url, std::stop_token ct);
    static std::optional<QString> DecryptJoinTitle(const QByteArray &secretParams,
                                                   const rovoziservice::GroupJoinInfo &info);
    static std::optional<QString> DecryptJoinDescription(const QByteArray &secretParams,
                                                         const rovoziservice::GroupJoinInfo &info);
    // "无法识别群邀请链接。请粘贴 " + the codec's own link prefix + "… 链接。"
    static QString LinkFailure();

private:
    bool staging() const;
    qint64 nowMs() const;
    QByteArray random(qsizetype size) const;

    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<GroupV2SyncHandler> _groups;
    Bytes _random;
};

} // namespace Quelvan::Client::Groups

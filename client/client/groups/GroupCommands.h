#pragma once
// The group commands of the client: each change is committed by the group handler, announced to
// the members in a data message that carries the signed change, and followed by a forced refresh
// of the group (before the announcement when members were added, so they are reached too).
// Creation and joining by invite link end here as well.

#include "client/client/groups/GroupChangeResult.h"
#include "client/client/receiving/GroupServices.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/abstractions/SidecarCommands.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace rovoziservice {
class DataMessage;
}
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Client::Sending {
class DataMessageSender;
class IEncryptedSend;
} // namespace Quelvan::Client::Sending

namespace Quelvan::Client::Groups {

class GroupV2ManageHandler;
class GroupV2CreateHandler;

// The conversation entry of the send pipeline as the group commands use it (serialised contents).
class IGroupContentSend {
public:
    virtual ~IGroupContentSend() = default;
    virtual QCoro::Task<void> SendContentAsync(QString conversationId, QByteArray content, qint64 timestamp,
                                               std::optional<QByteArray> syncContent, std::stop_token ct) = 0;
    virtual void AttachLocalProfileKey(rovoziservice::DataMessage &dataMessage) const = 0;
};

std::shared_ptr<IGroupContentSend> GroupContentSendOf(Sending::DataMessageSender &sender);

class GroupCommands final : public Core::Abstractions::IGroupCommands {
public:
    static inline const QString NoDevices = QStringLiteral("对方没有可用设备（缺少会话或 SignedPreKey）");
    using Commit = std::function<QCoro::Task<GroupChangeResult>(std::stop_token)>;

    GroupCommands(std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                  std::shared_ptr<GroupV2ManageHandler> manage, std::shared_ptr<GroupV2CreateHandler> create,
                  std::shared_ptr<Handlers::IGroupRefresh> refresh, std::shared_ptr<IGroupContentSend> send,
                  std::shared_ptr<Sending::IEncryptedSend> encrypted);

    // The commit's failure is the command's; once committed, announcement and refresh failures
    // only become "GROUP_CHANGE" events.
    QCoro::Task<void> ApplyGroupChangeAsync(QString conversationId, Commit commit, std::stop_token ct);
    QCoro::Task<void> FanOutGroupChangeAsync(QString conversationId, GroupChangeResult result, std::stop_token ct);

    QCoro::Task<Core::Models::Conversation> CreateGroupConversationAsync(QString title, QStringList memberServiceIds,
                                                                         std::stop_token ct = {});
    // The disappearing-messages timer of a groups-v2 chat, committed as a group change.
    QCoro::Task<void> SetGroupExpireTimerAsync(QString conversationId, qint32 seconds, std::stop_token ct = {});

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

private:
    QCoro::Task<void> refreshIgnoringFailureAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<void> reportAsync(QString message, std::stop_token ct);

    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<GroupV2ManageHandler> _manage;
    std::shared_ptr<GroupV2CreateHandler> _create;
    std::shared_ptr<Handlers::IGroupRefresh> _refresh;
    std::shared_ptr<IGroupContentSend> _send;
    std::shared_ptr<Sending::IEncryptedSend> _encrypted;
};

} // namespace Quelvan::Client::Groups

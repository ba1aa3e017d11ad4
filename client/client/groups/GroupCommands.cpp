/*
 * Turns a group operation into three steps: commit through the manage handler, announcement to the
 * members in a data message, forced refresh of the local group. The change commands only bind
 * their arguments into a commit callable and hand it to ApplyGroupChangeAsync, which fixes the
 * order of the steps and decides which failures the caller sees. FanOutGroupChangeAsync serialises
 * one content and uses it for the group send and for the one-to-one sends alike. Joining by link
 * reuses the same path with a change that is already committed, while creation announces the new
 * group itself. Cancellation is rethrown wherever other send or refresh failures are caught.
 */
#include "client/client/groups/GroupCommands.h"

#include "client/client/groups/GroupV2CreateHandler.h"
#include "client/client/groups/GroupV2ManageHandler.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/models/SidecarEvent.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include "RovoziService.pb.h"

#include <QDateTime>

namespace Quelvan::Client::Groups {

using Core::Models::Conversation;
using Core::Models::SidecarEvent;

namespace {

QString messageOf(const std::exception &e)
{
    // Our own exceptions carry a QString, which is taken as it is; only foreign ones go through
    // the narrow what() text.
    if (const auto *ours = dynamic_cast<const Corvanti::Exception *>(&e))
        return ours->message();
    return QString::fromLocal8Bit(e.what());
}

// Bridges the serialised interface of the group commands to the sender's protobuf one. It keeps
// only a reference, so the sender must outlive every shared pointer GroupContentSendOf gives out.
class DataSenderContentSend final : public IGroupContentSend {
public:
    explicit DataSenderContentSend(Sending::DataMessageSender &sender) : m_sender(sender) {}
    QCoro::Task<void> SendContentAsync(QString conversationId, QByteArray content, qint64 timestamp,
                                       std::optional<QByteArray> syncContent, std::stop_token ct) override
    {
        // The bytes are parsed back into messages before anything is sent, so a malformed content
        // ends in an ArgumentException that names the bad argument.
        rovoziservice::Content parsed;
        if (!parsed.ParseFromArray(content.constData(), int(content.size())))
            throw Corvanti::ArgumentException(QStringLiteral("content"));
        std::optional<rovoziservice::Content> sync;
        if (syncContent) {
            sync.emplace();
            if (!sync->ParseFromArray(syncContent->constData(), int(syncContent->size())))
                throw Corvanti::ArgumentException(QStringLiteral("syncContent"));
        }
        // Both parsed contents are locals of this coroutine and stay alive until the awaited send
        // has ended.
        auto sending = m_sender.SendContentAsync(conversationId, parsed, timestamp, sync, ct, conversationId);
        co_await std::move(sending);
    }
    void AttachLocalProfileKey(rovoziservice::DataMessage &dataMessage) const override
    {
        m_sender.AttachLocalProfileKey(dataMessage);
    }

private:
    Sending::DataMessageSender &m_sender;
};

// A data message that names the group at a revision, with the signed change when there is one.
rovoziservice::Content groupContent(const IGroupContentSend &send, const QByteArray &masterKey, qint32 revision,
                                    const std::optional<QByteArray> &change, qint64 timestamp)
{
    rovoziservice::Content content;
    rovoziservice::DataMessage *data = content.mutable_datamessage();
    // Callers pass this same timestamp to the send itself, so the message and its sending carry
    // one value.
    data->set_timestamp(quint64(timestamp));
    rovoziservice::GroupContextV2 *group = data->mutable_groupv2();
    group->set_masterkey(masterKey.toStdString());
    group->set_revision(quint32(revision));
    // Without a change the field stays unset, which is what the creation message relies on.
    if (change)
        group->set_groupchange(change->toStdString());
    send.AttachLocalProfileKey(*data);
    return content;
}

} // namespace

std::shared_ptr<IGroupContentSend> GroupContentSendOf(Sending::DataMessageSender &sender)
{
    return std::make_shared<DataSenderContentSend>(sender);
}

GroupCommands::GroupCommands(std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                             std::shared_ptr<GroupV2ManageHandler> manage, std::shared_ptr<GroupV2CreateHandler> create,
                             std::shared_ptr<Handlers::IGroupRefresh> refresh, std::shared_ptr<IGroupContentSend> send,
                             std::shared_ptr<Sending::IEncryptedSend> encrypted)
    : _messages(std::move(messages)),
      _state(state),
      _manage(std::move(manage)),
      _create(std::move(create)),
      _refresh(std::move(refresh)),
      _send(std::move(send)),
      _encrypted(std::move(encrypted))
{
    // The check reads the members because the parameters have already been moved from. Once it
    // passes, the methods dereference these pointers without testing them again; the state is a
    // plain reference and must outlive this object.
    if (!_messages || !_manage || !_create || !_refresh || !_send || !_encrypted)
        throw Corvanti::ArgumentException(QStringLiteral("GroupCommands needs every part"));
}

QCoro::Task<void> GroupCommands::reportAsync(QString message, std::stop_token ct)
{
    auto emitting = _state.EmitAsync(
        SidecarEvent(SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::GroupChange), message}), ct);
    co_await std::move(emitting);
}

// Forces the refresh and drops its failure, since the change is already committed on the service
// by the time this runs. Cancellation still gets through, so a cancelled command does not go on to
// its next step.
QCoro::Task<void> GroupCommands::refreshIgnoringFailureAsync(QString conversationId, std::stop_token ct)
{
    try {
        auto refreshing = _refresh->RefreshAsync(conversationId, true, ct);
        co_await std::move(refreshing);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // The next refresh catches up.
    }
}

QCoro::Task<void> GroupCommands::ApplyGroupChangeAsync(QString conversationId, Commit commit, std::stop_token ct)
{
    // An exception from the commit is not caught, so a refused change is neither announced nor
    // refreshed. The callable is a by-value parameter and therefore lives in this coroutine's
    // frame; the one used for joining is itself a coroutine that reads its capture, and needs that
    // lifetime.
    auto committing = commit(ct);
    const GroupChangeResult result = co_await std::move(committing);
    // This test and its opposite at the end give each completed change exactly one refresh. An
    // addition refreshes first because FanOutGroupChangeAsync reads the stored member list, and
    // the new members should be in it by then.
    if (result.RefreshBeforeFanOut) {
        auto refreshing = refreshIgnoringFailureAsync(conversationId, ct);
        co_await std::move(refreshing);
    }
    // The text is kept and reported after the handler, because C++ does not allow co_await inside
    // a catch block.
    std::optional<QString> failure;
    // A failed group send is already reported inside the fan-out, and one-to-one failures are
    // dropped there. What arrives here comes from the steps around them, such as loading the
    // conversation, stamping or fetching the certificate.
    try {
        auto announcing = FanOutGroupChangeAsync(conversationId, result, ct);
        co_await std::move(announcing);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        failure = messageOf(e);
    }
    if (failure) {
        auto reporting = reportAsync(QStringLiteral("群已更新，但通知成员失败：") + *failure, ct);
        co_await std::move(reporting);
    }
    // For every other change the refresh comes last, and it runs even when the announcement
    // failed.
    if (!result.RefreshBeforeFanOut) {
        auto refreshing = refreshIgnoringFailureAsync(conversationId, ct);
        co_await std::move(refreshing);
    }
}

QCoro::Task<void> GroupCommands::FanOutGroupChangeAsync(QString conversationId, GroupChangeResult result,
                                                        std::stop_token ct)
{
    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(loading);
    QByteArray masterKey;
    // A conversation that is not stored, or has no master key, cannot be named in a group context.
    // The announcement is then skipped without an event, and the caller still does its refresh.
    if (!conversation || !GroupV2SyncHandler::TryMasterKey(*conversation, masterKey))
        co_return;
    // One timestamp is drawn for the whole announcement, so the group send and each one-to-one
    // send carry the same message under the same time.
    auto stamping = _messages->NextSendTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    // The change bytes are a plain array that converts to a filled optional, so the change field
    // is set here even when the array is empty.
    const rovoziservice::Content content =
        groupContent(*_send, masterKey, result.Revision, result.GroupChangeBytes, timestamp);
    const QByteArray bytes = QByteArray::fromStdString(content.SerializeAsString());

    // A failed group send is only noted, so the accounts added by this change still get their
    // one-to-one message below.
    std::optional<QString> failure;
    try {
        auto sending = _send->SendContentAsync(conversation->Id, bytes, timestamp, std::nullopt, ct);
        co_await std::move(sending);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &e) {
        failure = messageOf(e);
    }
    if (failure) {
        auto reporting = reportAsync(QStringLiteral("通知现有成员失败：") + *failure, ct);
        co_await std::move(reporting);
    }

    if (result.ExtraDestinations.isEmpty())
        co_return;
    // Account and protocol are taken in one snapshot and used for the whole loop, so they cannot
    // change between two recipients. If either is missing, the one-to-one sends are skipped.
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    auto listing = _messages->ListGroupMembersAsync(conversation->Id, ct);
    const QStringList members = co_await std::move(listing);
    QStringList extra;
    // Keeps only accounts that the group send does not cover. With extras A, a, B and the own
    // account, and B already in the stored list, A is appended, a is dropped as a repeat of A, B
    // as a member and the last as oneself, which leaves A alone. Ids are compared without regard
    // to case throughout.
    for (const QString &id : result.ExtraDestinations) {
        if (id.trimmed().isEmpty() || id.compare(snapshot.Account->Aci, Qt::CaseInsensitive) == 0 ||
            members.contains(id, Qt::CaseInsensitive) || extra.contains(id, Qt::CaseInsensitive))
            continue;
        extra.append(id);
    }
    if (extra.isEmpty())
        co_return;
    auto certifying = _encrypted->EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    // Each recipient has its own try block, so one failure does not keep the message from those
    // after it. A missing certificate is passed on as an empty array.
    for (const QString &recipient : extra) {
        try {
            auto sending = _encrypted->SendEncryptedContentAsync(snapshot.Protocol, recipient, bytes,
                                                                 certificate.value_or(QByteArray()), std::nullopt,
                                                                 timestamp, NoDevices, ct, true, false);
            co_await std::move(sending);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &) {
            // The group send already told the others; this one hears of it with the next change.
        }
    }
}

QCoro::Task<Conversation> GroupCommands::CreateGroupConversationAsync(QString title, QStringList memberServiceIds,
                                                                      std::stop_token ct)
{
    // A failed creation reaches the caller; from here on only the announcement itself may fail
    // quietly.
    auto creating = _create->CreateAsync(title, memberServiceIds, ct);
    const Conversation conversation = co_await std::move(creating);
    auto stamping = _messages->NextSendTimestampAsync(QDateTime::currentMSecsSinceEpoch(), ct);
    const qint64 timestamp = co_await std::move(stamping);
    QByteArray masterKey;
    if (GroupV2SyncHandler::TryMasterKey(conversation, masterKey)) {
        // A new group is announced at revision 0 and without change bytes, as there is no earlier
        // state to change.
        const rovoziservice::Content content = groupContent(*_send, masterKey, 0, std::nullopt, timestamp);
        // The sync content wraps the same data message and timestamp as a sent transcript, which
        // is how the account's other devices learn of a message this one sent.
        rovoziservice::Content sync;
        rovoziservice::SyncMessage_Sent *sent = sync.mutable_syncmessage()->mutable_sent();
        sent->set_timestamp(quint64(timestamp));
        *sent->mutable_message() = content.datamessage();
        try {
            auto sending =
                _send->SendContentAsync(conversation.Id, QByteArray::fromStdString(content.SerializeAsString()),
                                        timestamp, QByteArray::fromStdString(sync.SerializeAsString()), ct);
            co_await std::move(sending);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &) {
            // The group exists; its members learn of it with the first message.
        }
    }
    co_return conversation;
}

// Not a coroutine: the handler's task is returned as it is, so its failures reach the caller
// unchanged.
QCoro::Task<Core::Models::GroupDetails> GroupCommands::GetGroupDetailsAsync(QString conversationId, std::stop_token ct)
{
    return _manage->GetDetailsAsync(std::move(conversationId), std::move(ct));
}

// Builds the commit callable and returns the task of ApplyGroupChangeAsync. The callable outlives
// the surrounding function's parameters, so [=] copies them. The handler pointer is put in a local
// first because naming _manage inside the lambda would capture this instead; it stays valid while
// this object holds the handler. The call must pass on token, the lambda's parameter, or
// cancellation would not reach the commit.
#define QUELVAN_GROUP_CHANGE(call)                                                                                     \
    GroupV2ManageHandler *manage = _manage.get();                                                                      \
    return ApplyGroupChangeAsync(                                                                                      \
        conversationId, [=](std::stop_token token) { return manage->call; }, std::move(ct))

QCoro::Task<void> GroupCommands::UpdateGroupTitleAsync(QString conversationId, QString title, std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(UpdateTitleAsync(conversationId, title, token));
}

QCoro::Task<void> GroupCommands::UpdateGroupDescriptionAsync(QString conversationId, QString description,
                                                             std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(UpdateDescriptionAsync(conversationId, description, token));
}

QCoro::Task<void> GroupCommands::SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly,
                                                     bool addMembersAdminsOnly, std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(SetAccessAsync(conversationId, attributesAdminsOnly, addMembersAdminsOnly, token));
}

QCoro::Task<void> GroupCommands::AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds,
                                                      std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(AddMembersAsync(conversationId, memberServiceIds, token));
}

QCoro::Task<void> GroupCommands::RemoveGroupMemberAsync(QString conversationId, QString memberServiceId,
                                                        std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(RemoveMemberAsync(conversationId, memberServiceId, token));
}

// Granting and withdrawing the role take the same path; only the flag differs.
QCoro::Task<void> GroupCommands::SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId, bool isAdmin,
                                                          std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(SetMemberAdminAsync(conversationId, memberServiceId, isAdmin, token));
}

QCoro::Task<void> GroupCommands::SetGroupInviteLinkAsync(QString conversationId, bool enabled,
                                                         bool requireAdminApproval, std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(SetInviteLinkAsync(conversationId, enabled, requireAdminApproval, false, token));
}

QCoro::Task<void> GroupCommands::ResetGroupInviteLinkAsync(QString conversationId, std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(ResetInviteLinkAsync(conversationId, token));
}

QCoro::Task<void> GroupCommands::TerminateGroupAsync(QString conversationId, std::stop_token ct)
{
    // The macro puts the handler in front of the name, so this calls the handler's method and does
    // not recurse.
    QUELVAN_GROUP_CHANGE(TerminateGroupAsync(conversationId, token));
}

QCoro::Task<void> GroupCommands::SetGroupMemberLabelAsync(QString conversationId, QString label, std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(SetMemberLabelAsync(conversationId, label, token));
}

QCoro::Task<void> GroupCommands::SetGroupExpireTimerAsync(QString conversationId, qint32 seconds, std::stop_token ct)
{
    QUELVAN_GROUP_CHANGE(SetExpireTimerAsync(conversationId, seconds, token));
}

#undef QUELVAN_GROUP_CHANGE

// A preview changes nothing in the group as far as this class goes: no commit, announcement or
// refresh follows.
QCoro::Task<Core::Models::GroupJoinPreview> GroupCommands::PreviewGroupInviteLinkAsync(QString url, std::stop_token ct)
{
    return _manage->PreviewInviteLinkAsync(std::move(url), std::move(ct));
}

QCoro::Task<Conversation> GroupCommands::JoinGroupInviteLinkAsync(QString url, std::stop_token ct)
{
    auto joining = _manage->JoinInviteLinkAsync(url, ct);
    const GroupJoinOutcome outcome = co_await std::move(joining);
    // Without a change, as when the join waits for approval, the handler's conversation is
    // returned with no announcement and no refresh from here.
    if (outcome.Change) {
        const GroupChangeResult change = *outcome.Change;
        // The join is already committed, so this callable only gives back its result.
        // ApplyGroupChangeAsync can then announce and refresh without joining a second time.
        Commit commit = [change](std::stop_token) -> QCoro::Task<GroupChangeResult> {
            const GroupChangeResult copy = change;
            co_return copy;
        };
        auto applying = ApplyGroupChangeAsync(outcome.Conversation.Id, std::move(commit), ct);
        co_await std::move(applying);
    }
    // This is the conversation as the join returned it; the refresh above does not update this
    // copy.
    const Conversation conversation = outcome.Conversation;
    co_return conversation;
}

} // namespace Quelvan::Client::Groups

#include "client/client/groups/GroupV2ManageHandler.h"

#include "client/client/groups/GroupV2CreateHandler.h"
#include "client/client/groups/GroupV2Preflight.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/links/GroupInviteLinkCodec.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include "Groups.pb.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

#include <memory>

namespace Quelvan::Client::Groups {

using Core::Models::Conversation;
using LibRovozi::Native::GroupV2AuthNative;
using LibRovozi::Native::GroupV2Native;
using rovoziservice::AccessControl_AccessRequired;
using rovoziservice::GroupChange_Actions;
using Storage::ContactRecord;

namespace {

Corvanti::InvalidOperationException failure(const QString &text)
{
    return Corvanti::InvalidOperationException(text);
}

std::string toStd(const QByteArray &bytes)
{
    return bytes.toStdString();
}

std::optional<QByteArray> encryptedBlob(const QByteArray &secret, const rovoziservice::GroupAttributeBlob &blob)
{
    const std::string plain = blob.SerializeAsString();
    return GroupV2Native::TryEncryptBlob(secret, QByteArray::fromStdString(plain), 0);
}

} // namespace

GroupV2ManageHandler::GroupV2ManageHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                           std::shared_ptr<Storage::IMessageStore> messages,
                                           Handlers::ClientState &state, std::shared_ptr<GroupV2SyncHandler> groups,
                                           Bytes random)
    : _rest(std::move(rest)),
      _messages(std::move(messages)),
      _state(state),
      _groups(std::move(groups)),
      _random(std::move(random))
{
    if (!_rest || !_messages || !_groups)
        throw Corvanti::ArgumentException(
            QStringLiteral("GroupV2ManageHandler needs its REST client, store and groups"));
}

bool GroupV2ManageHandler::staging() const
{
    return _rest->Options().Profile == Core::RovoziServerProfile::Staging;
}

qint64 GroupV2ManageHandler::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray GroupV2ManageHandler::random(qsizetype size) const
{
    return _random ? _random(size) : Corvanti::Crypto::randomBytes(size);
}

// ---- the commit ----

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::CommitAsync(QString conversationId, Fill fill,
                                                                 bool refreshBeforeFanOut,
                                                                 QStringList extraDestinations, std::stop_token ct)
{
    const QString action = QStringLiteral("改群");
    GroupV2Preflight::RequireService(_rest->Options(), OfficialOnly, action);

    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(loading);
    if (!conversation)
        throw failure(QStringLiteral("找不到会话"));
    QByteArray masterKey;
    if (!GroupV2SyncHandler::TryMasterKey(*conversation, masterKey))
        throw failure(QStringLiteral("本地群尚未接入官方 Group v2，不能改群。"));

    const Handlers::ClientState::AccountPtr account = GroupV2Preflight::RequireAccount(_state, action, false);

    const GroupV2Preflight::Params params = GroupV2Preflight::DeriveParams(masterKey);
    const std::optional<QByteArray> source = GroupV2Native::TryEncryptServiceId(params.Secret, account->Aci);
    if (!source || source->size() != GroupV2Native::MemberCiphertextLength)
        throw failure(QStringLiteral("无法加密操作者 ID。"));

    auto presenting = GroupV2Preflight::PresentCredentialAsync(*_groups, account, params.Secret, staging(), ct);
    const QByteArray presentation = co_await std::move(presenting);
    const QString auth = GroupV2AuthNative::FormatStorageBasicAuth(params.Public, presentation);

    QByteArray answer;
    qint32 revision = 0;
    for (int attempt = 1;; ++attempt) {
        auto reading = _messages->GetGroupRevisionAsync(conversation->Id, ct);
        const quint32 stored = co_await std::move(reading);
        revision = qint32(stored + 1);
        GroupChange_Actions actions;
        actions.set_sourceuserid(toStd(*source));
        actions.set_version(quint32(revision));
        auto filling = fill(actions, params.Secret);
        co_await std::move(filling);
        const QByteArray body = QByteArray::fromStdString(actions.SerializeAsString());
        bool conflict = false;
        try {
            auto patching = _rest->PatchGroupV2Async(auth, body, ct);
            answer = co_await std::move(patching);
        } catch (const Net::Http::RovoziApiException &e) {
            if (e.StatusCode() != 409 || attempt >= MaxAttempts)
                throw;
            conflict = true;
        }
        if (!conflict)
            break;
        // Another change won the revision: catch up, then build the change again on top of it.
        auto refreshing = _groups->RefreshAsync(conversation->Id, true, ct);
        co_await std::move(refreshing);
    }
    if (answer.isEmpty())
        throw failure(QStringLiteral("群变更未被服务器接受。"));
    GroupChangeResult result{ExtractGroupChangeBytes(answer), revision, refreshBeforeFanOut, extraDestinations};
    co_return result;
}

QByteArray GroupV2ManageHandler::ExtractGroupChangeBytes(const QByteArray &answer)
{
    // A bare change reads as a response too (both start with two byte fields); only a response
    // carries a signed change inside.
    rovoziservice::GroupChangeResponse response;
    if (response.ParseFromArray(answer.constData(), int(answer.size())) && response.has_group_change() &&
        !response.group_change().serversignature().empty())
        return QByteArray::fromStdString(response.group_change().SerializeAsString());
    rovoziservice::GroupChange change;
    if (change.ParseFromArray(answer.constData(), int(answer.size())) &&
        (!change.actions().empty() || !change.serversignature().empty()))
        return QByteArray::fromStdString(change.SerializeAsString());
    return answer;
}

// ---- the changes ----

QCoro::Task<Core::Models::GroupDetails> GroupV2ManageHandler::GetDetailsAsync(QString conversationId,
                                                                              std::stop_token ct)
{
    try {
        auto refreshing = _groups->RefreshAsync(conversationId, true, ct);
        co_await std::move(refreshing);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        // The details show what is stored.
    }
    auto loading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Conversation> conversation = co_await std::move(loading);
    if (!conversation)
        throw failure(QStringLiteral("找不到会话"));
    if (!conversation->IsGroup && !GroupV2Native::IsGroupConversationId(conversation->Id))
        throw failure(QStringLiteral("当前不是群聊"));
    const Handlers::ClientState::AccountPtr account = _state.Snapshot().Account;
    const QString ownAci = account ? account->Aci : QString();

    auto listing = _messages->ListGroupMembersDetailedAsync(conversationId, ct);
    const QList<Storage::GroupMemberRow> rows = co_await std::move(listing);
    auto contactsListing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(contactsListing);

    Core::Models::GroupDetails details;
    details.ConversationId = conversationId;
    details.Title = conversation->Title;
    for (const Storage::GroupMemberRow &row : rows) {
        const ContactRecord *contact = nullptr;
        for (const ContactRecord &c : contacts)
            if (c.ServiceId.compare(row.ServiceId, Qt::CaseInsensitive) == 0) {
                contact = &c;
                break;
            }
        Core::Models::GroupMemberInfo info;
        info.ServiceId = row.ServiceId;
        info.IsSelf = !ownAci.isEmpty() && row.ServiceId.compare(ownAci, Qt::CaseInsensitive) == 0;
        QString name;
        if (contact) {
            name = contact->DisplayName();
            if (name.trimmed().isEmpty())
                name = contact->Number.value_or(QString());
        }
        if (info.IsSelf)
            name = name.trimmed().isEmpty() ? QStringLiteral("你") : name + QStringLiteral("（你）");
        info.DisplayName = name.trimmed().isEmpty() ? row.ServiceId : name;
        info.IsAdministrator = row.IsAdministrator;
        info.Label = CombineLabel(row.LabelEmoji, row.LabelString);
        info.Username = contact ? contact->Username : std::nullopt;
        if (info.IsSelf && info.IsAdministrator)
            details.SelfIsAdministrator = true;
        details.Members.append(info);
    }

    auto accessReading = _messages->GetGroupAccessControlAsync(conversationId, ct);
    const std::optional<Storage::GroupAccessControl> access = co_await std::move(accessReading);
    const auto admin = qint32(rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR);
    details.AttributesRestrictedToAdmins = access && access->AttributesAccess == admin;
    details.AddMembersRestrictedToAdmins = access && access->MembersAccess == admin;
    auto describing = _messages->GetGroupDescriptionAsync(conversationId, ct);
    details.Description = co_await std::move(describing);
    auto linkReading = _messages->GetGroupInviteLinkStateAsync(conversationId, ct);
    const std::optional<Storage::GroupInviteLinkState> link = co_await std::move(linkReading);
    details.InviteLinkEnabled =
        link && (link->AddFromInviteLink == qint32(rovoziservice::AccessControl_AccessRequired_ANY) ||
                 link->AddFromInviteLink == admin);
    details.InviteLinkRequiresAdminApproval = link && link->AddFromInviteLink == admin;
    QByteArray masterKey;
    if (details.InviteLinkEnabled && GroupV2SyncHandler::TryMasterKey(*conversation, masterKey)) {
        try {
            details.InviteLinkUrl = Protocol::Crypto::GroupInviteLinkCodec::Format(masterKey, link->Password);
        } catch (const std::exception &) {
            details.InviteLinkUrl.reset();
        }
    }
    auto terminatedReading = _messages->GetGroupTerminatedAsync(conversationId, ct);
    details.IsTerminated = co_await std::move(terminatedReading);
    auto logReading = _messages->ListGroupChangeLogAsync(conversationId, ct);
    details.RecentChanges = co_await std::move(logReading);
    for (const Core::Models::GroupMemberInfo &member : details.Members)
        if (member.IsSelf) {
            details.SelfMemberLabel = member.Label;
            break;
        }
    co_return details;
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::UpdateTitleAsync(QString conversationId, QString title,
                                                                      std::stop_token ct)
{
    const QString name = title.trimmed().isEmpty() ? QStringLiteral("Group") : title.trimmed();
    Fill fill = [name](GroupChange_Actions &actions, QByteArray secret) -> QCoro::Task<void> {
        rovoziservice::GroupAttributeBlob blob;
        blob.set_title(name.toStdString());
        const std::optional<QByteArray> encrypted = encryptedBlob(secret, blob);
        if (!encrypted)
            throw failure(QStringLiteral("无法加密群名。"));
        actions.mutable_modifytitle()->set_title(toStd(*encrypted));
        co_return;
    };
    return CommitAsync(std::move(conversationId), std::move(fill), false, {}, std::move(ct));
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::UpdateDescriptionAsync(QString conversationId, QString description,
                                                                            std::stop_token ct)
{
    const QString text = description.trimmed();
    Fill fill = [text](GroupChange_Actions &actions, QByteArray secret) -> QCoro::Task<void> {
        rovoziservice::GroupAttributeBlob blob;
        blob.set_descriptiontext(text.toStdString());
        const std::optional<QByteArray> encrypted = encryptedBlob(secret, blob);
        if (!encrypted)
            throw failure(QStringLiteral("无法加密群描述。"));
        actions.mutable_modifydescription()->set_description(toStd(*encrypted));
        co_return;
    };
    return CommitAsync(std::move(conversationId), std::move(fill), false, {}, std::move(ct));
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::SetAccessAsync(QString conversationId, bool attributesAdminsOnly,
                                                                    bool addMembersAdminsOnly, std::stop_token ct)
{
    const auto level = [](bool adminsOnly) {
        return adminsOnly ? rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR
                          : rovoziservice::AccessControl_AccessRequired_MEMBER;
    };
    const AccessControl_AccessRequired attributes = level(attributesAdminsOnly);
    const AccessControl_AccessRequired members = level(addMembersAdminsOnly);
    Fill fill = [attributes, members](GroupChange_Actions &actions, QByteArray) -> QCoro::Task<void> {
        actions.mutable_modifyattributesaccess()->set_attributesaccess(attributes);
        actions.mutable_modifymemberaccess()->set_membersaccess(members);
        co_return;
    };
    return CommitAsync(std::move(conversationId), std::move(fill), false, {}, std::move(ct));
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::AddMembersAsync(QString conversationId,
                                                                     QStringList memberServiceIds, std::stop_token ct)
{
    // Both lists belong to the operation; each run of the fill starts them afresh.
    auto added = std::make_shared<QStringList>();
    auto skipped = std::make_shared<QStringList>();
    Fill fill = [this, added, skipped, memberServiceIds, ct](GroupChange_Actions &actions,
                                                             QByteArray secret) -> QCoro::Task<void> {
        added->clear();
        skipped->clear();
        const Handlers::ClientState::AccountPtr account = _state.Snapshot().Account;
        if (!account)
            throw failure(QStringLiteral("Not registered"));
        auto listing = _messages->ListContactsAsync(ct);
        const QList<ContactRecord> contacts = co_await std::move(listing);
        for (const QString &entry : memberServiceIds) {
            QString aci;
            QByteArray profileKey;
            if (!GroupV2CreateHandler::TryResolveMember(entry, contacts, account->Aci, aci, profileKey)) {
                skipped->append(entry.trimmed());
                continue;
            }
            std::optional<QByteArray> presentation;
            try {
                auto presenting = _groups->CreateMemberPresentationAsync(aci, profileKey, secret, staging(), ct);
                presentation = co_await std::move(presenting);
            } catch (const Corvanti::OperationCanceled &) {
                throw;
            } catch (const std::exception &) {
                presentation.reset();
            }
            if (!presentation) {
                skipped->append(aci);
                continue;
            }
            rovoziservice::Member *member = actions.add_addmembers()->mutable_added();
            member->set_role(rovoziservice::Member_Role_DEFAULT);
            member->set_presentation(toStd(*presentation));
            added->append(aci);
        }
        if (added->isEmpty())
            throw failure(GroupV2CreateHandler::NoMemberAdded(*skipped));
    };
    auto committing = CommitAsync(conversationId, std::move(fill), true, {}, ct);
    GroupChangeResult result = co_await std::move(committing);
    result.ExtraDestinations = *added;
    co_return result;
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::RemoveMemberAsync(QString conversationId, QString memberServiceId,
                                                                       std::stop_token ct)
{
    const QString aci = memberServiceId.trimmed();
    if (aci.isEmpty())
        throw failure(QStringLiteral("请选择要移除的成员。"));
    Fill fill = [aci](GroupChange_Actions &actions, QByteArray secret) -> QCoro::Task<void> {
        const std::optional<QByteArray> id = GroupV2Native::TryEncryptServiceId(secret, aci);
        if (!id)
            throw failure(QStringLiteral("无法加密成员 ID。"));
        actions.add_deletemembers()->set_deleteduserid(toStd(*id));
        co_return;
    };
    return CommitAsync(std::move(conversationId), std::move(fill), false, {}, std::move(ct));
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::SetMemberAdminAsync(QString conversationId,
                                                                         QString memberServiceId, bool isAdmin,
                                                                         std::stop_token ct)
{
    const QString aci = memberServiceId.trimmed();
    if (aci.isEmpty())
        throw failure(QStringLiteral("请选择成员。"));
    Fill fill = [aci, isAdmin](GroupChange_Actions &actions, QByteArray secret) -> QCoro::Task<void> {
        const std::optional<QByteArray> id = GroupV2Native::TryEncryptServiceId(secret, aci);
        if (!id)
            throw failure(QStringLiteral("无法加密成员 ID。"));
        auto *role = actions.add_modifymemberroles();
        role->set_user_id(toStd(*id));
        role->set_role(isAdmin ? rovoziservice::Member_Role_ADMINISTRATOR : rovoziservice::Member_Role_DEFAULT);
        co_return;
    };
    return CommitAsync(std::move(conversationId), std::move(fill), false, {}, std::move(ct));
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::SetInviteLinkAsync(QString conversationId, bool enabled,
                                                                        bool requireAdminApproval, bool rotatePassword,
                                                                        std::stop_token ct)
{
    std::optional<QByteArray> password;
    if (enabled) {
        auto reading = _messages->GetGroupInviteLinkStateAsync(conversationId, ct);
        const std::optional<Storage::GroupInviteLinkState> stored = co_await std::move(reading);
        if (!rotatePassword && stored && !stored->Password.isEmpty())
            password = stored->Password;
        else
            password = random(InviteLinkPasswordLength);
    }
    const AccessControl_AccessRequired access = !enabled ? rovoziservice::AccessControl_AccessRequired_UNSATISFIABLE
                                                : requireAdminApproval
                                                    ? rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR
                                                    : rovoziservice::AccessControl_AccessRequired_ANY;
    Fill fill = [password, access](GroupChange_Actions &actions, QByteArray) -> QCoro::Task<void> {
        if (password)
            actions.mutable_modifyinvitelinkpassword()->set_invitelinkpassword(toStd(*password));
        actions.mutable_modifyaddfrominvitelinkaccess()->set_addfrominvitelinkaccess(access);
        co_return;
    };
    auto committing = CommitAsync(conversationId, std::move(fill), false, {}, ct);
    GroupChangeResult result = co_await std::move(committing);
    co_return result;
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::ResetInviteLinkAsync(QString conversationId, std::stop_token ct)
{
    auto reading = _messages->GetGroupInviteLinkStateAsync(conversationId, ct);
    const std::optional<Storage::GroupInviteLinkState> stored = co_await std::move(reading);
    const bool approval =
        stored && stored->AddFromInviteLink == qint32(rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR);
    auto setting = SetInviteLinkAsync(conversationId, true, approval, true, ct);
    GroupChangeResult result = co_await std::move(setting);
    co_return result;
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::TerminateGroupAsync(QString conversationId, std::stop_token ct)
{
    Fill fill = [](GroupChange_Actions &actions, QByteArray) -> QCoro::Task<void> {
        actions.mutable_terminate_group();
        co_return;
    };
    auto committing = CommitAsync(conversationId, std::move(fill), false, {}, ct);
    GroupChangeResult result = co_await std::move(committing);
    auto marking = _messages->SetGroupTerminatedAsync(conversationId, true, ct);
    co_await std::move(marking);
    const QList<Core::Models::GroupChangeLogEntry> entries{
        Core::Models::GroupChangeLogEntry{quint32(result.Revision), QStringLiteral("你结束了群组")}};
    auto appending = _messages->AppendGroupChangeLogAsync(conversationId, entries, ct);
    co_await std::move(appending);
    co_return result;
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::SetMemberLabelAsync(QString conversationId, QString label,
                                                                         std::stop_token ct)
{
    const Handlers::ClientState::AccountPtr account = _state.Snapshot().Account;
    if (!account || account->Aci.trimmed().isEmpty())
        throw failure(QStringLiteral("Not registered"));
    const auto [emoji, text] = SplitLabel(label);
    const QString ownAci = account->Aci;
    const QString emojiText = emoji.value_or(QString());
    const QString labelText = text.value_or(QString());
    Fill fill = [ownAci, emojiText, labelText](GroupChange_Actions &actions, QByteArray secret) -> QCoro::Task<void> {
        const std::optional<QByteArray> id = GroupV2Native::TryEncryptServiceId(secret, ownAci);
        if (!id)
            throw failure(QStringLiteral("无法加密成员 ID。"));
        auto *entry = actions.add_modifymemberlabels();
        entry->set_user_id(toStd(*id));
        entry->set_label_emoji(toStd(EncryptUtf8(secret, emojiText)));
        entry->set_label_string(toStd(EncryptUtf8(secret, labelText)));
        co_return;
    };
    return CommitAsync(std::move(conversationId), std::move(fill), false, {}, std::move(ct));
}

QCoro::Task<GroupChangeResult> GroupV2ManageHandler::SetExpireTimerAsync(QString conversationId, qint32 seconds,
                                                                         std::stop_token ct)
{
    const quint32 duration = seconds > 0 ? quint32(seconds) : 0;
    Fill fill = [duration](GroupChange_Actions &actions, QByteArray secret) -> QCoro::Task<void> {
        rovoziservice::GroupAttributeBlob blob;
        blob.set_disappearingmessagesduration(duration);
        const std::optional<QByteArray> encrypted = encryptedBlob(secret, blob);
        if (!encrypted)
            throw failure(QStringLiteral("无法加密限时消息设置。"));
        actions.mutable_modifydisappearingmessagetimer()->set_timer(toStd(*encrypted));
        co_return;
    };
    return CommitAsync(std::move(conversationId), std::move(fill), false, {}, std::move(ct));
}

// ---- labels ----

std::optional<QString> GroupV2ManageHandler::CombineLabel(const std::optional<QString> &emoji,
                                                          const std::optional<QString> &text)
{
    return Core::Models::GroupMemberLabel(emoji, text);
}

std::pair<std::optional<QString>, std::optional<QString>> GroupV2ManageHandler::SplitLabel(const QString &raw)
{
    const QString s = raw.trimmed();
    if (s.isEmpty())
        return {std::nullopt, std::nullopt};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = graphemes.toNextBoundary();
    const QString first = end > 0 ? s.left(end) : s;
    if (!LooksLikeEmoji(first))
        return {std::nullopt, s};
    const QString rest = s.mid(first.size()).trimmed();
    return {first, rest.isEmpty() ? std::nullopt : std::optional<QString>(rest)};
}

bool GroupV2ManageHandler::LooksLikeEmoji(const QString &element)
{
    for (const char32_t c : element.toUcs4()) {
        if ((c >= 0x2600 && c <= 0x27BF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
            (c >= 0x1F300 && c <= 0x1FAFF))
            return true;
    }
    return false;
}

QByteArray GroupV2ManageHandler::EncryptUtf8(const QByteArray &secretParams, const QString &text)
{
    if (text.isEmpty())
        return {};
    const std::optional<QByteArray> encrypted = GroupV2Native::TryEncryptBlob(secretParams, text.toUtf8(), 0);
    if (!encrypted)
        throw failure(QStringLiteral("无法加密成员标签。"));
    return *encrypted;
}

} // namespace Quelvan::Client::Groups

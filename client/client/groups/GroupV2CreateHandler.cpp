#include "client/client/groups/GroupV2CreateHandler.h"

#include "client/client/groups/GroupV2ManageHandler.h"
#include "client/client/groups/GroupV2Preflight.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/core/models/SidecarEvent.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Identifiers.h"
#include "common/crypto/Crypto.h"

#include "Groups.pb.h"

#include <QDateTime>

namespace Quelvan::Client::Groups {

using Core::Models::Conversation;
using LibRovozi::Native::GroupV2AuthNative;
using LibRovozi::Native::GroupV2Native;
using Storage::ContactRecord;

namespace {

Corvanti::InvalidOperationException failure(const QString &text)
{
    return Corvanti::InvalidOperationException(text);
}

bool hasProfileKey(const ContactRecord &contact)
{
    return contact.ProfileKey && contact.ProfileKey->size() == GroupV2Native::ProfileKeyLength;
}

} // namespace

GroupV2CreateHandler::GroupV2CreateHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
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
            QStringLiteral("GroupV2CreateHandler needs its REST client, store and groups"));
}

QString GroupV2CreateHandler::NoMemberAdded(const QStringList &skipped)
{
    QString text = GroupV2ManageHandler::NeedProfileKey;
    if (!skipped.isEmpty())
        text += QStringLiteral(" 未加入：") + skipped.join(QStringLiteral("、"));
    return text;
}

bool GroupV2CreateHandler::TryResolveMember(const QString &raw, const QList<ContactRecord> &contacts,
                                            const QString &ownAci, QString &aci, QByteArray &profileKey)
{
    aci.clear();
    profileKey.clear();
    const QString entry = raw.trimmed();
    if (entry.isEmpty())
        return false;
    if (const std::optional<QString> canonical = Corvanti::Uuid::TryCanonical(entry, Corvanti::Uuid::DigitForms)) {
        if (canonical->compare(ownAci, Qt::CaseInsensitive) == 0)
            return false;
        for (const ContactRecord &contact : contacts)
            if (contact.ServiceId.compare(*canonical, Qt::CaseInsensitive) == 0) {
                if (!hasProfileKey(contact))
                    return false;
                aci = *canonical;
                profileKey = *contact.ProfileKey;
                return true;
            }
        return false;
    }
    const ContactRecord *match = nullptr;
    for (const ContactRecord &contact : contacts) {
        const auto same = [&](const std::optional<QString> &value) {
            return value && value->compare(entry, Qt::CaseInsensitive) == 0;
        };
        if (contact.ServiceId.compare(entry, Qt::CaseInsensitive) == 0 || same(contact.Number) ||
            same(contact.ProfileName)) {
            match = &contact;
            break;
        }
    }
    if (!match)
        return false;
    const QString id = match->ServiceId;
    if (id.trimmed().isEmpty() || id.startsWith(QLatin1Char('+')) ||
        id.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive) || GroupV2Native::IsGroupConversationId(id) ||
        id.startsWith(GroupV2Native::MasterKeyPrefix, Qt::CaseInsensitive) ||
        id.compare(ownAci, Qt::CaseInsensitive) == 0 || !hasProfileKey(*match))
        return false;
    aci = id;
    profileKey = *match->ProfileKey;
    return true;
}

QCoro::Task<Conversation> GroupV2CreateHandler::CreateAsync(QString title, QStringList memberServiceIds,
                                                            std::stop_token ct)
{
    const Core::RovoziServerOptions &options = _rest->Options();
    const QString action = QStringLiteral("建群");
    GroupV2Preflight::RequireService(options, OfficialOnly, action);
    const Handlers::ClientState::AccountPtr account = GroupV2Preflight::RequireAccount(_state, action, true);
    const QString name = title.trimmed().isEmpty() ? QStringLiteral("Group") : title.trimmed();
    const bool staging = options.Profile == Core::RovoziServerProfile::Staging;

    const QByteArray masterKey = _random ? _random(GroupV2Native::MasterKeyLength)
                                         : Corvanti::Crypto::randomBytes(GroupV2Native::MasterKeyLength);
    const GroupV2Preflight::Params params = GroupV2Preflight::DeriveParams(masterKey);
    const QByteArray &secret = params.Secret;

    auto presenting = GroupV2Preflight::PresentCredentialAsync(*_groups, account, secret, staging, ct);
    const QByteArray presentation = co_await std::move(presenting);

    rovoziservice::GroupAttributeBlob titleBlob;
    titleBlob.set_title(name.toStdString());
    const std::optional<QByteArray> encryptedTitle =
        GroupV2Native::TryEncryptBlob(secret, QByteArray::fromStdString(titleBlob.SerializeAsString()), 0);
    if (!encryptedTitle)
        throw failure(QStringLiteral("无法加密群名。"));
    rovoziservice::Group group;
    group.set_publickey(params.Public.toStdString());
    group.set_title(encryptedTitle->toStdString());
    group.set_version(0);
    group.mutable_accesscontrol()->set_attributes(rovoziservice::AccessControl_AccessRequired_MEMBER);
    group.mutable_accesscontrol()->set_members(rovoziservice::AccessControl_AccessRequired_MEMBER);
    group.mutable_accesscontrol()->set_addfrominvitelink(rovoziservice::AccessControl_AccessRequired_UNSATISFIABLE);

    auto presentingSelf =
        _groups->CreateMemberPresentationAsync(account->Aci, *account->ProfileKey, secret, staging, ct);
    const QByteArray ownPresentation = co_await std::move(presentingSelf);
    rovoziservice::Member *self = group.add_members();
    self->set_role(rovoziservice::Member_Role_ADMINISTRATOR);
    self->set_presentation(ownPresentation.toStdString());

    auto listing = _messages->ListContactsAsync(ct);
    const QList<ContactRecord> contacts = co_await std::move(listing);
    QStringList added;
    QStringList skipped;
    for (const QString &entry : memberServiceIds) {
        QString aci;
        QByteArray profileKey;
        if (!TryResolveMember(entry, contacts, account->Aci, aci, profileKey)) {
            skipped.append(entry.trimmed());
            continue;
        }
        std::optional<QByteArray> memberPresentation;
        try {
            auto presenting = _groups->CreateMemberPresentationAsync(aci, profileKey, secret, staging, ct);
            memberPresentation = co_await std::move(presenting);
        } catch (const Corvanti::OperationCanceled &) {
            throw;
        } catch (const std::exception &) {
            memberPresentation.reset();
        }
        if (!memberPresentation) {
            skipped.append(aci);
            continue;
        }
        rovoziservice::Member *member = group.add_members();
        member->set_role(rovoziservice::Member_Role_DEFAULT);
        member->set_presentation(memberPresentation->toStdString());
        added.append(aci);
    }
    if (!memberServiceIds.isEmpty() && added.isEmpty())
        throw failure(NoMemberAdded(skipped));

    const QString auth = GroupV2AuthNative::FormatStorageBasicAuth(params.Public, presentation);
    const QByteArray body = QByteArray::fromStdString(group.SerializeAsString());
    auto putting = _rest->PutGroupV2Async(auth, body, ct);
    co_await std::move(putting);

    Conversation conversation;
    conversation.Id = GroupV2Native::FromMasterKey(masterKey);
    conversation.ServiceId = GroupV2Native::MasterKeyServiceId(masterKey);
    conversation.Title = name;
    const qsizetype missing = memberServiceIds.size() - added.size();
    conversation.LastMessagePreview =
        missing == 0 ? QStringLiteral("已创建群组")
                     : QStringLiteral("已创建群组（") + QString::number(missing) + QStringLiteral(" 人未加入）");
    conversation.LastMessageAtMs = QDateTime::currentMSecsSinceEpoch();
    conversation.IsGroup = true;
    auto storing = _messages->UpsertConversationAsync(conversation, ct);
    co_await std::move(storing);
    QList<Storage::GroupMemberRow> rows{Storage::GroupMemberRow{account->Aci, true, std::nullopt, std::nullopt}};
    for (const QString &aci : added)
        rows.append(Storage::GroupMemberRow{aci, false, std::nullopt, std::nullopt});
    auto replacing = _messages->ReplaceGroupMembersAsync(conversation.Id, rows, 0, ct);
    co_await std::move(replacing);
    auto emitting =
        _state.EmitAsync(Core::Models::SidecarEvent(Core::Models::SidecarEvent::ConversationUpdated{conversation}), ct);
    co_await std::move(emitting);
    co_return conversation;
}

} // namespace Quelvan::Client::Groups

// The group handler's credentials: the daily group credentials and the member presentations made
// from them, the group's send endorsements, and the calling credential of a group.

#include "client/client/groups/GroupV2SyncHandler.h"

#include "client/core/calls/CallingSfu.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include "Groups.pb.h"

namespace Quelvan::Client::Groups {

using Core::Models::Conversation;
using LibRovozi::Native::GroupV2AuthNative;
using LibRovozi::Native::GroupV2Native;
using LibRovozi::Native::LibRovoziNative;
using LibRovozi::Native::ProfileKeyNative;

namespace {

constexpr qint64 DaySeconds = 86400;
constexpr qint64 CredentialWindowSeconds = 7 * DaySeconds;

bool isPni(const QString &serviceId)
{
    return serviceId.startsWith(QStringLiteral("pni:"), Qt::CaseInsensitive);
}

} // namespace

qint64 GroupV2SyncHandler::NormalizeRedemptionTime(qint64 raw)
{
    if (raw >= 1 && raw < 100000)
        return raw * DaySeconds;
    return raw;
}

std::optional<GroupV2SyncHandler::ReceivedGroupCredential>
GroupV2SyncHandler::PickCredential(const QList<ReceivedGroupCredential> &credentials, qint64 today)
{
    for (const ReceivedGroupCredential &credential : credentials)
        if (credential.RedemptionTime == today)
            return credential;
    std::optional<ReceivedGroupCredential> earlier;
    for (const ReceivedGroupCredential &credential : credentials)
        if (credential.RedemptionTime <= today)
            earlier = credential;
    return earlier;
}

QCoro::Task<std::optional<QByteArray>> GroupV2SyncHandler::GetReceivedCredentialAsync(QString aci, QString pni,
                                                                                      std::stop_token ct)
{
    const QDateTime at = now();
    const qint64 today = qint64(GroupV2AuthNative::DayStartUnixSeconds(at));
    if (!_credentials.isEmpty() && _credentialsFetchedAt &&
        _credentialsFetchedAt->msecsTo(at) <
            std::chrono::duration_cast<std::chrono::milliseconds>(CredentialTtl).count()) {
        if (const std::optional<ReceivedGroupCredential> cached = PickCredential(_credentials, today))
            co_return cached->Received;
    }
    auto fetching = _rest->GetGroupAuthCredentialsAsync(quint64(today), quint64(today + CredentialWindowSeconds), ct);
    const QList<Net::Http::GroupAuthCredentialItem> items = co_await std::move(fetching);
    QList<ReceivedGroupCredential> received;
    for (const Net::Http::GroupAuthCredentialItem &item : items) {
        if (item.Credential.trimmed().isEmpty())
            continue;
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            item.Credential.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw Corvanti::FormatException(QStringLiteral("group auth credential is not Base64"));
        const qint64 redemption = NormalizeRedemptionTime(qint64(item.RedemptionTime));
        const std::optional<QByteArray> credential =
            GroupV2AuthNative::TryReceiveAuthCredential(staging(), aci, pni, quint64(redemption), *decoded);
        if (!credential || credential->isEmpty())
            continue;
        received.append(ReceivedGroupCredential{redemption, *credential});
    }
    _credentials = received;
    _credentialsFetchedAt = now();
    Log(QStringLiteral("auth-creds received=") + QString::number(received.size()) + QStringLiteral(" of ") +
        QString::number(items.size()));
    const std::optional<ReceivedGroupCredential> picked = PickCredential(received, today);
    co_return picked ? std::optional<QByteArray>(picked->Received) : std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> GroupV2SyncHandler::GetAuthCredentialAsync(QString aci, QString pni,
                                                                                  std::stop_token ct)
{
    return GetReceivedCredentialAsync(std::move(aci), std::move(pni), std::move(ct));
}

QCoro::Task<QByteArray> GroupV2SyncHandler::CreateMemberPresentationCoreAsync(QString serviceId, QByteArray profileKey,
                                                                              QByteArray secretParams, bool staging,
                                                                              std::stop_token ct)
{
    const auto fail = [&](const char16_t *text) {
        return Corvanti::InvalidOperationException(QString::fromUtf16(text) + serviceId);
    };
    const std::optional<QString> version = ProfileKeyNative::TryGetProfileKeyVersion(profileKey, serviceId);
    if (!version)
        throw fail(u"无法计算 ProfileKey version：");
    QByteArray context;
    QByteArray request;
    if (!GroupV2AuthNative::TryCreateProfileKeyCredentialRequest(staging, serviceId, profileKey, context, request))
        throw fail(u"无法创建 ProfileKeyCredential 请求：");
    auto asking = _rest->GetExpiringProfileKeyCredentialAsync(serviceId, *version, request, ct);
    const std::optional<QByteArray> response = co_await std::move(asking);
    if (!response || response->isEmpty())
        throw fail(u"服务器未返回 ProfileKeyCredential：");
    const std::optional<QByteArray> credential =
        GroupV2AuthNative::TryReceiveExpiringProfileKeyCredential(staging, context, *response);
    if (!credential)
        throw fail(u"无法接收 ProfileKeyCredential：");
    const std::optional<QByteArray> presentation =
        GroupV2AuthNative::TryCreateProfileKeyPresentation(staging, secretParams, *credential);
    if (!presentation)
        throw fail(u"无法创建成员 presentation：");
    const QByteArray result = *presentation;
    co_return result;
}

QCoro::Task<QByteArray> GroupV2SyncHandler::CreateMemberPresentationAsync(QString serviceId, QByteArray profileKey,
                                                                          QByteArray secretParams, bool staging,
                                                                          std::stop_token ct)
{
    return CreateMemberPresentationCoreAsync(std::move(serviceId), std::move(profileKey), std::move(secretParams),
                                             staging, std::move(ct));
}

QCoro::Task<void> GroupV2SyncHandler::TrySaveGroupSendEndorsementsAsync(QString conversationId, QString ownAci,
                                                                        QByteArray secretParams,
                                                                        rovoziservice::Group group,
                                                                        std::optional<QByteArray> response,
                                                                        std::stop_token ct)
{
    if (!response || response->isEmpty())
        co_return;
    QStringList members;
    members.reserve(group.members_size());
    for (const rovoziservice::Member &member : group.members()) {
        const QByteArray userId = QByteArray::fromStdString(member.user_id());
        if (userId.size() != GroupV2Native::MemberCiphertextLength)
            co_return;
        const std::optional<QString> id = GroupV2Native::TryDecryptServiceId(secretParams, userId);
        // One member out of line would shift every endorsement after it.
        if (!id || id->trimmed().isEmpty() || isPni(*id))
            co_return;
        members.append(*id);
    }
    if (members.isEmpty() || !members.contains(ownAci, Qt::CaseInsensitive))
        co_return;
    auto saving = _messages->SaveGroupSendEndorsementsAsync(conversationId, *response, members, ct);
    co_await std::move(saving);
}

QCoro::Task<std::optional<QString>> GroupV2SyncHandler::authorizationAsync(QByteArray secretParams,
                                                                           QByteArray publicParams, QString aci,
                                                                           QString pni, std::stop_token ct)
{
    auto getting = GetReceivedCredentialAsync(aci, pni, ct);
    const std::optional<QByteArray> credential = co_await std::move(getting);
    if (!credential || credential->isEmpty())
        co_return std::nullopt;
    const std::optional<QByteArray> presentation =
        GroupV2AuthNative::TryCreatePresentation(staging(), secretParams, *credential);
    if (!presentation || presentation->isEmpty())
        co_return std::nullopt;
    co_return GroupV2AuthNative::FormatStorageBasicAuth(publicParams, *presentation);
}

QCoro::Task<std::optional<GroupV2SyncHandler::GroupCallingAuth>>
GroupV2SyncHandler::TryGetCallingAuthAsync(QString conversationId, std::stop_token ct)
{
    if (!CanRefresh() || conversationId.trimmed().isEmpty())
        co_return std::nullopt;
    std::optional<GroupCallingAuth> result;
    try {
        auto loading = _messages->GetConversationAsync(conversationId, ct);
        const std::optional<Conversation> conversation = co_await std::move(loading);
        QByteArray masterKey;
        if (!conversation || !TryMasterKey(*conversation, masterKey))
            co_return std::nullopt;
        const std::optional<QByteArray> groupId = GroupV2Native::TryGetGroupIdentifier(masterKey);
        if (!groupId || groupId->size() != GroupV2Native::GroupIdentifierLength)
            co_return std::nullopt;
        const Handlers::ClientState::AccountPtr account = _state.Snapshot().Account;
        if (!account || account->Aci.trimmed().isEmpty() || account->Pni.trimmed().isEmpty())
            co_return std::nullopt;
        const std::optional<QByteArray> secret = GroupV2Native::TryGetSecretParams(masterKey);
        const std::optional<QByteArray> publicParams = GroupV2Native::TryGetPublicParams(masterKey);
        if (!secret || secret->size() != GroupV2Native::SecretParamsLength || !publicParams ||
            publicParams->size() != GroupV2Native::PublicParamsLength)
            co_return std::nullopt;
        auto authorizing = authorizationAsync(*secret, *publicParams, account->Aci, account->Pni, ct);
        const std::optional<QString> auth = co_await std::move(authorizing);
        if (!auth)
            co_return std::nullopt;
        auto asking = _rest->GetGroupExternalCredentialAsync(*auth, ct);
        const std::optional<QString> token = co_await std::move(asking);
        if (!token)
            co_return std::nullopt;
        const std::optional<QString> header = Core::Util::CallingSfu::AuthorizationFromMembershipToken(*token);
        if (!header || header->trimmed().isEmpty())
            co_return std::nullopt;
        result = GroupCallingAuth{QString::fromLatin1(groupId->toHex()), *header};
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const std::exception &) {
        result.reset();
    }
    co_return result;
}

} // namespace Quelvan::Client::Groups

// Direct and group calls: starting one in a conversation, the accept, hangup and decline outcomes,
// call messages to a peer, the group-call notice, and the SFU peek and join of a group call.

#include "client/client/calls/CallOperations.h"

#include "client/client/handlers/CallingHandler.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"

#include <QDateTime>

namespace Quelvan::Client::Calls {

using Core::Util::CallingSfu;
using Core::Util::DirectCallEffect;

CallOperations::CallOperations(std::shared_ptr<const Core::RovoziServerOptions> options,
                               std::shared_ptr<Storage::IMessageStore> messages,
                               std::shared_ptr<Net::Http::RovoziRestClient> rest, Handlers::ClientState &state,
                               Sending::EncryptedContentSender &sender, Sending::DataMessageSender &data,
                               CallingAuthFunction callingAuth, StoragePushFunction storagePush,
                               NotifyManifestFunction notifyManifest, std::stop_token instance, Clock unixMs)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _state(state),
      _sender(sender),
      _data(data),
      _callingAuth(std::move(callingAuth)),
      _storagePush(std::move(storagePush)),
      _notifyManifest(std::move(notifyManifest)),
      _instance(std::move(instance)),
      _unixMs(unixMs ? std::move(unixMs) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{}

Handlers::CallingHandler &CallOperations::handler() const
{
    if (!_handler)
        throw Corvanti::InvalidOperationException(QStringLiteral("calls are not available"));
    return *_handler;
}

QString CallOperations::ownAci() const
{
    const auto account = _state.Account();
    return account ? account->Aci : QString();
}

void CallOperations::BindSends(Handlers::CallingHandler &calling)
{
    calling.SendCallContent = [this](rovoziservice::Content content, QString destination,
                                     std::optional<qint32> onlyDevice, std::stop_token ct) {
        return SendCallContentAsync(std::move(content), std::move(destination), onlyDevice, std::move(ct), true);
    };
    calling.SendDroppableCallContent = [this](rovoziservice::Content content, QString destination, std::stop_token ct) {
        return SendCallContentAsync(std::move(content), std::move(destination), std::nullopt, std::move(ct), false);
    };
    calling.SendGroupCallUpdate = [this](QString conversationId, QString eraId, std::stop_token ct) {
        return SendGroupCallUpdateAsync(std::move(conversationId), std::move(eraId), std::move(ct));
    };
    calling.SendCallEventSync = [this](rovoziservice::Content content, std::stop_token ct) {
        return SendCallEventSyncAsync(std::move(content), std::move(ct));
    };
    calling.DeleteCallLinksForClear = [this](std::stop_token ct) {
        return DeleteAllCallLinksForClearAsync(std::move(ct));
    };
}

std::optional<QString> CallOperations::SfuBaseUrl() const
{
    QString url = _options->SfuUrl.value_or(QString());
    if (!url.trimmed().isEmpty()) {
        while (url.endsWith(u'/'))
            url.chop(1);
        if (!url.trimmed().isEmpty())
            return url;
        return std::nullopt;
    }
    const std::optional<QString> builtIn = CallingSfu::UrlFor(_options->Profile);
    if (!builtIn || builtIn->trimmed().isEmpty())
        return std::nullopt;
    return builtIn;
}

QCoro::Task<void> CallOperations::StartDirectCallAsync(QString conversationId, bool video, std::stop_token ct)
{
    auto reading = _messages->GetConversationAsync(conversationId, ct);
    const std::optional<Core::Models::Conversation> conversation = co_await std::move(reading);
    if (!conversation)
        throw Corvanti::InvalidOperationException(NoSuchChat);
    const QString self = ownAci();
    const QString peer = conversation->ServiceId.value_or(conversation->Id);
    const bool toSelf = !self.trimmed().isEmpty() &&
                        (self.compare(conversation->Id, Qt::CaseInsensitive) == 0 ||
                         (conversation->ServiceId && self.compare(*conversation->ServiceId, Qt::CaseInsensitive) == 0));
    const bool isGroup =
        conversation->IsGroup || LibRovozi::Native::GroupV2Native::IsGroupConversationId(conversation->Id);
    const auto media = video ? Core::Models::DirectCallMediaKind::Video : Core::Models::DirectCallMediaKind::Audio;
    auto starting = handler().StartOutgoingAsync(peer, media, isGroup, toSelf, _instance);
    auto applying = ApplyCallCommandAsync(std::move(starting));
    co_await std::move(applying);
}

QCoro::Task<void> CallOperations::ApplyCallCommandAsync(QCoro::Task<DirectCallEffect> running)
{
    auto task = std::move(running);
    const DirectCallEffect effect = co_await std::move(task);
    if (effect.Error && !effect.Error->trimmed().isEmpty())
        throw Corvanti::InvalidOperationException(*effect.Error);
}

QCoro::Task<void> CallOperations::SendCallContentAsync(rovoziservice::Content content, QString destinationServiceId,
                                                       std::optional<qint32> onlyDeviceId, std::stop_token ct,
                                                       bool urgent)
{
    const Handlers::ClientState::AccountAndProtocol snapshot = _state.Snapshot();
    if (!snapshot.Account || !snapshot.Protocol)
        co_return;
    auto certifying = _sender.EnsureSenderCertificateAsync(ct);
    const std::optional<QByteArray> certificate = co_await std::move(certifying);
    const QByteArray plaintext = QByteArray::fromStdString(content.SerializeAsString());
    auto sending = _sender.SendEncryptedContentAsync(snapshot.Protocol, destinationServiceId, plaintext,
                                                     certificate.value_or(QByteArray()), std::nullopt, nowMs(),
                                                     NoPeerDevice, ct, urgent, false, onlyDeviceId, false);
    co_await std::move(sending);
}

QCoro::Task<void> CallOperations::SendGroupCallUpdateAsync(QString conversationId, QString eraId, std::stop_token ct)
{
    if (conversationId.trimmed().isEmpty() || eraId.trimmed().isEmpty())
        co_return;
    rovoziservice::DataMessage message;
    message.set_timestamp(quint64(nowMs()));
    message.mutable_groupcallupdate()->set_eraid(eraId.toStdString());
    auto sending = _data.SendDataMessageAsync(conversationId, conversationId, std::move(message), QString(), ct);
    co_await std::move(sending);
}

QCoro::Task<std::optional<Core::Util::GroupCallPeekInfo>> CallOperations::PeekGroupCallAsync(QString conversationId,
                                                                                             std::stop_token ct)
{
    std::optional<Core::Util::GroupCallPeekInfo> none;
    const std::optional<QString> base = SfuBaseUrl();
    if (!base)
        co_return none;
    if (const auto roomId = Core::Util::CallLinkStorage::TryRoomIdFromConversation(conversationId)) {
        auto reading = _messages->GetCallLinkByRoomIdAsync(*roomId, ct);
        const std::optional<Core::Models::CallLinkRow> stored = co_await std::move(reading);
        if (!stored)
            co_return none;
        auto authorising = TryCallLinkSfuAuthAsync(stored->RootKey, ct);
        const std::optional<CallLinkSfuAuth> auth = co_await std::move(authorising);
        if (!auth)
            co_return none;
        auto peeking = _rest->PeekSfuParticipantsAsync(auth->Sfu, auth->Authorization, auth->RoomIdHex, ct);
        std::optional<Core::Util::GroupCallPeekInfo> peek = co_await std::move(peeking);
        co_return peek;
    }
    if (!_callingAuth)
        co_return none;
    auto authorising = _callingAuth(conversationId, ct);
    const std::optional<GroupCallingAuth> auth = co_await std::move(authorising);
    if (!auth)
        co_return none;
    auto peeking = _rest->PeekSfuParticipantsAsync(*base, auth->AuthorizationHeader, auth->RoomIdHex, ct);
    std::optional<Core::Util::GroupCallPeekInfo> peek = co_await std::move(peeking);
    co_return peek;
}

QCoro::Task<std::optional<Core::Util::GroupCallJoinInfo>>
CallOperations::JoinGroupCallAsync(Core::Util::GroupCallJoinParams join, std::stop_token ct)
{
    std::optional<Core::Util::GroupCallJoinInfo> none;
    const std::optional<QString> base = SfuBaseUrl();
    if (!base || join.DhePublicKey.size() != 32)
        co_return none;
    QString sfu;
    QString authorization;
    QString roomIdHex;
    if (join.CallLinkRootKey.size() == 16) {
        auto authorising = TryCallLinkSfuAuthAsync(join.CallLinkRootKey, ct);
        const std::optional<CallLinkSfuAuth> auth = co_await std::move(authorising);
        if (!auth)
            co_return none;
        sfu = auth->Sfu;
        authorization = auth->Authorization;
        roomIdHex = auth->RoomIdHex;
    } else {
        if (!_callingAuth)
            co_return none;
        auto authorising = _callingAuth(join.ConversationId, ct);
        const std::optional<GroupCallingAuth> auth = co_await std::move(authorising);
        if (!auth)
            co_return none;
        sfu = *base;
        authorization = auth->AuthorizationHeader;
        roomIdHex = auth->RoomIdHex;
    }
    const QString body =
        CallingSfu::BuildJoinRequestJson(join.IceUfrag, join.IcePwd, join.DhePublicKey, {}, false, join.AdminPasskey);
    auto joining = _rest->JoinSfuParticipantsAsync(sfu, authorization, roomIdHex, body, ct);
    std::optional<Core::Util::GroupCallJoinInfo> joined = co_await std::move(joining);
    co_return joined;
}

} // namespace Quelvan::Client::Calls

// The facade's call commands, each on the instance's thread through the calling handler and the call
// operations, and the calling side's construction: the engine, the handler and its bindings.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/calling/TelvoroGroupCall.h"
#include "client/client/RovoziClientOrchestrator.Support.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/client/receiving/EnvelopeHandler.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/client/sending/OwnDeviceNotices.h"
#include "client/net/rest/RovoziRestClient.h"

#include <QThread>

namespace Quelvan::Client {

using Core::Util::DirectCallEffect;

namespace {

QCoro::Task<void> done()
{
    co_return;
}

// The receiving side hears nothing of the effect.
QCoro::Task<void> dropEffect(QCoro::Task<DirectCallEffect> running)
{
    auto task = std::move(running);
    co_await std::move(task);
}

} // namespace

void RovoziClientOrchestrator::buildCalling(Parts &parts)
{
    _telvoro = std::make_shared<Core::Util::TelvoroBuiltinEngine>(parts.CallMedia);
    Calls::CallOperations::CallingAuthFunction auth = std::move(parts.CallingAuth);
    if (!auth)
        auth = [this](QString conversationId,
                      std::stop_token ct) -> QCoro::Task<std::optional<Calls::CallOperations::GroupCallingAuth>> {
            std::optional<Calls::CallOperations::GroupCallingAuth> none;
            const auto groups = std::dynamic_pointer_cast<Groups::GroupV2SyncHandler>(_messageSocket->Groups);
            if (!groups)
                co_return none;
            auto asking = groups->TryGetCallingAuthAsync(std::move(conversationId), std::move(ct));
            std::optional<Calls::CallOperations::GroupCallingAuth> found = co_await std::move(asking);
            co_return found;
        };
    _callOps = std::make_unique<Calls::CallOperations>(
        _options, _messages, _rest, _state, *_sender, *_dataSender, std::move(auth),
        [this] { return _messageSocket->StoragePush; },
        [this](std::stop_token ct) { return _ownDevices->NotifyStorageManifestAsync(std::move(ct)); }, _tasks.Token());
    auto groupCalls = std::make_shared<Core::Util::TelvoroGroupCallFactory>(
        Core::Util::TelvoroGroupCallOptions{parts.CallMedia, parts.CallScheduler});
    Handlers::CallingHandler::JoinGroupFunction join;
    if (_callOps->CanJoinGroupSfu())
        join = [this](Core::Util::GroupCallJoinParams request, std::stop_token ct) {
            return _callOps->JoinGroupCallAsync(std::move(request), std::move(ct));
        };
    // The handler belongs to the instance's thread: what it posts from the media threads lands there.
    QMetaObject::invokeMethod(
        _context.data(),
        [&] {
            _calling = std::make_unique<Handlers::CallingHandler>(
                _messages, _state, _telvoro,
                [this](std::stop_token ct) { return _rest->GetCallingRelaysAsync(std::move(ct)); },
                [this](QString conversationId, std::stop_token ct) {
                    return _callOps->PeekGroupCallAsync(std::move(conversationId), std::move(ct));
                },
                std::move(join), groupCalls, _tasks, parts.CallTiming);
            _canJoinGroupCalls.store(_calling->CanJoinGroup());
        },
        Qt::BlockingQueuedConnection);
    _callOps->SetHandler(_calling.get());
    _callOps->BindSends(*_calling);

    _envelopes->HandleCallMessage = [this](Handlers::InboundCallEnvelope call, std::stop_token ct) {
        return _calling ? _calling->HandleInboundAsync(std::move(call), std::move(ct)) : done();
    };
    _envelopes->HandleGroupCallUpdate = [this](QString conversationId, QString eraId, QString sender, quint32 ageSec,
                                               std::stop_token ct) {
        if (!_calling)
            return done();
        return dropEffect(_calling->HandleGroupCallUpdateAsync(std::move(conversationId), std::move(eraId),
                                                               std::move(sender), ageSec, std::move(ct)));
    };
    _envelopes->HandleSyncCallEvent = [this](rovoziservice::SyncMessage_CallEvent ev, std::stop_token ct) {
        return _calling ? _calling->HandleSyncCallEventAsync(std::move(ev), std::move(ct)) : done();
    };
    _envelopes->HandleSyncCallLinkUpdate = [this](rovoziservice::SyncMessage_CallLinkUpdate update,
                                                  std::stop_token ct) {
        return _calling ? _calling->HandleSyncCallLinkUpdateAsync(std::move(update), std::move(ct)) : done();
    };
    _envelopes->HandleSyncCallLogEvent = [this](rovoziservice::SyncMessage_CallLogEvent ev, std::stop_token ct) {
        return _calling ? _calling->HandleSyncCallLogEventAsync(std::move(ev), std::move(ct)) : done();
    };
}

void RovoziClientOrchestrator::endCalls()
{
    _canJoinGroupCalls.store(false);
    if (_callOps)
        _callOps->SetHandler(nullptr);
    _calling.reset();
    if (_telvoro)
        _telvoro->Dispose();
}

Handlers::CallingHandler &RovoziClientOrchestrator::calling()
{
    if (!_calling)
        throw Corvanti::ObjectDisposedException(QStringLiteral("RovoziClientOrchestrator"));
    return *_calling;
}

bool RovoziClientOrchestrator::CanEstablishCalls() const
{
    if (_disposed.load() != 0 || !_calling)
        return false;
    // Read where the handler lives; the coordinator keeps what was read.
    if (QThread::currentThread() == _thread.get())
        return _calling->CanEstablishMedia();
    bool ready = false;
    QMetaObject::invokeMethod(
        _context.data(), [this, &ready] { ready = _calling && _calling->CanEstablishMedia(); },
        Qt::BlockingQueuedConnection);
    return ready;
}

bool RovoziClientOrchestrator::CanJoinGroupCalls() const
{
    // Read from the caller's thread while disposal may end the handler on the instance's: a flag
    // set once when the handler was built, cleared when disposal begins.
    return _canJoinGroupCalls.load();
}

QCoro::Task<void> RovoziClientOrchestrator::StartDirectCallAsync(QString conversationId, bool video, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, video](std::stop_token command) {
        return _callOps->StartDirectCallAsync(conversationId, video, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::AcceptIncomingCallAsync(std::stop_token ct)
{
    // An accepted group ring joins; the join stops with the instance, not with this command.
    return onInstance(ct, [this](std::stop_token) {
        return Calls::CallOperations::ApplyCallCommandAsync(calling().AcceptAsync(_tasks.Token()));
    });
}

QCoro::Task<void> RovoziClientOrchestrator::HangupCallAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) {
        return Calls::CallOperations::ApplyCallCommandAsync(calling().HangupAsync(command));
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeclineIncomingCallAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) {
        return Calls::CallOperations::ApplyCallCommandAsync(calling().DeclineAsync(command));
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetCallMutedAsync(bool muted, std::stop_token ct)
{
    return onInstance(ct, [this, muted](std::stop_token) {
        calling().SetMuted(muted);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetCallCameraMutedAsync(bool muted, std::stop_token ct)
{
    return onInstance(ct, [this, muted](std::stop_token) {
        calling().SetCameraMuted(muted);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetCallScreenSharingAsync(bool sharing, std::stop_token ct)
{
    return onInstance(ct, [this, sharing](std::stop_token) {
        calling().SetScreenSharing(sharing);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetCallHandRaisedAsync(bool raised, std::stop_token ct)
{
    return onInstance(ct, [this, raised](std::stop_token) {
        calling().SetRaisedHand(raised);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SendCallReactionAsync(QString emoji, std::stop_token ct)
{
    return onInstance(ct, [this, emoji](std::stop_token) {
        calling().SendReaction(emoji);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ApproveCallLinkJoinerAsync(quint32 demuxId, std::stop_token ct)
{
    return onInstance(ct, [this, demuxId](std::stop_token) {
        calling().ApproveCallLinkJoiner(demuxId);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DenyCallLinkJoinerAsync(quint32 demuxId, std::stop_token ct)
{
    return onInstance(ct, [this, demuxId](std::stop_token) {
        calling().DenyCallLinkJoiner(demuxId);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::RemoveCallLinkParticipantAsync(quint32 demuxId, std::stop_token ct)
{
    return onInstance(ct, [this, demuxId](std::stop_token) {
        calling().RemoveCallLinkParticipant(demuxId);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::BlockCallLinkParticipantAsync(quint32 demuxId, std::stop_token ct)
{
    return onInstance(ct, [this, demuxId](std::stop_token) {
        calling().BlockCallLinkParticipant(demuxId);
        return done();
    });
}

QCoro::Task<void> RovoziClientOrchestrator::RemoteMuteCallParticipantAsync(quint32 demuxId, std::stop_token ct)
{
    return onInstance(ct, [this, demuxId](std::stop_token) {
        calling().RemoteMuteParticipant(demuxId);
        return done();
    });
}

QCoro::Task<std::optional<Core::Util::CallLinkPeekInfo>> RovoziClientOrchestrator::PeekCallLinkAsync(QByteArray rootKey,
                                                                                                     std::stop_token ct)
{
    return onInstance(
        ct, [this, rootKey](std::stop_token command) { return _callOps->PeekCallLinkAsync(rootKey, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::JoinCallLinkAsync(QByteArray rootKey, std::stop_token ct)
{
    return onInstance(
        ct, [this, rootKey](std::stop_token command) { return _callOps->JoinCallLinkAsync(rootKey, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::JoinCallLinkConversationAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        return _callOps->JoinCallLinkConversationAsync(conversationId, command);
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::CreateCallLinkAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _callOps->CreateCallLinkAsync(command); });
}

QCoro::Task<Core::Models::CallLinkRow> RovoziClientOrchestrator::GetStoredCallLinkAsync(QString conversationId,
                                                                                        std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        return Facade::EmptyWhenNone(_callOps->GetStoredCallLinkAsync(conversationId, command));
    });
}

QCoro::Task<void> RovoziClientOrchestrator::UpdateCallLinkAsync(QString conversationId, QString name,
                                                                bool requireAdminApproval, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, name, requireAdminApproval](std::stop_token command) {
        return _callOps->UpdateCallLinkAsync(conversationId, name.isNull() ? std::nullopt : std::optional(name),
                                             requireAdminApproval, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteCallLinkAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        return _callOps->DeleteCallLinkAsync(conversationId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteCallHistoryAsync(Core::Models::CallHistoryItem item,
                                                                   std::stop_token ct)
{
    return onInstance(
        ct, [this, item](std::stop_token command) { return _callOps->DeleteCallHistoryAsync(item, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::ClearCallHistoryAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _callOps->ClearCallHistoryAsync(command); });
}

QCoro::Task<void> RovoziClientOrchestrator::MarkCallHistoryReadAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token command) { return _callOps->MarkCallHistoryReadAsync(command); });
}

QCoro::Task<void> RovoziClientOrchestrator::MarkCallHistoryReadInConversationAsync(QString conversationId,
                                                                                   std::optional<QString> serviceId,
                                                                                   std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, serviceId](std::stop_token command) {
        return _callOps->MarkCallHistoryReadInConversationAsync(conversationId, serviceId, command);
    });
}

QCoro::Task<QList<Core::Models::CallHistoryItem>> RovoziClientOrchestrator::ListCallHistoryAsync(qint32 limit,
                                                                                                 std::stop_token ct)
{
    return onInstance(
        ct, [this, limit](std::stop_token command) { return _callOps->ListCallHistoryAsync(limit, command); });
}

} // namespace Quelvan::Client

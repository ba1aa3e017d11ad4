// The group-call side of the calling handler: group rings, joining through the SFU, the joined
// call's events, media keys over one-to-one call messaging, the peek loop and call links.

#include "client/client/handlers/CallingHandler.h"

#include "client/calling/CallLinkNameCipher.h"
#include "client/calling/media/srtp/GroupCallOpaqueWire.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/core/calls/CallEventWire.h"
#include "client/core/calls/CallHistoryRules.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/text/TextScan.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/storage/IMessageStore.h"
#include "common/Tasks.h"

namespace Quelvan::Client::Handlers {

using Core::Models::CallHistoryItem;
using Core::Models::CallLinkRow;
using Core::Models::DirectCallEndReason;
using Core::Models::DirectCallMediaKind;
using Core::Models::DirectCallPhase;
using Core::Models::SidecarEvent;
using Core::Util::CallEventWire;
using Core::Util::DirectCallCoordinator;
using Core::Util::GroupCallOpaqueWire;
using Core::Util::GroupCallPeekInfo;
using Core::Util::ITelvoroGroupCall;
namespace TextScan = Core::Util::TextScan;
namespace CallLinkStorage = Core::Util::CallLinkStorage;

namespace {

QCoro::Task<void> done()
{
    co_return;
}

std::optional<QString> blankAsNone(const std::optional<QString> &text)
{
    return text && !TextScan::IsBlank(*text) ? text : std::nullopt;
}

} // namespace

bool CallingHandler::IsGroupPeekPhase(DirectCallPhase phase)
{
    return phase == DirectCallPhase::IncomingRinging || phase == DirectCallPhase::Connecting ||
           phase == DirectCallPhase::Connected;
}

bool CallingHandler::IsActiveGroupPeek(const QString &conversationId) const
{
    const auto &active = _calls.Active;
    return active && active->IsGroup && TextScan::EqualsOrdinalIgnoreCase(active->ConversationId, conversationId) &&
           IsGroupPeekPhase(active->Phase);
}

bool CallingHandler::IsSameGroupSession(const Session &started) const
{
    const auto &active = _calls.Active;
    return active && active->IsGroup && TextScan::EqualsOrdinalIgnoreCase(active->ConversationId, started.ConversationId);
}

// --- group rings and call-link starts ---

QCoro::Task<CallingHandler::Effect> CallingHandler::HandleGroupCallUpdateAsync(QString conversationId, QString eraId,
                                                                              QString senderServiceId, quint32 ageSec,
                                                                              std::stop_token ct)
{
    return serial<Effect>(
        [this, conversationId = std::move(conversationId), eraId = std::move(eraId),
         senderServiceId = std::move(senderServiceId), ageSec, ct] {
            const Effect effect = _calls.IncomingGroupCall(conversationId, senderServiceId, eraId, ageSec);
            return ApplyAsync(effect, senderServiceId, _calls.Active ? _calls.Active->CallId : 0, ct, false);
        },
        ct);
}

QCoro::Task<CallingHandler::Effect> CallingHandler::StartCallLinkAsync(QByteArray rootKey, std::stop_token ct,
                                                                      std::optional<QByteArray> adminPasskey)
{
    return serial<Effect>(
        [this, rootKey = std::move(rootKey), passkey = adminPasskey.value_or(QByteArray()), ct] {
            return StartCallLinkEntryAsync(rootKey, passkey, ct);
        },
        ct);
}

QCoro::Task<CallingHandler::Effect> CallingHandler::StartCallLinkEntryAsync(QByteArray rootKey, QByteArray adminPasskey,
                                                                           std::stop_token ct)
{
    SyncMediaGate();
    std::optional<CallLinkRow> stored;
    if (const auto room = Core::Util::CallLinkUrl::TryDeriveRoomId(rootKey)) {
        auto reading = _messages->GetCallLinkByRoomIdAsync(QString::fromLatin1(room->toHex()), ct);
        stored = co_await std::move(reading);
    }
    const Effect effect =
        _calls.TryStartCallLink(rootKey, adminPasskey, stored && stored->Name ? *stored->Name : QString());
    auto applying =
        ApplyAsync(effect, _calls.Active ? std::optional<QString>(_calls.Active->PeerServiceId) : std::nullopt,
                   _calls.Active ? _calls.Active->CallId : 0, ct, false);
    Effect applied = co_await std::move(applying);
    if (applied.Session && applied.Session->IsCallLink && applied.Session->Phase == DirectCallPhase::Connecting)
        StartJoin(*applied.Session, ct);
    co_return applied;
}

// --- joining ---

void CallingHandler::StartJoin(const Session &session, std::stop_token ct)
{
    if (!_joinGroup || !_groupCalls)
        return;
    queue([this, session, ct, hangups = _hangups] { return JoinGroupMediaAsync(session, hangups, ct); },
          QStringLiteral("group call join"));
}

QCoro::Task<void> CallingHandler::JoinGroupMediaAsync(Session session, quint64 hangups, std::stop_token ct)
{
    // Ended, replaced or hung up while the join waited for its turn.
    if (!_joinGroup || !_groupCalls || !IsSameGroupSession(session) || hangups != _hangups)
        co_return;
    DisposeGroupMedia();
    const auto joinStop = std::make_shared<std::stop_source>();
    _join = joinStop;
    const LinkedStop commandOrDisposal(ct, background());
    const LinkedStop stop(commandOrDisposal.Token(), joinStop->get_token());

    QList<Core::Util::CallingIceServer> servers;
    if (_fetchIce) {
        try {
            auto fetching = _fetchIce(stop.Token());
            servers = co_await std::move(fetching);
        } catch (...) {
            servers.clear();
        }
    }
    if (!IsSameGroupSession(session) || joinStop->stop_requested())
        co_return;

    const GroupCallPtr call = _groupCalls->Create();
    _groupCall = call;
    _mediaKeys.Clear();
    _secretParamsOf.clear();
    _secretParams.clear();
    const QString peer = session.PeerServiceId;
    SubscribeGroupCall(call, session);
    if (const auto groupId = GroupCallOpaqueWire::TryGroupId(session.ConversationId); groupId && !groupId->isEmpty())
        call->BindGroupId(*groupId);

    JoinGroupFunction joinGroup = _joinGroup;
    Core::Util::GroupCallJoinFunction join = [joinGroup, session](QString ufrag, QString pwd, QByteArray dhe,
                                                         std::stop_token joinToken) {
        Core::Util::GroupCallJoinParams params;
        params.ConversationId = session.ConversationId;
        params.IceUfrag = std::move(ufrag);
        params.IcePwd = std::move(pwd);
        params.DhePublicKey = std::move(dhe);
        params.CallLinkRootKey = session.CallLinkRootKey;
        params.AdminPasskey = session.CallLinkAdminPasskey;
        return joinGroup(std::move(params), std::move(joinToken));
    };

    enum class Outcome { Joined, Cancelled, Failed };
    Outcome outcome = Outcome::Joined;
    std::optional<Core::Util::GroupCallJoinInfo> info;
    try {
        auto joining = call->JoinAsync(servers, std::move(join), stop.Token(), session.Video, session.IsCallLink);
        info = co_await std::move(joining);
    } catch (const Corvanti::OperationCanceled &) {
        outcome = Outcome::Cancelled;
    } catch (...) {
        outcome = Outcome::Failed;
    }
    if (outcome != Outcome::Joined) {
        if (_groupCall == call)
            DisposeGroupMedia();
        else
            call->Dispose();
        if (outcome == Outcome::Failed && IsSameGroupSession(session)) {
            const Effect effect = _calls.Fail(session.IsCallLink ? QStringLiteral("通话链接加入失败")
                                                                 : QStringLiteral("群通话加入失败"));
            auto applying = ApplyAsync(effect, peer, _calls.Active ? _calls.Active->CallId : 0, background(), false);
            co_await std::move(applying);
        }
        co_return;
    }
    if (!info || !IsSameGroupSession(session))
        co_return;
    if (info->DemuxId != 0) {
        const Effect effect = _calls.BindLocalDemux(info->DemuxId);
        auto applying = ApplyAsync(effect, peer, _calls.Active ? _calls.Active->CallId : 0, background(), false);
        co_await std::move(applying);
    }
    QueueMediaKeys(session, call, background());
    if (info->ConferenceId && !TextScan::IsBlank(*info->ConferenceId)) {
        const QString era = *info->ConferenceId;
        const Effect effect = _calls.BindGroupEra(era);
        auto applying = ApplyAsync(effect, peer, _calls.Active ? _calls.Active->CallId : 0, background(), false);
        co_await std::move(applying);
        if (session.IsOutgoing && !session.IsCallLink && SendGroupCallUpdate) {
            try {
                auto sending = SendGroupCallUpdate(session.ConversationId, era, background());
                co_await std::move(sending);
            } catch (...) {
            }
        }
    }
}

void CallingHandler::DisposeGroupMedia()
{
    if (_join) {
        _join->request_stop();
        _join.reset();
    }
    const GroupCallPtr call = std::exchange(_groupCall, nullptr);
    if (call)
        call->Dispose();
}

void CallingHandler::WithGroupCall(std::function<void(ITelvoroGroupCall &call)> act)
{
    if (_groupCall)
        act(*_groupCall);
}

void CallingHandler::OnGroupEvent(const std::weak_ptr<ITelvoroGroupCall> &call, const Session &session,
                                  std::function<QCoro::Task<void>(GroupCallPtr call, quint64 callId)> act,
                                  QString what)
{
    queue(
        [this, call, session, act = std::move(act)] {
            if (!IsSameGroupSession(session))
                return done();
            return act(call.lock(), _calls.Active->CallId);
        },
        std::move(what));
}

void CallingHandler::SubscribeGroupCall(const GroupCallPtr &call, const Session &session)
{
    const std::shared_ptr<Home> home = _home;
    const std::weak_ptr<ITelvoroGroupCall> weak = call;
    // Each event hops to the instance's thread; there it waits its turn in the queue.
    auto relay = [this, home, weak, session](std::function<QCoro::Task<void>(GroupCallPtr, quint64)> act,
                                             QString what) {
        PostTo(home, [this, weak, session, act = std::move(act), what = std::move(what)] {
            OnGroupEvent(weak, session, act, what);
        });
    };
    auto applyNow = [this](Effect effect) {
        const QString peer = _calls.Active ? _calls.Active->PeerServiceId : QString();
        return [](CallingHandler *self, Effect e, QString p, quint64 id) -> QCoro::Task<void> {
            auto applying = self->ApplyAsync(e, p, id, self->background(), false);
            co_await std::move(applying);
        }(this, effect, peer, _calls.Active ? _calls.Active->CallId : 0);
    };

    call->Connected().Add([relay, this, applyNow] {
        relay([this, applyNow](GroupCallPtr, quint64) { return applyNow(_calls.MarkConnected()); },
              QStringLiteral("group call connected"));
    });
    call->WaitingForApproval().Add([relay, this, applyNow] {
        relay([this, applyNow](GroupCallPtr, quint64) { return applyNow(_calls.MarkWaitingForApproval()); },
              QStringLiteral("group call approval"));
    });
    call->Failed().Add([this, home, weak, session, applyNow](const QString &message) {
        PostTo(home, [this, weak, session, applyNow, message] {
            queue(
                [this, weak, session, applyNow, message] {
                    const GroupCallPtr failed = weak.lock();
                    if (!failed || _groupCall != failed)
                        return done();
                    // It disposes itself.
                    _groupCall.reset();
                    if (!IsSameGroupSession(session))
                        return done();
                    return applyNow(_calls.Fail(message));
                },
                QStringLiteral("group call failure"));
        });
    });
    call->VideoPreview().Add([relay, this](const bool &local, const QByteArray &jpeg) {
        relay(
            [this, local, jpeg](GroupCallPtr, quint64 callId) {
                if (!jpeg.isEmpty())
                    _state.Emit(SidecarEvent::CallVideoFrame{callId, local, jpeg});
                return done();
            },
            QStringLiteral("group call preview"));
    });
    call->RaisedHandsChanged().Add([relay, this](const qint32 &count, const bool &local) {
        relay(
            [this, count, local](GroupCallPtr, quint64 callId) {
                _state.Emit(SidecarEvent::CallRaisedHands{callId, count, local});
                return done();
            },
            QStringLiteral("group call hands"));
    });
    call->SpeakerChanged().Add([relay, this](const quint32 &demux) {
        relay(
            [this, demux](GroupCallPtr, quint64 callId) {
                if (demux != 0)
                    _state.Emit(SidecarEvent::CallSpeaker{callId, demux});
                return done();
            },
            QStringLiteral("group call speaker"));
    });
    call->ForwardingVideoChanged().Add([relay, this](const QList<quint32> &demuxIds) {
        relay(
            [this, demuxIds](GroupCallPtr, quint64 callId) {
                _state.Emit(SidecarEvent::CallForwardingVideo{callId, demuxIds});
                return done();
            },
            QStringLiteral("group call video"));
    });
    call->PeekUpdated().Add([relay, this, session](const GroupCallPeekInfo &info) {
        relay(
            [this, info, session](GroupCallPtr reporting, quint64) {
                return [](CallingHandler *self, GroupCallPeekInfo i, Session s, GroupCallPtr c) -> QCoro::Task<void> {
                    auto applying = self->ApplyPeekInfoAsync(i, false, true);
                    co_await std::move(applying);
                    self->QueueMediaKeys(s, c, self->background());
                }(this, info, session, reporting);
            },
            QStringLiteral("group call peek"));
    });
    call->NeedHttpPeek().Add([relay, this, session] {
        relay(
            [this, session](GroupCallPtr, quint64) {
                return [](CallingHandler *self, QString conversationId) -> QCoro::Task<void> {
                    auto peeking = self->PeekOnceAsync(conversationId, self->background());
                    co_await std::move(peeking);
                }(this, session.ConversationId);
            },
            QStringLiteral("group call HTTP peek"));
    });
    call->RemoteMuted().Add([relay, this](const quint32 &demux) {
        relay(
            [this, demux](GroupCallPtr, quint64 callId) {
                if (demux != 0)
                    _state.Emit(SidecarEvent::CallRemoteMuted{callId, demux});
                return done();
            },
            QStringLiteral("group call remote mute"));
    });
    call->HeartbeatReceived().Add(
        [relay, this](const quint32 &demux, const bool &audioMuted, const bool &videoMuted, const bool &sharing) {
            relay(
                [this, demux, audioMuted, videoMuted, sharing](GroupCallPtr, quint64 callId) {
                    if (demux != 0)
                        _state.Emit(SidecarEvent::CallHeartbeat{callId, demux, audioMuted, videoMuted, sharing});
                    return done();
                },
                QStringLiteral("group call heartbeat"));
        });
    call->LeavingReceived().Add([relay, this](const quint32 &demux) {
        relay(
            [this, demux](GroupCallPtr, quint64 callId) {
                if (demux != 0)
                    _state.Emit(SidecarEvent::CallLeaving{callId, demux});
                return done();
            },
            QStringLiteral("group call leaving"));
    });
    call->ReactionReceived().Add([relay, this](const quint32 &demux, const QString &value) {
        relay(
            [this, demux, value](GroupCallPtr, quint64 callId) {
                if (demux != 0 && !TextScan::IsBlank(value))
                    _state.Emit(SidecarEvent::CallReaction{callId, demux, value});
                return done();
            },
            QStringLiteral("group call reaction"));
    });
}

// --- media keys and leaving notices ---

std::optional<rovoziservice::Content> CallingHandler::MediaKeyContent(const Session &session,
                                                                     const GroupCallPtr &call) const
{
    if (!SendDroppableCallContent || !call || session.IsCallLink)
        return std::nullopt;
    const auto groupId = GroupCallOpaqueWire::TryGroupId(session.ConversationId);
    const quint32 demux = call->LocalDemuxId();
    if (!groupId || demux == 0)
        return std::nullopt;
    return GroupCallOpaqueWire::MediaKey(*groupId, call->SendRatchet(), call->EnsureSendSecret(), demux);
}

std::optional<rovoziservice::Content> CallingHandler::LeavingContent(const Session &session,
                                                                    const GroupCallPtr &call) const
{
    if (!SendDroppableCallContent || !call || session.IsCallLink)
        return std::nullopt;
    const auto groupId = GroupCallOpaqueWire::TryGroupId(session.ConversationId);
    const quint32 demux = call->LocalDemuxId();
    if (!groupId || demux == 0)
        return std::nullopt;
    return GroupCallOpaqueWire::Leaving(*groupId, demux);
}

void CallingHandler::QueueMediaKeys(const Session &session, const GroupCallPtr &call, std::stop_token ct)
{
    auto content = MediaKeyContent(session, call);
    if (!content)
        return;
    queue([this, content = std::move(*content), conversationId = session.ConversationId,
           ct] { return SendToMembersAsync(content, conversationId, ct); },
          QStringLiteral("group call media key"));
}

QCoro::Task<void> CallingHandler::SendToMembersAsync(rovoziservice::Content content, QString conversationId,
                                                     std::stop_token ct)
{
    if (!SendDroppableCallContent)
        co_return;
    QStringList members;
    try {
        auto listing = _messages->ListGroupMembersAsync(conversationId, ct);
        members = co_await std::move(listing);
    } catch (...) {
        co_return;
    }
    const auto account = _state.Account();
    const QString own = account ? account->Aci : QString();
    for (const QString &member : members) {
        if (TextScan::IsBlank(member) || (!own.isEmpty() && TextScan::EqualsOrdinalIgnoreCase(member, own)) ||
            TextScan::StartsWithOrdinalIgnoreCase(member, u"pni:"))
            continue;
        try {
            auto sending = SendDroppableCallContent(content, member, ct);
            co_await std::move(sending);
        } catch (...) {
        }
    }
}

QCoro::Task<void> CallingHandler::HandleGroupCallOpaqueAsync(QByteArray data, QString senderServiceId,
                                                             std::stop_token ct)
{
    group_call::DeviceToDevice message;
    if (!GroupCallOpaqueWire::TryParse(data, message))
        co_return;
    if (message.has_media_key() && message.media_key().secret().size() == 32 && message.media_key().demux_id() != 0 &&
        _groupCall && _calls.Active && _calls.Active->IsGroup) {
        // Only a member of the joined call's group may offer a key for it.
        const QString conversationId = _calls.Active->ConversationId;
        const auto groupId = GroupCallOpaqueWire::TryGroupId(conversationId);
        if (groupId && *groupId == QByteArray::fromStdString(message.group_id())) {
            const GroupCallPtr call = _groupCall;
            auto listing = _messages->ListGroupMembersAsync(conversationId, ct);
            const QStringList members = co_await std::move(listing);
            const bool member = std::any_of(members.begin(), members.end(), [&](const QString &m) {
                return !TextScan::IsBlank(m) && TextScan::EqualsOrdinalIgnoreCase(m, senderServiceId);
            });
            const Core::Util::GroupCallKeyCheck::Key key{message.media_key().demux_id(),
                                                         quint8(message.media_key().ratchet_counter() & 0xFF),
                                                         QByteArray::fromStdString(message.media_key().secret())};
            // The key is for the sender's own device only, as the SFU's participant list tells.
            if (member && call == _groupCall && _calls.Active && IsSameGroupSession(*_calls.Active) &&
                TextScan::EqualsOrdinalIgnoreCase(_calls.Active->ConversationId, conversationId) &&
                _mediaKeys.Offer(senderServiceId, key, call->LocalDemuxId()) ==
                    Core::Util::GroupCallKeyCheck::Verdict::Accepted)
                call->AddReceiveSecret(key.DemuxId, key.Ratchet, key.Secret);
        }
    }
    if (message.has_leaving() && message.leaving().demux_id() != 0 && !message.group_id().empty() && _groupCall)
        _groupCall->ObserveLeaving(message.leaving().demux_id(), QByteArray::fromStdString(message.group_id()));
}

QCoro::Task<void> CallingHandler::BindKeyOwnersAsync(QHash<quint32, QString> userIds)
{
    // A peek that lists nobody (a failed one reads so) leaves the owners as they were.
    const GroupCallPtr call = _groupCall;
    if (userIds.isEmpty() || !call || !_calls.Active || !_calls.Active->IsGroup || _calls.Active->IsCallLink)
        co_return;
    const QString conversationId = _calls.Active->ConversationId;
    auto reading = GroupSecretParamsAsync(conversationId);
    const QByteArray secretParams = co_await std::move(reading);
    if (call != _groupCall || !_calls.Active ||
        !TextScan::EqualsOrdinalIgnoreCase(_calls.Active->ConversationId, conversationId))
        co_return;
    QHash<quint32, QString> owners;
    for (auto it = userIds.cbegin(); it != userIds.cend(); ++it) {
        // The SFU names a device's user by the hex of its service id's ciphertext.
        const QByteArray ciphertext = QByteArray::fromHex(it.value().toLatin1());
        if (ciphertext.toHex() != it.value().toLower().toLatin1())
            continue;
        if (const auto owner = LibRovozi::Native::GroupV2Native::TryDecryptServiceId(secretParams, ciphertext))
            owners.insert(it.key(), *owner);
    }
    // Nothing read (the group's key not known yet): the owners known so far stay, and keys wait.
    if (owners.isEmpty())
        co_return;
    for (const auto &key : _mediaKeys.SetParticipants(owners, call->LocalDemuxId()))
        call->AddReceiveSecret(key.DemuxId, key.Ratchet, key.Secret);
}

QCoro::Task<QByteArray> CallingHandler::GroupSecretParamsAsync(QString conversationId)
{
    if (!_secretParamsOf.isEmpty() && TextScan::EqualsOrdinalIgnoreCase(_secretParamsOf, conversationId))
        co_return _secretParams;
    // A call's conversation id holds the master key itself ("gvmk:") or names the stored group.
    QByteArray masterKey;
    if (!LibRovozi::Native::GroupV2Native::TryParseMasterKey(conversationId, masterKey)) {
        std::optional<Core::Models::Conversation> conversation;
        try {
            auto loading = _messages->GetConversationAsync(conversationId, background());
            conversation = co_await std::move(loading);
        } catch (const std::exception &) {
            co_return QByteArray();
        }
        if (!conversation || !Groups::GroupV2SyncHandler::TryMasterKey(*conversation, masterKey))
            masterKey.clear();
    }
    const QByteArray secretParams =
        masterKey.isEmpty() ? QByteArray()
                            : LibRovozi::Native::GroupV2Native::TryGetSecretParams(masterKey).value_or(QByteArray());
    // Kept only once known: a group whose key comes later is read again at the next list.
    if (!secretParams.isEmpty()) {
        _secretParamsOf = conversationId;
        _secretParams = secretParams;
    }
    co_return secretParams;
}

// --- the peek loop ---

void CallingHandler::RestartGroupPeek(const std::optional<Session> &session, bool fromPeek)
{
    if (session && session->IsGroup && IsGroupPeekPhase(session->Phase)) {
        if (fromPeek || !_peekGroup || _groupPeekLoop)
            return;
        _groupPeekLoop = std::make_shared<std::stop_source>();
        _tasks.Start(PeekGroupLoopAsync(_groupPeekLoop, session->ConversationId), QStringLiteral("group call peeks"));
        return;
    }
    if (_groupPeekLoop) {
        _groupPeekLoop->request_stop();
        _groupPeekLoop.reset();
    }
}

QCoro::Task<void> CallingHandler::PeekGroupLoopAsync(std::shared_ptr<std::stop_source> loop, QString conversationId)
{
    const LinkedStop stop(loop->get_token(), background());
    const std::stop_token token = stop.Token();
    while (!token.stop_requested()) {
        auto peeking =
            serial<bool>([this, conversationId, token] { return PeekOnceAsync(conversationId, token); }, token);
        const bool more = co_await std::move(peeking);
        if (!more || token.stop_requested())
            co_return;
        auto waiting = _delay(PeekInterval, token);
        co_await std::move(waiting);
    }
}

QCoro::Task<bool> CallingHandler::PeekOnceAsync(QString conversationId, std::stop_token ct)
{
    if (IsActiveGroupPeek(conversationId) && _peekGroup) {
        std::optional<GroupCallPeekInfo> info;
        bool answered = true;
        try {
            auto peeking = _peekGroup(conversationId, ct);
            info = co_await std::move(peeking);
        } catch (...) {
            answered = false;
        }
        if (answered && info && !ct.stop_requested()) {
            auto applying = ApplyPeekInfoAsync(*info, true, false);
            co_await std::move(applying);
        }
    }
    const bool more = IsActiveGroupPeek(conversationId);
    co_return more;
}

QCoro::Task<void> CallingHandler::ApplyPeekInfoAsync(GroupCallPeekInfo info, bool observe, bool bindEra)
{
    const std::optional<QString> peer =
        _calls.Active ? std::optional<QString>(_calls.Active->PeerServiceId) : std::nullopt;
    const quint64 callId = _calls.Active ? _calls.Active->CallId : 0;
    const std::optional<QString> era = blankAsNone(info.EraId);
    if (bindEra && era) {
        auto binding = ApplyAsync(_calls.BindGroupEra(*era), peer, callId, background(), true);
        co_await std::move(binding);
    }
    const Effect peek = _calls.ApplyGroupPeek(info.DeviceCount, info.PendingCount,
                                              info.PendingJoiners.value_or(QList<Core::Models::CallLinkPendingJoiner>()),
                                              info.ActiveJoiners.value_or(QList<Core::Models::CallLinkPendingJoiner>()));
    auto applying = ApplyAsync(peek, peer, callId, background(), true);
    co_await std::move(applying);
    auto persisting = PersistCallLinkStateFromPeekAsync(info);
    co_await std::move(persisting);
    const auto &active = _calls.Active;
    if (active && active->IsCallLink && active->Phase != DirectCallPhase::Connected && era && info.DeviceCount > 0) {
        try {
            auto observing = ObserveAdhocEntryAsync(active->ConversationId, *era, background());
            co_await std::move(observing);
        } catch (...) {
        }
    }
    auto binding = BindKeyOwnersAsync(info.ParticipantUserIds);
    co_await std::move(binding);
    if (observe && _groupCall)
        _groupCall->ObservePeek(info);
}

// --- call links ---

QCoro::Task<void> CallingHandler::PersistCallLinkStateFromPeekAsync(GroupCallPeekInfo info)
{
    const std::optional<Session> active = _calls.Active;
    if (!active || !active->IsCallLink || active->CallLinkRootKey.size() != Core::Util::CallLinkUrl::RootKeyLength)
        co_return;
    if (!info.CallLinkEncryptedName && !info.CallLinkRestrictions && info.CallLinkExpirationUnixSeconds <= 0)
        co_return;
    const std::optional<QString> name =
        info.CallLinkEncryptedName
            ? Core::Util::CallLinkNameCipher::TryDecryptFromBase64(active->CallLinkRootKey, info.CallLinkEncryptedName)
            : std::nullopt;
    const auto incoming = CallLinkStorage::TryCreate(
        active->CallLinkRootKey,
        active->CallLinkAdminPasskey.isEmpty() ? std::nullopt : std::optional<QByteArray>(active->CallLinkAdminPasskey),
        0, name, info.CallLinkRestrictions, info.CallLinkExpirationUnixSeconds);
    if (!incoming)
        co_return;
    std::optional<CallLinkRow> existing;
    if (const auto room = Core::Util::CallLinkUrl::TryDeriveRoomId(active->CallLinkRootKey)) {
        auto reading = _messages->GetCallLinkByRoomIdAsync(QString::fromLatin1(room->toHex()), background());
        existing = co_await std::move(reading);
    }
    // A link deleted here stays deleted: a peek is no undeletion.
    if (!(existing && existing->DeletedAtMs != 0)) {
        auto writing = _messages->UpsertCallLinkAsync(CallLinkStorage::Merge(existing, *incoming), background());
        co_await std::move(writing);
        auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, background());
        co_await std::move(changed);
    }
    const std::optional<QString> shown = blankAsNone(name) ? name : existing ? existing->Name : std::nullopt;
    if (!shown || TextScan::IsBlank(*shown) || (active->CallLinkName && *shown == *active->CallLinkName))
        co_return;
    auto binding =
        ApplyAsync(_calls.BindCallLinkName(*shown), active->PeerServiceId, active->CallId, background(), true);
    co_await std::move(binding);
}

QCoro::Task<void> CallingHandler::ObserveAdhocCallAsync(QString conversationId, QString eraId, std::stop_token ct)
{
    return serial<void>(
        [this, conversationId = std::move(conversationId), eraId = std::move(eraId), ct] {
            return ObserveAdhocEntryAsync(conversationId, eraId, ct);
        },
        ct);
}

QCoro::Task<void> CallingHandler::ObserveAdhocEntryAsync(QString conversationId, QString eraId, std::stop_token ct)
{
    if (TextScan::IsBlank(conversationId) || TextScan::IsBlank(eraId) ||
        !CallLinkStorage::TryRoomIdFromConversation(conversationId))
        co_return;
    const quint64 callId = DirectCallCoordinator::CallIdFromEra(eraId);
    if (callId == 0)
        co_return;
    auto reading = _messages->GetCallHistoryAsync(callId, conversationId, ct);
    const auto existing = co_await std::move(reading);
    if (existing)
        co_return;
    CallHistoryItem row;
    row.CallId = callId;
    row.ConversationId = conversationId;
    row.PeerServiceId = conversationId;
    row.IsOutgoing = false;
    row.Media = DirectCallMediaKind::Group;
    row.Accepted = false;
    row.EndReason = DirectCallEndReason::LocalHangup;
    row.TimestampMs = _unixMs();
    auto writing = _messages->UpsertCallHistoryAsync(row, ct);
    co_await std::move(writing);
    auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
    co_await std::move(changed);
    if (!SendCallEventSync)
        co_return;
    if (const auto content = CallEventWire::TryObservedSync(row)) {
        try {
            auto sending = SendCallEventSync(*content, ct);
            co_await std::move(sending);
        } catch (...) {
        }
    }
}

QCoro::Task<void> CallingHandler::AcceptAdhocIfJoinedAsync(Session session, std::stop_token ct)
{
    if (!Core::Util::CallHistoryAdhocJoin::CanAccept(session))
        co_return;
    auto reading = _messages->GetCallHistoryAsync(session.CallId, session.ConversationId, ct);
    const auto existing = co_await std::move(reading);
    if (existing && existing->Accepted)
        co_return;
    const CallHistoryItem row = Core::Util::CallHistoryAdhocJoin::ToAccepted(session, existing);
    auto writing = _messages->UpsertCallHistoryAsync(row, ct);
    co_await std::move(writing);
    auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
    co_await std::move(changed);
    if (!SendCallEventSync)
        co_return;
    if (const auto content = CallEventWire::TryAcceptedSync(row)) {
        try {
            auto sending = SendCallEventSync(*content, ct);
            co_await std::move(sending);
        } catch (...) {
        }
    }
}

QCoro::Task<void> CallingHandler::HandleSyncCallLinkUpdateAsync(rovoziservice::SyncMessage_CallLinkUpdate update,
                                                                std::stop_token ct)
{
    return serial<void>([this, update = std::move(update), ct] { return SyncCallLinkEntryAsync(update, ct); }, ct);
}

QCoro::Task<void> CallingHandler::SyncCallLinkEntryAsync(rovoziservice::SyncMessage_CallLinkUpdate update,
                                                         std::stop_token ct)
{
    const QByteArray rootKey = QByteArray::fromStdString(update.rootkey());
    if (rootKey.size() != Core::Util::CallLinkUrl::RootKeyLength)
        co_return;
    const std::optional<QByteArray> passkey =
        update.adminpasskey().empty() ? std::nullopt
                                      : std::optional<QByteArray>(QByteArray::fromStdString(update.adminpasskey()));
    const auto incoming = CallLinkStorage::TryCreate(rootKey, passkey, 0, std::nullopt, std::nullopt, 0);
    if (!incoming)
        co_return;
    std::optional<CallLinkRow> existing;
    if (const auto room = Core::Util::CallLinkUrl::TryDeriveRoomId(incoming->RootKey)) {
        auto reading = _messages->GetCallLinkByRoomIdAsync(QString::fromLatin1(room->toHex()), ct);
        existing = co_await std::move(reading);
    }
    auto writing = _messages->UpsertCallLinkAsync(CallLinkStorage::Merge(existing, *incoming), ct);
    co_await std::move(writing);
    auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
    co_await std::move(changed);
}

// --- in-call controls ---

void CallingHandler::SetRaisedHand(bool raise)
{
    queue([this, raise] {
        WithGroupCall([raise](ITelvoroGroupCall &call) { call.SetRaisedHand(raise); });
        return done();
    }, QStringLiteral("group call hand"));
}

void CallingHandler::SendReaction(QString value)
{
    queue([this, value] {
        WithGroupCall([&value](ITelvoroGroupCall &call) { call.SendReaction(value); });
        return done();
    }, QStringLiteral("group call reaction"));
}

void CallingHandler::QueueAdminAction(ITelvoroGroupCall::AdminKind kind, quint32 demuxId, bool pendingJoiner,
                                      QString what)
{
    queue([this, kind, demuxId, pendingJoiner] {
        const quint32 id = demuxId != 0 ? demuxId : pendingJoiner ? FirstPendingDemuxId() : FirstOtherDemuxId();
        WithGroupCall([kind, id](ITelvoroGroupCall &call) { call.SendAdminAction(kind, id); });
        return done();
    }, std::move(what));
}

void CallingHandler::ApproveCallLinkJoiner(quint32 demuxId)
{
    QueueAdminAction(ITelvoroGroupCall::AdminKind::Approve, demuxId, true, QStringLiteral("call link approve"));
}

void CallingHandler::DenyCallLinkJoiner(quint32 demuxId)
{
    QueueAdminAction(ITelvoroGroupCall::AdminKind::Deny, demuxId, true, QStringLiteral("call link deny"));
}

void CallingHandler::RemoveCallLinkParticipant(quint32 demuxId)
{
    QueueAdminAction(ITelvoroGroupCall::AdminKind::Remove, demuxId, false, QStringLiteral("call link remove"));
}

void CallingHandler::BlockCallLinkParticipant(quint32 demuxId)
{
    QueueAdminAction(ITelvoroGroupCall::AdminKind::Block, demuxId, false, QStringLiteral("call link block"));
}

void CallingHandler::RemoteMuteParticipant(quint32 demuxId)
{
    queue([this, demuxId] {
        const quint32 id = demuxId != 0 ? demuxId : FirstOtherDemuxId();
        WithGroupCall([id](ITelvoroGroupCall &call) { call.SendRemoteMute(id); });
        return done();
    }, QStringLiteral("group call remote mute"));
}

quint32 CallingHandler::FirstPendingDemuxId() const
{
    const auto &active = _calls.Active;
    if (!active || active->PendingJoiners.isEmpty())
        return 0;
    return active->PendingJoiners.first().DemuxId;
}

quint32 CallingHandler::FirstOtherDemuxId() const
{
    const auto &active = _calls.Active;
    if (!active)
        return 0;
    for (const auto &joiner : active->ActiveJoiners)
        if (joiner.DemuxId != 0 && joiner.DemuxId != active->LocalDemuxId)
            return joiner.DemuxId;
    return 0;
}

} // namespace Quelvan::Client::Handlers

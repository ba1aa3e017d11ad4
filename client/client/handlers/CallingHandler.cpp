/*
 * Runs the client's calls: it turns inbound call messages, engine events, user commands and timer
 * expiries into transitions of the coordinator `_calls`, then carries out the Effect each one
 * returns. Work takes its turn through `_gate`, by way of serial or queue, so that two transitions
 * do not interleave at a suspension point; engine events first hop to the instance's thread
 * through Home. ApplyAsync is the common path from an Effect to timers, outgoing messages, call
 * history and UI events. A hangup and the client's stop first cancel the running work of the call,
 * so that the queue frees up for them.
 */
#include "client/client/handlers/CallingHandler.h"

#include "client/calling/media/srtp/GroupCallOpaqueWire.h"
#include "client/core/calls/CallEventWire.h"
#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallMessageWire.h"
#include "client/core/identity/AciBytes.h"
#include "client/core/identity/IdentityAddresses.h"
#include "client/core/identity/IdentityKeyBytes.h"
#include "client/core/text/TextScan.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <exception>
#include <mutex>

namespace Quelvan::Client::Handlers {

using Core::Models::CallHistoryItem;
using Core::Models::DirectCallMediaKind;
using Core::Models::DirectCallPhase;
using Core::Models::SidecarEvent;
using Core::Util::CallEventWire;
using Core::Util::CallLogEventWire;
using Core::Util::CallMessageWire;
using Core::Util::DirectCallCoordinator;
using Core::Util::DirectCallSendKind;
using Core::Util::TelvoroSetupKind;
using Core::Util::TelvoroSetupMessage;
namespace TextScan = Core::Util::TextScan;

namespace {

// A finished task for lambdas that must return a task but have nothing to await. Such a lambda is
// not a coroutine itself, so it runs its statements at once and its captures are not needed after
// it returns.
QCoro::Task<void> done()
{
    co_return;
}

} // namespace

// Where work from other threads lands: an object of the instance's thread, gone with the handler.
struct CallingHandler::Home {
    // Guards `context` between the threads that post and the destructor that deletes it. Without
    // the lock, an engine thread could pass the null test and then post to an object being
    // deleted.
    std::mutex gate;
    QObject *context = nullptr;

    // Can be called from other threads. The work runs later from the event loop of the context's
    // thread, not inside this call; once the context is gone the work is dropped silently.
    void Post(std::function<void()> work)
    {
        std::lock_guard lock(gate);
        if (context)
            QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    }
};

// Members are initialised in the order the class declares them, not the order written here.
// `_calls` reads `engine` and `timing.UnixMs`, which the initialisers of `_engine` and `_unixMs`
// move from, so it must be declared before both. A connect timeout counts when it is above zero
// and below RingTimeout, otherwise RingTimeout is used; a silence timeout has to be above zero or
// the default applies.
CallingHandler::CallingHandler(std::shared_ptr<Storage::IMessageStore> messages, ClientState &state,
                               std::shared_ptr<Core::Util::ITelvoroEngine> engine, FetchIceFunction fetchIce,
                               PeekGroupFunction peekGroup, JoinGroupFunction joinGroup,
                               std::shared_ptr<Core::Util::ITelvoroGroupCallFactory> groupCalls, TaskGroup &tasks,
                               Timing timing)
    : _messages(std::move(messages)), _state(state),
      _calls(engine && engine->IsReady(), timing.UnixMs), _engine(std::move(engine)), _fetchIce(std::move(fetchIce)),
      _peekGroup(std::move(peekGroup)), _joinGroup(std::move(joinGroup)), _groupCalls(std::move(groupCalls)),
      _tasks(tasks), _delay(timing.Delay ? std::move(timing.Delay) : DelayFunction(Corvanti::delayAsync)),
      _unixMs(timing.UnixMs ? std::move(timing.UnixMs) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      _connectWait(timing.ConnectTimeout && *timing.ConnectTimeout > std::chrono::milliseconds(0) &&
                           *timing.ConnectTimeout < RingTimeout
                       ? *timing.ConnectTimeout
                       : RingTimeout),
      _silenceBound(timing.SilenceTimeout && *timing.SilenceTimeout > std::chrono::milliseconds(0)
                        ? *timing.SilenceTimeout
                        : SilenceTimeout),
      _home(std::make_shared<Home>())
{
    // Created on the constructing thread, which makes that thread the one where posted work runs.
    _home->context = new QObject();
    // Joining a group call takes both the join request and a factory for the media side, so having
    // just one of them leaves it switched off.
    _calls.CanJoinGroup = static_cast<bool>(_joinGroup) && static_cast<bool>(_groupCalls);
    if (!_engine)
        return;
    // Each event hops to the instance's thread, then waits its turn in the queue.
    const std::shared_ptr<Home> home = _home;
    // On the engine's thread the callback touches only its captured `home`. `this` is used inside
    // the posted work, which cannot run once the destructor has deleted the context.
    auto &setup = _engine->OutgoingSetupMessage();
    // The call's stop source is fetched when the event lands on the instance's thread, before the
    // wait for the queue. A hangup that comes during that wait therefore reaches this send too.
    const int setupId = setup.Add([this, home](const TelvoroSetupMessage &message) {
        home->Post([this, message] {
            queue([this, message, call = callWork(message.CallId)] {
                      return HandleEngineSetupMessageAsync(message, call);
                  },
                  QStringLiteral("call set-up send"));
        });
    });
    auto &proceed = _engine->NeedsProceed();
    // As with the set-up messages, the stop source is taken before queueing, so a proceed still
    // waiting for its turn can be cancelled by a hangup.
    const int proceedId = proceed.Add([this, home](const quint64 &callId) {
        home->Post([this, callId] {
            queue([this, callId, call = callWork(callId)] { return ProceedAsync(callId, call); },
                  QStringLiteral("call proceed"));
        });
    });
    auto &stateChanged = _engine->CallStateChanged();
    const int stateId = stateChanged.Add([this, home](const quint64 &callId, const QString &callState) {
        home->Post([this, callId, callState] {
            queue([this, callId, callState] { return OnEngineCallStateAsync(callId, callState); },
                  QStringLiteral("call state"));
        });
    });
    auto &ended = _engine->CallEnded();
    const int endedId = ended.Add([this, home](const quint64 &callId, const QString &reason) {
        home->Post([this, callId, reason] {
            queue([this, callId, reason] { return OnEngineCallEndedAsync(callId, reason); },
                  QStringLiteral("call end"));
        });
    });
    auto &preview = _engine->VideoPreview();
    const int previewId = preview.Add([this, home](const quint64 &callId, const bool &local, const QByteArray &jpeg) {
        home->Post([this, callId, local, jpeg] {
            // The frame has nothing to await, yet it takes a turn as well, so that it is compared
            // with the active call between transitions and not in the middle of one.
            queue(
                [this, callId, local, jpeg]() -> QCoro::Task<void> {
                    OnEngineVideoPreview(callId, local, jpeg);
                    return done();
                },
                QStringLiteral("call preview"));
        });
    });
    // Each remover holds a reference to an event object of the engine, so these must run while
    // `_engine` is alive. The destructor body does that before the members are destroyed.
    _unsubscribe << [&setup, setupId] { setup.Remove(setupId); } << [&proceed, proceedId] { proceed.Remove(proceedId); }
                 << [&stateChanged, stateId] { stateChanged.Remove(stateId); }
                 << [&ended, endedId] { ended.Remove(endedId); }
                 << [&preview, previewId] { preview.Remove(previewId); };
}

// The order matters: first no new events are subscribed, then the context goes so that work
// already posted cannot run on a dead handler, and only then are the timers stopped and the group
// media released.
CallingHandler::~CallingHandler()
{
    for (const auto &remove : _unsubscribe)
        remove();
    {
        std::lock_guard lock(_home->gate);
        // Posted work not run yet goes with it.
        delete std::exchange(_home->context, nullptr);
    }
    // The timer coroutines hold their own reference to the stop source and test it after their
    // delay, before they touch the handler. This request is what makes them return instead.
    if (_incomingTimeout)
        _incomingTimeout->request_stop();
    if (_connectTimeout)
        _connectTimeout->request_stop();
    if (_silenceWatch)
        _silenceWatch->request_stop();
    if (_groupPeekLoop)
        _groupPeekLoop->request_stop();
    DisposeGroupMedia();
}

// Runs `body` when its turn comes. `ct` bounds the wait for the turn; a body that should stop once
// it is running must carry the token itself, as the callers do by capturing it. A body must not
// await another serial call, because that one would wait for the turn the body is holding.
template <typename T>
QCoro::Task<T> CallingHandler::serial(std::function<QCoro::Task<T>()> body, std::stop_token ct)
{
    auto waiting = _gate.WaitAsync(ct);
    co_await std::move(waiting);
    // Gives the turn back on each way out, including an exception from the body. It is built after
    // the wait, so a wait that was cancelled releases nothing it did not take.
    struct Turn {
        Corvanti::AsyncSemaphore &gate;
        ~Turn() { gate.Release(); }
    } turn{_gate};
    // `body` is a by-value parameter and so lives in this coroutine's frame. Its captures stay
    // valid until the task it returned has finished.
    auto task = body();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        T value = co_await std::move(task);
        co_return value;
    }
}

// Starts the body without making the caller wait. Called from inside a turn, it runs after that
// turn ends, which is how the leaving notice follows the hangup it belongs to.
void CallingHandler::queue(std::function<QCoro::Task<void>()> body, QString what)
{
    _tasks.Start(serial<void>(std::move(body), background()), std::move(what));
}

void CallingHandler::post(std::function<void()> work)
{
    _home->Post(std::move(work));
}

// Needs the Home and not the handler, so a callback that kept the shared pointer can call it even
// after the handler is destroyed; the work is then dropped.
void CallingHandler::PostTo(const std::shared_ptr<Home> &home, std::function<void()> work)
{
    home->Post(std::move(work));
}

bool CallingHandler::EngineReady() const
{
    return _engine && _engine->IsReady();
}

// The engine's readiness can change after construction, so the coordinator's flag is refreshed
// before a decision that depends on it. This also undoes the value AcceptEntryAsync may have
// forced for a single call.
void CallingHandler::SyncMediaGate()
{
    _calls.CanEstablishMedia = EngineReady();
}

bool CallingHandler::CanEstablishMedia()
{
    SyncMediaGate();
    return _calls.CanEstablishMedia;
}

// Gives a device id of at least 1: no account, 0 or a negative id becomes 1, while 3 stays 3.
qint32 CallingHandler::LocalDeviceId() const
{
    const auto account = _state.Account();
    const qint32 device = account ? account->DeviceId : 1;
    return device < 2 ? 1 : device;
}

QCoro::Task<void> CallingHandler::EmitAsync(SidecarEvent event, std::stop_token ct)
{
    return _state.EmitAsync(std::move(event), std::move(ct));
}

// The template is defined in this source file, so other translation units can link only against
// the instantiations listed here. A new result type for serial needs a line of its own if it is
// used elsewhere.
template QCoro::Task<void> CallingHandler::serial<void>(std::function<QCoro::Task<void>()>, std::stop_token);
template QCoro::Task<bool> CallingHandler::serial<bool>(std::function<QCoro::Task<bool>()>, std::stop_token);
template QCoro::Task<CallingHandler::Effect> CallingHandler::serial<CallingHandler::Effect>(
    std::function<QCoro::Task<Effect>()>, std::stop_token);

// --- applying an effect ---

QCoro::Task<CallingHandler::Effect> CallingHandler::ApplyAsync(Effect effect, std::optional<QString> peerServiceId,
                                                              quint64 callId, std::stop_token ct, bool fromPeek,
                                                              std::stop_token sendCt)
{
    // `sendCt` bounds the network sends alone. When the caller gives none, sends follow `ct` like
    // the rest.
    const std::stop_token net = sendCt.stop_possible() ? sendCt : ct;
    const std::optional<Session> session = effect.Session;
    // An effect without a session is ambiguous: it can mean that no call is left or that a request
    // was refused. An active call in the coordinator tells the two apart.
    if (!session && _calls.Active) {
        // A refusal that does not concern the call going on: its timers and its state stay.
        if (effect.Error && !TextScan::IsBlank(*effect.Error)) {
            auto emitting = EmitAsync(SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::Calls), *effect.Error}, ct);
            co_await std::move(emitting);
        }
        co_return effect;
    }
    // Timers follow the session's new phase before anything is awaited on the network, so a slow
    // send cannot keep an outdated timer running. Without a session each of these stops what it
    // had started.
    RestartIncomingTimer(session, fromPeek);
    RestartConnectTimer(session);
    RestartSilenceWatch(session);
    RestartGroupPeek(session, fromPeek);

    const QString peer = peerServiceId ? *peerServiceId : (session ? session->PeerServiceId : QString());
    // A call that has ended here is recorded and shown as ended even when the peer could not be
    // told (no network); the failed send is raised once that is done.
    std::exception_ptr sendFailure;
    // When no separate send token was given, `net` and `ct` are the same, so a cancellation cannot
    // have stopped one without the other and is thrown on. With a bound from EndForStopAsync,
    // `net` can be stopped while `ct` is not; the exception is then kept and the history is still
    // written.
    try {
        auto sending = SendIfNeededAsync(effect, peer, session ? session->CallId : callId, net);
        co_await std::move(sending);
    } catch (const Corvanti::OperationCanceled &) {
        // Only the send's own bound ran out: the call is recorded as ended all the same.
        if (!effect.RecordHistory || !net.stop_requested() || ct.stop_requested())
            throw;
        sendFailure = std::current_exception();
    } catch (...) {
        // If the call goes on, there is no history row to save first, so the failure goes straight
        // to the caller.
        if (!effect.RecordHistory)
            throw;
        sendFailure = std::current_exception();
    }

    if (effect.RecordHistory && session) {
        std::optional<CallHistoryItem> existing;
        qint64 time = session->StartedAtMs;
        // A call link can be joined several times under one call id, so its row keeps the first
        // time stored. With a row at 1000 and a session started at 5000, 1000 is written back; a
        // stored time of 0 counts as none.
        if (session->IsCallLink) {
            auto reading = _messages->GetCallHistoryAsync(session->CallId, session->ConversationId, ct);
            existing = co_await std::move(reading);
            if (existing && existing->TimestampMs > 0)
                time = existing->TimestampMs;
        }
        CallHistoryItem row;
        row.CallId = session->CallId;
        row.ConversationId = session->ConversationId;
        row.PeerServiceId = session->PeerServiceId;
        // A call link is stored as not outgoing, whatever the session says.
        row.IsOutgoing = session->IsCallLink ? false : session->IsOutgoing;
        row.Media = session->Media;
        row.Accepted = effect.HistoryAccepted;
        row.EndReason = effect.HistoryEndReason;
        row.TimestampMs = time;
        auto writing = _messages->UpsertCallHistoryAsync(row, ct);
        co_await std::move(writing);
        auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
        co_await std::move(changed);
        // `existing` is read for call links alone, so other calls always pass this test. A link
        // whose stored row was already accepted is not announced to the account's other devices
        // again.
        if (!(existing && existing->Accepted)) {
            auto syncing = SendCallEventIfNeededAsync(*session, effect, net);
            co_await std::move(syncing);
        }
    }
    if (session) {
        auto adhoc = AcceptAdhocIfJoinedAsync(*session, ct);
        co_await std::move(adhoc);
    }
    // RecordHistory marks the end of the call, so the media goes here. This comes after the sends
    // and the store, and before the UI is told.
    if (effect.RecordHistory) {
        DisposeGroupMedia();
        // The engine's call ends with its session, however the session ended.
        if (session && !session->IsGroup)
            HangupEngineCall(session->CallId);
    }

    // The UI gets an empty session both when there is none and when the session is idle, so it has
    // one way to see that the call is over.
    const bool idle = !session || session->Phase == DirectCallPhase::Idle;
    auto announcing = EmitAsync(SidecarEvent::CallSessionChanged{idle ? std::nullopt : session}, ct);
    co_await std::move(announcing);
    // An error has precedence over the notice that the peer ended the call; at most one of the two
    // is shown for an effect.
    if (effect.Error && !TextScan::IsBlank(*effect.Error)) {
        auto emitting = EmitAsync(SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::Calls), *effect.Error}, ct);
        co_await std::move(emitting);
    } else if (const QString ended = EndedByPeerText(effect); !ended.isEmpty()) {
        auto telling = EmitAsync(SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::CallNotice), ended}, ct);
        co_await std::move(telling);
    }
    if (effect.AnnounceIncoming && session) {
        auto reading = _messages->GetConversationAsync(session->ConversationId, ct);
        const auto conversation = co_await std::move(reading);
        // An unknown conversation or an empty title falls back to the peer's service id, so the
        // notification has some caller to name.
        const QString title =
            conversation && !conversation->Title.isEmpty() ? conversation->Title : session->PeerServiceId;
        const QString kind = session->IsGroup || session->Media == DirectCallMediaKind::Group
                                 ? QStringLiteral("群通话")
                             : session->Media == DirectCallMediaKind::Video ? QStringLiteral("视频通话")
                                                                            : QStringLiteral("语音通话");
        auto notifying = EmitAsync(
            SidecarEvent::DesktopNotification{title, QStringLiteral("来电：") + kind, session->ConversationId}, ct);
        co_await std::move(notifying);
    }
    // Raised last, so that a failed hangup message still reaches the caller after the history, the
    // media and the UI are done.
    if (sendFailure)
        std::rethrow_exception(sendFailure);
    co_return effect;
}

// Also forgets the remote offer, even without an engine or with call id 0, so that the next
// incoming call cannot be accepted on the strength of this one's offer.
void CallingHandler::HangupEngineCall(quint64 callId)
{
    _engineHasRemoteOffer = false;
    if (_engine && callId != 0)
        _engine->Hangup(callId);
}

QCoro::Task<void> CallingHandler::SendIfNeededAsync(Effect effect, QString peerServiceId, quint64 callId,
                                                    std::stop_token ct)
{
    if (effect.Send == DirectCallSendKind::None || TextScan::IsBlank(peerServiceId) || !SendCallContent)
        co_return;
    // A device id that is missing, 0 or negative leaves the message without a destination device.
    const CallMessageWire::Destination destination =
        effect.DestinationDeviceId && *effect.DestinationDeviceId > 0
            ? CallMessageWire::Destination(quint32(*effect.DestinationDeviceId))
            : std::nullopt;
    // The id is taken from the effect's own CallSetupCallId first, then from its session, then
    // from the caller. The first lets a message name a different call than the session: with
    // CallSetupCallId 9 and a session with call 7, the message carries 9.
    const quint64 id = effect.CallSetupCallId ? *effect.CallSetupCallId : effect.Session ? effect.Session->CallId : callId;
    // Only None and Busy are told apart; each other kind of send goes out as a hangup with the
    // effect's HangupType.
    const rovoziservice::Content content =
        effect.Send == DirectCallSendKind::Busy
            ? CallMessageWire::Busy(id, destination)
            : CallMessageWire::Hangup(id, effect.HangupType, quint32(LocalDeviceId()), destination);
    auto sending = SendCallContent(content, peerServiceId, effect.DestinationDeviceId, ct);
    co_await std::move(sending);
}

QCoro::Task<void> CallingHandler::SendCallEventIfNeededAsync(Session ended, Effect effect, std::stop_token ct)
{
    // Telling the account's other devices is best effort. The row is already in the local store by
    // now, so a failed or cancelled send is swallowed and does not disturb the rest of the call's
    // end.
    if (!SendCallEventSync)
        co_return;
    const auto content = CallEventWire::TrySync(ended, effect.HistoryAccepted, effect.HistoryEndReason);
    if (!content)
        co_return;
    try {
        auto sending = SendCallEventSync(*content, ct);
        co_await std::move(sending);
    } catch (...) {
    }
}

void CallingHandler::RestartIncomingTimer(const std::optional<Session> &session, bool fromPeek)
{
    // An outgoing one-to-one call rings out until the peer answers. After that `_answeredOutgoing`
    // holds its id, and the connect timer takes over although the phase is still OutgoingRinging.
    const bool ringingOut = session && session->Phase == DirectCallPhase::OutgoingRinging && !session->IsGroup &&
                            session->CallId != _answeredOutgoing;
    if (session && (session->Phase == DirectCallPhase::IncomingRinging || ringingOut)) {
        // A running timer is left alone, so later effects of the same ringing do not push the
        // deadline back. An effect that comes from a peek does not start a timer.
        if (fromPeek || _incomingTimeout)
            return;
        _incomingTimeout = std::make_shared<std::stop_source>();
        _tasks.Start(RingTimerAsync(_incomingTimeout, *session), QStringLiteral("call ring timer"));
        return;
    }
    if (_incomingTimeout) {
        _incomingTimeout->request_stop();
        _incomingTimeout.reset();
    }
}

// The timer and the session are held by value: the handler may have replaced or dropped its own
// copies by the time the delay ends.
QCoro::Task<void> CallingHandler::RingTimerAsync(std::shared_ptr<std::stop_source> timer, Session ringing)
{
    {
        // Ends the delay on either the timer's own stop or the instance's. The inner block drops
        // the link as soon as the wait is over.
        const LinkedStop stop(timer->get_token(), background());
        try {
            auto waiting = _delay(RingTimeout, stop.Token());
            co_await std::move(waiting);
        } catch (const Corvanti::OperationCanceled &) {
            co_return;
        }
    }
    // Tested before the handler is used again, since the destructor requests this same stop.
    if (timer->stop_requested())
        co_return;
    queue(
        [this, timer, ringing]() -> QCoro::Task<void> {
            // Answered or ended while this waited for its turn.
            if (timer->stop_requested())
                return done();
            const Effect effect = _calls.MissedLocalTimeout();
            // A coroutine lambda with captures would lose them when its closure is destroyed at a
            // suspension. This one captures nothing and receives the handler, the effect and the
            // session as parameters, which are copied into its frame.
            return [](CallingHandler *self, Effect e, Session s) -> QCoro::Task<void> {
                auto applying = self->ApplyAsync(e, s.PeerServiceId, s.CallId, self->background(), false);
                co_await std::move(applying);
            }(this, effect, ringing);
        },
        QStringLiteral("call ring timeout"));
}

void CallingHandler::RestartConnectTimer(const std::optional<Session> &session)
{
    // Covers a one-to-one call from the answer to the media connection. That includes an outgoing
    // call the peer has answered but whose phase has not moved on yet.
    const bool waiting =
        session && !session->IsGroup && session->CallId != 0 &&
        (session->Phase == DirectCallPhase::Connecting ||
         (session->Phase == DirectCallPhase::OutgoingRinging && session->CallId == _answeredOutgoing));
    // The deadline belongs to the call, not to the phase. If call 7 is answered while still
    // OutgoingRinging and then becomes Connecting, it keeps the timer it got at the answer;
    // another call id gets a new one.
    if (waiting && _connectTimeout && _connectTimeoutCall == session->CallId)
        return;
    if (_connectTimeout) {
        _connectTimeout->request_stop();
        _connectTimeout.reset();
    }
    if (!waiting)
        return;
    _connectTimeout = std::make_shared<std::stop_source>();
    _connectTimeoutCall = session->CallId;
    _tasks.Start(ConnectTimerAsync(_connectTimeout, *session), QStringLiteral("call connect timer"));
}

QCoro::Task<void> CallingHandler::ConnectTimerAsync(std::shared_ptr<std::stop_source> timer, Session waiting)
{
    {
        const LinkedStop stop(timer->get_token(), background());
        try {
            auto pausing = _delay(_connectWait, stop.Token());
            co_await std::move(pausing);
        } catch (const Corvanti::OperationCanceled &) {
            co_return;
        }
    }
    if (timer->stop_requested())
        co_return;
    // The expiry takes a turn like other transitions, and the call may change while it waits. That
    // is why the stop and the active call id are both checked again inside.
    queue(
        [this, timer, waiting]() -> QCoro::Task<void> {
            // Connected or ended while this waited for its turn.
            if (timer->stop_requested() || !_calls.Active || _calls.Active->CallId != waiting.CallId)
                return done();
            const Effect effect = _calls.ConnectTimedOut();
            return [](CallingHandler *self, Effect e, Session s) -> QCoro::Task<void> {
                auto applying = self->ApplyAsync(e, s.PeerServiceId, s.CallId, self->background(), false);
                co_await std::move(applying);
            }(this, effect, waiting);
        },
        QStringLiteral("call connect timeout"));
}

void CallingHandler::RestartSilenceWatch(const std::optional<Session> &session)
{
    // Watches connected one-to-one calls that the engine carries. Group calls, sessions without a
    // call id and the other phases stop the watch.
    const bool watching = _engine && session && !session->IsGroup && session->CallId != 0 &&
                          session->Phase == DirectCallPhase::Connected;
    if (watching && _silenceWatch && _silenceWatchCall == session->CallId)
        return;
    if (_silenceWatch) {
        _silenceWatch->request_stop();
        _silenceWatch.reset();
    }
    if (!watching)
        return;
    _silenceWatch = std::make_shared<std::stop_source>();
    _silenceWatchCall = session->CallId;
    _tasks.Start(SilenceWatchAsync(_silenceWatch, *session), QStringLiteral("call silence watch"));
}

QCoro::Task<void> CallingHandler::SilenceWatchAsync(std::shared_ptr<std::stop_source> watch, Session connected)
{
    // Looks again when the bound would be reached if nothing came meanwhile.
    std::chrono::milliseconds wait = _silenceBound;
    for (;;) {
        {
            const LinkedStop stop(watch->get_token(), background());
            try {
                auto pausing = _delay(wait, stop.Token());
                co_await std::move(pausing);
            } catch (const Corvanti::OperationCanceled &) {
                co_return;
            }
        }
        if (watch->stop_requested() || !_engine)
            co_return;
        // The engine reports how long the call has been silent, so no timer needs to be reset for
        // each sign of life.
        const std::optional<std::chrono::milliseconds> silent = _engine->SilenceOf(connected.CallId);
        // The engine's call is gone: its end is reported on its own.
        if (!silent)
            co_return;
        if (*silent >= _silenceBound)
            break;
        // With a bound of 20 s and 5 s of silence at this look, the next look is 15 s later, the
        // earliest moment the bound could be reached. SilenceCheckMin keeps a tiny remainder from
        // turning the loop into a rapid poll.
        wait = std::max(_silenceBound - *silent, SilenceCheckMin);
    }
    // Media may come back or the call may end between the last look and this turn. The turn checks
    // that the watch still stands and that the same call is active, but it does not measure the
    // silence again.
    queue(
        [this, watch, connected]() -> QCoro::Task<void> {
            // Ended while this waited for its turn.
            if (watch->stop_requested() || !_calls.Active || _calls.Active->CallId != connected.CallId)
                return done();
            const Effect effect = _calls.MediaLost();
            return [](CallingHandler *self, Effect e, Session s) -> QCoro::Task<void> {
                auto applying = self->ApplyAsync(e, s.PeerServiceId, s.CallId, self->background(), false);
                co_await std::move(applying);
            }(this, effect, connected);
        },
        QStringLiteral("call silence timeout"));
}

// --- inbound call messages ---

QCoro::Task<void> CallingHandler::HandleInboundAsync(InboundCallEnvelope inbound, std::stop_token ct)
{
    return serial<void>([this, inbound = std::move(inbound), ct] { return InboundEntryAsync(inbound, ct); }, ct);
}

// Handles one kind of content per message: the first that matches in the order offer, answer, ICE,
// hangup, busy, group data, and the rest of that message is ignored.
QCoro::Task<void> CallingHandler::InboundEntryAsync(InboundCallEnvelope inbound, std::stop_token ct)
{
    const rovoziservice::CallMessage &call = inbound.Message;
    const auto account = _state.Account();
    // Drops a message meant for another device of the account: with destination 3, device 2
    // ignores it. A destination of 0 names no device, and while this device's own id is unknown
    // nothing is filtered.
    if (call.destinationdeviceid() != 0 && account && account->DeviceId != 0 &&
        quint32(account->DeviceId) != call.destinationdeviceid())
        co_return;
    const QString sender = inbound.SenderServiceId;
    if (call.has_offer()) {
        const rovoziservice::CallMessage_Offer offer = call.offer();
        const DirectCallMediaKind media = CallMessageWire::MediaFromOffer(offer);
        const Effect effect =
            _calls.IncomingOffer(sender, inbound.SenderDeviceId, offer.id(), media, inbound.AgeSec, false);
        // The coordinator decides on the offer and its effect is applied first. Only afterwards
        // does the session show whether this offer is the one now ringing, which the test below
        // relies on.
        auto applying = ApplyAsync(effect, sender, offer.id(), ct, false);
        co_await std::move(applying);
        // Only the ringing session's offer reaches the engine: a busy-answered or refused one
        // would make an engine call that nothing ends.
        const auto &active = _calls.Active;
        if (active && !active->IsGroup && active->Phase == DirectCallPhase::IncomingRinging &&
            active->CallId == offer.id() && TextScan::EqualsOrdinalIgnoreCase(active->PeerServiceId, sender)) {
            auto feeding = FeedEngineOfferAsync(inbound, offer, ct);
            co_await std::move(feeding);
        }
        co_return;
    }
    if (call.has_answer()) {
        // The peer answered this device's call: it stops ringing out whether or not media follows.
        const auto &active = _calls.Active;
        if (active && !active->IsGroup && active->IsOutgoing && active->Phase == DirectCallPhase::OutgoingRinging &&
            active->CallId == call.answer().id() && TextScan::EqualsOrdinalIgnoreCase(active->PeerServiceId, sender)) {
            // Must be set before the two restarts, because both read it: the first then stops the
            // ringing timer and the second starts the connect timer for the same call.
            _answeredOutgoing = active->CallId;
            RestartIncomingTimer(active, false);
            RestartConnectTimer(active);
        }
        auto feeding = FeedEngineAnswerAsync(inbound, call.answer(), ct);
        co_await std::move(feeding);
        co_return;
    }
    if (call.iceupdate_size() > 0) {
        FeedEngineIce(inbound);
        co_return;
    }
    if (call.has_hangup()) {
        const auto &hangup = call.hangup();
        // The engine hears of the hangup before the coordinator does. Its own end event is queued
        // and so runs after this turn, when the session has already been dealt with.
        if (_engine)
            _engine->ReceivedHangup(sender, inbound.SenderDeviceId, hangup.id(), hangup.type(),
                                    qint32(hangup.deviceid()));
        // The engine reports its end only after this turn; a busy hangup of an outgoing call is
        // recorded as busy as it would have been.
        if (hangup.type() == DirectCallCoordinator::HangupBusy) {
            // The busy reading is tried first and counts only if it closes a call. Otherwise the
            // message falls through and is handled as an ordinary hangup.
            const Effect busy = _calls.RemoteBusy(sender, hangup.id());
            if (busy.RecordHistory) {
                auto applying = ApplyAsync(busy, sender, hangup.id(), ct, false);
                co_await std::move(applying);
                co_return;
            }
        }
        const Effect effect = _calls.RemoteHangup(sender, hangup.id());
        auto applying = ApplyAsync(effect, sender, hangup.id(), ct, false);
        co_await std::move(applying);
        co_return;
    }
    if (call.has_busy()) {
        if (_engine)
            _engine->ReceivedBusy(sender, inbound.SenderDeviceId, call.busy().id());
        const Effect effect = _calls.RemoteBusy(sender, call.busy().id());
        auto applying = ApplyAsync(effect, sender, call.busy().id(), ct, false);
        co_await std::move(applying);
        co_return;
    }
    // Group call data carries no call id here, so it goes to its own handler with just the bytes
    // and the sender. An empty payload is ignored.
    if (call.has_opaque() && !call.opaque().data().empty()) {
        auto handling = HandleGroupCallOpaqueAsync(QByteArray::fromStdString(call.opaque().data()), sender, ct);
        co_await std::move(handling);
    }
}

// Returns this account's public identity key first and the peer's second. The result is empty when
// either is missing, and the callers then leave the engine without the message.
QCoro::Task<std::optional<std::pair<QByteArray, QByteArray>>>
CallingHandler::LoadCallIdentityKeysAsync(QString remoteServiceId, std::stop_token ct)
{
    using Keys = std::optional<std::pair<QByteArray, QByteArray>>;
    const Keys none;
    const auto account = _state.Account();
    if (!account || account->AciIdentityPublicKey.isEmpty())
        co_return none;
    const auto addresses = Core::Util::IdentityAddresses::KeysFor(remoteServiceId);
    // The peer's key may be stored under more than one address. They are tried in the given order
    // and the first non-empty key wins.
    for (const QString &address : addresses) {
        auto loading = _messages->LoadIdentityAsync(address, ct);
        const std::optional<QByteArray> key = co_await std::move(loading);
        if (key && !key->isEmpty()) {
            Keys keys = std::make_pair(Core::Util::IdentityKeyBytes::Normalize(account->AciIdentityPublicKey),
                                       Core::Util::IdentityKeyBytes::Normalize(*key));
            co_return keys;
        }
    }
    co_return none;
}

// Runs its work once per handler. The flag is set after the engine took the id, so a missing
// account, a blank ACI or a failed conversion is tried again at the next call.
void CallingHandler::EnsureSelfUuid()
{
    if (_selfUuidSet || !EngineReady())
        return;
    const auto account = _state.Account();
    if (!account || TextScan::IsBlank(account->Aci))
        return;
    try {
        _engine->SetSelfUuid(QUuid::fromRfc4122(Core::Util::AciBytes::ToUuidBytes(account->Aci)));
        _selfUuidSet = true;
    } catch (...) {
    }
}

QCoro::Task<void> CallingHandler::FeedEngineOfferAsync(InboundCallEnvelope inbound,
                                                       rovoziservice::CallMessage_Offer offer, std::stop_token ct)
{
    if (!EngineReady() || offer.opaque().empty())
        co_return;
    auto loading = LoadCallIdentityKeysAsync(inbound.SenderServiceId, ct);
    const auto keys = co_await std::move(loading);
    // The engine is checked again because the key lookup suspends, and it may have stopped being
    // ready in the meantime.
    if (!keys || !EngineReady())
        co_return;
    EnsureSelfUuid();
    // The keys go in with the peer's first and this account's second, the reverse of their order
    // in the pair. Swapping them would compile, as both are byte arrays.
    _engine->ReceivedOffer(inbound.SenderServiceId, inbound.SenderDeviceId, LocalDeviceId(), inbound.AgeSec,
                           offer.id(), offer.type() == rovoziservice::CallMessage_Offer::OFFER_VIDEO_CALL ? 1 : 0,
                           QByteArray::fromStdString(offer.opaque()), keys->second, keys->first);
    // AcceptEntryAsync reads this. It is set only once the engine really has the offer, so a call
    // whose offer was empty or whose keys were missing does not set it.
    _engineHasRemoteOffer = true;
}

// Works like the offer, with the readiness test on both sides of the key lookup, but needs no
// local device id and leaves the offer flag alone.
QCoro::Task<void> CallingHandler::FeedEngineAnswerAsync(InboundCallEnvelope inbound,
                                                        rovoziservice::CallMessage_Answer answer, std::stop_token ct)
{
    if (!EngineReady() || answer.opaque().empty())
        co_return;
    auto loading = LoadCallIdentityKeysAsync(inbound.SenderServiceId, ct);
    const auto keys = co_await std::move(loading);
    if (!keys || !EngineReady())
        co_return;
    _engine->ReceivedAnswer(inbound.SenderServiceId, inbound.SenderDeviceId, answer.id(),
                            QByteArray::fromStdString(answer.opaque()), keys->second, keys->first);
}

void CallingHandler::FeedEngineIce(const InboundCallEnvelope &inbound)
{
    if (!EngineReady())
        return;
    QList<QByteArray> opaques;
    for (const auto &update : inbound.Message.iceupdate())
        if (!update.opaque().empty())
            opaques << QByteArray::fromStdString(update.opaque());
    if (opaques.isEmpty())
        return;
    // The updates of one message are handed over together under the id of the first one. Index 0
    // exists here, since a non-empty list of opaques means there was at least one update.
    _engine->ReceivedIce(inbound.SenderServiceId, inbound.SenderDeviceId, inbound.Message.iceupdate(0).id(), opaques);
}

// --- the user's commands ---

QCoro::Task<CallingHandler::Effect> CallingHandler::StartOutgoingAsync(QString peerServiceId, DirectCallMediaKind media,
                                                                      bool isGroup, bool isNoteToSelf,
                                                                      std::stop_token ct)
{
    return serial<Effect>(
        [this, peerServiceId = std::move(peerServiceId), media, isGroup, isNoteToSelf, ct] {
            return StartOutgoingEntryAsync(peerServiceId, media, isGroup, isNoteToSelf, ct);
        },
        ct);
}

QCoro::Task<CallingHandler::Effect> CallingHandler::StartOutgoingEntryAsync(QString peerServiceId,
                                                                           DirectCallMediaKind media, bool isGroup,
                                                                           bool isNoteToSelf, std::stop_token ct)
{
    SyncMediaGate();
    // The engine creates a one-to-one call before the coordinator is asked, because its id becomes
    // the id of the session. Group calls and calls without a ready engine go in without one.
    std::optional<quint64> engineCall;
    if (!isGroup && EngineReady()) {
        EnsureSelfUuid();
        engineCall = _engine->CreateOutgoingCall(peerServiceId, media == DirectCallMediaKind::Video, LocalDeviceId());
    }
    Effect effect = _calls.TryStartOutgoing(peerServiceId, media, isGroup, isNoteToSelf, engineCall);
    // A refused start leaves no engine call behind.
    if (engineCall && !(_calls.Active && _calls.Active->CallId == *engineCall))
        _engine->Hangup(*engineCall);
    // The fallback order gives ApplyAsync an id even when the engine made none; 0 stands for no
    // call at all.
    const quint64 callId = engineCall ? *engineCall : _calls.Active ? _calls.Active->CallId : 0;
    auto applying = ApplyAsync(effect, peerServiceId, callId, ct, false);
    Effect applied = co_await std::move(applying);
    // A group join starts after the effect is applied, so the connecting session has been
    // announced before the join can change it.
    if (applied.Session && applied.Session->IsGroup && applied.Session->Phase == DirectCallPhase::Connecting)
        StartJoin(*applied.Session, ct);
    co_return applied;
}

QCoro::Task<CallingHandler::Effect> CallingHandler::AcceptAsync(std::stop_token ct)
{
    return serial<Effect>([this, ct] { return AcceptEntryAsync(ct); }, ct);
}

QCoro::Task<CallingHandler::Effect> CallingHandler::AcceptEntryAsync(std::stop_token ct)
{
    SyncMediaGate();
    const auto &active = _calls.Active;
    // A one-to-one call can be accepted with media only if the engine is ready and has the peer's
    // offer. Closing the gate here makes the coordinator decide without media; the next
    // SyncMediaGate opens it again.
    if (active && !active->IsGroup && active->Phase == DirectCallPhase::IncomingRinging &&
        (!EngineReady() || !_engineHasRemoteOffer))
        _calls.CanEstablishMedia = false;
    const Effect effect = _calls.Accept();
    std::optional<Session> join;
    // Reaching Connecting is the sign that the coordinator allowed the accept. The engine is told
    // at once for a one-to-one call, while a group call is noted here and joined after the effect
    // is applied.
    if (effect.Session && effect.Session->Phase == DirectCallPhase::Connecting) {
        if (!effect.Session->IsGroup && EngineReady())
            _engine->Accept(effect.Session->CallId);
        else if (effect.Session->IsGroup)
            join = effect.Session;
    }
    auto applying = ApplyAsync(effect, effect.Session ? std::optional<QString>(effect.Session->PeerServiceId)
                                                      : std::nullopt,
                               effect.Session ? effect.Session->CallId : 0, ct, false);
    Effect applied = co_await std::move(applying);
    if (join)
        StartJoin(*join, ct);
    co_return applied;
}

// Unlike a hangup, a decline just waits for its turn and cancels nothing beforehand.
QCoro::Task<CallingHandler::Effect> CallingHandler::DeclineAsync(std::stop_token ct)
{
    return serial<Effect>([this, ct] { return EndEntryAsync(false, ct); }, ct);
}

// Not a coroutine: the cancelling happens during the call itself, and only the actual end of the
// call waits for a turn.
QCoro::Task<CallingHandler::Effect> CallingHandler::HangupAsync(std::stop_token ct)
{
    // A hangup ends whatever call is on, so it does not wait in the queue behind a join or a peek
    // that the SFU is slow to answer: both stop now, and a join queued before it never starts.
    ++_hangups;
    // The set-up sends and ICE fetches of the call stop, so that they leave the queue now (the
    // engine's call ends in the hangup's entry).
    if (_calls.Active)
        if (const auto work = _callWork.take(_calls.Active->CallId))
            work->request_stop();
    if (_join)
        _join->request_stop();
    if (_groupPeekLoop)
        _groupPeekLoop->request_stop();
    return serial<Effect>([this, ct] { return EndEntryAsync(true, ct); }, ct);
}

QCoro::Task<CallingHandler::Effect> CallingHandler::EndEntryAsync(bool hangup, std::stop_token ct)
{
    // A copy, not a reference, because the coordinator changes Active in the next step while the
    // peer, the id and the group flag are still needed below.
    const std::optional<Session> active = _calls.Active;
    const quint64 callId = active ? active->CallId : 0;
    const Effect effect = hangup ? _calls.Hangup() : _calls.Decline();
    if (active && !active->IsGroup && callId != 0 && _engine)
        _engine->Hangup(callId);
    // A group is told that this device leaves on a hangup but not on a decline. The notice is
    // queued with its own copies, so the hangup does not wait for it and the released group call
    // is not needed later.
    if (hangup && active && active->IsGroup) {
        // Read from the call before it is released.
        if (auto content = LeavingContent(*active, _groupCall)) {
            const QString conversationId = active->ConversationId;
            queue([this, content = *content, conversationId] {
                return SendToMembersAsync(content, conversationId, background());
            }, QStringLiteral("call leaving notice"));
        }
    }
    DisposeGroupMedia();
    _engineHasRemoteOffer = false;
    auto applying = ApplyAsync(effect, active ? std::optional<QString>(active->PeerServiceId) : std::nullopt, callId,
                               ct, false);
    Effect applied = co_await std::move(applying);
    co_return applied;
}

// Ends the active call while the client stops, within `sendBound` for the queue and the peer
// together. With a bound of 2 s and 1.5 s spent waiting for the turn, the hangup message has 0.5 s
// left. It takes the gate by hand and not through serial, since the end has to run even without
// the turn.
QCoro::Task<void> CallingHandler::EndForStopAsync(std::chrono::milliseconds sendBound)
{
    if (!_calls.Active)
        co_return;
    // As a hangup: what runs for the call stops now, so that the queue reaches this soon.
    ++_hangups;
    if (const auto work = _callWork.take(_calls.Active->CallId))
        work->request_stop();
    if (_join)
        _join->request_stop();
    if (_groupPeekLoop)
        _groupPeekLoop->request_stop();
    auto bound = std::make_shared<std::stop_source>();
    // The timer shares ownership of the stop source, so it may fire after this method has
    // returned. Being tied to the context, it does not outlive the handler.
    QTimer::singleShot(sendBound, _home->context, [bound] { bound->request_stop(); });
    // The bound covers the wait for the queue too. An entry that holds the queue past it (a store or
    // a service that does not answer) does not keep the call out of the history: it ends without
    // the queue, and the hangup it had no time left for is not sent.
    bool queued = false;
    try {
        auto waiting = _gate.WaitAsync(bound->get_token());
        co_await std::move(waiting);
        queued = true;
    } catch (const Corvanti::OperationCanceled &) {
    }
    // Copied before the entry runs, because the coordinator may have dropped the session by the
    // time a failure has to be logged.
    const std::optional<Session> active = _calls.Active;
    try {
        auto ending = EndForStopEntryAsync(bound, queued);
        co_await std::move(ending);
    } catch (...) {
        // The client ends all the same; the call is in the history unless its store failed.
        if (active)
            Corvanti::Log::warning(QStringLiteral("the call %1 ended with the client, but not all of its end went "
                                                  "through (the hangup to the peer, its history): %2")
                                       .arg(active->CallId)
                                       .arg(Corvanti::describeException(std::current_exception())));
    }
    // Released only if the wait succeeded. Giving back a turn that was not taken would let two
    // entries run at the same time.
    if (queued)
        _gate.Release();
}

QCoro::Task<void> CallingHandler::EndForStopEntryAsync(std::shared_ptr<std::stop_source> bound, bool queued)
{
    const std::optional<Session> active = _calls.Active;
    if (!active)
        co_return;
    Effect effect = _calls.EndForStop();
    // Without the turn, the bound has already run out, so the send is taken out of the effect
    // beforehand. The rest, the history above all, is still applied.
    if (!queued && effect.Send != DirectCallSendKind::None) {
        effect.Send = DirectCallSendKind::None;
        Corvanti::Log::warning(QStringLiteral("the call %1 ended with the client without its hangup to the peer: "
                                              "the calls queue was still busy when the stop's bound ran out")
                                   .arg(active->CallId));
    }
    if (!active->IsGroup && active->CallId != 0 && _engine)
        _engine->Hangup(active->CallId);
    DisposeGroupMedia();
    _engineHasRemoteOffer = false;
    // The history is written with the instance's own token: only the sends are bounded.
    auto applying = ApplyAsync(effect, active->PeerServiceId, active->CallId, background(), false, bound->get_token());
    co_await std::move(applying);
}

// Goes through the queue so that it keeps its order with the starts and ends of calls. It is
// offered to both the engine and the group call, as either may be carrying the current call.
void CallingHandler::SetMuted(bool muted)
{
    queue([this, muted]() -> QCoro::Task<void> {
        if (_engine)
            _engine->SetMuted(muted);
        WithGroupCall([muted](Core::Util::ITelvoroGroupCall &call) { call.SetMuted(muted); });
        return done();
    }, QStringLiteral("call mute"));
}

void CallingHandler::SetCameraMuted(bool muted)
{
    queue([this, muted]() -> QCoro::Task<void> {
        if (_engine)
            _engine->SetCameraMuted(muted);
        WithGroupCall([muted](Core::Util::ITelvoroGroupCall &call) { call.SetCameraMuted(muted); });
        return done();
    }, QStringLiteral("call camera"));
}

void CallingHandler::SetScreenSharing(bool sharing)
{
    queue([this, sharing]() -> QCoro::Task<void> {
        if (_engine)
            _engine->SetScreenSharing(sharing);
        WithGroupCall([sharing](Core::Util::ITelvoroGroupCall &call) { call.SetScreenSharing(sharing); });
        return done();
    }, QStringLiteral("call screen"));
}

// --- engine events ---

std::shared_ptr<std::stop_source> CallingHandler::callWork(quint64 callId)
{
    auto &work = _callWork[callId];
    if (!work)
        work = std::make_shared<std::stop_source>();
    return work;
}

QCoro::Task<void> CallingHandler::HandleEngineSetupMessageAsync(TelvoroSetupMessage message,
                                                               std::shared_ptr<std::stop_source> call)
{
    // Set-up messages of other kinds are not sent from here, and the engine gets no send result
    // for them.
    const bool sent = message.Kind == TelvoroSetupKind::Offer || message.Kind == TelvoroSetupKind::Answer ||
                      message.Kind == TelvoroSetupKind::Ice;
    if (!sent || !SendCallContent || TextScan::IsBlank(message.RemoteUserId))
        co_return;
    const rovoziservice::Content content = CallMessageWire::FromEngineSetupMessage(message, quint32(LocalDeviceId()));
    // A broadcast, or a message without a device id, goes to the peer as a whole. Otherwise it
    // goes to the one device the engine named.
    const std::optional<qint32> onlyDevice =
        !message.Broadcast && message.RemoteDeviceId > 0 ? std::optional<qint32>(message.RemoteDeviceId) : std::nullopt;
    bool ok = true;
    // The send stops either with this call or with the whole handler.
    const LinkedStop stop(call->get_token(), background());
    try {
        auto sending = SendCallContent(content, message.RemoteUserId, onlyDevice, stop.Token());
        co_await std::move(sending);
    } catch (...) {
        ok = false;
    }
    // Stopped by the hangup: not known to have gone.
    if (stop.Token().stop_requested())
        ok = false;
    // The engine is told the result in both cases, so a failed send is reported to it and not
    // thrown. Exceptions end here on purpose, as the queue has no caller who could act on them.
    if (_engine)
        _engine->CallSetupSent(message.CallId, ok);
}

// Supplies the ICE servers the engine asked for. If the fetch fails or there is no fetch function,
// the engine proceeds with an empty list; if the call was stopped, it is not told to proceed.
QCoro::Task<void> CallingHandler::ProceedAsync(quint64 callId, std::shared_ptr<std::stop_source> call)
{
    if (!EngineReady() || call->stop_requested())
        co_return;
    const LinkedStop stop(call->get_token(), background());
    QList<Core::Util::CallingIceServer> servers;
    if (_fetchIce) {
        try {
            auto fetching = _fetchIce(stop.Token());
            servers = co_await std::move(fetching);
        } catch (...) {
            servers.clear();
        }
    }
    // Both conditions are asked again because the fetch suspends. The stop test matters most: a
    // cancelled fetch also lands in the catch above and would otherwise look like a call without
    // servers.
    if (EngineReady() && !stop.Token().stop_requested())
        _engine->Proceed(callId, servers);
}

// An empty result means the state is not about sound devices. The callers use that to tell device
// states from the others, so each text here must stay non-empty.
QString CallingHandler::MissingAudioText(const QString &state)
{
    using Engine = Core::Util::ITelvoroEngine;
    if (state == QString::fromUtf16(Engine::NoMicrophoneState))
        return QStringLiteral("没有可用的麦克风：对方听不到你");
    if (state == QString::fromUtf16(Engine::NoSpeakerState))
        return QStringLiteral("没有可用的扬声器：你听不到对方");
    if (state == QString::fromUtf16(Engine::NoMicrophoneOrSpeakerState))
        return QStringLiteral("没有可用的麦克风和扬声器：双方都听不到");
    return {};
}

QString CallingHandler::EndedByPeerText(const Effect &effect)
{
    // Only the one-to-one call this device was in: a group call that empties ends for everyone.
    if (!effect.RecordHistory || !effect.Session || effect.Session->IsGroup)
        return {};
    // Ends with other reasons give no text, so ApplyAsync shows no notice for them.
    switch (effect.HistoryEndReason) {
    case Core::Models::DirectCallEndReason::RemoteHangup:
        return QStringLiteral("对方已挂断");
    case Core::Models::DirectCallEndReason::Busy:
        return QStringLiteral("对方忙线");
    default:
        return {};
    }
}

QString CallingHandler::MissingDeviceText(const QString &state)
{
    if (state == QString::fromUtf16(Core::Util::ITelvoroEngine::NoCameraState))
        return QStringLiteral("没有可用的摄像头：对方看不到你");
    return MissingAudioText(state);
}

QCoro::Task<void> CallingHandler::OnEngineCallStateAsync(quint64 callId, QString state)
{
    // The call goes on without a device on this side: its card says which is missing and what that
    // means, the sound's and the camera's together.
    if (const QString missing = MissingDeviceText(state); !missing.isEmpty()) {
        if (_calls.Active && _calls.Active->CallId == callId) {
            // The notes belong to one call. A state for a new call id clears both, so that a
            // device missing in the last call is not reported in this one.
            if (_deviceNotesCall != callId) {
                _deviceNotesCall = callId;
                _audioNote.clear();
                _cameraNote.clear();
            }
            (state == QString::fromUtf16(Core::Util::ITelvoroEngine::NoCameraState) ? _cameraNote : _audioNote) =
                missing;
            // Each notice carries the notes known so far. If the microphone is reported first and
            // the camera second, the second notice holds both texts with the separator between
            // them, while a newer audio state replaces the older one.
            QStringList notes;
            for (const QString &note : {_audioNote, _cameraNote})
                if (!note.isEmpty())
                    notes << note;
            // Nothing failed: a notice that goes with the call.
            auto telling = EmitAsync(SidecarEvent::Error{QString(Core::Models::SidecarErrorCode::CallNotice),
                                                         notes.join(QStringLiteral(" · "))},
                                     background());
            co_await std::move(telling);
        }
        co_return;
    }
    // Only these two states, in any letter case, move the call on; the engine's other states end
    // here without effect.
    if (!TextScan::EqualsOrdinalIgnoreCase(state, u"connected") &&
        !TextScan::EqualsOrdinalIgnoreCase(state, u"accepted"))
        co_return;
    // A session with call id 0 accepts the event of whichever engine call reports it. With a
    // non-zero id the two must be equal, which drops late events of an earlier call.
    if (!_calls.Active || (_calls.Active->CallId != 0 && _calls.Active->CallId != callId))
        co_return;
    const QString peer = _calls.Active->PeerServiceId;
    // Applying the effect also moves the timers: once the session is Connected, the connect timer
    // stops and the silence watch starts.
    const Effect effect = _calls.MarkConnected();
    auto applying = ApplyAsync(effect, peer, callId, background(), false);
    co_await std::move(applying);
}

QCoro::Task<void> CallingHandler::OnEngineCallEndedAsync(quint64 callId, QString reason)
{
    // Dropped even when the call is not the active one, since the map would otherwise keep an
    // entry for each ended call. Work still running holds its own reference and is not stopped by
    // this.
    _callWork.remove(callId);
    // An id of 0 on either side matches. Two different non-zero ids mean the end of another call,
    // which must not close the active one.
    if (!_calls.Active || (_calls.Active->CallId != 0 && callId != 0 && _calls.Active->CallId != callId))
        co_return;
    _engineHasRemoteOffer = false;
    const QString peer = _calls.Active->PeerServiceId;
    // The engine gives its reason as text, so any reason that contains "busy", in upper or lower
    // case, is recorded as busy and the others as a remote hangup.
    const Effect effect = reason.contains(QStringLiteral("Busy"), Qt::CaseInsensitive)
                              ? _calls.RemoteBusy(peer, callId)
                              : _calls.RemoteHangup(peer, callId);
    auto applying = ApplyAsync(effect, effect.Session ? effect.Session->PeerServiceId : peer, callId, background(),
                               false);
    co_await std::move(applying);
}

void CallingHandler::OnEngineVideoPreview(quint64 callId, bool local, const QByteArray &jpeg)
{
    if (jpeg.isEmpty())
        return;
    // Drops a frame only when the active call has a different non-zero id.
    if (_calls.Active && _calls.Active->CallId != 0 && _calls.Active->CallId != callId)
        return;
    _state.Emit(SidecarEvent::CallVideoFrame{callId, local, jpeg});
}

// --- sync messages of the account's other devices ---

QCoro::Task<void> CallingHandler::HandleSyncCallEventAsync(rovoziservice::SyncMessage_CallEvent ev,
                                                           std::stop_token ct)
{
    return serial<void>([this, ev = std::move(ev), ct] { return SyncCallEventEntryAsync(ev, ct); }, ct);
}

QCoro::Task<void> CallingHandler::SyncCallEventEntryAsync(rovoziservice::SyncMessage_CallEvent ev, std::stop_token ct)
{
    // A deletion needs both the conversation and a non-zero call id to find its row; if either is
    // missing the event is ignored.
    if (ev.event() == rovoziservice::SyncMessage_CallEvent::DELETE) {
        const auto conversation = CallEventWire::TryConversationId(ev);
        if (!conversation || TextScan::IsBlank(*conversation) || ev.callid() == 0)
            co_return;
        auto deleting = _messages->DeleteCallHistoryAsync(ev.callid(), *conversation, ct);
        co_await std::move(deleting);
        auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
        co_await std::move(changed);
        co_return;
    }
    const auto item = CallEventWire::TryHistory(ev);
    if (!item)
        co_return;
    if (ev.event() == rovoziservice::SyncMessage_CallEvent::OBSERVED) {
        auto reading = _messages->GetCallHistoryAsync(item->CallId, item->ConversationId, ct);
        // Read and written in the same turn, so another queued event cannot store an answered row
        // between the check and the write.
        const auto stored = co_await std::move(reading);
        // An observed call never takes the place of an answered one.
        if (stored && stored->Accepted)
            co_return;
    }
    auto writing = _messages->UpsertCallHistoryAsync(*item, ct);
    co_await std::move(writing);
    auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
    co_await std::move(changed);
}

QCoro::Task<void> CallingHandler::HandleSyncCallLogEventAsync(rovoziservice::SyncMessage_CallLogEvent ev,
                                                              std::stop_token ct)
{
    return serial<void>([this, ev = std::move(ev), ct] { return SyncCallLogEntryAsync(ev, ct); }, ct);
}

// Applies a change to the call log made on another of the account's devices. The three kinds
// differ in the store method they use and share the refresh at the end; an unknown kind changes
// nothing and so announces nothing.
QCoro::Task<void> CallingHandler::SyncCallLogEntryAsync(rovoziservice::SyncMessage_CallLogEvent ev, std::stop_token ct)
{
    const qint64 timestamp = qint64(ev.timestamp());
    if (CallLogEventWire::IsClear(ev)) {
        auto clearing = _messages->ClearCallHistoryBeforeAsync(timestamp, ev.callid(), ct);
        co_await std::move(clearing);
        // Clearing the links is an extra step. If it fails, the history is cleared all the same
        // and the UI still has to be told.
        if (DeleteCallLinksForClear) {
            try {
                auto deleting = DeleteCallLinksForClear(ct);
                co_await std::move(deleting);
            } catch (...) {
            }
        }
    } else if (CallLogEventWire::IsMarkedAsRead(ev)) {
        auto marking = _messages->MarkCallHistoryReadBeforeAsync(timestamp, ev.callid(), ct);
        co_await std::move(marking);
    } else if (CallLogEventWire::IsMarkedAsReadInConversation(ev)) {
        const QStringList ids = CallLogEventWire::TryConversationIds(
            ev.has_conversationid() ? std::optional<QByteArray>(QByteArray::fromStdString(ev.conversationid()))
                                    : std::nullopt);
        // Without a usable conversation id nothing can be marked, so the event ends here and no
        // refresh is sent.
        if (ids.isEmpty())
            co_return;
        auto marking = _messages->MarkCallHistoryReadInConversationBeforeAsync(ids, timestamp, ev.callid(), ct);
        co_await std::move(marking);
    } else {
        co_return;
    }
    auto changed = EmitAsync(SidecarEvent::CallHistoryChanged{}, ct);
    co_await std::move(changed);
}

} // namespace Quelvan::Client::Handlers

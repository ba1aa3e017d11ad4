/*
 * Keeps one message connection alive for the current account, feeds its envelopes to the handler
 * callbacks and acknowledges them by the outcome. A start replaces the current Run and leaves a
 * background loop that reads until the connection ends, then waits and reconnects until the run is
 * stopped or the service refuses the credentials. Envelopes go either one at a time through
 * HandleEnvelope or, when DecryptRun and HandlePending are both set, in runs whose follow-up work
 * a separate pump does. The rest passes group, profile and storage requests on to optional
 * handlers and keeps each one alive until its task ends. Start and disposal share a gate, so they
 * never swap the current run at the same time.
 */
#include "client/client/connection/MessageSocketHandler.h"

#include "client/client/connection/PreKeyManager.h"
#include "client/client/groups/GroupLog.h"
#include "client/client/groups/GroupV2CreateHandler.h"
#include "client/client/groups/GroupV2ManageHandler.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/receiving/ReceiveLog.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <algorithm>
#include <type_traits>

namespace Quelvan::Client::Handlers {

using Core::Models::SidecarEvent;
namespace Code = Core::Models::SidecarErrorCode;

// The state of one start, shared by the handler and the loop working for it. The loop keeps its
// own reference, so a run that has been replaced stays valid until its loop notices the stop. The
// two tokens are linked: a stop of either the caller or the task group ends the run. The socket is
// null between connections.
struct MessageSocketHandler::Run {
    Run(std::stop_token start, std::stop_token owner) : stop(std::move(start), std::move(owner)) {}
    LinkedStop stop;
    std::shared_ptr<IMessageConnection> socket;
};

namespace {

// Gives the gate back on every way out of the coroutine, an early co_return or an exception
// included. Build it only after the wait has succeeded, or a place would be released that was
// never taken.
struct GateRelease {
    Corvanti::AsyncSemaphore &gate;
    ~GateRelease() { gate.Release(); }
};

QString failureText(const std::exception &e)
{
    return Corvanti::describeException(e);
}

// The service's refusal of the account's credentials (401 or 403), in the form a refused service
// call is named; none for every other failure, a network failure among them, which is retried.
std::optional<QString> refusal(const std::exception &e)
{
    // The pointer form of dynamic_cast gives null for an unrelated exception instead of throwing,
    // so a failure without an HTTP status simply counts as no refusal.
    const auto *http = dynamic_cast<const Corvanti::HttpRequestException *>(&e);
    if (!http || (http->StatusCode() != 401 && http->StatusCode() != 403))
        return std::nullopt;
    // An exception of the service's own type already has its message in the wanted form. A plain
    // HTTP failure, say a 403 with a body, is rebuilt from its status and body so that both read
    // alike.
    if (dynamic_cast<const Net::Http::RovoziApiException *>(&e))
        return http->Message();
    return Net::Http::RovoziApiException(http->StatusCode(), QString::fromUtf8(http->Body())).Message();
}

} // namespace

// The state, the pre-key manager and the task group are kept as references and must outlive this
// object. The coroutines started on the task group in turn use this object through a bare this
// pointer, so it has to stay until they have ended.
MessageSocketHandler::MessageSocketHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                                           std::shared_ptr<Storage::IMessageStore> messages,
                                           std::shared_ptr<Storage::ICredentialStore> credentials, ClientState &state,
                                           PreKeyManager &preKeys, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                           MessageConnectionFactory connections, DelayFunction delay, TaskGroup &tasks)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _credentials(std::move(credentials)),
      _state(state),
      _preKeys(preKeys),
      _rest(std::move(rest)),
      _connections(std::move(connections)),
      _delay(std::move(delay)),
      _tasks(tasks)
{}

// A destructor cannot await, so it only asks the run to stop. Closing the connection in an orderly
// way is the work of DisposeAsync, which belongs before destruction.
MessageSocketHandler::~MessageSocketHandler()
{
    if (_current)
        _current->stop.Stop();
}

// Tells whether the current run holds a socket. connectSocketAsync sets it before the start is
// awaited, so the answer is already true while the connection is being opened; disposal clears it
// before the closing is awaited.
bool MessageSocketHandler::Connected() const
{
    return _current && _current->socket;
}

void MessageSocketHandler::logReceive(const QString &text) const
{
    AppendReceiveLog(_options->DataDirectory, text);
}

QCoro::Task<void> MessageSocketHandler::StartAsync(std::stop_token ct)
{
    return startAsync(std::move(ct));
}

QCoro::Task<void> MessageSocketHandler::startAsync(std::stop_token ct)
{
    // Lets one start or disposal through at a time. If the wait throws, the guard below does not
    // exist yet and nothing is released.
    auto waiting = _startGate.WaitAsync(ct);
    co_await std::move(waiting);
    const GateRelease release{_startGate};

    // Without an account nothing is touched: a run that already exists goes on as it was.
    const ClientState::AccountPtr account = _state.Account();
    if (!account)
        co_return;
    // The old run is taken out of _current first and stopped before its socket goes, so that its
    // loop ends instead of reconnecting. Since it is no longer the current run, disposeSocketAsync
    // leaves the REST client's transport alone, which is why it is cleared here.
    if (std::shared_ptr<Run> old = std::exchange(_current, nullptr)) {
        old->stop.Stop();
        _rest->SetPreferredAuthTransport(nullptr);
        auto disposing = disposeSocketAsync(old);
        co_await std::move(disposing);
    }
    // The caller's token governs the whole run and not just this start: stopping it later ends the
    // reconnect loop too.
    const auto run = std::make_shared<Run>(ct, _tasks.Token());
    _current = run;
    const std::stop_token token = run->stop.Token();

    // C++ allows no co_await inside a catch block, so the handlers below only note what happened
    // and the events are sent after them. The other methods here follow the same pattern.
    bool failed = false;
    bool cancelled = false;
    std::optional<QString> refused;
    try {
        auto connecting = connectSocketAsync(run, *account, token);
        co_await std::move(connecting);
        auto emitting = _state.EmitAsync(SidecarEvent::MessageLinkChanged{true}, token);
        co_await std::move(emitting);
    } catch (const Corvanti::OperationCanceled &) {
        // Only a stop asked for through the caller's token is passed on as a cancellation. Any
        // other one, such as a timeout inside the connection, counts as a failed connect and is
        // left to the loop to retry.
        cancelled = ct.stop_requested();
        failed = !cancelled;
    } catch (const std::exception &e) {
        failed = true;
        refused = refusal(e);
    }
    if (cancelled)
        throw Corvanti::OperationCanceled();
    // Sent without the run's token, so that a stop of the run cannot cancel the news that there is
    // no link.
    if (failed) {
        auto emitting = _state.EmitAsync(SidecarEvent::MessageLinkChanged{false});
        co_await std::move(emitting);
    }
    // A refusal starts neither the loop nor the group refresh. The run stays current without
    // working, and the next start replaces it.
    if (refused) {
        auto telling = tellRefusedAsync(*refused, {});
        co_await std::move(telling);
        co_return;
    }
    // Reached after an ordinary failure as well. If the connect failed, the run has no socket and
    // the loop's first pass connects at once; if it succeeded, that pass goes straight to reading.
    _tasks.Start(consumeAndReconnectAsync(run), QStringLiteral("message loop"));
    _tasks.Start(RefreshGroupsSafeAsync(token), QStringLiteral("group refresh"));
}

QCoro::Task<void> MessageSocketHandler::connectSocketAsync(std::shared_ptr<Run> run,
                                                           Core::Models::AccountCredentials account, std::stop_token ct)
{
    // A run holds at most one socket, so one left from before is closed first. The account is
    // taken by value and lives in the coroutine frame, whatever happens to the caller's copy.
    auto disposing = disposeSocketAsync(run);
    co_await std::move(disposing);
    const std::shared_ptr<IMessageConnection> socket = _connections(account);
    // Stored before the start is awaited, because disposeSocketAsync finds the socket through the
    // run, both for the cleanup below and for a disposal that comes in meanwhile.
    run->socket = socket;
    std::exception_ptr failure;
    try {
        auto starting = socket->StartAsync(ct);
        co_await std::move(starting);
    } catch (...) {
        // Keeping the exception pointer lets the cleanup be awaited and the original exception,
        // with its type, go on to the caller. refusal() depends on that type to recognise a 401 or
        // 403.
        failure = std::current_exception();
    }
    if (failure) {
        // No half-opened connection is kept.
        auto dropping = disposeSocketAsync(run);
        co_await std::move(dropping);
        std::rethrow_exception(failure);
    }
    // Another start may have replaced this run while the connection was opening. A replaced run
    // must not put its transport in place of the newer one's.
    if (_current == run)
        _rest->SetPreferredAuthTransport(socket->Transport());
    // Both run beside the connection after every successful connect, reconnects included. Neither
    // is awaited, so they do not hold up the first envelope.
    _tasks.Start(_preKeys.EnsureWaterlineAsync(ct), QStringLiteral("pre-key top-up"));
    _tasks.Start(_preKeys.RefreshSenderCertificateAsync(ct), QStringLiteral("sender certificate"));
}

QCoro::Task<void> MessageSocketHandler::disposeSocketAsync(std::shared_ptr<Run> run)
{
    // The REST client is turned away before the connection closes, so that no new request prefers
    // a transport that is going down. A run that is no longer current leaves the transport alone,
    // as it may be the newer run's by now.
    if (_current == run)
        _rest->SetPreferredAuthTransport(nullptr);
    // The socket is taken out of the run before the first suspension. A second call during the
    // closing then finds null and returns, so one socket is never disposed twice.
    const std::shared_ptr<IMessageConnection> socket = std::exchange(run->socket, nullptr);
    if (!socket)
        co_return;
    // A failure while closing is dropped, since the callers go on to reconnect, replace the run or
    // rethrow an earlier failure, and must not be stopped by it.
    try {
        auto disposing = socket->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
    }
}

QCoro::Task<void> MessageSocketHandler::consumeAndReconnectAsync(std::shared_ptr<Run> run)
{
    const std::stop_token ct = run->stop.Token();
    // Grows after each wait up to MaxReconnectDelay and falls back to the first value once a lost
    // connection has been restored.
    std::chrono::milliseconds delay = FirstReconnectDelay;
    // Stays true until one pass has got beyond connecting. The first connection this loop gets to
    // read from therefore brings no restored notice, even if earlier attempts failed.
    bool first = true;
    while (!ct.stop_requested()) {
        bool ended = false;
        std::optional<QString> failure;
        std::optional<QString> refused;
        try {
            // Null on the first pass if the start failed, and on each pass after a loss. The
            // account is read afresh every time, so changed credentials are used on the next
            // attempt and a removed account ends the loop.
            if (!run->socket) {
                const ClientState::AccountPtr account = _state.Account();
                if (!account)
                    co_return;
                auto connecting = connectSocketAsync(run, *account, ct);
                co_await std::move(connecting);
                auto linked = _state.EmitAsync(SidecarEvent::MessageLinkChanged{true}, ct);
                co_await std::move(linked);
                if (!first) {
                    delay = FirstReconnectDelay;
                    auto restored =
                        _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), LinkRestoredNotice}, ct);
                    co_await std::move(restored);
                }
            }
            first = false;
            auto consuming = consumeEnvelopesAsync(run);
            co_await std::move(consuming);
            // Reading also returns normally when the connection ends or when a run of envelopes
            // has to come again. Only a stop ends the loop; the other cases go on to a reconnect.
            if (ct.stop_requested())
                ended = true;
            else
                logReceive(QStringLiteral("ws envelopes completed, will reconnect"));
        } catch (const Corvanti::OperationCanceled &e) {
            // A cancellation that the run did not ask for is treated as an ordinary failure: it is
            // logged and retried.
            if (ct.stop_requested())
                ended = true;
            else
                failure = QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            failure = failureText(e);
            refused = refusal(e);
        }
        if (ended)
            co_return;
        if (failure)
            logReceive(QStringLiteral("ws-loop-ex ") + *failure);

        // Clearing the socket is what makes the next pass connect again. The stop is checked once
        // more afterwards, so that a shutdown during the closing is not announced as a lost link.
        auto disposing = disposeSocketAsync(run);
        co_await std::move(disposing);
        if (ct.stop_requested())
            co_return;
        if (refused) {
            // Asking again with the same credentials gets the same answer: the loop ends until the
            // user reconnects.
            auto unlinked = _state.EmitAsync(SidecarEvent::MessageLinkChanged{false}, ct);
            co_await std::move(unlinked);
            auto telling = tellRefusedAsync(*refused, ct);
            co_await std::move(telling);
            co_return;
        }
        // A failure to tell the interface ends the loop.
        auto unlinked = _state.EmitAsync(SidecarEvent::MessageLinkChanged{false}, ct);
        co_await std::move(unlinked);
        auto lost = _state.EmitAsync(SidecarEvent::Error{QString(Code::Notification), LinkLostNotice}, ct);
        co_await std::move(lost);

        // A stop during the wait ends the loop quietly, without an exception reaching the task
        // group.
        bool waitCancelled = false;
        try {
            auto waiting = _delay(delay, ct);
            co_await std::move(waiting);
        } catch (const Corvanti::OperationCanceled &) {
            waitCancelled = true;
        }
        if (waitCancelled)
            co_return;
        // Raised only after the wait, so the first retry uses the undoubled value. Three failures
        // in a row wait one, two and four times FirstReconnectDelay, as long as the cap is not
        // reached.
        delay = std::min(MaxReconnectDelay, delay * 2);
    }
}

// Shared by the start, which passes an empty token, and the loop, which passes the run's. The log
// line is written first and so remains even if sending the event fails.
QCoro::Task<void> MessageSocketHandler::tellRefusedAsync(QString refusal, std::stop_token ct)
{
    logReceive(QStringLiteral("ws-refused ") + refusal);
    auto telling = _state.EmitAsync(SidecarEvent::Error{QString(Code::AuthRefused), refusal}, ct);
    co_await std::move(telling);
}

QCoro::Task<void> MessageSocketHandler::consumeEnvelopesAsync(std::shared_ptr<Run> run)
{
    const std::stop_token ct = run->stop.Token();
    // Held separately because a disposal sets run->socket to null while a read is suspended here.
    const std::shared_ptr<IMessageConnection> socket = run->socket;
    if (!socket)
        co_return;
    // What an earlier connection or process took over goes first: the rows are handled oldest first.
    if (DecryptRun && HandlePending)
        kickPending();
    while (true) {
        // An empty result means the connection is over. Returning without an exception hands the
        // decision between ending and reconnecting to consumeAndReconnectAsync.
        auto reading = socket->NextAsync(ct);
        std::optional<Net::Messaging::IncomingEnvelope> next = co_await std::move(reading);
        if (!next)
            co_return;
        // The callbacks are looked at again for each envelope. With only one of the pair set, the
        // envelope takes the single path below.
        if (DecryptRun && HandlePending) {
            auto consuming = consumeRunAsync(socket, std::move(*next), ct);
            // False means that something in the run must be delivered again. Leaving here makes
            // the loop close this connection and open another, on which the unacknowledged
            // envelopes return.
            if (!co_await std::move(consuming))
                co_return;
            continue;
        }
        // Left unanswered, the service offers it again on a later connection.
        if (!HandleEnvelope)
            continue;
        // Two texts for one failure: the short one goes into the event, the one with the
        // exception's kind into the log. An empty message means that the envelope was handled.
        std::optional<QString> message;
        QString full;
        try {
            auto handling = HandleEnvelope(*next, ct);
            co_await std::move(handling);
        } catch (const Corvanti::OperationCanceled &e) {
            // Passed on so that the loop ends by its own stop check. The envelope stays
            // unacknowledged and is not reported as a decryption failure.
            if (ct.stop_requested())
                throw;
            message = QString::fromUtf8(e.what());
            full = message.value();
        } catch (const std::exception &e) {
            message = failureText(e);
            full = Corvanti::exceptionKind(e) + QStringLiteral(": ") + *message;
        }
        if (message) {
            // Not acknowledged: what was not handled is not lost, it comes again on a later connection.
            logReceive(QStringLiteral("envelope-handler-ex type=%1 %2").arg(qint32(next->Envelope.type())).arg(full));
            auto reporting = _state.EmitAsync(SidecarEvent::Error{QString(Code::DecryptFailed), *message}, ct);
            co_await std::move(reporting);
            continue;
        }
        // A failed acknowledgement ends this connection; the envelope comes again on the next.
        next->Acknowledge();
    }
}

QCoro::Task<bool> MessageSocketHandler::consumeRunAsync(std::shared_ptr<IMessageConnection> socket,
                                                        Net::Messaging::IncomingEnvelope first, std::stop_token ct)
{
    // Takes what is already queued and never waits for more. With four envelopes queued behind the
    // first, the run has five, provided MaxRunLength allows it; with none queued it is a run of
    // one and starts without delay.
    QList<Net::Messaging::IncomingEnvelope> run{std::move(first)};
    while (run.size() < MaxRunLength) {
        std::optional<Net::Messaging::IncomingEnvelope> more = socket->TryNext();
        if (!more)
            break;
        run << std::move(*more);
    }
    // Stays empty if DecryptRun throws, which the loop below relies on.
    QList<ReceiveOutcome> outcomes;
    std::optional<QString> failure;
    try {
        auto decrypting = DecryptRun(run, ct);
        outcomes = co_await std::move(decrypting);
    } catch (const Corvanti::OperationCanceled &e) {
        if (ct.stop_requested())
            throw;
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure = Corvanti::exceptionKind(e) + QStringLiteral(": ") + failureText(e);
    }
    if (failure)
        logReceive(QStringLiteral("envelope-run-ex ") + *failure);
    bool again = false;
    for (qsizetype i = 0; i < run.size(); ++i) {
        // An envelope without an outcome counts as Retry. With five envelopes and three outcomes,
        // the ones at index 3 and 4 get it; after an exception there are no outcomes and all five
        // do.
        const ReceiveOutcome outcome = i < outcomes.size() ? outcomes[i] : ReceiveOutcome{EnvelopeFate::Retry, {}};
        const AcknowledgementRule rule = AcknowledgementRule::For(outcome.Fate);
        // One Retry is enough to end the connection, but the pass goes on, so that the remaining
        // envelopes are still treated by their own outcome.
        again = again || outcome.Fate == EnvelopeFate::Retry;
        // A failed acknowledgement ends this connection; the envelope comes again on the next.
        if (rule.Acknowledge)
            run[i].Acknowledge();
        // Checked apart from the acknowledgement and after it. If sending the event throws, this
        // envelope's acknowledgement has already been dealt with, while the later ones in the run
        // are left unacknowledged.
        if (rule.ReportDecryptFailed) {
            auto reporting = _state.EmitAsync(SidecarEvent::Error{QString(Code::DecryptFailed), outcome.Detail}, ct);
            co_await std::move(reporting);
        }
    }
    // Stored and announced beside the next run, so that the queue drains at the pace of the commits.
    kickPending();
    if (again)
        logReceive(QStringLiteral("envelope-run-retry: the connection ends so that the rest comes again in order"));
    // True lets the caller read the next run from the same connection.
    co_return !again;
}

// Asks for a pass over the pending envelopes while keeping to one pump at a time. A kick during a
// pass only sets the flag, so three kicks in that time lead to one further pass, not three. The
// flags are used without a lock, so kicks and pump belong on the same thread.
void MessageSocketHandler::kickPending()
{
    _pendingAgain = true;
    if (_pumping)
        return;
    // Must be set before the pump is created. A QCoro task runs at once up to its first
    // suspension, so the pump may finish inside this call and clear the flag; setting it
    // afterwards would leave it true for good and block later kicks.
    _pumping = true;
    _tasks.Start(pumpPendingAsync(), QStringLiteral("pending envelopes"));
}

QCoro::Task<void> MessageSocketHandler::pumpPendingAsync()
{
    // Clears the flag on every exit, an exception included. Otherwise kickPending would go on
    // believing in a running pump and never start another.
    struct Ended {
        bool &pumping;
        ~Ended() { pumping = false; }
    } ended{_pumping};
    // The task group's token and not a run's: pending work goes on while the connection is lost or
    // replaced.
    const std::stop_token ct = _tasks.Token();
    while (_pendingAgain && !ct.stop_requested()) {
        // Cleared before the handling starts. Clearing it afterwards would wipe out a kick that
        // came in during the pass, and its envelopes would wait for the next one.
        _pendingAgain = false;
        auto handling = handlePendingAsync(ct);
        co_await std::move(handling);
    }
}

// A failed pass is logged and not repeated by itself; the next kick tries again. Swallowing the
// failure keeps the pump alive for a kick that arrived meanwhile, while a stop is passed on and
// ends it.
QCoro::Task<void> MessageSocketHandler::handlePendingAsync(std::stop_token ct)
{
    std::optional<QString> failure;
    try {
        auto handling = HandlePending(ct);
        co_await std::move(handling);
    } catch (const Corvanti::OperationCanceled &e) {
        if (ct.stop_requested())
            throw;
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (failure)
        logReceive(QStringLiteral("pending-handle-ex ") + *failure);
}

void MessageSocketHandler::ScheduleGroupRefresh(QString conversationId, std::stop_token ct)
{
    // Disposal stops it too, whatever token the caller hands over.
    auto stop = std::make_shared<LinkedStop>(std::move(ct), _tasks.Token());
    // The lambda captures nothing on purpose. Its object is gone at the end of this statement, and
    // captures would go with it, whereas parameters are moved into the coroutine frame. The linked
    // stop source travels the same way, because it has to exist for as long as its token is in
    // use.
    auto refreshing = [](MessageSocketHandler *self, QString id,
                         std::shared_ptr<LinkedStop> linked) -> QCoro::Task<void> {
        auto task = self->RefreshGroupSafeAsync(std::move(id), linked->Token());
        co_await std::move(task);
    }(this, std::move(conversationId), std::move(stop));
    _tasks.Start(std::move(refreshing), QStringLiteral("group refresh"));
}

// For background use: a missing handler means there is nothing to do, and a std::exception ends as
// a log line instead of reaching the task group. RefreshGroupAsync is the counterpart that lets
// the caller see the failure.
QCoro::Task<void> MessageSocketHandler::RefreshGroupSafeAsync(QString conversationId, std::stop_token ct)
{
    const std::shared_ptr<IGroupRefresh> groups = Groups;
    if (!groups)
        co_return;
    std::optional<QString> failure;
    try {
        // The false is the force argument; GetGroupDetailsAsync passes true.
        auto refreshing = groups->RefreshAsync(conversationId, false, ct);
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (failure)
        logReceive(QStringLiteral("group-refresh-fail ") + Client::Groups::MaskMasterKeys(conversationId) +
                   QStringLiteral(": ") + *failure);
}

// Serves both the start of a run and the end of a storage sync. A failure here affects neither the
// connection nor the sync before it.
QCoro::Task<void> MessageSocketHandler::RefreshGroupsSafeAsync(std::stop_token ct)
{
    const std::shared_ptr<IGroupRefresh> groups = Groups;
    if (!groups)
        co_return;
    std::optional<QString> failure;
    try {
        auto refreshing = groups->RefreshAllAsync(ct);
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (failure)
        logReceive(QStringLiteral("group-refresh-all-fail: ") + *failure);
}

// Contacts come first, then the follow-up callback, then the groups. The callback runs only after
// a sync that did not throw. Whatever fails in the first two steps is dropped, a cancellation
// included, and the group refresh is still called with the same token.
QCoro::Task<void> MessageSocketHandler::SyncStorageThenRefreshGroupsAsync(QByteArray masterKey, std::stop_token ct)
{
    try {
        if (const std::shared_ptr<IStorageContactsSync> storage = StorageSync) {
            auto syncing = storage->SyncContactsAsync(masterKey, ct);
            co_await std::move(syncing);
            if (AfterStorageSync) {
                auto after = AfterStorageSync(ct);
                co_await std::move(after);
            }
        }
    } catch (...) {
    }
    auto refreshing = RefreshGroupsSafeAsync(ct);
    co_await std::move(refreshing);
}

QCoro::Task<Core::Models::GroupDetails> MessageSocketHandler::GetGroupDetailsAsync(QString conversationId,
                                                                                   std::stop_token ct)
{
    // Details cannot be read without this handler, so its absence is an error. This is a
    // coroutine, so the exception reaches the caller when the task is awaited.
    const std::shared_ptr<IGroupDetails> manage = GroupManage;
    if (!manage)
        throw Corvanti::InvalidOperationException(QStringLiteral("Group details are not available"));
    std::optional<QString> failure;
    // The refresh is a best effort: with no refresh handler, or after a failed refresh, the
    // details are read all the same and may then be older than the service's state.
    if (const std::shared_ptr<IGroupRefresh> groups = Groups) {
        try {
            auto refreshing = groups->RefreshAsync(conversationId, true, ct);
            co_await std::move(refreshing);
        } catch (const std::exception &e) {
            failure = failureText(e);
        }
    }
    if (failure)
        logReceive(QStringLiteral("group-details-refresh-fail ") + conversationId + QStringLiteral(": ") + *failure);
    auto reading = manage->GetDetailsAsync(conversationId, ct);
    Core::Models::GroupDetails details = co_await std::move(reading);
    co_return details;
}

// Returns a reference of the caller's own, so that exchanging the member later does not affect a
// call under way. The forwarding methods that use it are plain functions and not coroutines, so
// the exception comes out of the call itself, before there is a task.
template <typename Handler>
std::shared_ptr<Handler> MessageSocketHandler::bound(const std::shared_ptr<Handler> &handler)
{
    if (!handler)
        throw Corvanti::InvalidOperationException(QStringLiteral("This handler is not available"));
    return handler;
}

// Keeps the handler alive until its task has finished. The forwarding methods return at once and
// their locals vanish, while the handler's coroutine still works through a bare this pointer; the
// reference in this frame bridges that time.
template <typename Handler, typename R>
QCoro::Task<R> MessageSocketHandler::forward(std::shared_ptr<Handler> handler, QCoro::Task<R> task)
{
    const std::shared_ptr<Handler> keep = std::move(handler);
    // A void task has no value to store, so the two cases need separate branches at compile time.
    if constexpr (std::is_void_v<R>) {
        co_await std::move(task);
    } else {
        R result = co_await std::move(task);
        co_return result;
    }
}

QCoro::Task<void> MessageSocketHandler::RefreshProfilesAsync(std::stop_token ct)
{
    // bound() yields a copy, so the move below empties the local pointer and leaves the Profiles
    // member as it is.
    auto profiles = bound(Profiles);
    auto task = profiles->RefreshAllAsync(std::move(ct));
    return forward(std::move(profiles), std::move(task));
}

// Unlike RefreshGroupsSafeAsync, this one throws when the handler is missing and lets a failed
// refresh reach the caller.
QCoro::Task<void> MessageSocketHandler::RefreshGroupsAsync(std::stop_token ct)
{
    auto groups = bound(Groups);
    auto task = groups->RefreshAllAsync(std::move(ct));
    return forward(std::move(groups), std::move(task));
}

QCoro::Task<void> MessageSocketHandler::RefreshGroupAsync(QString conversationId, bool force, std::stop_token ct)
{
    auto groups = bound(Groups);
    auto task = groups->RefreshAsync(std::move(conversationId), force, std::move(ct));
    return forward(std::move(groups), std::move(task));
}

// The name is pasted into both the method and the operation: ReadReceipts defines
// PushReadReceiptsAsync, which calls TryPushReadReceiptsAsync on the storage handler. Params and
// Args carry their own parentheses, which keep the commas inside from splitting the macro's
// arguments and serve as the parameter and argument lists.
#define CORVANTI_STORAGE_PUSH(Name, Params, Args)                                                                      \
    QCoro::Task<bool> MessageSocketHandler::Push##Name##Async Params                                                   \
    {                                                                                                                  \
        auto storage = bound(StoragePush);                                                                             \
        auto task = storage->TryPush##Name##Async Args;                                                                \
        return forward(std::move(storage), std::move(task));                                                           \
    }

// Params has to match the declaration in the class, and Args must follow the order of the
// handler's operation. The bool result is handed through unchanged.
CORVANTI_STORAGE_PUSH(ConversationAttributes, (QString conversationId, std::stop_token ct),
                      (std::move(conversationId), std::move(ct)))
CORVANTI_STORAGE_PUSH(PhoneNumberPrivacy, (bool share, bool discoverable, std::stop_token ct),
                      (share, discoverable, std::move(ct)))
CORVANTI_STORAGE_PUSH(ReadReceipts, (bool enabled, std::stop_token ct), (enabled, std::move(ct)))
CORVANTI_STORAGE_PUSH(TypingIndicators, (bool enabled, std::stop_token ct), (enabled, std::move(ct)))
CORVANTI_STORAGE_PUSH(LinkPreviews, (bool enabled, std::stop_token ct), (enabled, std::move(ct)))
CORVANTI_STORAGE_PUSH(UniversalExpireTimer, (qint32 seconds, std::stop_token ct), (seconds, std::move(ct)))
CORVANTI_STORAGE_PUSH(KeepMutedChatsArchived, (bool enabled, std::stop_token ct), (enabled, std::move(ct)))
CORVANTI_STORAGE_PUSH(SealedSenderIndicators, (bool enabled, std::stop_token ct), (enabled, std::move(ct)))
CORVANTI_STORAGE_PUSH(StoriesDisabled, (bool disabled, std::stop_token ct), (disabled, std::move(ct)))
CORVANTI_STORAGE_PUSH(HasViewedOnboardingStory, (bool viewed, std::stop_token ct), (viewed, std::move(ct)))
CORVANTI_STORAGE_PUSH(HasSetMyStoriesPrivacy, (bool set, std::stop_token ct), (set, std::move(ct)))
CORVANTI_STORAGE_PUSH(StoryViewReceipts, (bool enabled, std::stop_token ct), (enabled, std::move(ct)))
CORVANTI_STORAGE_PUSH(PreferredReactionEmoji, (QStringList emoji, std::stop_token ct),
                      (std::move(emoji), std::move(ct)))
CORVANTI_STORAGE_PUSH(Username, (QString username, std::stop_token ct), (std::move(username), std::move(ct)))
CORVANTI_STORAGE_PUSH(StickerPositions, (std::stop_token ct), (std::move(ct)))
CORVANTI_STORAGE_PUSH(CallLink, (Core::Models::CallLinkRow callLink, std::stop_token ct),
                      (std::move(callLink), std::move(ct)))
CORVANTI_STORAGE_PUSH(StoryDistributionList, (Core::Models::StoryDistributionList list, std::stop_token ct),
                      (std::move(list), std::move(ct)))

#undef CORVANTI_STORAGE_PUSH

QCoro::Task<Core::Models::Conversation>
MessageSocketHandler::CreateGroupV2Async(QString title, QStringList memberServiceIds, std::stop_token ct)
{
    // Same pattern as the refresh methods: the task is created first, then the handler moves into
    // forward() together with it.
    auto create = bound(GroupCreate);
    auto task = create->CreateAsync(std::move(title), std::move(memberServiceIds), std::move(ct));
    return forward(std::move(create), std::move(task));
}

// Takes the operation's name separately, because it differs from the method's:
// UpdateGroupTitleAsync calls UpdateTitleAsync on GroupChanges. The result type is a parameter
// too, since previewing and joining by link return types of their own.
#define CORVANTI_GROUP_FORWARD(Result, Name, Params, Operation, Args)                                                  \
    QCoro::Task<Result> MessageSocketHandler::Name Params                                                              \
    {                                                                                                                  \
        auto manage = bound(GroupChanges);                                                                             \
        auto task = manage->Operation Args;                                                                            \
        return forward(std::move(manage), std::move(task));                                                            \
    }

// The first argument identifies the group by conversation id, except in the preview and join
// methods, which take the link's url instead.
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, UpdateGroupTitleAsync,
                       (QString conversationId, QString title, std::stop_token ct), UpdateTitleAsync,
                       (std::move(conversationId), std::move(title), std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, UpdateGroupDescriptionAsync,
                       (QString conversationId, QString description, std::stop_token ct), UpdateDescriptionAsync,
                       (std::move(conversationId), std::move(description), std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, SetGroupAccessAsync,
                       (QString conversationId, bool attributesAdminsOnly, bool addMembersAdminsOnly,
                        std::stop_token ct),
                       SetAccessAsync,
                       (std::move(conversationId), attributesAdminsOnly, addMembersAdminsOnly, std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, AddGroupMembersAsync,
                       (QString conversationId, QStringList memberServiceIds, std::stop_token ct), AddMembersAsync,
                       (std::move(conversationId), std::move(memberServiceIds), std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, RemoveGroupMemberAsync,
                       (QString conversationId, QString memberServiceId, std::stop_token ct), RemoveMemberAsync,
                       (std::move(conversationId), std::move(memberServiceId), std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, SetGroupMemberAdminAsync,
                       (QString conversationId, QString memberServiceId, bool isAdmin, std::stop_token ct),
                       SetMemberAdminAsync,
                       (std::move(conversationId), std::move(memberServiceId), isAdmin, std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, SetGroupInviteLinkAsync,
                       (QString conversationId, bool enabled, bool requireAdminApproval, bool rotatePassword,
                        std::stop_token ct),
                       SetInviteLinkAsync,
                       (std::move(conversationId), enabled, requireAdminApproval, rotatePassword, std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, ResetGroupInviteLinkAsync,
                       (QString conversationId, std::stop_token ct), ResetInviteLinkAsync,
                       (std::move(conversationId), std::move(ct)))
CORVANTI_GROUP_FORWARD(Core::Models::GroupJoinPreview, PreviewGroupInviteLinkAsync, (QString url, std::stop_token ct),
                       PreviewInviteLinkAsync, (std::move(url), std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupJoinOutcome, JoinGroupInviteLinkAsync, (QString url, std::stop_token ct),
                       JoinInviteLinkAsync, (std::move(url), std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, TerminateGroupAsync, (QString conversationId, std::stop_token ct),
                       TerminateGroupAsync, (std::move(conversationId), std::move(ct)))
CORVANTI_GROUP_FORWARD(Groups::GroupChangeResult, SetGroupMemberLabelAsync,
                       (QString conversationId, QString label, std::stop_token ct), SetMemberLabelAsync,
                       (std::move(conversationId), std::move(label), std::move(ct)))

#undef CORVANTI_GROUP_FORWARD

QCoro::Task<void> MessageSocketHandler::DisposeAsync()
{
    // Stopped before waiting for the gate. A start that is still connecting holds the gate, and
    // the stop lets it give up early instead of making the disposal wait for the connection.
    if (_current)
        _current->stop.Stop();
    // Waits without a token, so disposal cannot be cancelled halfway.
    auto waiting = _startGate.WaitAsync();
    co_await std::move(waiting);
    const GateRelease release{_startGate};
    // Another start may have passed the gate in the meantime, so the run found here need not be
    // the one stopped above and is stopped again. The loop is not awaited; it ends by its token. A
    // second disposal finds no run and does nothing.
    if (std::shared_ptr<Run> run = std::exchange(_current, nullptr)) {
        run->stop.Stop();
        _rest->SetPreferredAuthTransport(nullptr);
        auto disposing = disposeSocketAsync(run);
        co_await std::move(disposing);
    }
}

} // namespace Quelvan::Client::Handlers

// The receiving client of the kill tests: one facade instance over a data folder, in its own
// process so that a test can kill it with SIGKILL at any moment. Arguments: data folder, service
// address, the sender's ACI, the number of messages expected from it. Prints "connected", then
// "received <body>" and "error <code> <text>" for each such event, and "complete" (then exits 0)
// once the store holds that many messages from the sender and no received envelope is left
// pending. With QUELVAN_TEST_KILL_AFTER_COMMIT=n it kills itself right after the n-th commit of
// received envelopes, before they are acknowledged or handled. With QUELVAN_TEST_STOP_BY_SIGNAL=1
// SIGTERM, SIGINT and SIGHUP run the program's orderly stop, whose client step disposes the
// instance; it prints "stopped" and exits 0. With QUELVAN_TEST_DRAFT_AT=n it saves the draft
// QUELVAN_TEST_DRAFT of the sender's chat as the n-th message comes in, prints "draft typed" and
// sends itself SIGTERM at once, without waiting for the write.

#include "tests/client/endtoend/FacadeInstance.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/startup/OrderlyStop.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

using Quelvan::Core::Models::SidecarEvent;

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

using Corvanti::Core::OrderlyStop;

QCoro::Task<void> printEvents(Quelvan::Client::RovoziClientOrchestrator *client, QString sender)
{
    const int draftAt = qEnvironmentVariableIntValue("QUELVAN_TEST_DRAFT_AT");
    int received = 0;
    auto stream = client->SubscribeEventsAsync();
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        const SidecarEvent &event = *it;
        if (const auto *message = event.As<SidecarEvent::MessageReceived>()) {
            say(QStringLiteral("received ") + message->Message.Body);
            if (++received == draftAt) {
                Corvanti::fireAndForget(client->SaveDraftAsync(sender, qEnvironmentVariable("QUELVAN_TEST_DRAFT")),
                                        QStringLiteral("draft"));
                say(QStringLiteral("draft typed"));
                // The stop comes before the draft's write has even begun.
                std::raise(SIGTERM);
            }
        }
        else if (const auto *error = event.As<SidecarEvent::Error>())
            say(QStringLiteral("error ") + error->Code + QLatin1Char(' ') + error->Message);
        co_await ++it;
    }
}

QCoro::Task<int> run(QStringList args)
{
    const QString folder = args.value(0);
    const QString base = args.value(1);
    const QString sender = args.value(2);
    const int expected = args.value(3).toInt();
    Quelvan::Testing::EndToEnd::FacadeInstance b(folder, base);
    const int killAfter = qEnvironmentVariableIntValue("QUELVAN_TEST_KILL_AFTER_COMMIT");
    if (killAfter > 0) {
        auto commits = std::make_shared<std::atomic<int>>(0);
        b.store->AfterReceivedEnvelopesCommit = [commits, killAfter] {
            if (++*commits >= killAfter)
                std::raise(SIGKILL);
        };
    }
    if (qgetenv("QUELVAN_TEST_STOP_BY_SIGNAL") == "1") {
        OrderlyStop::WatchSignals();
        auto *client = b.client.get();
        OrderlyStop::AddStep(OrderlyStop::Rank::Clients, QStringLiteral("Rovozi client"),
                             [client] { return client->DisposeAsync(); });
        OrderlyStop::SetFinish([] {
            say(QStringLiteral("stopped"));
            QCoreApplication::exit(0);
        });
    }
    Corvanti::fireAndForget(printEvents(b.client.get(), sender), QStringLiteral("events"));
    QString failure;
    try {
        auto connecting = b.client->ConnectAsync();
        co_await std::move(connecting);
        say(QStringLiteral("connected"));
        while (!OrderlyStop::Requested()) {
            auto listing = b.store->GetMessagesAsync(sender, -1);
            const QList<Quelvan::Core::Models::ChatMessage> messages = co_await std::move(listing);
            auto pending = b.store->ListPendingEnvelopesAsync(-1);
            const QList<Quelvan::Storage::PendingEnvelope> left = co_await std::move(pending);
            if (messages.size() >= expected && left.isEmpty())
                break;
            auto waiting = Corvanti::delayAsync(std::chrono::milliseconds(50));
            co_await std::move(waiting);
        }
        if (OrderlyStop::Requested()) {
            // The stop disposes the instance and ends the process; the instance stays until then.
            auto never = Corvanti::delayAsync(std::chrono::hours(1));
            co_await std::move(never);
        }
        say(QStringLiteral("complete"));
        auto disposing = b.client->DisposeAsync();
        co_await std::move(disposing);
    } catch (const std::exception &e) {
        failure = Corvanti::describeException(e);
    }
    if (OrderlyStop::Requested()) {
        // What the disposal ended is no failure: the stop ends the process.
        auto never = Corvanti::delayAsync(std::chrono::hours(1));
        co_await std::move(never);
    }
    if (!failure.isNull()) {
        say(QStringLiteral("failed ") + failure);
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("QUELVAN_TEST_STOP_BY_SIGNAL") == "1")
        OrderlyStop::InstallSignalHandlers();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTimer::singleShot(0, &app, [args] {
        Corvanti::fireAndForget(
            [](QStringList a) -> QCoro::Task<void> {
                auto running = run(a);
                const int code = co_await std::move(running);
                QCoreApplication::exit(code);
            }(args),
            QStringLiteral("receiver"));
    });
    return app.exec();
}

// A client that only receives, run as its own process by the end-to-end tests so that they can
// kill it at a chosen moment. Arguments: data folder, service address, mode, message count.
// "hold": prints "pushed <server guid>" for the first envelope and then waits, neither decrypting
// nor storing it. "receive": handles count messages, printing "stored <text>" for each, then exits.

#include "tests/client/endtoend/client/TestClient.h"

#include "client/net/messaging/SelfHostedMessageSocket.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include "RovoziService.pb.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QCoro::Task<int> run(QStringList args)
{
    EndToEnd::TestClient client(args.value(0), args.value(1));
    const QString mode = args.value(2);
    const int count = args.value(3).toInt();
    try {
        auto opening = client.OpenAsync();
        co_await std::move(opening);
        auto connecting = client.ConnectAsync();
        co_await std::move(connecting);
        say(QStringLiteral("connected"));
        for (int handled = 0; handled < count;) {
            auto reading = client.NextEnvelopeAsync();
            std::optional<Quelvan::Net::Messaging::IncomingEnvelope> next = co_await std::move(reading);
            if (!next) {
                say(QStringLiteral("ended"));
                co_return 2;
            }
            if (mode == u"hold") {
                say(QStringLiteral("pushed ") + QString::fromStdString(next->Envelope.serverguid()));
                // Killed here, between the push and the store write.
                auto waiting = Corvanti::delayAsync(std::chrono::minutes(5));
                co_await std::move(waiting);
                co_return 3;
            }
            auto handling = client.HandleAsync(*next);
            const Quelvan::Core::Models::ChatMessage message = co_await std::move(handling);
            say(QStringLiteral("stored ") + message.Body);
            ++handled;
        }
        auto closing = client.CloseAsync();
        co_await std::move(closing);
    } catch (const std::exception &e) {
        say(QStringLiteral("failed ") + Corvanti::describeException(e));
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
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

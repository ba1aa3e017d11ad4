// The receiving instance killed with SIGKILL while a burst comes in, restarted on the same folder
// each time: nothing is lost, nothing is stored twice, no failure is shown, and every sender copy
// becomes Delivered. B runs as its own process (client/FacadeReceiverMain.cpp) over the facade.

#include "BuildPaths.h"
#include "tests/client/endtoend/TwoFacades.h"

#include "client/client/sending/DataMessageSender.h"
#include "tests/support/TaskWait.h"

#include "RovoziService.pb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>

namespace Testing = Corvanti::Testing;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::MessageStatus;
using Quelvan::Testing::EndToEnd::FacadeInstance;

namespace {

QCoro::Task<ChatMessage> SendAtAsync(FacadeInstance &from, QString to, QString text, qint64 timestampMs)
{
    auto *client = from.client.get();
    return client->OnInstanceThread([client, to, text, timestampMs] {
        rovoziservice::DataMessage message;
        message.set_body(text.toStdString());
        message.set_timestamp(quint64(timestampMs));
        return client->DataSender().SendDataMessageAsync(to, to, message, text, {});
    });
}

class ReceiverKills : public Quelvan::Testing::EndToEnd::TwoFacadesTest {
protected:
    QByteArray output; // every line B printed, over all its lives
    int lives = 0;

    void SetUp() override
    {
        Register(QStringLiteral("+15550000071"), QStringLiteral("+15550000072"));
        Testing::waitFor(a->client->ConnectAsync());
        aciA = a->Aci();
        aciB = service.AciOf(QStringLiteral("+15550000072")).value();
    }

    std::unique_ptr<QProcess> startB(int expected, const QByteArray &killAfterCommit = {},
                                     const QMap<QString, QString> &extra = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!killAfterCommit.isEmpty())
            environment.insert(QStringLiteral("QUELVAN_TEST_KILL_AFTER_COMMIT"), QString::fromLatin1(killAfterCommit));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(QUELVAN_ENDTOEND_FACADE_RECEIVER),
                       {temp.file(QStringLiteral("b")), service.origin() + QStringLiteral("/"), aciA,
                        QString::number(expected)});
        ++lives;
        return process;
    }
    // Reads B's output until the condition holds or B has ended.
    bool readUntil(QProcess &process, const std::function<bool()> &condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return Testing::waitUntil(
            [&] {
                output += process.readAllStandardOutput();
                return condition() || process.state() == QProcess::NotRunning;
            },
            timeout);
    }
    void kill(QProcess &process)
    {
        process.kill();
        ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(10000));
        output += process.readAllStandardOutput();
    }
    int received() const { return int(output.count("\nreceived ") + (output.startsWith("received ") ? 1 : 0)); }
    QList<ChatMessage> storedAt(FacadeInstance &instance, const QString &conversation)
    {
        return Testing::waitFor(instance.store->GetMessagesAsync(conversation, -1));
    }
    void runToTheEnd(int expected)
    {
        auto last = startB(expected);
        ASSERT_TRUE(readUntil(*last, [&] { return output.contains("complete\n"); }, std::chrono::seconds(60)))
            << output.toStdString();
        ASSERT_TRUE(output.contains("complete\n")) << output.toStdString();
        ASSERT_TRUE(last->state() == QProcess::NotRunning || last->waitForFinished(30000));
        EXPECT_EQ(last->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(last->exitCode(), 0) << output.toStdString();
    }
    void expectAllOnce(int count)
    {
        Testing::waitFor(b->store->InitializeAsync());
        QStringList bodies;
        for (const ChatMessage &message : storedAt(*b, aciA))
            bodies << message.Body;
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected << QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(bodies, expected);
        EXPECT_TRUE(service.WaitFor([&] { return service.QueuedEnvelopes(aciB, 1) == 0; }));
        EXPECT_FALSE(output.contains("DECRYPT_FAILED")) << output.toStdString();
        // The sender's copies, raised by the delivery receipts B owed and sent.
        const bool delivered = Testing::waitUntil(
            [&] {
                const QList<ChatMessage> copies = storedAt(*a, aciB);
                return copies.size() == count && std::all_of(copies.cbegin(), copies.cend(), [](const ChatMessage &m) {
                           return m.Status >= MessageStatus::Delivered;
                       });
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(delivered);
    }
};

} // namespace

TEST_F(ReceiverKills, AReceiverKilledTwentyTimesDuringABurstEndsWithEveryMessageOnceAndEveryCopyDelivered)
{
    constexpr int Burst = 200;
    constexpr int Kills = 22;
    // The burst goes out while B is being killed; each text has a time of its own.
    const qint64 first = QDateTime::currentMSecsSinceEpoch() - Burst;
    std::optional<QCoro::Task<void>> sending;
    sending.emplace([](FacadeInstance &from, QString to, qint64 at) -> QCoro::Task<void> {
        for (int i = 0; i < Burst; ++i) {
            auto task = SendAtAsync(from, to, QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), at + i);
            co_await std::move(task);
        }
    }(*a, aciB, first));

    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int k = 0; k < Kills; ++k) {
        // A life that is to be killed never ends by itself, even once the whole burst is in.
        auto process = startB(Burst + 1);
        // Killed at a random moment of its receive: after a few new messages (about an even share
        // of the burst per life, so that the kills spread over all of it) or a random while.
        const int before = received();
        const int more = int(random.bounded(1, 2 * Burst / Kills - 1));
        const auto deadline = std::chrono::milliseconds(random.bounded(150, 900));
        const auto started = std::chrono::steady_clock::now();
        readUntil(*process, [&] {
            return received() >= before + more || std::chrono::steady_clock::now() - started > deadline;
        });
        ASSERT_EQ(process->state(), QProcess::Running) << output.toStdString();
        const auto extra = std::chrono::milliseconds(random.bounded(0, 25));
        Testing::waitUntil([&] { return std::chrono::steady_clock::now() - started > deadline + extra; },
                           std::chrono::milliseconds(30) + extra);
        kill(*process);
    }
    ASSERT_TRUE(Testing::waitUntil([&] { return sending->isReady(); }, std::chrono::seconds(60)));
    runToTheEnd(Burst);
    EXPECT_GE(lives, Kills + 1);
    expectAllOnce(Burst);
}

TEST_F(ReceiverKills, AReceiverKilledBetweenThePendingWriteAndTheMessageWriteShowsTheMessageAfterItsRestart)
{
    Testing::waitFor(SendAtAsync(*a, aciB, QStringLiteral("m000"), QDateTime::currentMSecsSinceEpoch()));
    ASSERT_EQ(service.QueuedEnvelopes(aciB, 1), 1);
    // Killed by the store right after the first commit of received envelopes.
    auto faulted = startB(1, "1");
    ASSERT_TRUE(faulted->waitForFinished(60000));
    output += faulted->readAllStandardOutput();
    EXPECT_EQ(faulted->exitStatus(), QProcess::CrashExit) << output.toStdString();
    EXPECT_FALSE(output.contains("received ")) << output.toStdString();
    // Taken over but not acknowledged: still queued, and pending in B's store without a message.
    EXPECT_EQ(service.QueuedEnvelopes(aciB, 1), 1);
    {
        FacadeInstance peek(temp.file(QStringLiteral("b")), service.origin() + QStringLiteral("/"));
        Testing::waitFor(peek.store->InitializeAsync());
        EXPECT_EQ(Testing::waitFor(peek.store->ListPendingEnvelopesAsync(-1)).size(), 1);
        EXPECT_TRUE(storedAt(peek, aciA).isEmpty());
        Testing::waitFor(peek.store->DisposeAsync());
    }
    runToTheEnd(1);
    EXPECT_TRUE(output.contains("received m000\n")) << output.toStdString();
    expectAllOnce(1);
}

TEST_F(ReceiverKills, AReceiverStoppedBySigtermWhileABacklogDrainsEndsCleanlyAndItsRestartLeavesNothingPending)
{
    constexpr int Backlog = 120;
    // The backlog waits in B's queue before B starts.
    const qint64 first = QDateTime::currentMSecsSinceEpoch() - Backlog;
    for (int i = 0; i < Backlog; ++i)
        Testing::waitFor(SendAtAsync(*a, aciB, QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), first + i));
    ASSERT_EQ(service.QueuedEnvelopes(aciB, 1), Backlog);

    const QString draft = QStringLiteral("typed while the backlog came in");
    auto process = startB(Backlog + 1, {},
                          {{QStringLiteral("QUELVAN_TEST_STOP_BY_SIGNAL"), QStringLiteral("1")},
                           {QStringLiteral("QUELVAN_TEST_DRAFT_AT"), QStringLiteral("15")},
                           {QStringLiteral("QUELVAN_TEST_DRAFT"), draft}});
    // B sends itself SIGTERM right as the draft is typed, while the backlog is received and handled.
    ASSERT_TRUE(readUntil(*process, [&] { return output.contains("draft typed\n"); })) << output.toStdString();
    QElapsedTimer stop;
    stop.start();
    ASSERT_TRUE(readUntil(*process, [] { return false; }, std::chrono::seconds(15)));
    ASSERT_TRUE(process->state() == QProcess::NotRunning || process->waitForFinished(5000));
    output += process->readAllStandardOutput();
    EXPECT_LT(stop.elapsed(), 3000);
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process->exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("stopped\n")) << output.toStdString();
    EXPECT_LT(received(), Backlog) << "the stop came after the whole backlog";
    {
        // The draft was written before the instance went.
        FacadeInstance peek(temp.file(QStringLiteral("b")), service.origin() + QStringLiteral("/"));
        Testing::waitFor(peek.store->InitializeAsync());
        const auto conversation = Testing::waitFor(peek.store->GetConversationAsync(aciA));
        ASSERT_TRUE(conversation.has_value());
        EXPECT_EQ(conversation->Draft.value_or(QString()), draft);
        Testing::waitFor(peek.store->DisposeAsync());
    }
    // The restart handles every row left, stores each message once and sends every receipt owed.
    runToTheEnd(Backlog);
    expectAllOnce(Backlog);
    FacadeInstance after(temp.file(QStringLiteral("b")), service.origin() + QStringLiteral("/"));
    Testing::waitFor(after.store->InitializeAsync());
    EXPECT_TRUE(Testing::waitFor(after.store->ListPendingEnvelopesAsync(-1)).isEmpty());
    EXPECT_EQ(Testing::waitFor(after.store->GetConversationAsync(aciA))->Draft.value_or(QString()), draft);
    Testing::waitFor(after.store->DisposeAsync());
}

// A backlog of texts from several senders queued for B before it connects, drained by B's facade
// through the local service stand-in, beside the raw work of the same envelopes in the same run:
// the fallback protocol's primitives for one message (chain step, MAC, AES-CBC) and a raw SQLCipher
// insert of the message row, one transaction per row. Each on disk and on tmpfs (/dev/shm).
//
// The drain's time runs from ConnectAsync to the last MessageReceived event of the backlog.
// Counters: events_per_s (that rate), drained_per_s (envelopes taken over and acknowledged: the
// service's queue is empty), stored_per_s (nothing left pending and every message read back),
// pending_share (the part of the drain spent decrypting runs and committing their pending rows,
// from B's receive log).
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// --benchmark_out=OUT.json and compare medians with bench/ratios.py
// (BM_RawWork/0//BM_DrainBacklog/0/1: at least 1.0 is the goal).
#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/database/SqliteSqlCipher.h"
#include "common/crypto/Crypto.h"
#include "tests/client/endtoend/FacadeInstance.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <vector>
#include <memory>
#include <stdexcept>

using Quelvan::Testing::EndToEnd::FacadeInstance;
using namespace Quelvan::Storage;

namespace {

constexpr int Backlog = 1000;
constexpr int Senders = 4;

QString folderRoot(bool tmpfs)
{
    return tmpfs ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

struct World {
    QTemporaryDir disk{folderRoot(false) + QStringLiteral("/receive-backlog-XXXXXX")};
    QTemporaryDir memory{folderRoot(true) + QStringLiteral("/receive-backlog-XXXXXX")};
    Corvanti::Testing::RovoziServiceStandIn service;
    std::vector<std::unique_ptr<FacadeInstance>> senders;
    std::vector<QString> senderFolders, senderAcis;
    std::map<bool, QString> receiverAci;
    std::map<bool, int> stored;
    qint64 nextTimestamp = QDateTime::currentMSecsSinceEpoch();

    World()
    {
        service.start();
        for (int s = 0; s < Senders; ++s) {
            const QString folder = disk.filePath(QStringLiteral("a%1").arg(s));
            senderAcis.push_back(Register(folder, QStringLiteral("+1555000017%1").arg(s + 3)));
            senderFolders.push_back(folder);
        }
        SendersOnline(true);
        receiverAci[false] = Register(Folder(false), QStringLiteral("+15550000171"));
        receiverAci[true] = Register(Folder(true), QStringLiteral("+15550000172"));
    }
    ~World() { SendersOnline(false); }
    // Offline, the senders' devices take no part in the drain: their receipts wait on the service,
    // as they would for contacts whose devices are elsewhere.
    void SendersOnline(bool online)
    {
        if (online && senders.empty()) {
            for (const QString &folder : senderFolders) {
                senders.push_back(std::make_unique<FacadeInstance>(folder, Base()));
                QCoro::waitFor(senders.back()->client->ConnectAsync());
            }
        } else if (!online) {
            for (auto &sender : senders)
                QCoro::waitFor(sender->client->DisposeAsync());
            senders.clear();
        }
    }
    QString Base() const { return service.origin() + QStringLiteral("/"); }
    QString Folder(bool tmpfs) const { return (tmpfs ? memory : disk).filePath(QStringLiteral("b")); }
    QString Register(const QString &folder, const QString &number)
    {
        EndToEnd::TestClient registering(folder, Base());
        QCoro::waitFor(
            registering.RegisterAsync(number, [this, number] { return service.VerificationCode(number).value(); }));
        QCoro::waitFor(registering.UploadKeysAsync());
        const QString aci = registering.Credentials().Aci;
        QCoro::waitFor(registering.CloseAsync());
        return aci;
    }
    // Queues the backlog for B while B is not connected, the senders taking turns.
    void Queue(bool tmpfs)
    {
        const QString to = receiverAci[tmpfs];
        const int before = service.QueuedEnvelopes(to, 1);
        for (int i = 0; i < Backlog; ++i) {
            const qint64 at = ++nextTimestamp;
            auto *client = senders[std::size_t(i % Senders)]->client.get();
            QCoro::waitFor(client->OnInstanceThread([client, to, at, i] {
                rovoziservice::DataMessage message;
                const QString text = QStringLiteral("backlog text %1").arg(i);
                message.set_body(text.toStdString());
                message.set_timestamp(quint64(at));
                return client->DataSender().SendDataMessageAsync(to, to, message, text, {});
            }));
        }
        while (service.QueuedEnvelopes(to, 1) < before + Backlog)
            QThread::msleep(1);
    }
};

std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

// Milliseconds B spent in decrypting runs and committing their pending rows since `from` (bytes).
double pendingMs(const QString &folder, qint64 from)
{
    QFile log(QDir(folder).filePath(QStringLiteral("logs/receive.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    log.seek(from);
    const QString text = QString::fromUtf8(log.readAll());
    static const QRegularExpression run(QStringLiteral(" run n=\\d+ taken=\\d+ us=(\\d+)"));
    double us = 0;
    for (auto it = run.globalMatch(text); it.hasNext();)
        us += it.next().captured(1).toDouble();
    return us / 1000.0;
}

qint64 logSize(const QString &folder)
{
    return QFileInfo(QDir(folder).filePath(QStringLiteral("logs/receive.log"))).size();
}

void BM_DrainBacklog(benchmark::State &state)
{
    const bool tmpfs = state.range(0) != 0;
    const bool sendersOnline = state.range(1) != 0;
    World &world = TheWorld();
    double eventsS = 0, drainedS = 0, storedS = 0, pendingTotalMs = 0;
    for (auto _ : state) {
        world.SendersOnline(true);
        world.Queue(tmpfs);
        world.SendersOnline(sendersOnline);
        const QString folder = world.Folder(tmpfs);
        const qint64 logFrom = logSize(folder);
        FacadeInstance b(folder, world.Base());
        const QString aci = world.receiverAci[tmpfs];
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(b.client->ConnectAsync());
        // The events are taken from B's channel as they come; the drain ends at the last message's.
        double drained = 0, lastEvent = 0;
        int received = 0;
        while (received < Backlog) {
            while (auto next = b.client->State().Events().tryRead())
                if (next->Is<Quelvan::Core::Models::SidecarEvent::MessageReceived>())
                    ++received;
            if (received >= Backlog) {
                lastEvent = double(clock.nsecsElapsed()) / 1e9;
                break;
            }
            if (drained == 0 && world.service.QueuedEnvelopes(aci, 1) == 0)
                drained = double(clock.nsecsElapsed()) / 1e9;
            QThread::usleep(200);
        }
        while (drained == 0 && world.service.QueuedEnvelopes(aci, 1) > 0)
            QThread::usleep(200);
        if (drained == 0)
            drained = double(clock.nsecsElapsed()) / 1e9;
        world.stored[tmpfs] += Backlog;
        // Polled gently: a read of every message on each turn would hold up the store's one worker.
        qsizetype stored = 0;
        while (true) {
            if (QCoro::waitFor(b.store->ListPendingEnvelopesAsync(-1)).isEmpty()) {
                stored = 0;
                for (const QString &sender : world.senderAcis)
                    stored += QCoro::waitFor(b.store->GetMessagesAsync(sender, -1)).size();
                if (stored >= world.stored[tmpfs])
                    break;
            }
            QThread::msleep(5);
        }
        const double storedAt = double(clock.nsecsElapsed()) / 1e9;
        QCoro::waitFor(b.client->DisposeAsync());
        state.SetIterationTime(lastEvent);
        eventsS += lastEvent;
        drainedS += drained;
        storedS += storedAt;
        pendingTotalMs += pendingMs(folder, logFrom);
    }
    const double n = double(state.iterations()) * Backlog;
    state.counters["events_per_s"] = n / eventsS;
    state.counters["drained_per_s"] = n / drainedS;
    state.counters["stored_per_s"] = n / storedS;
    state.counters["pending_share"] = pendingTotalMs / 1000.0 / eventsS;
    state.SetItemsProcessed(int64_t(n));
}

// ---- the raw work: the same primitives and a raw SQLCipher insert per envelope ----

class RawDb {
public:
    explicit RawDb(const QString &dir)
    {
        QDir().mkpath(dir);
        const QByteArray path = QDir(dir).filePath(QStringLiteral("raw.db")).toUtf8();
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail();
        const SecretBytes key = SqliteSqlCipher::LoadOrCreate(dir);
        const SecretBytes password = SqliteSqlCipher::RawKeyPassword(key.view());
        if (sqlite3_key(m_db, password.constData(), int(password.size())) != SQLITE_OK)
            fail();
        exec(SqliteSqlCipher::ConnectionSettings);
        exec("CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, "
             "sender_service_id TEXT, body TEXT, sent_at_ms INTEGER NOT NULL, received_at_ms INTEGER NOT NULL, "
             "is_outgoing INTEGER NOT NULL, status INTEGER NOT NULL);");
        if (sqlite3_prepare_v2(m_db,
                               "INSERT INTO messages(id, conversation_id, sender_service_id, body, sent_at_ms, "
                               "received_at_ms, is_outgoing, status) VALUES(?1, ?2, ?2, ?3, ?4, ?4, 0, 2);",
                               -1, &m_insert, nullptr) != SQLITE_OK)
            fail();
    }
    ~RawDb()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close_v2(m_db);
    }
    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    // One row, in a transaction of its own.
    void insert(const QByteArray &id, const QByteArray &conversation, const QByteArray &body, qint64 at)
    {
        sqlite3_bind_text(m_insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 2, conversation.constData(), int(conversation.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_insert, 3, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insert, 4, at);
        if (sqlite3_step(m_insert) != SQLITE_DONE)
            fail();
        sqlite3_reset(m_insert);
    }
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

void BM_RawWork(benchmark::State &state)
{
    namespace Crypto = Corvanti::Crypto;
    const bool tmpfs = state.range(0) != 0;
    QTemporaryDir dir(folderRoot(tmpfs) + QStringLiteral("/receive-raw-XXXXXX"));
    RawDb db(dir.path());
    const QByteArray chainSeed = Crypto::randomBytes(32);
    const QByteArray iv = Crypto::randomBytes(16);
    // A text padded as the sender pads it (160 bytes), encrypted once.
    const QByteArray plain(160, 'x');
    const auto messageKeyOf = [](const QByteArray &chain) {
        return Crypto::hmacSha256(chain, QByteArray(1, '\x01'));
    };
    const QByteArray sealed = Crypto::aesCbcEncrypt(messageKeyOf(chainSeed), iv, plain);
    QList<QByteArray> conversations;
    for (int s = 0; s < Senders; ++s)
        conversations << "aaaaaaaa-0000-4000-8000-00000000000" + QByteArray::number(s + 1);
    qint64 row = 0;
    for (auto _ : state) {
        QByteArray chain = chainSeed;
        for (int i = 0; i < Backlog; ++i) {
            // The chain step, the MAC check and the decryption of one message.
            const QByteArray messageKey = messageKeyOf(chain);
            const QByteArray next = Crypto::hmacSha256(chain, QByteArray(1, '\x02'));
            const QByteArray mac = Crypto::hmacSha256(Crypto::sha256(messageKey), sealed).first(8);
            benchmark::DoNotOptimize(mac);
            const QByteArray opened = Crypto::aesCbcDecrypt(messageKeyOf(chainSeed), iv, sealed);
            benchmark::DoNotOptimize(opened);
            chain = next;
            ++row;
            db.insert("raw-" + QByteArray::number(row), conversations[i % Senders], opened.first(16), row);
        }
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(state.iterations()) * Backlog, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * Backlog);
}

} // namespace

// First argument 0: disk, 1: tmpfs. Second: the senders' devices online in this process during the
// drain (1; their handling of B's receipts then shares the machine and the disk) or offline (0).
BENCHMARK(BM_DrainBacklog)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_RawWork)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    theWorld.reset();
    benchmark::Shutdown();
    return 0;
}

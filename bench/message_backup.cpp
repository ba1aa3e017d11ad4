// Message backup of 100 000 messages (20 chats of 5 000, the most the export reads of one chat):
// the export to frames beside its baseline, the store reads it cannot avoid; writing and reading
// the encrypted file; and the import into a fresh store beside its baseline, writing the same
// messages with the store's bulk write in batches of the same size.
#include "client/client/backup/MessageBackupExporter.h"
#include "client/client/backup/MessageBackupFile.h"
#include "client/client/backup/MessageBackupImporter.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/crypto/Crypto.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Quelvan::Storage;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::MessageStatus;
using Quelvan::LibRovozi::BackupExportResult;
using Quelvan::LibRovozi::MessageBackupExporter;
using Quelvan::LibRovozi::MessageBackupImporter;
using Quelvan::Protocol::Backup::MessageBackupFile;

namespace {

constexpr int Chats = 20;
// Each chat holds exactly as many messages as one read may return. With more per chat, the reads
// and the export would stop at the limit and their counts would no longer equal Total.
constexpr int PerChat = MessageBackupExporter::MessageLimit;
constexpr int Total = Chats * PerChat;
const QString SelfAci = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QByteArray MediaRootKey(32, 'm');
// The same keys serve file() and BM_ReadFile; with different ones the reading side could not open
// what was written.
const MessageBackupFile::Keys Keys{QByteArray(32, 'a'), QByteArray(32, 'h')};

QString peer(int chat)
{
    // The chat number is padded with zeros to 12 digits, which keeps the shape of a UUID: chat 7
    // ends in 000000000007.
    return QStringLiteral("5e1c0a2b-0000-4000-8000-%1").arg(chat, 12, 10, QLatin1Char('0'));
}

ChatMessage message(int chat, int i)
{
    ChatMessage m;
    // The chat number keeps ids distinct across chats: message 3 of chat 2 is "2-3".
    m.Id = QStringLiteral("%1-%2").arg(chat).arg(i);
    m.ConversationId = peer(chat);
    m.IsOutgoing = i % 2 == 0;
    m.SenderServiceId = m.IsOutgoing ? SelfAci : peer(chat);
    m.Body = QStringLiteral("Message %1: shall we meet at the station around %2 o'clock?").arg(i).arg(i % 24);
    // Each chat gets its own block of PerChat milliseconds, so no two messages share a time. With
    // 5 000 per chat, message 3 of chat 2 is sent 10 003 ms after the base.
    m.SentAtMs = 1'700'000'000'000 + qint64(chat) * PerChat + i;
    m.ReceivedAtMs = m.SentAtMs + 5;
    m.Status = m.IsOutgoing ? MessageStatus::Sent : MessageStatus::Delivered;
    return m;
}

// Waits for the initialization to finish, so callers can read and write at once. The directory
// stays the caller's and must outlive the store.
std::unique_ptr<SqliteMessageStore> openStore(const QString &dir)
{
    auto store = std::make_unique<SqliteMessageStore>(dir);
    QCoro::waitFor(store->InitializeAsync());
    return store;
}

// The source store, filled once.
struct Source {
    // Declared before the store, which needs its path when it is built. Members are destroyed in
    // reverse order, so the store goes before its directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<SqliteMessageStore> store = openStore(dir.path());
    Source()
    {
        for (int c = 0; c < Chats; ++c) {
            Conversation conversation;
            conversation.Id = peer(c);
            conversation.ServiceId = peer(c);
            conversation.Title = QStringLiteral("Customer %1").arg(c);
            conversation.LastMessageAtMs = 1;
            QCoro::waitFor(store->UpsertConversationAsync(conversation));
            QList<ChatMessage> batch;
            for (int i = 0; i < PerChat; ++i)
                batch << message(c, i);
            QCoro::waitFor(store->AddMessagesAsync(batch));
        }
    }
};

// Filled on the first call and kept until the process ends. The benchmarks that need it call it
// before their timed loop, so the filling is not measured.
Source &source()
{
    static Source s;
    return s;
}

// One export shared by file() and by the write, read and import benchmarks. They must leave it
// unchanged, because each compares with it or starts from it.
BackupExportResult &exported()
{
    static BackupExportResult r =
        QCoro::waitFor(MessageBackupExporter::ExportAsync(*source().store, SelfAci, MediaRootKey));
    return r;
}

QByteArray &file()
{
    // Compression has to come before encryption, as encrypted bytes hardly shrink.
    static QByteArray f = MessageBackupFile::Encrypt(
        MessageBackupFile::Gzip(MessageBackupFile::WritePlaintext(exported().Info, exported().Frames)), Keys,
        QByteArray(16, 'i'));
    return f;
}

void BM_BaselineStoreReads(benchmark::State &state)
{
    SqliteMessageStore &store = *source().store;
    for (auto _ : state) {
        qsizetype read = 0;
        const auto conversations =
            QCoro::waitFor(store.ListConversationsAsync(MessageBackupExporter::ConversationLimit));
        // Adds up the messages of every listed chat, 20 × 5 000 = 100 000. A conversation limit
        // below Chats would show here as a wrong count.
        for (const Conversation &c : conversations)
            read += QCoro::waitFor(store.GetMessagesAsync(c.Id, MessageBackupExporter::MessageLimit)).size();
        if (read != Total)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * Total);
}

void BM_ExportFrames(benchmark::State &state)
{
    SqliteMessageStore &store = *source().store;
    for (auto _ : state) {
        const BackupExportResult r = QCoro::waitFor(MessageBackupExporter::ExportAsync(store, SelfAci, MediaRootKey));
        if (r.ExportedCount != Total)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * Total);
}

void BM_WriteFile(benchmark::State &state)
{
    const BackupExportResult &r = exported();
    for (auto _ : state) {
        // The time covers the whole chain: frames to plaintext, compression, encryption and the
        // drawing of 16 fresh random bytes.
        const QByteArray f =
            MessageBackupFile::Encrypt(MessageBackupFile::Gzip(MessageBackupFile::WritePlaintext(r.Info, r.Frames)),
                                       Keys, Corvanti::Crypto::randomBytes(16));
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations() * Total);
    // The size is that of the shared file(), made from the same frames, and not of a file from the
    // loop. If file() was not built yet, it is built here, after the timing.
    state.SetLabel(QStringLiteral("%1 bytes").arg(file().size()).toStdString());
}

void BM_ReadFile(benchmark::State &state)
{
    const QByteArray &f = file();
    for (auto _ : state) {
        const auto contents = MessageBackupFile::Read(MessageBackupFile::Decrypt(f, Keys));
        // Only the number of frames is compared, not their content.
        if (contents.Frames.size() != exported().Frames.size())
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(contents);
    }
    state.SetItemsProcessed(state.iterations() * Total);
}

void BM_BaselineStoreBulkWrite(benchmark::State &state)
{
    // Built before the loop, so making the messages is not part of the write time.
    QList<ChatMessage> messages;
    for (int c = 0; c < Chats; ++c)
        for (int i = 0; i < PerChat; ++i)
            messages << message(c, i);
    for (auto _ : state) {
        // Every iteration starts with an empty store in a new directory. In a store kept from the
        // last iteration the same ids would already be there, and the write would be a different
        // one.
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        state.ResumeTiming();
        // mid() stops at the end of the list, so a last batch shorter than WriteBatchSize is still
        // written in full.
        for (qsizetype from = 0; from < messages.size(); from += MessageBackupImporter::WriteBatchSize)
            QCoro::waitFor(store->AddMessagesAsync(messages.mid(from, MessageBackupImporter::WriteBatchSize)));
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Total);
}

void BM_ImportFrames(benchmark::State &state)
{
    const std::vector<rovozi::backup::Frame> &frames = exported().Frames;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = openStore(dir.path());
        // The import takes its frames by move, so each iteration needs its own copy. It is made
        // while the clock stands, and the shared export stays whole for the next iteration.
        std::vector<rovozi::backup::Frame> copy = frames;
        state.ResumeTiming();
        const auto result = QCoro::waitFor(MessageBackupImporter::ImportAsync(*store, SelfAci, std::move(copy)));
        if (result.Messages != Total)
            state.SkipWithError("wrong count");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Total);
}

} // namespace

// Fixed iteration counts keep the library from choosing its own for runs this long. Real time is
// used because waitFor() may wait for work done elsewhere, which this thread's CPU time would
// miss.
BENCHMARK(BM_BaselineStoreReads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BaselineStoreBulkWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImportFrames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char **argv)
{
    // The application object must exist before the first benchmark runs, since waitFor() spins a
    // Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

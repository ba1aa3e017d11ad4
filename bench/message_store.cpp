// The message store on its encrypted file beside the same store on an unencrypted file (the cost
// of encryption): writing 100 000 messages in one transaction, reading a page of 50 messages with
// attachments from a conversation of 100 000 (and, for comparison, from one of 50), and a global
// search over 200 000 messages.
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/database/SqliteSqlCipher.h"
#include "common/sqlite/Sqlite.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace Quelvan::Storage;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::MessageStatus;

namespace {

constexpr int InsertCount = 100'000;
constexpr int BigConversation = 100'000;
constexpr int SmallConversation = 50;
constexpr int SearchCorpus = 200'000;

ChatMessage message(int i, const QString &cid)
{
    ChatMessage m;
    m.Id = QStringLiteral("%1-%2").arg(cid).arg(i);
    m.ConversationId = cid;
    m.SenderServiceId = QStringLiteral("5e1c0a2b-0000-4000-8000-%1").arg(i % 50, 12, 10, QLatin1Char('0'));
    m.Body = QStringLiteral("Message %1: shall we meet at the station around %2 o'clock?").arg(i).arg(i % 24);
    m.SentAtMs = 1'700'000'000'000 + i;
    m.ReceivedAtMs = m.SentAtMs + 5;
    m.Status = MessageStatus::Delivered;
    return m;
}

std::unique_ptr<SqliteMessageStore> openStore(const QString &dir, bool encrypted)
{
    auto store = encrypted ? std::make_unique<SqliteMessageStore>(dir)
                           : SqliteMessageStore::CreateUnencryptedForMeasurement(dir);
    QCoro::waitFor(store->InitializeAsync());
    return store;
}

std::unique_ptr<Sql::Connection> openRaw(const QString &dir, bool encrypted)
{
    const QString path = QDir(dir).filePath(SqliteSqlCipher::DatabaseFileName);
    if (!encrypted)
        return SqliteSqlCipher::OpenConnection(path, nullptr);
    const SecretBytes key = SqliteSqlCipher::LoadOrCreate(dir);
    return SqliteSqlCipher::OpenConnection(path, &key);
}

void addMessages(SqliteMessageStore &store, const QString &cid, int count, int offset = 0)
{
    for (int from = 0; from < count; from += 10'000) {
        QList<ChatMessage> batch;
        for (int i = from; i < std::min(count, from + 10'000); ++i)
            batch << message(offset + i, cid);
        QCoro::waitFor(store.AddMessagesAsync(batch));
    }
}

// One attachment per message of the conversation (bulk, through a second connection).
void addAttachments(const QString &dir, bool encrypted, const QString &cid, int count)
{
    auto conn = openRaw(dir, encrypted);
    Sql::Transaction transaction(*conn);
    auto st = conn->prepare("INSERT INTO attachments(id, message_id, file_name, content_type, size, local_path) "
                            "VALUES($id, $mid, 'photo.jpg', 'image/jpeg', 123456, $path);");
    for (int i = 0; i < count; ++i) {
        const QString mid = QStringLiteral("%1-%2").arg(cid).arg(i);
        st.reset();
        st.bind("$id", QStringLiteral("att-") + mid)
            .bind("$mid", mid)
            .bind("$path", QStringLiteral("/media/") + mid)
            .run();
    }
    transaction.commit();
}

struct PageFixture {
    QTemporaryDir dir;
    std::unique_ptr<SqliteMessageStore> store;
    explicit PageFixture(bool encrypted)
    {
        store = openStore(dir.path(), encrypted);
        addMessages(*store, QStringLiteral("big"), BigConversation);
        addMessages(*store, QStringLiteral("small"), SmallConversation);
        store->Dispose();
        addAttachments(dir.path(), encrypted, QStringLiteral("big"), BigConversation);
        addAttachments(dir.path(), encrypted, QStringLiteral("small"), SmallConversation);
        QCoro::waitFor(store->InitializeAsync());
    }
};

struct SearchFixture {
    QTemporaryDir dir;
    std::unique_ptr<SqliteMessageStore> store;
    explicit SearchFixture(bool encrypted)
    {
        store = openStore(dir.path(), encrypted);
        // 200 conversations of 1 000 messages; one message in 10 000 holds the searched word.
        QList<ChatMessage> batch;
        for (int i = 0; i < SearchCorpus; ++i) {
            ChatMessage m = message(i, QStringLiteral("chat-%1").arg(i % 200));
            if (i % 10'000 == 0)
                m.Body += QStringLiteral(" Bring the umbrella.");
            batch << m;
            if (batch.size() == 10'000) {
                QCoro::waitFor(store->AddMessagesAsync(batch));
                batch.clear();
            }
        }
    }
};

template <typename F>
F &fixture(bool encrypted)
{
    static std::map<bool, std::unique_ptr<F>> made;
    auto &f = made[encrypted];
    if (!f)
        f = std::make_unique<F>(encrypted);
    return *f;
}

void BM_Insert100kMessagesInOneTransaction(benchmark::State &state)
{
    const bool encrypted = state.range(0) != 0;
    QList<ChatMessage> messages;
    for (int i = 0; i < InsertCount; ++i)
        messages << message(i, QStringLiteral("c%1").arg(i % 100));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = openStore(dir.path(), encrypted);
        state.ResumeTiming();
        QCoro::waitFor(store->AddMessagesAsync(messages));
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * InsertCount);
    state.SetLabel(encrypted ? "encrypted" : "unencrypted");
}

void BM_PageOf50WithAttachments(benchmark::State &state)
{
    const bool encrypted = state.range(0) != 0;
    const bool big = state.range(1) != 0;
    PageFixture &f = fixture<PageFixture>(encrypted);
    const QString cid = big ? QStringLiteral("big") : QStringLiteral("small");
    for (auto _ : state) {
        const auto page = QCoro::waitFor(f.store->GetMessagesAsync(cid, 50));
        if (page.size() != 50 || page.last().Attachments.size() != 1)
            state.SkipWithError("page incomplete");
        benchmark::DoNotOptimize(page);
    }
    state.SetLabel(QStringLiteral("%1, conversation of %2")
                       .arg(encrypted ? "encrypted" : "unencrypted")
                       .arg(big ? BigConversation : SmallConversation)
                       .toStdString());
}

void BM_SearchAll200k(benchmark::State &state)
{
    const bool encrypted = state.range(0) != 0;
    SearchFixture &f = fixture<SearchFixture>(encrypted);
    for (auto _ : state) {
        const auto hits = QCoro::waitFor(f.store->SearchAllMessagesAsync(QStringLiteral("umbrella")));
        if (hits.size() != SearchCorpus / 10'000)
            state.SkipWithError("wrong hits");
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(encrypted ? "encrypted" : "unencrypted");
}

} // namespace

BENCHMARK(BM_Insert100kMessagesInOneTransaction)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_PageOf50WithAttachments)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SearchAll200k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The message store beside raw SQLCipher over the same rows, with the same key form and the same
// connection settings (the baselines), and beside the same store on an unencrypted file (the cost of
// encryption):
// - 100 000 messages written in one transaction, against a raw insert into a single messages table and
//   a raw insert into the store's own schema (its indexes and full-text triggers);
// - 10 000 messages written into a store that holds 10 000 and 500 000 (how the rate holds up as the
//   store grows), against raw inserts into copies of the same files;
// - a page of 50 messages with attachments from a conversation of 100 000 (and of 50), against the raw
//   page query and attachment query, prepared once;
// - a global search over 200 000 messages, against a raw LIKE scan of the same bodies.
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians
// (bench/ratios.py).
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/database/SqliteSqlCipher.h"
#include "common/sqlite/Sqlite.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>

using namespace Quelvan::Storage;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::MessageStatus;

namespace {

constexpr int InsertCount = 100'000;
constexpr int GrowthBatch = 10'000;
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

// Messages first..first+count spread over 100 conversations, as a bulk import would bring them.
QList<ChatMessage> spread(int first, int count)
{
    QList<ChatMessage> out;
    out.reserve(count);
    for (int i = first; i < first + count; ++i)
        out << message(i, QStringLiteral("c%1").arg(i % 100));
    return out;
}

std::unique_ptr<SqliteMessageStore> openStore(const QString &dir, bool encrypted)
{
    auto store = encrypted ? std::make_unique<SqliteMessageStore>(dir)
                           : SqliteMessageStore::CreateUnencryptedForMeasurement(dir);
    QCoro::waitFor(store->InitializeAsync());
    return store;
}

void addMessages(SqliteMessageStore &store, const QList<ChatMessage> &messages)
{
    for (qsizetype from = 0; from < messages.size(); from += 10'000)
        QCoro::waitFor(store.AddMessagesAsync(messages.mid(from, 10'000)));
}

// ---- raw SQLCipher: the engine's own calls, nothing of ours in between ----

class RawDb {
public:
    // The database file of the store in dir, keyed with the store's key as the store keys it, with
    // the store's connection settings (or the engine's own).
    RawDb(const QString &dir, bool encrypted, bool storeSettings = true)
    {
        const QByteArray path = QDir(dir).filePath(SqliteSqlCipher::DatabaseFileName).toUtf8();
        // The store's open flags: its connection is used by one thread at a time, unlocked.
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail();
        if (encrypted) {
            const SecretBytes key = SqliteSqlCipher::LoadOrCreate(dir);
            const SecretBytes password = SqliteSqlCipher::RawKeyPassword(key.view());
            if (sqlite3_key(m_db, password.constData(), int(password.size())) != SQLITE_OK)
                fail();
        }
        if (storeSettings)
            exec(SqliteSqlCipher::ConnectionSettings);
    }
    ~RawDb()
    {
        for (sqlite3_stmt *st : m_statements)
            sqlite3_finalize(st);
        sqlite3_close_v2(m_db);
    }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    sqlite3_stmt *prepare(const QByteArray &sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            fail();
        m_statements.push_back(st);
        return st;
    }
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

// The messages table as the store's schema ends up with it, without indexes or triggers.
constexpr const char *SingleTable =
    "CREATE TABLE messages (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, sender_service_id TEXT, body TEXT, "
    "sent_at_ms INTEGER NOT NULL, received_at_ms INTEGER NOT NULL, is_outgoing INTEGER NOT NULL, status INTEGER NOT NULL, "
    "quote_json TEXT, is_deleted INTEGER NOT NULL DEFAULT 0, edited_at_ms INTEGER, expire_timer INTEGER NOT NULL DEFAULT 0, "
    "expires_at_ms INTEGER, mentions_json TEXT, deleted_by_admin TEXT, preview_json TEXT, "
    "is_view_once INTEGER NOT NULL DEFAULT 0, view_once_opened INTEGER NOT NULL DEFAULT 0, "
    "is_sealed INTEGER NOT NULL DEFAULT 0, styles_json TEXT, story_json TEXT);";

constexpr const char *RawInsert =
    "INSERT INTO messages(id, conversation_id, sender_service_id, body, sent_at_ms, received_at_ms, is_outgoing, "
    "status, quote_json, is_deleted, edited_at_ms, expire_timer, expires_at_ms, mentions_json, deleted_by_admin, "
    "preview_json, is_view_once, view_once_opened, is_sealed, styles_json, story_json) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21);";

constexpr const char *MessageColumns =
    "id, conversation_id, sender_service_id, body, sent_at_ms, received_at_ms, is_outgoing, status, quote_json, "
    "is_deleted, edited_at_ms, expire_timer, expires_at_ms, mentions_json, deleted_by_admin, preview_json, "
    "is_view_once, view_once_opened, is_sealed, styles_json, story_json";

void bindText(sqlite3_stmt *st, int i, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(st, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The same rows as the store writes them (these messages have no JSON parts: those columns are NULL).
void rawInsert(RawDb &db, const QList<ChatMessage> &messages)
{
    sqlite3_stmt *st = db.prepare(RawInsert);
    db.exec("BEGIN;");
    for (const ChatMessage &m : messages) {
        bindText(st, 1, m.Id);
        bindText(st, 2, m.ConversationId);
        bindText(st, 3, m.SenderServiceId);
        bindText(st, 4, m.Body);
        sqlite3_bind_int64(st, 5, m.SentAtMs);
        sqlite3_bind_int64(st, 6, m.ReceivedAtMs);
        sqlite3_bind_int64(st, 7, m.IsOutgoing);
        sqlite3_bind_int64(st, 8, qint64(m.Status));
        sqlite3_bind_int64(st, 10, m.IsDeleted);
        sqlite3_bind_int64(st, 12, m.ExpireTimerSeconds);
        sqlite3_bind_int64(st, 17, m.IsViewOnce);
        sqlite3_bind_int64(st, 18, m.IsViewOnceOpened);
        sqlite3_bind_int64(st, 19, m.IsSealedSender);
        if (sqlite3_step(st) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    db.exec("COMMIT;");
}

// Reads every column of every row, as a reader of the rows must.
int readRows(sqlite3_stmt *st)
{
    int rows = 0;
    const int columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_INTEGER)
                benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
            else
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        }
        ++rows;
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error("raw read failed");
    return rows;
}

// ---- fixtures ----

// Copies the database file and the key file of a store into a new directory, and syncs the copies to
// disk, so that the first commit into the copy does not also write out the copy itself.
void copyStore(const QString &from, const QString &to)
{
    for (const QString &name : {SqliteSqlCipher::DatabaseFileName, SqliteSqlCipher::KeyFileName}) {
        const QString source = QDir(from).filePath(name), target = QDir(to).filePath(name);
        if (QFile::exists(source) && !QFile::copy(source, target))
            throw std::runtime_error("copy failed");
        const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0)
            throw std::runtime_error("sync failed");
        ::close(fd);
    }
}

// Encrypted stores made once: the empty schema, and 10 000 and 500 000 messages stored.
struct StoredFiles {
    QTemporaryDir empty, small, large;
    StoredFiles()
    {
        openStore(empty.path(), true)->Dispose();
        auto s = openStore(small.path(), true);
        addMessages(*s, spread(0, 10'000));
        s->Dispose();
        auto l = openStore(large.path(), true);
        addMessages(*l, spread(0, 500'000));
        l->Dispose();
    }
    QString of(int stored) const { return stored == 0 ? empty.path() : stored == 10'000 ? small.path() : large.path(); }
};

StoredFiles &storedFiles()
{
    static StoredFiles files;
    return files;
}

// One attachment per message of the conversation (bulk, through a second connection).
void addAttachments(const QString &dir, bool encrypted, const QString &cid, int count)
{
    RawDb db(dir, encrypted);
    sqlite3_stmt *st = db.prepare("INSERT INTO attachments(id, message_id, file_name, content_type, size, local_path) "
                                  "VALUES(?1, ?2, 'photo.jpg', 'image/jpeg', 123456, ?3);");
    db.exec("BEGIN;");
    for (int i = 0; i < count; ++i) {
        const QString mid = QStringLiteral("%1-%2").arg(cid).arg(i);
        bindText(st, 1, QStringLiteral("att-") + mid);
        bindText(st, 2, mid);
        bindText(st, 3, QStringLiteral("/media/") + mid);
        if (sqlite3_step(st) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(st);
    }
    db.exec("COMMIT;");
}

struct PageFixture {
    QTemporaryDir dir;
    std::unique_ptr<SqliteMessageStore> store;
    explicit PageFixture(bool encrypted)
    {
        store = openStore(dir.path(), encrypted);
        QList<ChatMessage> big, small;
        for (int i = 0; i < BigConversation; ++i)
            big << message(i, QStringLiteral("big"));
        for (int i = 0; i < SmallConversation; ++i)
            small << message(i, QStringLiteral("small"));
        addMessages(*store, big);
        addMessages(*store, small);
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
        }
        addMessages(*store, batch);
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

// ---- insert ----

// One store for every iteration of a benchmark, as the product keeps one for its life (its worker
// thread, and that thread's memory, stay warm); each iteration puts a fresh file under it.
struct ReusedStore {
    QTemporaryDir dir;
    std::unique_ptr<SqliteMessageStore> store;
    explicit ReusedStore(bool encrypted)
        : store(encrypted ? std::make_unique<SqliteMessageStore>(dir.path())
                          : SqliteMessageStore::CreateUnencryptedForMeasurement(dir.path()))
    {}
    // Closes the store, puts the files of the store in `from` in place (or none: a new database) and
    // opens it again.
    void reopen(const QString &from = QString())
    {
        store->Dispose();
        QDir d(dir.path());
        for (const QString &name : {SqliteSqlCipher::DatabaseFileName, SqliteSqlCipher::DatabaseFileName + "-journal",
                                    SqliteSqlCipher::KeyFileName})
            if (name != SqliteSqlCipher::KeyFileName || !from.isEmpty())
                QFile::remove(d.filePath(name));
        if (!from.isEmpty())
            copyStore(from, dir.path());
        QCoro::waitFor(store->InitializeAsync());
    }
};

void BM_Insert100k_Store(benchmark::State &state)
{
    const bool encrypted = state.range(0) != 0;
    const QList<ChatMessage> messages = spread(0, InsertCount);
    ReusedStore s(encrypted);
    for (auto _ : state) {
        state.PauseTiming();
        s.reopen();
        state.ResumeTiming();
        QCoro::waitFor(s.store->AddMessagesAsync(messages));
    }
    state.SetItemsProcessed(state.iterations() * InsertCount);
    state.SetLabel(encrypted ? "encrypted" : "unencrypted");
}

// Raw inserts into a single table (range 0) or into the store's own schema (range 1).
void BM_Insert100k_Raw(benchmark::State &state)
{
    const bool ownSchema = state.range(0) != 0;
    const QList<ChatMessage> messages = spread(0, InsertCount);
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        if (ownSchema)
            copyStore(storedFiles().of(0), dir->path());
        auto db = std::make_unique<RawDb>(dir->path(), true);
        if (!ownSchema)
            db->exec(SingleTable);
        state.ResumeTiming();
        rawInsert(*db, messages);
        state.PauseTiming();
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * InsertCount);
    state.SetLabel(ownSchema ? "encrypted, store schema" : "encrypted, single table");
}

// 10 000 new messages into a copy of a store that holds range(0) messages.
void BM_Insert10kInto_Store(benchmark::State &state)
{
    const int stored = int(state.range(0));
    const QList<ChatMessage> messages = spread(1'000'000, GrowthBatch);
    ReusedStore s(true);
    for (auto _ : state) {
        state.PauseTiming();
        s.reopen(storedFiles().of(stored));
        state.ResumeTiming();
        QCoro::waitFor(s.store->AddMessagesAsync(messages));
    }
    state.SetItemsProcessed(state.iterations() * GrowthBatch);
    state.SetLabel(QStringLiteral("encrypted, %1 stored").arg(stored).toStdString());
}

// range(1) 1: with the engine's default page cache instead of the store's settings.
void BM_Insert10kInto_Raw(benchmark::State &state)
{
    const int stored = int(state.range(0));
    const bool engineDefaults = state.range(1) != 0;
    const QList<ChatMessage> messages = spread(1'000'000, GrowthBatch);
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        copyStore(storedFiles().of(stored), dir->path());
        auto db = std::make_unique<RawDb>(dir->path(), true, !engineDefaults);
        state.ResumeTiming();
        rawInsert(*db, messages);
        state.PauseTiming();
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * GrowthBatch);
    state.SetLabel(QStringLiteral("encrypted, store schema, %1 stored%2")
                       .arg(stored)
                       .arg(engineDefaults ? ", engine's default page cache" : "")
                       .toStdString());
}

// ---- page ----

void BM_PageOf50WithAttachments_Store(benchmark::State &state)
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

// The store's page query and one attachment query over the page's ids, each prepared once, on a
// second connection to the same encrypted file.
void BM_PageOf50WithAttachments_Raw(benchmark::State &state)
{
    PageFixture &f = fixture<PageFixture>(true);
    RawDb db(f.dir.path(), true);
    sqlite3_stmt *page = db.prepare(
        QByteArray("SELECT ") + MessageColumns +
        " FROM messages WHERE conversation_id=?1 AND NOT (story_json IS NOT NULL AND story_json <> '' AND EXISTS "
        "(SELECT 1 FROM conversations WHERE id=?1 AND IFNULL(is_group, 0) <> 0))\nORDER BY sent_at_ms DESC LIMIT ?2;");
    QByteArray in;
    for (int i = 1; i <= 50; ++i)
        in += (i > 1 ? ", ?" : "?") + QByteArray::number(i);
    sqlite3_stmt *attachments = db.prepare("SELECT id, message_id, file_name, content_type, size, local_path, cdn_key, "
                                           "is_voice, is_sticker, is_gif, sticker_pack_id, sticker_id FROM attachments "
                                           "WHERE message_id IN (" +
                                           in + ");");
    const QByteArray cid = "big";
    QList<QByteArray> ids;
    for (auto _ : state) {
        ids.clear();
        sqlite3_bind_text(page, 1, cid.constData(), int(cid.size()), SQLITE_STATIC);
        sqlite3_bind_int64(page, 2, 50);
        int rc;
        while ((rc = sqlite3_step(page)) == SQLITE_ROW) {
            for (int c = 0; c < 21; ++c) {
                if (sqlite3_column_type(page, c) == SQLITE_INTEGER)
                    benchmark::DoNotOptimize(sqlite3_column_int64(page, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_text(page, c));
            }
            ids << QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(page, 0)),
                              sqlite3_column_bytes(page, 0));
        }
        sqlite3_reset(page);
        for (int i = 0; i < ids.size(); ++i)
            sqlite3_bind_text(attachments, i + 1, ids[i].constData(), int(ids[i].size()), SQLITE_STATIC);
        // Every column the store's page reads: the query names cdn_key, which a page's attachments
        // do not hold, so neither reader reads it.
        int found = 0, arc;
        while ((arc = sqlite3_step(attachments)) == SQLITE_ROW) {
            for (int c = 0; c < 12; ++c) {
                if (c == 6)
                    continue;
                if (sqlite3_column_type(attachments, c) == SQLITE_INTEGER)
                    benchmark::DoNotOptimize(sqlite3_column_int64(attachments, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_text(attachments, c));
            }
            ++found;
        }
        sqlite3_reset(attachments);
        if (rc != SQLITE_DONE || arc != SQLITE_DONE || ids.size() != 50 || found != 50)
            state.SkipWithError("page incomplete");
    }
    state.SetLabel("encrypted, conversation of 100000");
}

// ---- search ----

void BM_SearchAll200k_Store(benchmark::State &state)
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

// Every body compared with LIKE on a second connection to the same encrypted file.
void BM_SearchAll200k_RawLikeScan(benchmark::State &state)
{
    SearchFixture &f = fixture<SearchFixture>(true);
    RawDb db(f.dir.path(), true);
    sqlite3_stmt *scan = db.prepare(QByteArray("SELECT ") + MessageColumns + " FROM messages WHERE body LIKE ?1;");
    for (auto _ : state) {
        sqlite3_bind_text(scan, 1, "%umbrella%", -1, SQLITE_STATIC);
        const int hits = readRows(scan);
        sqlite3_reset(scan);
        if (hits != SearchCorpus / 10'000)
            state.SkipWithError("wrong hits");
    }
    state.SetLabel("encrypted");
}

} // namespace

BENCHMARK(BM_Insert100k_Store)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Insert100k_Raw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Insert10kInto_Store)
    ->Arg(10'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->UseRealTime();
BENCHMARK(BM_Insert10kInto_Raw)
    ->Args({10'000, 0})
    ->Args({500'000, 0})
    ->Args({10'000, 1})
    ->Args({500'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->UseRealTime();
BENCHMARK(BM_PageOf50WithAttachments_Store)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PageOf50WithAttachments_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchAll200k_Store)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchAll200k_RawLikeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

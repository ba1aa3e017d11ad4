/*
 * Runs SqliteMessageStore and SqliteSqlCipher against real files in a temporary directory and
 * checks what is left on disk as well as what the calls return. Most tests arrange a directory by
 * hand (a missing key, a plaintext database, leftovers of a broken-off migration), open a store on
 * it, then compare the exact file list or read the database through a second connection. A store
 * must be initialized before use and refuses work again once disposed. The last tests cover key
 * creation from several threads, the order of queued operations and a cancelled start.
 */
#include "tests/client/storage/StorageTestSupport.h"

#include "common/Errors.h"
#include "platform/ProtectedData.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;

namespace {

class DatabaseFileTest : public Corvanti::Testing::TempDataDirTest {
protected:
    // Names a path without making the directory, so tests that place files there first call mkpath
    // themselves.
    QString dir(const QString &name = QStringLiteral("instance")) const { return temp.file(name); }
};

// Hidden files count and the list is sorted by name, so comparing it with an exact list also
// catches a forgotten -wal, temporary or aside file. Subdirectories are not listed.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Counts this process's open handles on one file by following the links in /proc/self/fd, so it
// needs Linux. The file must exist, because canonicalFilePath returns an empty string for a
// missing one and there would be no target to compare. A -wal beside the database has its own path
// and is not counted.
int openDescriptorsOf(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System);
    while (it.hasNext())
        if (QFileInfo(it.next()).symLinkTarget() == target)
            ++n;
    return n;
}

} // namespace

TEST_F(DatabaseFileTest, FreshDirectoryGetsAnEncryptedDatabaseAndAKeyFile)
{
    const QString d = dir(QStringLiteral("a/b/instance")); // missing parents are created
    {
        Quelvan::Core::RovoziServerOptions options;
        options.DataDirectory = d;
        SqliteMessageStore store(options);
        EXPECT_TRUE(QFileInfo(d).isDir());
        EXPECT_FALSE(QFileInfo::exists(dbPathIn(d))); // the constructor opens nothing
        initialize(store);
        EXPECT_FALSE(store.FtsReady()); // this engine has no FTS5
        // The marker gives the raw file something known to search for once the store is closed.
        sync(store.SaveSenderCertificateAsync("PLAINTEXT-MARKER-0123456789"));
        sync(store.DisposeAsync());
    }
    EXPECT_EQ(filesIn(d), (QStringList{"quelvan.db", "quelvan.db.key"}));
    const QByteArray db = readFile(dbPathIn(d));
    // An unencrypted SQLite file opens with a fixed 16-byte header, so these bytes must differ
    // from it.
    EXPECT_NE(db.left(16), SqliteSqlCipher::PlaintextHeader);
    EXPECT_FALSE(db.contains("PLAINTEXT-MARKER"));
    // SQLite keeps the text of each CREATE statement in its schema table, so finding none shows
    // that the schema is encrypted along with the rows.
    EXPECT_FALSE(db.contains("CREATE TABLE"));

    // The key file holds the key only in protected form.
    const SecretBytes key = SqliteSqlCipher::LoadOrCreate(d);
    EXPECT_FALSE(readFile(keyPathIn(d)).contains(key.bytes()));

    // A new store on the same directory has nothing but the two files to go by, so reading the
    // marker back proves that the key file is enough to open the database.
    SqliteMessageStore again(d);
    initialize(again);
    EXPECT_EQ(sync(again.LoadSenderCertificateAsync()), QByteArray("PLAINTEXT-MARKER-0123456789"));
    sync(again.DisposeAsync());

    // Without the key the file is not a database at all.
    auto plain = openPlain(dbPathIn(d));
    // SQLite reads the file only when a statement first needs it, so the failure is expected from
    // the query and not from opening the connection.
    EXPECT_THROW(scalar(*plain, "SELECT count(*) FROM sqlite_master;"), Sql::SqliteError);
}

TEST_F(DatabaseFileTest, ErrorTexts)
{
    // One row per failure: arrange prepares the directory, act must throw with exactly the
    // expected text, and check looks at the directory afterwards. Arrange and check may be empty
    // and are then skipped; act is called unconditionally and must be set.
    struct Case {
        const char *name;
        std::function<void(const QString &dir)> arrange;
        std::function<void(const QString &dir)> act;
        QString expected;
        std::function<void(const QString &dir)> check;
    };
    auto createDatabase = [](const QString &d) {
        SqliteMessageStore store(d);
        initialize(store);
    };
    auto init = [](const QString &d) {
        SqliteMessageStore store(d);
        initialize(store);
    };
    const QString notInitialized = QStringLiteral("Message store not initialized");
    const Case cases[] = {
        {"encrypted database, key file deleted",
         [&](const QString &d) {
             createDatabase(d);
             QFile::remove(keyPathIn(d));
         },
         init, QStringLiteral("Message database is encrypted but the key file is missing."),
         [](const QString &d) { EXPECT_FALSE(QFileInfo::exists(keyPathIn(d))); }},
        {"key file of another data directory",
         [&](const QString &d) {
             createDatabase(d);
             const QString other = d + QStringLiteral("-other");
             createDatabase(other);
             // QFile::copy does not overwrite an existing file, so the directory's own key has to
             // go before the other one can take its place.
             QFile::remove(keyPathIn(d));
             QFile::copy(keyPathIn(other), keyPathIn(d));
         },
         [&](const QString &d) {
             SqliteMessageStore store(d);
             // The exception is caught to inspect it and then thrown on, because errorOf outside
             // still has to see its text.
             try {
                 initialize(store);
             } catch (const Corvanti::InvalidOperationException &e) {
                 // The engine's failure travels inside; the store is left as constructed.
                 EXPECT_THROW(std::rethrow_if_nested(e), Sql::SqliteError);
                 // Neither key shows in any message of the chain.
                 QString chain = QString::fromUtf8(e.what());
                 // rethrow_if_nested throws the inner exception if there is one and otherwise
                 // returns, so the chain holds one or two messages here.
                 try {
                     std::rethrow_if_nested(e);
                 } catch (const std::exception &inner) {
                     chain += QString::fromUtf8(inner.what());
                 }
                 for (const QString &keyDir : {d, d + QStringLiteral("-other")}) {
                     const SecretBytes key = SqliteSqlCipher::LoadOrCreate(keyDir);
                     // Compared as hex in either letter case, since hex digits are the form in
                     // which RawKeyPassword spells a key for the engine.
                     EXPECT_FALSE(chain.contains(QString::fromLatin1(key.bytes().toHex()), Qt::CaseInsensitive));
                 }
                 EXPECT_EQ(errorOf([&] { sync(store.LoadSenderCertificateAsync()); }), notInitialized);
                 throw;
             }
         },
         QStringLiteral(
             "Could not open the encrypted message database. The key file may be missing or from another Windows user."),
         {}},
        {"key file that unprotects to 31 bytes",
         [](const QString &d) {
             QDir().mkpath(d);
             // The content is properly protected, so unprotecting works and it is the length, one
             // byte short of 32, that gets it refused.
             writeFile(keyPathIn(d), Corvanti::Platform::ProtectedData::Protect(QByteArray(31, '\x07')));
         },
         init,
         QStringLiteral("Message database key file is invalid."),
         {}},
        {"operation before initialise",
         {},
         [](const QString &d) {
             SqliteMessageStore store(d);
             sync(store.SaveCdsiLookupStateAsync(QByteArray("t"), QStringList{}));
         },
         notInitialized,
         [](const QString &d) { EXPECT_FALSE(QFileInfo::exists(dbPathIn(d))); }},
        {"operation after dispose, disposed twice",
         {},
         [](const QString &d) {
             SqliteMessageStore store(d);
             initialize(store);
             sync(store.DisposeAsync());
             sync(store.DisposeAsync());
             store.Dispose();
             sync(store.LoadSenderCertificateAsync());
         },
         notInitialized,
         {}},
        {"data directory that is a file",
         [](const QString &d) { writeFile(d, "x"); },
         [](const QString &d) {
             // Called twice on purpose: the first call checks the exception's type, the second
             // lets the same failure reach errorOf for its text. The path is taken by an ordinary
             // file, so no directory can be made there.
             const auto prepare = [&] { SqliteSqlCipher::PrepareKeyAndMaybeMigrate(dbPathIn(d), d); };
             EXPECT_THROW(prepare(), Corvanti::StorageException);
             prepare();
         },
         QStringLiteral("Could not create the data directory."),
         {}},
        {"raw key of 31 bytes",
         {},
         [](const QString &) {
             try {
                 SqliteSqlCipher::RawKeyPassword(QByteArray(31, 'k'));
             } catch (const Corvanti::ArgumentException &e) {
                 EXPECT_EQ(e.paramName(), QStringLiteral("key"));
                 throw;
             }
         },
         QStringLiteral("SQLCipher raw key must be 32 bytes."),
         {}},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own directory, case0 to case6, so files left by one cannot change the
        // outcome of the next.
        const QString d = dir(QStringLiteral("case%1").arg(i++));
        if (c.arrange)
            c.arrange(d);
        EXPECT_EQ(errorOf([&] { c.act(d); }), c.expected);
        if (c.check)
            c.check(d);
    }
}

TEST_F(DatabaseFileTest, EmptyDatabaseFileWithoutKeyCountsAsNew)
{
    const QString d = dir();
    QDir().mkpath(d);
    // A file of zero bytes has no plaintext header either, yet it must not be taken for an
    // encrypted database whose key was lost, which would end in the missing key error.
    writeFile(dbPathIn(d), {});
    SqliteMessageStore store(d);
    initialize(store);
    EXPECT_TRUE(QFileInfo::exists(keyPathIn(d)));
    EXPECT_EQ(sync(store.LoadSenderCertificateAsync()), std::nullopt);
}

TEST_F(DatabaseFileTest, PlaintextDatabaseWithRowsInItsLogMigrates)
{
    // The apostrophe would end a quoted SQL string early if the path were put into a statement
    // without doubling it.
    const QString d = dir(QStringLiteral("it's here"));
    QDir().mkpath(d);
    const QString db = dbPathIn(d);
    {
        // Copy the files while the writer still holds them, so the rows exist only in the -wal.
        const QString work = temp.file("work.db");
        auto conn = openPlain(work);
        // With automatic checkpoints off, SQLite does not move the rows into the main file while
        // this connection stays open.
        conn->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                   "CREATE TABLE conversations (id TEXT PRIMARY KEY, service_id TEXT, title TEXT NOT NULL,"
                   " last_preview TEXT, last_at_ms INTEGER NOT NULL);"
                   "INSERT INTO conversations(id, title, last_at_ms) VALUES ('c1', 'Alice', 5), ('c2', '群组', 6);");
        ASSERT_TRUE(QFile::copy(work, db));
        ASSERT_TRUE(QFile::copy(work + "-wal", db + "-wal"));
    }
    ASSERT_GT(QFileInfo(db + "-wal").size(), 0);
    {
        // The main file is opened as a copy without its log and shows no such table, so a
        // migration that overlooked the -wal would lose both conversations. Opening the file in
        // place would let SQLite work on the log that the test needs untouched.
        const QString mainOnly = temp.file("main-only.db");
        QFile::copy(db, mainOnly);
        auto conn = openPlain(mainOnly);
        EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE name='conversations';"), 0);
    }
    // The migration must cope with its target name being taken already, by a file that is not even
    // a database.
    writeFile(db + SqliteSqlCipher::NewSuffix(), "leftover of an earlier attempt");

    {
        SqliteMessageStore store(d);
        initialize(store);
        sync(store.DisposeAsync());
    }
    EXPECT_EQ(filesIn(d), (QStringList{"quelvan.db", "quelvan.db.key"}));
    EXPECT_FALSE(SqliteSqlCipher::LooksLikePlaintextSqlite(db));
    auto conn = openRaw(d);
    EXPECT_EQ(texts(*conn, "SELECT id || '=' || title FROM conversations ORDER BY id;"),
              (QStringList{"c1=Alice", "c2=群组"}));
    // The old table gained the later columns on the way.
    EXPECT_EQ(scalar(*conn, "SELECT pin_order FROM conversations WHERE id='c1';"), 0);

    const SecretBytes key = SqliteSqlCipher::LoadOrCreate(d);
    const SecretBytes password = SqliteSqlCipher::RawKeyPassword(key.view());
    const QString text = QString::fromLatin1(password.bytes());
    // 67 characters are the two of x', 64 hex digits for 32 bytes, and the closing quote.
    EXPECT_EQ(text.size(), 67);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^x'[0-9a-f]{64}'$")).match(text).hasMatch())
        << text.left(2).toStdString();
    EXPECT_EQ(text.mid(2, 64), QString::fromLatin1(key.bytes().toHex()));
}

TEST_F(DatabaseFileTest, PasswordSpellsTheKeyBytesInOrder)
{
    // The bytes run 1, 9, 17 up to 249, written 01, 09, 11 up to f9. All differ, so a swapped pair
    // would show, 01 and 09 need their leading zero, and from 129 (81) on a signed char is
    // negative, which would show up as wrong digits if it were widened carelessly.
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(i * 8 + 1);
    const SecretBytes password = SqliteSqlCipher::RawKeyPassword(key);
    EXPECT_EQ(password.bytes(), "x'0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9'");
    // Each of the three inner quotes is doubled and the whole is wrapped in one more pair, which
    // is why the result ends in three.
    EXPECT_EQ(SqliteSqlCipher::SqlQuote(QStringLiteral("it's 'x'")), QStringLiteral("'it''s ''x'''"));
}

TEST_F(DatabaseFileTest, ConnectionsGetALargePageCacheAndKeepTheEnginesJournalAndSyncing)
{
    const QString d = dir();
    ASSERT_TRUE(QDir().mkpath(d));
    auto own = openRaw(d);
    // A connection opened without the store's settings serves as the yardstick for the engine's
    // defaults, so the test does not hard-code them.
    auto engine = openPlain(QDir(d).filePath(QStringLiteral("other.db")));
    // A negative cache_size is an amount in KiB, so a lower number means a larger cache: -32768 is
    // 32 MiB, and own must have at least that much. The plain connection must stay below it, or
    // the check would prove nothing.
    EXPECT_LE(scalar(*own, QStringLiteral("PRAGMA cache_size;")), -32 * 1024); // KiB: tens of MiB
    EXPECT_GT(scalar(*engine, QStringLiteral("PRAGMA cache_size;")), -32 * 1024);
    EXPECT_EQ(texts(*own, QStringLiteral("PRAGMA journal_mode;")),
              texts(*engine, QStringLiteral("PRAGMA journal_mode;")));
    EXPECT_EQ(scalar(*own, QStringLiteral("PRAGMA synchronous;")),
              scalar(*engine, QStringLiteral("PRAGMA synchronous;")));
}

TEST_F(DatabaseFileTest, InterruptedMigrationIsResumedNotLost)
{
    // Stopped after the unencrypted file was moved aside: only the aside file is left.
    const QString d = dir();
    QDir().mkpath(d);
    const QString db = dbPathIn(d);
    {
        auto conn = openPlain(db + SqliteSqlCipher::AsideSuffix());
        conn->exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value BLOB NOT NULL);"
                   "INSERT INTO meta VALUES ('sender_certificate', x'0102');");
    }
    SqliteMessageStore store(d);
    initialize(store);
    // A newly created database would give nullopt here, so these two bytes can only have come from
    // the aside file.
    EXPECT_EQ(sync(store.LoadSenderCertificateAsync()), QByteArray("\x01\x02"));
    sync(store.DisposeAsync());
    EXPECT_EQ(filesIn(d), (QStringList{"quelvan.db", "quelvan.db.key"}));
}

TEST_F(DatabaseFileTest, LeftoversBesideAnEncryptedDatabaseAreRemovedOnOpen)
{
    // The swap finished but deleting the unencrypted copy failed: it must not survive.
    const QString d = dir();
    {
        SqliteMessageStore store(d);
        initialize(store);
    }
    const QString db = dbPathIn(d);
    {
        // The same aside name as in the interrupted case, but here an encrypted database already
        // stands in its place, so the file must be deleted and not migrated over it.
        auto conn = openPlain(db + SqliteSqlCipher::AsideSuffix());
        conn->exec("CREATE TABLE secrets (x TEXT); INSERT INTO secrets VALUES ('old plaintext');");
    }
    writeFile(db + SqliteSqlCipher::NewSuffix(), "partial");
    SqliteMessageStore store(d);
    initialize(store);
    EXPECT_EQ(filesIn(d), (QStringList{"quelvan.db", "quelvan.db.key"}));
}

TEST_F(DatabaseFileTest, KeyFileTemporariesOfEarlierRunsAreRemovedOnOpen)
{
    const QString d = dir();
    QDir().mkpath(d);
    const QString stale = keyPathIn(d) + QStringLiteral(".tmp-00000000deadbeef");
    const QString current = keyPathIn(d) + QStringLiteral(".tmp-00000000cafef00d"); // another opener's, being written
    // Both names follow the same pattern, so the name alone cannot decide. The stale one must go,
    // while the one just written must stay, or an opener still at work would lose its file.
    writeStaleFile(stale, "cut off");
    writeFile(current, "in progress");
    SqliteMessageStore store(d);
    initialize(store);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(current));
}

TEST_F(DatabaseFileTest, SecondInitializeKeepsOneConnection)
{
    const QString d = dir();
    SqliteMessageStore store(d);
    initialize(store);
    initialize(store);
    initialize(store);
    // A repeated initialize that opened another connection would show up as a second handle on the
    // database file.
    EXPECT_EQ(openDescriptorsOf(dbPathIn(d)), 1);
    sync(store.DisposeAsync());
    EXPECT_EQ(openDescriptorsOf(dbPathIn(d)), 0);
}

TEST_F(DatabaseFileTest, RacingKeyCreatorsAgreeOnOneKey)
{
    // Two starts on one new directory (two instances, or a retry) must not end up with two keys.
    const QString d = dir();
    QDir().mkpath(d);
    QList<QByteArray> keys;
    QMutex lock;
    QList<QThread *> threads;
    for (int t = 0; t < 8; ++t) {
        threads << QThread::create([&] {
            // Loading happens outside the lock so that the eight calls really overlap; the lock
            // guards just the shared list. The bytes are copied because the key object ends with
            // the lambda.
            const SecretBytes key = SqliteSqlCipher::LoadOrCreate(d);
            QMutexLocker hold(&lock);
            keys << QByteArray(key.constData(), key.size());
        });
        threads.back()->start();
    }
    for (QThread *t : threads) {
        // A QThread must have finished before it is deleted, and after the waits the list can be
        // read without the lock.
        t->wait();
        delete t;
    }
    ASSERT_EQ(keys.size(), 8);
    for (const QByteArray &k : keys)
        EXPECT_EQ(k, keys.front());
    // A later load must give the same key too, so the one agreed on is also the one in the file,
    // not merely one held in memory.
    EXPECT_EQ(SqliteSqlCipher::LoadOrCreate(d).bytes(), keys.front());
    EXPECT_EQ(filesIn(d), QStringList{"quelvan.db.key"});
}

TEST_F(DatabaseFileTest, OperationsRunOneAfterAnotherInArrivalOrder)
{
    SqliteMessageStore store(dir());
    initialize(store);
    // Started together from several threads and from this one; each load sees the save before it.
    std::vector<QCoro::Task<std::optional<QByteArray>>> loads;
    std::vector<QCoro::Task<void>> saves;
    for (int i = 0; i < 8; ++i) {
        // The calls are queued as save 0, load 0, save 1, load 1 and so on, before any is waited
        // for. If the loads ran after all the saves, each would return 7 instead of its own
        // number.
        saves.push_back(store.SaveSenderCertificateAsync(QByteArray::number(i)));
        loads.push_back(store.LoadSenderCertificateAsync());
    }
    std::atomic<int> done = 0;
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        // These saves touch other data, so they add competing work on the store without changing
        // what the loads above should see.
        threads << QThread::create([&] {
            for (int i = 0; i < 10; ++i)
                sync(store.SaveCdsiLookupStateAsync(QByteArray("tok"), QStringList{QString::number(i)}));
            ++done;
        });
        threads.back()->start();
    }
    for (int i = 0; i < 8; ++i) {
        // A task can be moved but not copied, so each one is handed over to sync from its vector.
        sync(std::move(saves[i]));
        EXPECT_EQ(sync(std::move(loads[i])), QByteArray::number(i));
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(done.load(), 4);
}

TEST_F(DatabaseFileTest, CancelledInitializeLeavesTheStoreUninitialized)
{
    SqliteMessageStore store(dir());
    std::stop_source stop;
    // Stopped before the call, so the outcome does not hang on how far the initialization gets.
    stop.request_stop();
    EXPECT_THROW(sync(store.InitializeAsync(stop.get_token())), Corvanti::OperationCanceled);
    EXPECT_EQ(errorOf([&] { sync(store.LoadSenderCertificateAsync()); }),
              QStringLiteral("Message store not initialized"));
}

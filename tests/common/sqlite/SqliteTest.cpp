#include "common/sqlite/Sqlite.h"
#include "common/Tasks.h"
#include "tests/support/TempDataDir.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Corvanti;
using namespace Corvanti::Sqlite;

namespace {

// An in-memory database with one table, and the text of every statement it runs.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = Connection::Open(QStringLiteral(":memory:"));
        db->exec("CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT);");
        db->setStatementObserver([this](const char *sql) { statements << QString::fromUtf8(sql); });
    }
    void put(const QString &k, const QString &v)
    {
        db->prepare("INSERT INTO kv(k, v) VALUES(?, ?);").bind(1, k).bind(2, v).run();
    }
    QStringList rows()
    {
        QStringList out;
        auto st = db->prepare("SELECT k || '=' || v FROM kv ORDER BY k;");
        while (st.step())
            out << st.text(0);
        return out;
    }
    int ran(const QString &sql) const { return int(statements.count(sql)); }

    std::unique_ptr<Connection> db;
    QStringList statements;
};

} // namespace

TEST_F(SqliteTest, TransactionRollsBackWhenLeftWithoutCommitAndCommitsOnce)
{
    const struct {
        const char *name;
        std::function<void(Connection &)> work; // throws unless the transaction is to be committed
        QStringList rows;
        int commits;
        int rollbacks;
    } cases[] = {
        {"committed", [](Connection &) {}, {"a=1", "b=2"}, 1, 0},
        {"failed", [](Connection &) { throw std::runtime_error("failed"); }, {}, 0, 1},
        // The engine ends the transaction itself; the guard must not roll back a second time.
        {"ended by the engine",
         [](Connection &c) { c.exec("INSERT OR ROLLBACK INTO kv(k, v) VALUES('a', 'again');"); },
         {},
         0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db->exec("DELETE FROM kv;");
        statements.clear();
        try {
            Transaction transaction(*db, Transaction::Mode::Immediate);
            put("a", "1");
            put("b", "2");
            c.work(*db);
            transaction.commit();
        } catch (const std::exception &) {
        }
        EXPECT_FALSE(db->inTransaction());
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(ran("BEGIN IMMEDIATE;"), 1);
        EXPECT_EQ(ran("COMMIT;"), c.commits);
        EXPECT_EQ(ran("ROLLBACK;"), c.rollbacks);
    }
}

TEST_F(SqliteTest, UpdateOrInsertInsertsOnceThenUpdates)
{
    auto write = [&](const QString &value, const std::stop_token &ct = {}) {
        return UpdateOrInsert(
            *db, "UPDATE kv SET v=$v WHERE k=$k;", "INSERT INTO kv(k, v) VALUES($k, $v);",
            [&](Statement &st) { st.bind("$k", QStringLiteral("a")).bind("$v", value); }, ct);
    };
    EXPECT_TRUE(write("1"));
    EXPECT_FALSE(write("2"));
    EXPECT_FALSE(write("3"));
    EXPECT_EQ(rows(), QStringList{"a=3"});
    EXPECT_EQ(ran("INSERT INTO kv(k, v) VALUES($k, $v);"), 1);

    // A stop request is honoured before each statement: nothing more is written.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(write("4", stop.get_token()), OperationCanceled);
    EXPECT_EQ(rows(), QStringList{"a=3"});
}

TEST_F(SqliteTest, TheEngineEncrypts)
{
    // Open refuses an engine whose cipher version is empty; this one has one, and a keyed file
    // holds no plaintext.
    EXPECT_FALSE(CipherVersion(*db).isEmpty());
    Testing::TempDataDir temp;
    const QString path = temp.file(QStringLiteral("keyed.db"));
    const QByteArray rawKey = "x'" + QByteArray(64, 'a') + "'";
    {
        auto keyed = Connection::Open(path, &rawKey);
        keyed->exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('PLAINTEXT-MARKER');");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("PLAINTEXT-MARKER"));
    EXPECT_EQ(Connection::Open(path, &rawKey)->prepare("SELECT x FROM t;").step(), true);
}

/*
 * Exercises the SQLite wrapper against the real engine: transactions, the two helpers that update
 * or insert, encryption, kept statements and the text readers. Each test gets its own in-memory
 * database, and an observer appends the text of the statements run on it to a list, so a test can
 * check which statements ran as well as what was stored. The tests' own reads and set-up land in
 * that list too, so tests clear it or count exact texts. Failures arrive as exceptions:
 * SqliteError from the engine, OperationCanceled from a stop request.
 */
#include "common/sqlite/Sqlite.h"
#include "common/Tasks.h"
#include "tests/support/TempDataDir.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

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
        // Installed after CREATE TABLE, so the list starts empty for the test body.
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
    // Compares whole texts, placeholders and semicolon included, so the values bound to a
    // statement do not affect the count.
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
        // Drops what the DELETE and the case before logged; otherwise the count of BEGIN IMMEDIATE
        // below would grow with each case.
        statements.clear();
        try {
            // The guard's scope is the try block, so its destructor has run before the handler is
            // entered and before the checks below. In the third case the insert of 'a' conflicts
            // with put("a", "1"), the engine undoes both rows, and the destructor finds no
            // transaction left to end.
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
    // The update finds no row, so the insert runs and the result is true. The next two writes end
    // at the update, which leaves the insert count at 1.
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
        // The block closes this connection before the file is read below and opened again with the
        // key.
        auto keyed = Connection::Open(path, &rawKey);
        keyed->exec("CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('PLAINTEXT-MARKER');");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // An unencrypted database file begins with this text, so its absence shows that the header is
    // encrypted too.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("PLAINTEXT-MARKER"));
    EXPECT_EQ(Connection::Open(path, &rawKey)->prepare("SELECT x FROM t;").step(), true);
}

TEST_F(SqliteTest, InsertOrUpdateEndsAsUpdateOrInsertWithOneStatementForANewRow)
{
    // Two tables, each written by one of the two helpers; the value of a stored row only rises.
    db->exec("CREATE TABLE a (k TEXT PRIMARY KEY, v INTEGER NOT NULL);"
             "CREATE TABLE b (k TEXT PRIMARY KEY, v INTEGER NOT NULL);");
    auto write = [&](bool insertFirst, const char *k, std::optional<qint64> v) -> QString {
        const QByteArray t = insertFirst ? "b" : "a";
        // An update that would not raise the value matches no row, just like one for a missing
        // key. With 3 stored and 2 written, UpdateOrInsert goes on to an insert that conflicts;
        // InsertOrUpdate conflicts first, then its update changes nothing, and it reports that
        // conflict. A NULL value matches no row either, since a comparison with NULL is not true.
        const QByteArray update = "UPDATE " + t + " SET v=?2 WHERE k=?1 AND ?2 > v;";
        const QByteArray insert = "INSERT INTO " + t + "(k, v) VALUES(?1, ?2);";
        const Binder bind = [&](Statement &st) { st.bind(1, QString::fromLatin1(k)).bind(2, v); };
        try {
            const bool inserted =
                insertFirst ? InsertOrUpdate(*db, insert, update, bind) : UpdateOrInsert(*db, update, insert, bind);
            return inserted ? QStringLiteral("inserted") : QStringLiteral("updated");
        } catch (const SqliteError &e) {
            return (e.isPrimaryKeyConflict() ? QStringLiteral("conflict: ") : QStringLiteral("error: ")) + e.message();
        }
    };
    auto table = [&](const char *t) {
        QStringList out;
        auto st = db->prepare(QStringLiteral("SELECT k || '=' || v FROM %1 ORDER BY k;").arg(QLatin1String(t)));
        while (st.step())
            out << st.text(0);
        return out;
    };
    const struct {
        const char *k;
        std::optional<qint64> v;
        QString outcome;
    } writes[] = {
        {"x", 1, "inserted"},
        {"x", 3, "updated"},
        {"x", 2, "conflict: UNIQUE constraint failed: b.k"}, // the update refuses a lower value
        {"y", std::nullopt, "error: NOT NULL constraint failed: b.v"},
        {"x", std::nullopt, "error: NOT NULL constraint failed: b.v"},
        {"z", 5, "inserted"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.k);
        QString expected = w.outcome;
        // The table words its errors for b; replace() edits the copy so that it fits the write to
        // a.
        EXPECT_EQ(write(false, w.k, w.v), expected.replace(QLatin1String(" b."), QLatin1String(" a.")));
        // Leaves only the second helper's statements for the check that a new row takes a single
        // insert.
        statements.clear();
        EXPECT_EQ(write(true, w.k, w.v), w.outcome);
        if (w.outcome == "inserted") {
            EXPECT_EQ(statements.join(u'\n'), "INSERT INTO b(k, v) VALUES(?1, ?2);");
        }
        EXPECT_EQ(table("b"), table("a"));
    }
    EXPECT_EQ(table("b"), (QStringList{"x=3", "z=5"}));

    std::stop_source stop;
    stop.request_stop();
    // The stop comes before the first statement, so the key w is never stored.
    EXPECT_THROW(InsertOrUpdate(
                     *db, "INSERT INTO b(k, v) VALUES('w', 1);", "UPDATE b SET v=1 WHERE k='w';", [](Statement &) {},
                     stop.get_token()),
                 OperationCanceled);
    EXPECT_EQ(table("b"), (QStringList{"x=3", "z=5"}));
}

TEST_F(SqliteTest, KeptStatementsComeBackWithoutBindingsAndTextsKeepEveryCharacter)
{
    // QString("") is empty but not null and must be stored as text, unlike the null QString at the
    // end of the test. The long ones take 5000 and 9000 bytes in UTF-8.
    const QString texts[] = {QString(""), QStringLiteral("Grüße, 你好 🙂"), QString(5000, u'a'),
                             QString(3000, u'你')};
    for (const QString &text : texts) {
        {
            Statement &st = db->cached("SELECT ?1, typeof(?1);");
            ResetOnExit reset(st);
            st.bind(1, text);
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.text(0), text);
            EXPECT_FALSE(st.text(0).isNull());
            EXPECT_EQ(st.text(1), "text");
        }
        {
            // Bound but never run: the binding still goes with the reset.
            Statement &st = db->cached("SELECT ?1, typeof(?1);");
            st.bind(1, text);
            st.reset();
        }
        // No bind this time, so the type must be null. Resetting an SQLite statement does not by
        // itself clear its parameters; unless they are cleared as well, the text from an earlier
        // use would come back here.
        Statement &st = db->cached("SELECT ?1, typeof(?1);");
        ResetOnExit reset(st);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(1), "null");
    }
    Statement &st = db->cached("SELECT typeof(?1);");
    ResetOnExit reset(st);
    st.bind(1, QString());
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "null");
}

TEST_F(SqliteTest, TextReadersTellNullFromEmptyForEveryKindOfValue)
{
    struct Case {
        const char *value;
        bool null;
        QByteArray bytes;
    };
    // The last case gives its length because the constructor would otherwise stop at the zero
    // byte. The blob X'6869' reads as the two characters hi, and the integer 42 as its digits.
    const Case cases[] = {
        {"NULL", true, ""},  {"''", false, ""},
        {"'x'", false, "x"}, {"'Grüße'", false, "Grüße"},
        {"X''", false, ""},  {"X'6869'", false, "hi"},
        {"42", false, "42"}, {"CAST('a' || char(0) || 'b' AS TEXT)", false, QByteArray("a\0b", 3)},
    };
    for (const Case &c : cases) {
        // One column per reader: each column is read once, the way the store reads a row.
        auto st = db->prepare(QStringLiteral("SELECT %1, %1, %1, %1;").arg(QString::fromUtf8(c.value)));
        ASSERT_TRUE(st.step()) << c.value;
        const QString text = st.text(0);
        // The bytes alone cannot tell NULL from '': a null QString also encodes to an empty array.
        EXPECT_EQ(text.isNull(), c.null) << c.value;
        EXPECT_EQ(text.toUtf8(), c.bytes) << c.value;
        const std::optional<QString> opt = st.optText(1);
        EXPECT_EQ(opt.has_value(), !c.null) << c.value;
        if (opt) {
            EXPECT_FALSE(opt->isNull()) << c.value;
            EXPECT_EQ(opt->toUtf8(), c.bytes) << c.value;
        }
        EXPECT_EQ(st.isNull(2), c.null) << c.value;
        EXPECT_EQ(st.textBytes(2).toByteArray(), c.bytes) << c.value;
        // Column 3 is read without the isNull call that precedes the read of column 2, and must
        // give the same bytes.
        EXPECT_EQ(st.textBytes(3).toByteArray(), c.bytes) << c.value;
    }
}

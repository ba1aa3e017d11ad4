#pragma once
// Shared helpers of the storage tests: a raw connection to an instance's database under its own
// key, small query helpers, waiting for store tasks, and the store fixture.

#include "client/storage/SqliteMessageStore.h"
#include "client/storage/database/SqliteSqlCipher.h"
#include "common/Errors.h"
#include "common/sqlite/Sqlite.h"

#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>

namespace Quelvan::Storage::Testing {

// Waits for a store task (QCoro has a waitFor of its own that ADL would also find).
template <typename T>
T sync(QCoro::Task<T> &&task)
{
    return Corvanti::Testing::waitFor(std::move(task));
}

inline QString dbPathIn(const QString &dir)
{
    return QDir(dir).filePath(SqliteSqlCipher::DatabaseFileName);
}
inline QString keyPathIn(const QString &dir)
{
    return QDir(dir).filePath(SqliteSqlCipher::KeyFileName);
}

// A second connection, for looking at (or preparing) the file while no store holds it.
inline std::unique_ptr<Sql::Connection> openRaw(const QString &dir)
{
    const SecretBytes key = SqliteSqlCipher::LoadOrCreate(dir);
    return SqliteSqlCipher::OpenConnection(dbPathIn(dir), &key);
}

inline std::unique_ptr<Sql::Connection> openPlain(const QString &path)
{
    return Sql::Connection::Open(path, nullptr);
}

inline QStringList texts(Sql::Connection &conn, const QString &sql)
{
    QStringList out;
    auto st = conn.prepare(sql);
    while (st.step())
        out << st.text(0);
    return out;
}

inline qint64 scalar(Sql::Connection &conn, const QString &sql)
{
    auto st = conn.prepare(sql);
    return st.step() ? st.int64(0) : -1;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file last written a day ago, before this test process started (as a crashed run leaves one).
inline void writeStaleFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    ASSERT_TRUE(f.flush()); // a later flush would make the file new again
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
}

// The message of what fn throws (without the parameter note an argument error adds to what()),
// or "<no error>".
inline QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        return Corvanti::describeException(e);
    }
    return QStringLiteral("<no error>");
}

inline void initialize(SqliteMessageStore &store)
{
    sync(store.InitializeAsync());
}

inline qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The store fixture: an initialised store in a temporary instance folder, and a second connection
// to the same file for looking at (or arranging) rows the store's operations do not return.
class StoreTest : public Corvanti::Testing::TempDataDirTest {
protected:
    virtual QString dir() const { return temp.file(QStringLiteral("instance")); }
    void SetUp() override
    {
        store = std::make_unique<SqliteMessageStore>(dir());
        initialize(*store);
        raw = openRaw(dir());
    }
    void TearDown() override
    {
        raw.reset();
        store.reset();
    }
    qint64 count(const QString &sql) { return scalar(*raw, sql); }
    // Looks at (or changes) the file with the store closed, then opens the store again.
    template <typename F>
    void withRaw(F f)
    {
        sync(store->DisposeAsync());
        f(*raw);
        initialize(*store);
    }
    // A meta record written behind the store's back (values it would never write itself).
    void setRawMeta(const QString &key, const QByteArray &value)
    {
        withRaw([&](Sql::Connection &c) {
            c.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES($k, $v);")
                .bind("$k", key)
                .bind("$v", value)
                .run();
        });
    }
    void add(const Core::Models::ChatMessage &m) { sync(store->AddMessageAsync(m)); }
    std::optional<Core::Models::ChatMessage> get(const QString &id) { return sync(store->GetMessageAsync(id)); }
    // A file in one of the instance's media folders (or anywhere, for a relative folder outside).
    QString mediaFile(const QString &folder, const QString &name)
    {
        const QString path = QDir(dir()).filePath(folder + u'/' + name);
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, "media");
        return path;
    }

    std::unique_ptr<SqliteMessageStore> store;
    std::unique_ptr<Sql::Connection> raw;
};

} // namespace Quelvan::Storage::Testing

#pragma once
// A thin RAII layer over the SQLCipher build of SQLite, for both programs: one connection, prepared
// statements with named ("$k") or numbered ("?", "?N") parameters, positional column reads, a
// transaction guard and the two upsert writes (update-then-insert, insert-then-update). It never logs
// statements or their parameters.

#include "common/Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace Corvanti::Sqlite {

// A failure reported by the engine: its (extended) result code and its own message.
class SqliteError : public StorageException {
public:
    SqliteError(int code, const QString &message);
    int code() const noexcept { return m_code; }
    // An insert met a stored primary key.
    bool isPrimaryKeyConflict() const noexcept;

private:
    int m_code;
};

// The engine in this process cannot encrypt: it is not SQLCipher's.
class NoCipherError : public SqliteError {
public:
    using SqliteError::SqliteError;
};

enum class ColumnType { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

class Connection;

class Statement {
public:
    Statement(sqlite3 *db, QByteArrayView sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;

    // Binding by number (1 for the first "?"); a number the statement does not have throws.
    Statement &bind(int index, const QString &value);    // a null string binds NULL
    Statement &bind(int index, const QByteArray &value); // a blob; empty bytes stay a zero-length blob
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, qint64(value)); }
    Statement &bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Statement &bindNull(int index);
    Statement &bind(int index, const std::optional<QString> &value);
    Statement &bind(int index, const std::optional<QByteArray> &value);
    Statement &bind(int index, const std::optional<qint64> &value);
    // Binds bytes as text without making a Qt string (for secrets the caller wipes itself); the
    // bytes must stay alive until the statement has run.
    Statement &bindTextBytes(int index, const char *data, int size);
    // A character pointer would bind as a flag: say QString or QByteArray.
    Statement &bind(int index, const char *value) = delete;

    // Binding by parameter name ("$k"); an unknown name is a programming error and throws.
    template <typename T>
    Statement &bind(const char *name, const T &value)
    {
        return bind(index(name), value);
    }
    Statement &bindNull(const char *name) { return bindNull(index(name)); }
    Statement &bindTextBytes(const char *name, const char *data, int size)
    {
        return bindTextBytes(index(name), data, size);
    }

    // Runs to the next row; false when done.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    // Back to the start, without bindings.
    void reset();

    int columnCount() const;
    ColumnType type(int column) const;
    bool isNull(int column) const { return type(column) == ColumnType::Null; }
    qint64 int64(int column) const;
    std::optional<qint64> optInt64(int column) const;
    bool flag(int column) const { return int64(column) != 0; }
    QString text(int column) const; // NULL reads as a null QString
    std::optional<QString> optText(int column) const;
    // The text as the engine holds it (UTF-8), without making a Qt string; valid until the next
    // step or reset. NULL reads as empty: where the two differ, ask isNull() first (the engine
    // leaves a column's type undefined once its text was read).
    QByteArrayView textBytes(int column) const;
    QByteArray blob(int column) const;
    QString columnName(int column) const;

private:
    friend bool InsertOrUpdate(Connection &, QByteArrayView, const std::function<void(Statement &)> &, QByteArrayView,
                               const std::function<void(Statement &)> &, const std::stop_token &);
    int index(const char *name) const;
    void check(int rc) const;
    // One step without raising: the engine's result code.
    int stepCode();

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    // Nothing bound or run since the last reset: a reset has nothing to do (kept statements are
    // reset when handed out and again when their scope ends).
    bool m_clean = true;
};

// Resets a kept statement when the scope ends, so that no read stays open and no bound value stays
// behind between operations.
class ResetOnExit {
public:
    explicit ResetOnExit(Statement &statement) : m_statement(statement) {}
    ~ResetOnExit() { m_statement.reset(); }
    ResetOnExit(const ResetOnExit &) = delete;
    ResetOnExit &operator=(const ResetOnExit &) = delete;

private:
    Statement &m_statement;
};

class Connection {
public:
    // Opens (creating when missing) the file read-write. With a key, the key is applied before any
    // other statement. The connection then proves that the engine encrypts (PRAGMA cipher_version)
    // and throws NoCipherError when it does not. A connection (and its statements) serves one thread
    // at a time and takes no lock of its own: its owner serializes the use (the message store's
    // worker, the document store's lock).
    static std::unique_ptr<Connection> Open(const QString &path, const QByteArray *key = nullptr);

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs text that may hold several statements, without parameters.
    void exec(const char *sql);
    void exec(const QString &sql) { exec(sql.toUtf8().constData()); }
    Statement prepare(const char *sql) { return Statement(m_db, QByteArrayView(sql)); }
    Statement prepare(const QString &sql) { return Statement(m_db, sql.toUtf8()); }
    // A prepared statement kept for the connection's life and handed out reset, without bindings:
    // for the statements that operations repeat. The text should be one of a fixed set.
    Statement &cached(QByteArrayView sql);
    // Forgets the kept statements (for example after the tables they name have changed).
    void clearCache();
    // Rows changed by the latest INSERT, UPDATE or DELETE.
    int changes() const;
    // Whether an explicit transaction is open (the engine ends one by itself after some failures).
    bool inTransaction() const;
    // How long a statement waits for another connection's lock before it fails as busy.
    void setBusyTimeout(int milliseconds);
    // Called with the text of every statement as it starts (parameters unexpanded: "$x" stays);
    // an empty function removes the observer.
    void setStatementObserver(std::function<void(const char *sql)> observer);

private:
    explicit Connection(sqlite3 *db) : m_db(db) {}
    sqlite3 *m_db = nullptr;
    std::function<void(const char *)> m_observer;
    std::unordered_map<QByteArray, std::unique_ptr<Statement>> m_cache;
};

// An explicit transaction for one scope: begun on construction, ended by commit(); when the scope
// is left without commit() (a failure), it is rolled back, unless the engine has already ended it.
class Transaction {
public:
    // Immediate takes the write lock at the start, so the transaction cannot fail halfway for want of it.
    enum class Mode { Deferred, Immediate };
    explicit Transaction(Connection &connection, Mode mode = Mode::Deferred);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Connection &m_connection;
    bool m_committed = false;
};

// Gives a statement its parameters.
using Binder = std::function<void(Statement &)>;

// One row written without UPSERT (this engine has none): runs `update` and, when it changed no row,
// `insert`. The stop token is checked before each statement. Both statements are kept by the
// connection (Connection::cached) and reset afterwards. Returns whether the row was inserted.
bool UpdateOrInsert(Connection &connection, QByteArrayView update, const Binder &bindUpdate, QByteArrayView insert,
                    const Binder &bindInsert, const std::stop_token &ct = {});
// The same when both statements take the same parameters.
inline bool UpdateOrInsert(Connection &connection, QByteArrayView update, QByteArrayView insert, const Binder &bind,
                           const std::stop_token &ct = {})
{
    return UpdateOrInsert(connection, update, bind, insert, bind, ct);
}

// The same row written the other way round, for writes that mostly meet new rows: runs `insert` and,
// only when the row's key is already stored (a primary-key or unique conflict), `update`, so a new row
// costs one statement. `update` must name the row by the key the insert conflicts on; when it then
// changes no row (its other conditions refuse it), the insert's conflict is raised, as the
// update-then-insert write would raise it. The stop token is checked before each statement; both are
// kept by the connection and reset afterwards. Returns whether the row was inserted.
bool InsertOrUpdate(Connection &connection, QByteArrayView insert, const Binder &bindInsert, QByteArrayView update,
                    const Binder &bindUpdate, const std::stop_token &ct = {});
inline bool InsertOrUpdate(Connection &connection, QByteArrayView insert, QByteArrayView update, const Binder &bind,
                           const std::stop_token &ct = {})
{
    return InsertOrUpdate(connection, insert, bind, update, bind, ct);
}

// The version of the encryption layer of this engine, or empty when the engine cannot encrypt.
QString CipherVersion(Connection &connection);

} // namespace Corvanti::Sqlite

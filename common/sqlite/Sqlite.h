#pragma once
// A thin RAII layer over the SQLCipher build of SQLite: one connection, prepared statements with
// named "$" parameters, positional column reads. It never logs statements or their parameters.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Quelvan::Storage::Sql {

// A failure reported by the engine: its result code and its own message.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string &message);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

enum class ColumnType { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;

    // Binding by parameter name ("$k"); an unknown name is a programming error and throws.
    Statement &bind(const char *name, const QString &value);
    Statement &bind(const char *name, const QByteArray &value); // a blob; empty bytes stay a zero-length blob
    Statement &bind(const char *name, qint64 value);
    Statement &bind(const char *name, int value) { return bind(name, qint64(value)); }
    Statement &bind(const char *name, bool value) { return bind(name, qint64(value ? 1 : 0)); }
    Statement &bindNull(const char *name);
    Statement &bind(const char *name, const std::optional<QString> &value);
    Statement &bind(const char *name, const std::optional<QByteArray> &value);
    Statement &bind(const char *name, const std::optional<qint64> &value);
    // Binds bytes as text without making a Qt string (for secrets the caller wipes itself).
    Statement &bindTextBytes(const char *name, const char *data, int size);

    // Runs to the next row; false when done.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    void reset();

    int columnCount() const;
    ColumnType type(int column) const;
    bool isNull(int column) const { return type(column) == ColumnType::Null; }
    qint64 int64(int column) const;
    std::optional<qint64> optInt64(int column) const;
    bool flag(int column) const { return int64(column) != 0; }
    QString text(int column) const; // NULL reads as a null QString
    std::optional<QString> optText(int column) const;
    QByteArray blob(int column) const;
    QString columnName(int column) const;

private:
    int index(const char *name) const;
    void check(int rc) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

class Connection {
public:
    // Opens (creating when missing) the file read-write. With a key, the key is applied before any
    // other statement. The connection then proves that the engine encrypts (PRAGMA cipher_version).
    static std::unique_ptr<Connection> Open(const QString &path, const QByteArray *key);

    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs text that may hold several statements, without parameters.
    void exec(const char *sql);
    void exec(const QString &sql) { exec(sql.toUtf8().constData()); }
    Statement prepare(const char *sql) { return Statement(m_db, sql); }
    Statement prepare(const QString &sql) { return Statement(m_db, sql.toUtf8().constData()); }
    // Rows changed by the latest INSERT, UPDATE or DELETE.
    int changes() const;
    // Whether an explicit transaction is open (the engine ends one by itself after some failures).
    bool inTransaction() const;
    sqlite3 *handle() const { return m_db; }
    // Called with the text of every statement as it starts (parameters unexpanded: "$x" stays);
    // an empty function removes the observer.
    void setStatementObserver(std::function<void(const char *sql)> observer);

private:
    explicit Connection(sqlite3 *db) : m_db(db) {}
    sqlite3 *m_db = nullptr;
    std::function<void(const char *)> m_observer;
};

// The version of the encryption layer of this engine, or empty when the engine cannot encrypt.
QString CipherVersion(Connection &connection);

} // namespace Quelvan::Storage::Sql

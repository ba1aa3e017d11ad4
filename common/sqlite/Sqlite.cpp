// Drives the SQLCipher C interface through objects that own its handles, and turns its failure
// codes into SqliteError. Connection::Open makes the handle; a Statement is then prepared for one
// use or taken from the connection's cache, bound, stepped, read and reset. Transaction and the
// two row writers use cached statements under ResetOnExit, so the next user finds them without
// rows or values. The define has to come before the engine's header, which declares sqlite3_key
// only when it is set.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "common/sqlite/Sqlite.h"

#include "common/Tasks.h"

#include <QStringEncoder>

namespace Corvanti::Sqlite {

SqliteError::SqliteError(int code, const QString &message) : StorageException(message), m_code(code) {}

bool SqliteError::isPrimaryKeyConflict() const noexcept
{
    // This matches only because Open turns on extended result codes; the plain SQLITE_CONSTRAINT
    // covers every kind of constraint.
    return m_code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

namespace {

[[noreturn]] void raise(sqlite3 *db, int rc)
{
    // The engine's message names the problem, never the statement text or its parameters.
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw SqliteError(rc, QString::fromUtf8(message ? message : "database error"));
}

} // namespace

Statement::Statement(sqlite3 *db, QByteArrayView sql) : m_db(db)
{
    if (!db)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("no database connection"));
    const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        raise(db, rc);
    }
    if (!m_stmt)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("empty statement"));
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt), m_clean(other.m_clean)
{
    other.m_stmt = nullptr;
}

int Statement::index(const char *name) const
{
    // The name includes its prefix, as in "$k"; parameters count from 1, so 0 is free to mean not
    // found.
    const int i = sqlite3_bind_parameter_index(m_stmt, name);
    if (i == 0)
        throw std::logic_error(std::string("statement has no parameter ") + name);
    return i;
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        raise(m_db, rc);
}

Statement &Statement::bind(int index, const QString &value)
{
    if (value.isNull())
        return bindNull(index);
    // Marked before the engine is called, so a bind that fails is still cleared by the next
    // reset().
    m_clean = false;
    // Encoded straight into a buffer that the engine takes over, so the text is copied once.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const qsizetype capacity = encoder.requiredSpace(value.size());
    auto *buffer = static_cast<char *>(sqlite3_malloc64(sqlite3_uint64(capacity) + 1));
    if (!buffer)
        throw SqliteError(SQLITE_NOMEM, QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)));
    const qsizetype length = encoder.appendToBuffer(buffer, value) - buffer;
    // With a capacity of 9000 and a length of 3000, below 4500, the buffer shrinks to 3001 bytes;
    // with 5000 it stays. If shrinking fails, the old buffer is still valid and is used.
    if (capacity > 4096 && length < capacity / 2) // mostly ASCII: give back what it did not need
        if (auto *smaller = static_cast<char *>(sqlite3_realloc64(buffer, sqlite3_uint64(length) + 1)))
            buffer = smaller;
    // The engine frees the buffer, also when the bind fails.
    check(sqlite3_bind_text64(m_stmt, index, buffer, sqlite3_uint64(length), sqlite3_free, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind(int index, const QByteArray &value)
{
    m_clean = false;
    // A null data pointer would bind NULL, so empty and null arrays both go in as a zero-length
    // blob. Other bytes are copied by the engine (SQLITE_TRANSIENT), so value may die before the
    // statement runs.
    if (value.isEmpty())
        check(sqlite3_bind_zeroblob(m_stmt, index, 0));
    else
        check(sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    m_clean = false;
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bindNull(int index)
{
    m_clean = false;
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

Statement &Statement::bind(int index, const std::optional<QString> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

Statement &Statement::bind(int index, const std::optional<QByteArray> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

Statement &Statement::bind(int index, const std::optional<qint64> &value)
{
    return value ? bind(index, *value) : bindNull(index);
}

Statement &Statement::bindTextBytes(int index, const char *data, int size)
{
    // SQLITE_STATIC: the caller keeps the bytes alive until the statement has run.
    m_clean = false;
    check(sqlite3_bind_text(m_stmt, index, data, size, SQLITE_STATIC));
    return *this;
}

int Statement::stepCode()
{
    m_clean = false;
    return sqlite3_step(m_stmt);
}

bool Statement::step()
{
    m_clean = false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    raise(m_db, rc);
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    if (m_clean)
        return;
    // This call alone would keep the bound values, hence the next one. Its result only repeats the
    // last step's failure.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_clean = true;
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

ColumnType Statement::type(int column) const
{
    return ColumnType(sqlite3_column_type(m_stmt, column));
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<qint64> Statement::optInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

QString Statement::text(int column) const
{
    // The type first: after the text conversion the engine leaves it undefined.
    if (isNull(column))
        return {};
    // The text is fetched before its length: the call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted form.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString(QLatin1String(""));
}

std::optional<QString> Statement::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString(QLatin1String(""));
}

QByteArrayView Statement::textBytes(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QByteArrayView(p, n) : QByteArrayView("", 0);
}

QByteArray Statement::blob(int column) const
{
    // The engine returns no pointer for a zero-length blob, so it and NULL both come back as a
    // null array; isNull() tells them apart.
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QByteArray(p, n) : QByteArray();
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

std::unique_ptr<Connection> Connection::Open(const QString &path, const QByteArray *key)
{
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // The engine may hand back a handle even when opening fails. Owning it before the check closes
    // it on every way out, after raise() has read its message.
    std::unique_ptr<Connection> conn(new Connection(db));
    if (rc != SQLITE_OK)
        raise(db, rc);
    // InsertOrUpdate and isPrimaryKeyConflict() compare extended codes, which the engine reports
    // only from here on.
    sqlite3_extended_result_codes(db, 1);
    if (key) {
        // The key is not tested here; a wrong one shows up as an error when the database is first
        // read.
        const int krc = sqlite3_key(db, key->constData(), int(key->size()));
        if (krc != SQLITE_OK)
            raise(db, krc);
    }
    if (CipherVersion(*conn).isEmpty())
        throw NoCipherError(SQLITE_MISUSE, QStringLiteral("this SQLite engine has no encryption (PRAGMA cipher_version "
                                                          "is empty); refusing to open the database"));
    return conn;
}

Connection::~Connection()
{
    m_cache.clear(); // statements go before their connection
    if (m_db)
        sqlite3_close_v2(m_db);
}

void Connection::exec(const char *sql)
{
    // Statement by statement, so every prepared statement is released, also on failure.
    const char *tail = sql;
    while (tail && *tail) {
        sqlite3_stmt *stmt = nullptr;
        const char *next = nullptr;
        int rc = sqlite3_prepare_v2(m_db, tail, -1, &stmt, &next);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            raise(m_db, rc);
        }
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(stmt, sqlite3_finalize);
        // Moved on before an empty statement is skipped, or the loop would prepare the same text
        // forever. When a later statement fails, earlier ones keep their effect unless a
        // transaction encloses them.
        tail = next;
        if (!stmt)
            continue; // white space or a comment
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            raise(m_db, rc);
    }
}

// The reference holds until clearCache() or the connection's end. The same text gives the same
// statement, so asking for it again while it is in use resets it under its first user.
Statement &Connection::cached(QByteArrayView sql)
{
    const auto found = m_cache.find(QByteArray::fromRawData(sql.data(), sql.size()));
    if (found != m_cache.end()) {
        found->second->reset();
        return *found->second;
    }
    auto statement = std::make_unique<Statement>(m_db, sql);
    return *m_cache.emplace(QByteArray(sql.data(), sql.size()), std::move(statement)).first->second;
}

void Connection::clearCache()
{
    m_cache.clear();
}

int Connection::changes() const
{
    // An UPDATE counts the rows it matched, even when the new values equal the old, so 0 means no
    // row fitted.
    return sqlite3_changes(m_db);
}

bool Connection::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

void Connection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

void Connection::setStatementObserver(std::function<void(const char *sql)> observer)
{
    m_observer = std::move(observer);
    if (!m_observer) {
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        return;
    }
    // The engine keeps the address of m_observer, which stays valid because a Connection can be
    // neither copied nor moved.
    sqlite3_trace_v2(
        m_db, SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *, void *x) -> int {
            // The unexpanded text: bound values never reach the observer.
            const char *sql = static_cast<const char *>(x);
            if (sql && !(sql[0] == '-' && sql[1] == '-')) // "--" marks a trigger's statements
                (*static_cast<std::function<void(const char *)> *>(context))(sql);
            return 0;
        },
        &m_observer);
}

namespace {

// The transaction statements run often (a read transaction per page): kept, not prepared each time.
void runKept(Connection &connection, QByteArrayView sql)
{
    Statement &st = connection.cached(sql);
    ResetOnExit reset(st);
    st.run();
}

} // namespace

Transaction::Transaction(Connection &connection, Mode mode) : m_connection(connection)
{
    // If BEGIN fails, the object never exists and no rollback follows. Transactions do not nest:
    // the engine refuses BEGIN while one is open.
    runKept(m_connection, mode == Mode::Immediate ? "BEGIN IMMEDIATE;" : "BEGIN;");
}

Transaction::~Transaction()
{
    // After some failures the engine has rolled back by itself; a second rollback would fail.
    if (m_committed || !m_connection.inTransaction())
        return;
    // An exception must not leave a destructor; here it would end the program, often while another
    // error is unwinding.
    try {
        runKept(m_connection, "ROLLBACK;");
    } catch (...) {
    }
}

void Transaction::commit()
{
    runKept(m_connection, "COMMIT;");
    // Set only after COMMIT has succeeded; if it throws while the transaction is still open, as
    // when the database is busy, the destructor rolls back.
    m_committed = true;
}

bool UpdateOrInsert(Connection &connection, QByteArrayView update, const Binder &bindUpdate, QByteArrayView insert,
                    const Binder &bindInsert, const std::stop_token &ct)
{
    auto runOnce = [&](QByteArrayView sql, const Binder &bind) {
        throwIfStopRequested(ct);
        Statement &st = connection.cached(sql);
        ResetOnExit reset(st);
        bind(st);
        st.run();
    };
    runOnce(update, bindUpdate);
    // Zero also results when the row exists but the update's other conditions refuse it; the
    // insert then fails on the stored key.
    if (connection.changes() > 0)
        return false;
    runOnce(insert, bindInsert);
    return true;
}

bool InsertOrUpdate(Connection &connection, QByteArrayView insert, const Binder &bindInsert, QByteArrayView update,
                    const Binder &bindUpdate, const std::stop_token &ct)
{
    // Declared outside the block, whose end resets the insert before the update runs.
    std::optional<SqliteError> conflict;
    {
        throwIfStopRequested(ct);
        Statement &st = connection.cached(insert);
        ResetOnExit reset(st);
        bindInsert(st);
        int rc = st.stepCode();
        while (rc == SQLITE_ROW)
            rc = st.stepCode();
        if (rc == SQLITE_DONE)
            return true;
        // Other failures, a NOT NULL violation for example, are no sign of a stored row and are
        // raised at once.
        if (rc != SQLITE_CONSTRAINT_PRIMARYKEY && rc != SQLITE_CONSTRAINT_UNIQUE)
            raise(st.m_db, rc);
        // The failed insert changed nothing (the engine undoes the statement); its message is kept
        // for the case that the update finds no row either.
        conflict.emplace(rc, QString::fromUtf8(sqlite3_errmsg(st.m_db)));
    }
    throwIfStopRequested(ct);
    Statement &st = connection.cached(update);
    ResetOnExit reset(st);
    bindUpdate(st);
    st.run();
    if (connection.changes() == 0)
        throw *conflict;
    return false;
}

QString CipherVersion(Connection &connection)
{
    Statement st = connection.prepare("PRAGMA cipher_version;");
    if (!st.step())
        return {};
    return st.text(0);
}

} // namespace Corvanti::Sqlite

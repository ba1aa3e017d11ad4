/*
 * Opens, guards and closes the one database connection the store's operations share.
 * InitializeAsync queues a single piece of work that runs Open and then CreateSchema, and only
 * after that do Conn, Exec and InTransaction have something to work on. Connection and observer
 * are touched on the worker, which is why closing goes through it too; the account id has its own
 * lock because it is set on the caller's thread.
 */
#include "client/storage/SqliteMessageStore.h"

#include "client/storage/database/SqliteSqlCipher.h"
#include "common/Errors.h"
#include "common/sqlite/Sqlite.h"
#include "platform/PrivateFiles.h"

#include <QDir>

#include <QDateTime>
#include <QMutexLocker>

#include <exception>

namespace Quelvan::Storage {

SqliteMessageStore::SqliteMessageStore(const QString &dataDirectory)
    : _dataDirectory(dataDirectory), _dbPath(QDir(dataDirectory).filePath(SqliteSqlCipher::DatabaseFileName))
{
    Corvanti::Platform::PrivateFiles::EnsureFolder(_dataDirectory);
}

SqliteMessageStore::~SqliteMessageStore()
{
    // Queued work still uses the connection, so it must finish before Close.
    _worker.waitForDone();
    Close();
}

Sql::Connection &SqliteMessageStore::Conn()
{
    if (!_conn)
        throw Corvanti::InvalidOperationException(QStringLiteral("Message store not initialized"));
    return *_conn;
}

void SqliteMessageStore::Close()
{
    _conn.reset();
}

void SqliteMessageStore::Exec(const char *sql, const std::stop_token &ct)
{
    // Checked only before the text runs: a text of several statements is not stopped between them.
    Corvanti::throwIfStopRequested(ct);
    Conn().exec(sql);
}

QCoro::Task<void> SqliteMessageStore::InitializeAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Open(ct);
        CreateSchema(ct);
    });
}

void SqliteMessageStore::Open(const std::stop_token &ct)
{
    // A second initialise must not leave the first connection open beside the new one.
    Close();
    // Comes before opening because it may migrate the file. It stands outside the try, so its own
    // errors keep their type.
    const SecretBytes key =
        _encrypted ? SqliteSqlCipher::PrepareKeyAndMaybeMigrate(_dbPath, _dataDirectory) : SecretBytes();
    std::unique_ptr<Sql::Connection> conn;
    try {
        Corvanti::throwIfStopRequested(ct);
        conn = SqliteSqlCipher::OpenConnection(_dbPath, _encrypted ? &key : nullptr);
        // With a wrong key the open succeeds; the first read of the file is what fails.
        auto probe = conn->prepare("SELECT count(*) FROM sqlite_master;");
        probe.run();
    } catch (...) {
        conn.reset();
        std::throw_with_nested(Corvanti::InvalidOperationException(QStringLiteral(
            "Could not open the encrypted message database. The key file may be missing or from another Windows user.")));
    }
    // Published only after the probe has read the file; a failed open leaves _conn empty and Conn
    // throwing.
    _conn = std::move(conn);
    if (_statementObserver)
        _conn->setStatementObserver(_statementObserver);
    // An encrypted database that opens holds everything: what a migration left beside it goes.
    SqliteSqlCipher::RemoveMigrationLeftovers(_dbPath);
}

QCoro::Task<void> SqliteMessageStore::DisposeAsync()
{
    return RunAsync({}, [this] { Close(); });
}

void SqliteMessageStore::Dispose()
{
    _worker.runAndWait([this] { Close(); });
}

std::unique_ptr<SqliteMessageStore> SqliteMessageStore::CreateUnencryptedForMeasurement(const QString &dataDirectory)
{
    auto store = std::make_unique<SqliteMessageStore>(dataDirectory);
    // Open reads this flag, so it must change before InitializeAsync.
    store->_encrypted = false;
    return store;
}

void SqliteMessageStore::SetSelfAci(std::optional<QString> selfAci)
{
    QMutexLocker lock(&_selfAciLock);
    _selfAci = std::move(selfAci);
}

void SqliteMessageStore::SetStatementObserver(std::function<void(const char *sql)> observer)
{
    // On the worker, between operations: the connection is never touched by two threads at once.
    _worker.runAndWait([this, observer = std::move(observer)]() mutable {
        _statementObserver = std::move(observer);
        if (_conn)
            _conn->setStatementObserver(_statementObserver);
    });
}

void SqliteMessageStore::InTransaction(const std::stop_token &ct, const std::function<void()> &work)
{
    Corvanti::throwIfStopRequested(ct);
    Sql::Transaction transaction(Conn());
    // If the work throws, commit is never reached.
    work();
    transaction.commit();
}

qint64 SqliteMessageStore::NowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace Quelvan::Storage

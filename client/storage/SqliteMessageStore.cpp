#include "client/storage/SqliteMessageStore.h"

#include "client/storage/StorageErrors.h"
#include "client/storage/database/SqliteSqlCipher.h"
#include "client/storage/sqlite/Sqlite.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace Quelvan::Storage {

SqliteMessageStore::SqliteMessageStore(const QString &dataDirectory)
    : _dataDirectory(dataDirectory), _dbPath(QDir(dataDirectory).filePath(SqliteSqlCipher::DatabaseFileName))
{
    QDir().mkpath(_dataDirectory);
    // One thread that never expires: every operation, one after the other, in arrival order.
    _worker.setMaxThreadCount(1);
    _worker.setExpiryTimeout(-1);
}

SqliteMessageStore::~SqliteMessageStore()
{
    _worker.waitForDone();
    Close();
}

Sql::Connection &SqliteMessageStore::Conn()
{
    if (!_conn)
        throw InvalidOperationError(QStringLiteral("Message store not initialized"));
    return *_conn;
}

void SqliteMessageStore::Close() { _conn.reset(); }

void SqliteMessageStore::Exec(const char *sql, const std::stop_token &ct)
{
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
    const SecretBytes key = SqliteSqlCipher::PrepareKeyAndMaybeMigrate(_dbPath, _dataDirectory);
    std::unique_ptr<Sql::Connection> conn;
    try {
        Corvanti::throwIfStopRequested(ct);
        conn = SqliteSqlCipher::OpenConnection(_dbPath, &key);
        // With a wrong key the open succeeds; the first read of the file is what fails.
        auto probe = conn->prepare("SELECT count(*) FROM sqlite_master;");
        probe.run();
    } catch (...) {
        conn.reset();
        std::throw_with_nested(InvalidOperationError(QStringLiteral(
            "Could not open the encrypted message database. The key file may be missing or from another Windows user.")));
    }
    _conn = std::move(conn);
    // An encrypted database that opens holds everything: what a migration left beside it goes.
    SqliteSqlCipher::RemoveMigrationLeftovers(_dbPath);
}

QCoro::Task<void> SqliteMessageStore::DisposeAsync()
{
    return RunAsync({}, [this] { Close(); });
}

void SqliteMessageStore::Dispose()
{
    QtConcurrent::run(&_worker, [this] { Close(); }).waitForFinished();
}

} // namespace Quelvan::Storage

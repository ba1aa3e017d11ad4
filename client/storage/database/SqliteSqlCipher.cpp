/*
 * Turns a data directory into a usable key and an encrypted database. PrepareKeyAndMaybeMigrate
 * has to run before the database is opened with the key: it repairs a migration that broke off,
 * refuses an encrypted database whose key file is gone, loads or makes the key, and converts a
 * plaintext file. OpenConnection then wraps that key as raw-key text for the engine. No state is
 * kept in memory between calls; how far an earlier run came is read from which files exist and how
 * they begin.
 */
#include "client/storage/database/SqliteSqlCipher.h"

#include "common/Errors.h"
#include "common/sqlite/Sqlite.h"
#include "platform/AtomicFile.h"
#include "platform/ProtectedData.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

namespace Quelvan::Storage {

// The length is given because a QByteArray made from a bare literal stops at the first NUL and
// would hold 15 bytes, not 16.
const QByteArray SqliteSqlCipher::PlaintextHeader = QByteArray("SQLite format 3\0", 16);

namespace {

QString keyPathIn(const QString &dataDirectory)
{
    return QDir(dataDirectory).filePath(SqliteSqlCipher::KeyFileName);
}

// SQLite treats a zero-length file as a new database, and OpenConnection creates such a file
// before opening it. Counting it as existing would make it look encrypted, since it lacks the
// plaintext header.
bool existsNonEmpty(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

[[noreturn]] void fileFailure(const QString &what, const QFile &file)
{
    throw Corvanti::StorageException(QStringLiteral("%1 (%2)").arg(what, file.errorString()));
}

} // namespace

void SqliteSqlCipher::EnsureProvider()
{
    // Connection::Open refuses an engine whose cipher_version is empty.
    Sql::Connection::Open(QStringLiteral(":memory:"), nullptr);
}

SecretBytes SqliteSqlCipher::PrepareKeyAndMaybeMigrate(const QString &databasePath, const QString &dataDirectory)
{
    EnsureProvider();
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(dataDirectory))
        throw Corvanti::StorageException(QStringLiteral("Could not create the data directory."));
    // A first key creation that was cut off leaves its temporary file; nothing else would remove it.
    Corvanti::Platform::AtomicFile::RemoveStaleTemporaries(keyPathIn(dataDirectory));

    // A migration that stopped between moving the unencrypted file aside and moving the encrypted
    // copy in leaves no database but the aside file: put it back so it is migrated again instead
    // of being replaced by a new, empty database.
    const QString aside = databasePath + AsideSuffix();
    if (!existsNonEmpty(databasePath) && LooksLikePlaintextSqlite(aside)) {
        // An empty file may still hold the name, and QFile::rename does not overwrite an existing
        // file.
        QFile::remove(databasePath);
        if (!QFile::rename(aside, databasePath))
            throw Corvanti::StorageException(
                QStringLiteral("Could not restore the unencrypted message database from an interrupted migration."));
    }

    const bool exists = existsNonEmpty(databasePath);
    const bool unencrypted = exists && LooksLikePlaintextSqlite(databasePath);
    // Must come before LoadOrCreate, which would answer a missing key file with a new random key
    // that cannot open the existing database.
    if (exists && !unencrypted && !QFileInfo::exists(keyPathIn(dataDirectory)))
        throw Corvanti::InvalidOperationException(
            QStringLiteral("Message database is encrypted but the key file is missing."));

    SecretBytes key = LoadOrCreate(dataDirectory);
    // The key file is on disk by now, so no database gets encrypted with a key that exists only in
    // memory.
    if (unencrypted)
        MigratePlaintext(databasePath, key);
    return key;
}

SecretBytes SqliteSqlCipher::LoadOrCreate(const QString &dataDirectory)
{
    const QString keyPath = keyPathIn(dataDirectory);
    // A second pass happens when WriteNew reports that the file was not created: the loop then
    // finds the other opener's file and returns the key in it.
    for (;;) {
        QFile file(keyPath);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                fileFailure(QStringLiteral("Could not read the message database key file."), file);
            QByteArray plain = Unprotect(file.readAll());
            if (plain.size() != KeyLength) {
                SecretBytes::Wipe(plain);
                throw Corvanti::InvalidOperationException(QStringLiteral("Message database key file is invalid."));
            }
            return SecretBytes::Take(plain);
        }

        SecretBytes key(KeyLength);
        randombytes_buf(key.data(), size_t(KeyLength));
        // The key file is never replaced: when another opener created it meanwhile, its key wins.
        if (Corvanti::Platform::AtomicFile::WriteNew(keyPath, Protect(key.bytes())))
            return key;
    }
}

std::unique_ptr<Sql::Connection> SqliteSqlCipher::OpenConnection(const QString &databasePath, const SecretBytes *key)
{
    // Only the user reads the database: a new one is made 0600, and the engine gives its journals
    // the rights of the database file.
    if (!databasePath.startsWith(u':'))
        Corvanti::Platform::PrivateFiles::CreateEmpty(databasePath);
    std::unique_ptr<Sql::Connection> conn;
    if (!key) {
        conn = Sql::Connection::Open(databasePath, nullptr);
    } else {
        // The hex text is as secret as the key, so it is wiped too, at the end of this branch.
        const SecretBytes password = RawKeyPassword(key->view());
        conn = Sql::Connection::Open(databasePath, &password.bytes());
    }
    conn->exec(ConnectionSettings);
    return conn;
}

SecretBytes SqliteSqlCipher::RawKeyPassword(QByteArrayView key)
{
    if (key.size() != KeyLength)
        throw Corvanti::ArgumentException(QStringLiteral("SQLCipher raw key must be 32 bytes."), QStringLiteral("key"));
    static constexpr char digits[] = "0123456789abcdef";
    // 67 bytes for a 32-byte key: the x, two quotes and 64 digits. The byte 0xA7 becomes "a7".
    SecretBytes password(2 * KeyLength + 3);
    char *p = password.data();
    *p++ = 'x';
    *p++ = '\'';
    for (const char c : key) {
        // Where char is signed, 0xA7 would be negative and its shifted value no valid index into
        // the digits.
        const auto b = static_cast<unsigned char>(c);
        *p++ = digits[b >> 4];
        *p++ = digits[b & 0x0f];
    }
    *p = '\'';
    return password;
}

// False says only that the header was not found; a missing or unreadable file gives it as well.
// Callers that conclude "encrypted" from it check existence and size besides.
bool SqliteSqlCipher::LooksLikePlaintextSqlite(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    return file.read(PlaintextHeader.size()) == PlaintextHeader;
}

// The original stays under its name until the encrypted copy has been written and checked. Then
// the original moves aside, the copy takes its name, and the original is deleted last, so one
// complete database exists at each step.
void SqliteSqlCipher::MigratePlaintext(const QString &databasePath, const SecretBytes &key)
{
    const QString fresh = databasePath + NewSuffix();
    const QString aside = databasePath + AsideSuffix();
    TryDelete(fresh);
    Corvanti::Platform::PrivateFiles::CreateEmpty(fresh);
    {
        const auto conn = OpenConnection(databasePath, nullptr);
        conn->exec("PRAGMA wal_checkpoint(TRUNCATE);");
        // The key is a bound parameter, so no statement text ever holds it.
        const SecretBytes password = RawKeyPassword(key.view());
        auto attach = conn->prepare(QStringLiteral("ATTACH DATABASE %1 AS encrypted KEY $key;").arg(SqlQuote(fresh)));
        attach.bindTextBytes("$key", password.constData(), int(password.size()));
        attach.run();
        auto exported = conn->prepare("SELECT sqlcipher_export('encrypted');");
        exported.run();
        // Detaching, and closing the connection at the end of this block, releases both files
        // before they are renamed.
        conn->exec("DETACH DATABASE encrypted;");
    }
    if (!existsNonEmpty(fresh) || LooksLikePlaintextSqlite(fresh)) {
        TryDelete(fresh);
        throw Corvanti::InvalidOperationException(
            QStringLiteral("SQLCipher export did not produce an encrypted database."));
    }
    // These belong to the plaintext file; left behind, they would lie beside the encrypted file
    // that takes over its name.
    TryDelete(databasePath + QStringLiteral("-wal"));
    TryDelete(databasePath + QStringLiteral("-shm"));
    TryDelete(aside);

    QFile original(databasePath);
    if (!original.rename(aside))
        fileFailure(QStringLiteral("Could not move the unencrypted message database aside."), original);

    QFile encrypted(fresh);
    QString failure;
    if (!encrypted.rename(databasePath))
        failure = QStringLiteral("Could not move the encrypted message database into place (%1)")
                      .arg(encrypted.errorString());
    else if (QFile moved(aside); !moved.remove())
        failure = QStringLiteral("Could not delete the unencrypted message database (%1)").arg(moved.errorString());
    if (!failure.isEmpty()) {
        // Undoes the first rename when the second one failed. When only the deletion failed, the
        // encrypted database already has the name and stays.
        if (!QFileInfo::exists(databasePath) && QFileInfo::exists(aside))
            QFile::rename(aside, databasePath);
        TryDelete(fresh);
        throw Corvanti::StorageException(failure);
    }
}

// Makes an SQL string literal by doubling the quotes inside: it's becomes 'it''s'.
QString SqliteSqlCipher::SqlQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void SqliteSqlCipher::TryDelete(const QString &path)
{
    QFile::remove(path);
}

// Call it only once the database under the real name is known to be good, because the aside file
// can be the sole copy after an interruption.
void SqliteSqlCipher::RemoveMigrationLeftovers(const QString &databasePath)
{
    TryDelete(databasePath + NewSuffix());
    TryDelete(databasePath + AsideSuffix());
}

QByteArray SqliteSqlCipher::Protect(const QByteArray &data)
{
    return Corvanti::Platform::ProtectedData::Protect(data);
}

QByteArray SqliteSqlCipher::Unprotect(const QByteArray &protectedData)
{
    return Corvanti::Platform::ProtectedData::Unprotect(protectedData);
}

} // namespace Quelvan::Storage

#pragma once
// The encrypted database file and its key file: where they live, how the key is made, protected
// and handed to SQLCipher as a raw key, and the one-time move of an unencrypted database into an
// encrypted one. Static helpers; used only by the message store (and by tests).

#include "client/storage/database/SecretBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace Corvanti::Sqlite {
class Connection;
} // namespace Corvanti::Sqlite

namespace Quelvan::Storage {

namespace Sql = Corvanti::Sqlite;

class SqliteSqlCipher {
public:
    static inline const QString DatabaseFileName = QStringLiteral("quelvan.db");
    static inline const QString KeyFileName = QStringLiteral("quelvan.db.key");
    static constexpr int KeyLength = 32;
    static const QByteArray PlaintextHeader; // "SQLite format 3\0"
    // Applied to every connection OpenConnection makes: a page cache that holds the working set of a
    // bulk write into a large database (64 MiB; the engine's default of 2 MiB spills to the file in
    // the middle of one), and nothing that touches the journal or the syncing.
    static constexpr const char *ConnectionSettings = "PRAGMA cache_size=-65536;";

    // Refuses to go on unless the engine in use is the SQLCipher build.
    static void EnsureProvider();
    // Creates the data directory (removing what a cut-off key creation left), checks the key file
    // against the database, loads or creates the key, recovers an interrupted migration and
    // migrates an unencrypted database.
    static SecretBytes PrepareKeyAndMaybeMigrate(const QString &databasePath, const QString &dataDirectory);
    static SecretBytes LoadOrCreate(const QString &dataDirectory);
    // Opens the database (creating it when missing) with the key, or unencrypted without one, and
    // applies ConnectionSettings.
    static std::unique_ptr<Sql::Connection> OpenConnection(const QString &databasePath, const SecretBytes *key);
    // "x'" + 64 lower-case hex digits + "'": read by SQLCipher as a raw 256-bit key.
    static SecretBytes RawKeyPassword(QByteArrayView key);
    static bool LooksLikePlaintextSqlite(const QString &path);
    static void MigratePlaintext(const QString &databasePath, const SecretBytes &key);
    static QString SqlQuote(const QString &text);
    static void TryDelete(const QString &path);
    // Removes what an interrupted or half-finished migration left beside an encrypted database.
    static void RemoveMigrationLeftovers(const QString &databasePath);
    static QByteArray Protect(const QByteArray &data);
    static QByteArray Unprotect(const QByteArray &protectedData);

    static QString NewSuffix() { return QStringLiteral(".sqlcipher-new"); }
    static QString AsideSuffix() { return QStringLiteral(".pre-sqlcipher"); }
};

} // namespace Quelvan::Storage

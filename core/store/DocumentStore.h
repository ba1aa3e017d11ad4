#pragma once
// The local document store "store.db": one SQLite table per collection (SQLCipher's SQLite, used
// without a key), each row a key and the record as JSON text. Fields that lookups filter on get a
// column of their own with an index. One connection, one operation at a time, WAL journal.

#include "common/Errors.h"
#include "common/Json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Corvanti::Sqlite {
class Connection;
class Statement;
} // namespace Corvanti::Sqlite

namespace Corvanti::Core::Store {

class StoreException : public StorageException {
public:
    using StorageException::StorageException;
};

// An insert met a key that is already stored; nothing of that batch was written.
class DuplicateKeyException : public StoreException {
public:
    using StoreException::StoreException;
};

struct FieldCondition {
    // How the field's text form (FieldText) is compared with Value.
    enum class Match {
        Equals,   // equal; an empty Value matches a missing field
        Contains, // the field has a value holding Value (case-sensitive)
        Differs,  // the field is missing or its value is not Value
    };
    QString Field;
    QString Value;
    bool OrMissing = false; // also match documents where the field is missing or empty
    Match How = Match::Equals;

    bool matches(const Json::Value &document) const;
};

class DocumentStore {
public:
    // Opens (or creates) the file. Throws StoreException when it cannot be opened, is not a
    // database, or the SQLite in the process is not SQLCipher's.
    explicit DocumentStore(const QString &path);
    ~DocumentStore();
    DocumentStore(const DocumentStore &) = delete;
    DocumentStore &operator=(const DocumentStore &) = delete;

    QString Path() const { return m_path; }

    void EnsureCollection(const QString &collection);
    // A column and a non-unique index for the field; existing documents are filled in.
    void EnsureIndex(const QString &collection, const QString &field);

    // All in one transaction per batch of 5000; throws DuplicateKeyException for a stored key.
    void Insert(const QString &collection, const QList<QPair<QString, Json::Value>> &documents);
    // Replaces the stored document with this key; false when there is none.
    bool Update(const QString &collection, const QString &key, const Json::Value &document);
    // Update, or insert when the key is not stored.
    void Upsert(const QString &collection, const QString &key, const Json::Value &document);
    bool Delete(const QString &collection, const QString &key);
    // The document under `key` takes a new key and content in one statement (a failure leaves it as
    // it was); false when there is none. DuplicateKeyException when the new key is stored already.
    bool Rekey(const QString &collection, const QString &key, const QString &newKey, const Json::Value &document);
    // Deletes the documents of the smallest keys until at most `keep` remain; how many went. For a
    // collection whose keys grow with time (IdGeneratorUtil's) the oldest go first.
    qint64 TrimToNewest(const QString &collection, qint64 keep);

    std::optional<Json::Value> FindById(const QString &collection, const QString &key);
    bool ExistsId(const QString &collection, const QString &key);
    // Every document in ascending key order.
    QList<Json::Value> All(const QString &collection);
    // Documents whose fields match the conditions (text comparison), in ascending key order. Only the
    // documents returned are read when every field has its column; the first condition picks the
    // index (put the most selective first).
    QList<Json::Value> FindByFields(const QString &collection, const QList<FieldCondition> &conditions, int limit = -1);
    qint64 Count(const QString &collection);

    // A one-time change of a collection's stored documents, by name: change gives a document's new
    // form, or none to leave it. The rewrites and the note that the change ran commit together (a
    // failure leaves the collection as it was and raises). False when it had run on this file before.
    using DocumentChange = std::function<std::optional<Json::Value>(const Json::Value &document)>;
    bool Migrate(const QString &name, const QString &collection, const DocumentChange &change);
    // Rewrites the file from its live content and empties the WAL, so that nothing replaced or
    // deleted stays readable in free space (after texts were protected, say). Takes as long as a
    // copy of the file.
    void Compact();

    // The text form a field value is compared by; empty and missing are both "no value".
    static std::optional<QString> FieldText(const Json::Value &document, const QString &field);

private:
    struct Table {
        QStringList columns; // indexed fields, sorted
        QStringList indexed; // indexes made sure of by this connection
    };
    Table &table(const QString &collection);
    // A statement kept by the connection; the caller resets it when done (Sqlite::ResetOnExit).
    Sqlite::Statement &prepare(const QString &sql);
    void exec(const QString &sql);
    void bindDocument(Sqlite::Statement &statement, int first, const Table &t, const Json::Value &document);
    // The distinct values of an indexed field in ascending order, or none when it has more than `most`.
    std::optional<QStringList> distinctValues(const QString &collection, const QString &field, int most);
    // The statements that write one document, and their parameters.
    QString insertStatement(const QString &collection, const Table &t) const;
    // With newKey the statement also sets the id, bound first.
    QString updateStatement(const QString &collection, const Table &t, bool newKey = false) const;
    void bindInsert(Sqlite::Statement &insert, const Table &t, const QString &key, const Json::Value &document);
    void bindUpdate(Sqlite::Statement &update, const Table &t, const QString &key, const Json::Value &document);

    QString m_path;
    std::unique_ptr<Sqlite::Connection> m_conn;
    std::recursive_mutex m_mutex;
    QHash<QString, Table> m_tables;
};

} // namespace Corvanti::Core::Store

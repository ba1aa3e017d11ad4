/*
 * Stores JSON documents in SQLite, one table per collection holding each document's key and text.
 * A field passed to EnsureIndex also gets a column of its own, which later writes fill from the
 * document and FindByFields searches; a search on a field without one reads the documents instead.
 * An operation calls table() first, since that creates the table and loads the column list from
 * which the SQL is built. Database operations share one mutex and one connection, cached
 * statements are reset after use, and engine errors leave as StoreException or
 * DuplicateKeyException.
 */
#include "core/store/DocumentStore.h"

#include "common/sqlite/Sqlite.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Corvanti::Core::Store {

namespace {

// The number of documents Insert commits at a time: 12000 documents go in as 5000, 5000 and 2000.
constexpr int BatchSize = 5000;
// A substring search compares at most this many distinct values of a field itself, and binds at
// most this many of them (the engine takes 999 parameters).
constexpr int MostDistinctValues = 4096;
// This leaves 99 parameters for the values of the conditions that follow the first one.
constexpr int MostBoundValues = 900;

bool validName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString quoted(const QString &name)
{
    // Table and column names cannot be bound as parameters and become part of the SQL text, so
    // each is checked here first: "1abc" or "a-b" throws.
    if (!validName(name))
        throw StoreException(QStringLiteral("not a valid collection or field name: ") + name);
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString column(const QString &field)
{
    // The prefix keeps field columns apart from id and doc, so a field called "id" becomes "f_id",
    // and it is how table() recognises them later.
    return quoted(QStringLiteral("f_") + field);
}

// Keys and documents are text: a null string binds the empty text, never NULL.
void bindText(Sqlite::Statement &statement, int index, const QString &text)
{
    statement.bind(index, text.isNull() ? QString(QLatin1String("")) : text);
}

Json::Value readDocument(const Sqlite::Statement &statement, int col)
{
    return Json::parse(statement.blob(col)); // the UTF-8 text as stored
}

// Runs statement work of an operation; an engine failure becomes "<what>: <engine message>" (what
// names the operation's collection), a DuplicateKeyException for a stored key.
template <typename Work>
decltype(auto) guarded(const char *what, const QString &name, Work &&work)
{
    try {
        // decltype(auto) hands a returned reference through unchanged, which prepare() needs for
        // its Statement &.
        return work();
    } catch (const Sqlite::SqliteError &e) {
        const QString message = QStringLiteral("%1: %2").arg(QString::fromLatin1(what).arg(name), e.message());
        if (e.isPrimaryKeyConflict())
            throw DuplicateKeyException(message);
        throw StoreException(message);
    }
}

DuplicateKeyException duplicateKey(const QString &key)
{
    return DuplicateKeyException(
        QStringLiteral("Cannot insert duplicate key in unique index '_id'. The duplicate value is '%1'.").arg(key));
}

// Runs a statement that writes the document under key: a key already taken is told by its name.
void runNamingKey(Sqlite::Statement &statement, const QString &key)
{
    try {
        statement.run();
    } catch (const Sqlite::SqliteError &e) {
        if (e.isPrimaryKeyConflict())
            throw duplicateKey(key);
        // Other failures stay engine errors here, so that the surrounding guarded() adds the
        // operation and the collection to the message.
        throw;
    }
}

// Runs one statement given by its text; a failure becomes "<text>: <engine message>".
template <typename Work>
decltype(auto) named(const QString &sql, Work &&work)
{
    try {
        return work();
    } catch (const Sqlite::SqliteError &e) {
        throw StoreException(QStringLiteral("%1: %2").arg(sql, e.message()));
    }
}

} // namespace

DocumentStore::DocumentStore(const QString &path) : m_path(QFileInfo(path).absoluteFilePath())
{
    // Only the user reads the store: a new one is made 0600 (the engine gives its journal and WAL the
    // database's own rights), and one left readable by others is tightened before it is opened.
    Platform::PrivateFiles::EnsureFolder(QFileInfo(m_path).absolutePath());
    Platform::PrivateFiles::CreateEmpty(m_path);
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        Platform::PrivateFiles::Tighten(m_path + QLatin1String(suffix));
    try {
        m_conn = Sqlite::Connection::Open(m_path);
    } catch (const Sqlite::NoCipherError &) {
        // The only SQLite of the process must be SQLCipher's.
        throw StoreException(QStringLiteral("the SQLite library in this process is not SQLCipher"));
    } catch (const Sqlite::SqliteError &e) {
        throw StoreException(QStringLiteral("cannot open %1: %2").arg(m_path, e.message()));
    }
    // A statement that meets another connection's lock waits up to five seconds before it fails.
    m_conn->setBusyTimeout(5000);
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // In WAL mode this setting syncs at checkpoints instead of at every commit: a power loss can
    // cost the latest commits but does not corrupt the database.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Reads the schema: a file that is not a database fails here.
    exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

DocumentStore::~DocumentStore() = default;

Sqlite::Statement &DocumentStore::prepare(const QString &sql)
{
    // The SQL text is the cache key, so an operation that builds the same text again reuses the
    // compiled statement. The reference must not be used after clearCache(), and callers reset the
    // statement because the next user gets the same object.
    return guarded("cannot prepare \"%1\"", sql, [&]() -> Sqlite::Statement & { return m_conn->cached(sql.toUtf8()); });
}

void DocumentStore::exec(const QString &sql)
{
    named(sql, [&] { m_conn->exec(sql); });
}

DocumentStore::Table &DocumentStore::table(const QString &collection)
{
    // Callers hold m_mutex. Only the first use of a collection through this object reaches the
    // database; after that the kept entry is returned.
    auto it = m_tables.find(collection);
    if (it != m_tables.end())
        return *it;
    const QString name = quoted(collection);
    // Without a rowid the rows live in the primary key's own tree and each index entry carries the
    // id. FindByFields relies on that when it collects ids from an index alone.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY NOT NULL, doc TEXT NOT NULL) WITHOUT ROWID")
             .arg(name));
    Table t;
    guarded("cannot read the columns of %1", collection, [&] {
        auto info = m_conn->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(name));
        while (info.step()) {
            // Column 1 of table_info is the column's name: "f_Title" yields the field "Title",
            // while id and doc are passed over.
            const QString col = info.text(1);
            if (col.startsWith(QLatin1String("f_")))
                t.columns.append(col.mid(2));
        }
    });
    // The SQL builders and bindDocument walk this list in the same order, so placeholders and
    // values line up; sorting also gives equal column sets the same statement text.
    t.columns.sort();
    return *m_tables.insert(collection, t);
}

void DocumentStore::EnsureCollection(const QString &collection)
{
    std::lock_guard lock(m_mutex);
    table(collection);
}

std::optional<QString> DocumentStore::FieldText(const Json::Value &document, const QString &field)
{
    const Json::Value *v = Json::findMember(document, field, true);
    if (!v || v->is_null())
        return std::nullopt;
    QString text;
    // A string is taken as it is and any other value as its JSON text: 5 becomes "5" and true
    // becomes "true", and conditions are compared with that form.
    if (v->is_string())
        text = QString::fromStdString(v->get<std::string>());
    else
        text = QString::fromStdString(v->dump());
    // An empty string is treated like a missing field or a JSON null, so all three are NULL in the
    // column. That is why FindByFields looks for an empty value with IS NULL.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void DocumentStore::bindDocument(Sqlite::Statement &statement, int first, const Table &t, const Json::Value &document)
{
    // first is the 1-based parameter at which the field columns begin: 3 in an insert or a rekey,
    // 2 in a plain update.
    int index = first;
    for (const QString &c : t.columns)
        statement.bind(index++, FieldText(document, c)); // no value: NULL
}

QString DocumentStore::insertStatement(const QString &collection, const Table &t) const
{
    // For the fields A and B this builds (id, doc, "f_A", "f_B") with the values (?, ?, ?, ?).
    QString columns;
    QString placeholders = QStringLiteral("?, ?");
    for (const QString &c : t.columns) {
        columns += QStringLiteral(", ") + column(c);
        placeholders += QStringLiteral(", ?");
    }
    return QStringLiteral("INSERT INTO %1 (id, doc%2) VALUES (%3)").arg(quoted(collection), columns, placeholders);
}

QString DocumentStore::updateStatement(const QString &collection, const Table &t, bool newKey) const
{
    // The key that selects the row is the last parameter: with two field columns it is number 4,
    // or number 5 when the new key is set as well. bindUpdate and Rekey compute the same
    // positions.
    QString sets = newKey ? QStringLiteral("id = ?, doc = ?") : QStringLiteral("doc = ?");
    for (const QString &c : t.columns)
        sets += QStringLiteral(", %1 = ?").arg(column(c));
    return QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(collection), sets);
}

void DocumentStore::bindInsert(Sqlite::Statement &insert, const Table &t, const QString &key,
                               const Json::Value &document)
{
    bindText(insert, 1, key);
    bindText(insert, 2, QString::fromStdString(document.dump()));
    bindDocument(insert, 3, t, document);
}

void DocumentStore::bindUpdate(Sqlite::Statement &update, const Table &t, const QString &key,
                               const Json::Value &document)
{
    bindText(update, 1, QString::fromStdString(document.dump()));
    bindDocument(update, 2, t, document);
    bindText(update, int(t.columns.size()) + 2, key);
}

void DocumentStore::EnsureIndex(const QString &collection, const QString &field)
{
    std::lock_guard lock(m_mutex);
    Table &t = table(collection);
    // This list remembers only what was ensured through this object. After a restart the column is
    // already known from table(), and creating the index again does nothing.
    if (t.indexed.contains(field))
        return;
    const QString name = quoted(collection);
    if (!t.columns.contains(field)) {
        {
            // Adding the column and filling it are committed together, so searches do not come to
            // rely on a column that is only partly filled.
            Sqlite::Transaction transaction = named(QStringLiteral("BEGIN IMMEDIATE"), [&] {
                return Sqlite::Transaction(*m_conn, Sqlite::Transaction::Mode::Immediate);
            });
            exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(name, column(field)));
            // Fill the new column from the documents already stored.
            QList<QPair<QString, std::optional<QString>>> values;
            {
                // All values are read before the first update, so the table is not modified under
                // a running SELECT.
                Sqlite::Statement &all = prepare(QStringLiteral("SELECT id, doc FROM %1").arg(name));
                Sqlite::ResetOnExit reset(all);
                guarded("cannot read %1", collection, [&] {
                    while (all.step())
                        values.append({all.text(0), FieldText(readDocument(all, 1), field)});
                });
            }
            guarded("cannot fill the index of %1", collection + QLatin1Char('.') + field, [&] {
                auto set =
                    m_conn->prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(name, column(field)));
                for (const auto &[id, value] : values) {
                    set.bind(1, value);
                    bindText(set, 2, id);
                    set.run();
                    set.reset();
                }
            });
            named(QStringLiteral("COMMIT"), [&] { transaction.commit(); });
        }
        // Added only after the commit, so the list in memory does not name a column that the file
        // lacks.
        t.columns.append(field);
        t.columns.sort();
        // Statements prepared against the old columns are stale.
        m_conn->clearCache();
    }
    // This is reached whether the column is new or was there before. Collection "C" and field "F"
    // give the index name "ix_C_F".
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
             .arg(quoted(QStringLiteral("ix_%1_%2").arg(collection, field)), name, column(field)));
    t.indexed.append(field);
}

void DocumentStore::Insert(const QString &collection, const QList<QPair<QString, Json::Value>> &documents)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    Sqlite::Statement &insert = prepare(insertStatement(collection, t));
    for (qsizetype start = 0; start < documents.size(); start += BatchSize) {
        // Each batch commits on its own: a duplicate key in the 5001st document ends the call but
        // leaves the first 5000 stored.
        Sqlite::Transaction transaction = named(QStringLiteral("BEGIN IMMEDIATE"), [&] {
            return Sqlite::Transaction(*m_conn, Sqlite::Transaction::Mode::Immediate);
        });
        const qsizetype end = std::min<qsizetype>(start + BatchSize, documents.size());
        for (qsizetype i = start; i < end; ++i) {
            // Named references, not a structured binding: clang 14 cannot capture bindings.
            const QString &key = documents.at(i).first;
            const Json::Value &document = documents.at(i).second;
            Sqlite::ResetOnExit reset(insert);
            guarded("cannot insert into %1", collection, [&] {
                bindInsert(insert, t, key, document);
                runNamingKey(insert, key);
            });
        }
        named(QStringLiteral("COMMIT"), [&] { transaction.commit(); });
    }
}

bool DocumentStore::Update(const QString &collection, const QString &key, const Json::Value &document)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    Sqlite::Statement &update = prepare(updateStatement(collection, t));
    Sqlite::ResetOnExit reset(update);
    guarded("cannot update %1", collection, [&] {
        bindUpdate(update, t, key, document);
        update.run();
    });
    // SQLite counts a matched row as changed even when its new content equals the old, so false
    // means that the key is not stored.
    return m_conn->changes() > 0;
}

bool DocumentStore::Rekey(const QString &collection, const QString &key, const QString &newKey,
                          const Json::Value &document)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    Sqlite::Statement &update = prepare(updateStatement(collection, t, true));
    Sqlite::ResetOnExit reset(update);
    guarded("cannot update %1", collection, [&] {
        // One UPDATE moves the document, so it is not stored under both keys or under neither at
        // any moment. A newKey equal to key is no conflict, since the row does not collide with
        // itself.
        bindText(update, 1, newKey);
        bindText(update, 2, QString::fromStdString(document.dump()));
        bindDocument(update, 3, t, document);
        bindText(update, int(t.columns.size()) + 3, key);
        runNamingKey(update, newKey);
    });
    return m_conn->changes() > 0;
}

void DocumentStore::Upsert(const QString &collection, const QString &key, const Json::Value &document)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    const QString update = updateStatement(collection, t);
    const QString insert = insertStatement(collection, t);
    // Prepared (and kept) here, so that a failure to prepare names the statement.
    prepare(update);
    prepare(insert);
    // The insert is bound only when the update changed no row: that tells which statement failed.
    bool inserting = false;
    const Sqlite::Binder bindForUpdate = [&](Sqlite::Statement &st) { bindUpdate(st, t, key, document); };
    const Sqlite::Binder bindForInsert = [&](Sqlite::Statement &st) {
        inserting = true;
        bindInsert(st, t, key, document);
    };
    try {
        Sqlite::UpdateOrInsert(*m_conn, update.toUtf8(), bindForUpdate, insert.toUtf8(), bindForInsert);
    } catch (const Sqlite::SqliteError &e) {
        // Only the insert can find the key taken, and then the error names the key instead of the
        // collection.
        if (inserting && e.isPrimaryKeyConflict())
            throw duplicateKey(key);
        const char *what = inserting ? "cannot insert into %1" : "cannot update %1";
        throw StoreException(QStringLiteral("%1: %2").arg(QString::fromLatin1(what).arg(collection), e.message()));
    }
}

bool DocumentStore::Delete(const QString &collection, const QString &key)
{
    std::lock_guard lock(m_mutex);
    // The table is made when missing, so deleting from a collection not used before returns false
    // instead of failing.
    table(collection);
    Sqlite::Statement &del = prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(collection)));
    Sqlite::ResetOnExit reset(del);
    guarded("cannot delete from %1", collection, [&] {
        bindText(del, 1, key);
        del.run();
    });
    return m_conn->changes() > 0;
}

qint64 DocumentStore::TrimToNewest(const QString &collection, qint64 keep)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    // The subquery picks the surplus from the old end: with 1003 rows and keep at 1000 the limit
    // is 3. With 800 rows max() turns -200 into 0, which is essential because SQLite reads a
    // negative LIMIT as no limit and would delete every row.
    const QString name = quoted(collection);
    Sqlite::Statement &trim =
        // Keys are decimal ids that grow with time: a shorter one is older, so they sort by length
        // first (as text "999" would come after "1000").
        prepare(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1 ORDER BY length(id), id LIMIT "
                               "max(0, (SELECT count(*) FROM %1) - ?))")
                    .arg(name));
    Sqlite::ResetOnExit reset(trim);
    guarded("cannot trim %1", collection, [&] {
        // A negative keep counts as 0, which empties the collection.
        trim.bind(1, std::max<qint64>(keep, 0));
        trim.run();
    });
    return m_conn->changes();
}

std::optional<Json::Value> DocumentStore::FindById(const QString &collection, const QString &key)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    Sqlite::Statement &find = prepare(QStringLiteral("SELECT doc FROM %1 WHERE id = ?").arg(quoted(collection)));
    Sqlite::ResetOnExit reset(find);
    return guarded("cannot read %1", collection, [&]() -> std::optional<Json::Value> {
        bindText(find, 1, key);
        if (find.step())
            return readDocument(find, 0);
        return std::nullopt;
    });
}

bool DocumentStore::ExistsId(const QString &collection, const QString &key)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    // Selecting a constant answers the question without reading or parsing the document.
    Sqlite::Statement &find = prepare(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(quoted(collection)));
    Sqlite::ResetOnExit reset(find);
    return guarded("cannot read %1", collection, [&] {
        bindText(find, 1, key);
        return find.step();
    });
}

QList<Json::Value> DocumentStore::All(const QString &collection)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    // The keys are text and sort that way here, so "10" comes before "9", unlike the length-first
    // order in TrimToNewest.
    Sqlite::Statement &all = prepare(QStringLiteral("SELECT doc FROM %1 ORDER BY id").arg(quoted(collection)));
    Sqlite::ResetOnExit reset(all);
    QList<Json::Value> out;
    guarded("cannot read %1", collection, [&] {
        while (all.step())
            out.append(readDocument(all, 0));
    });
    return out;
}

qint64 DocumentStore::Count(const QString &collection)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    Sqlite::Statement &count = prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(collection)));
    Sqlite::ResetOnExit reset(count);
    return guarded("cannot count %1", collection, [&] { return count.step() ? count.int64(0) : qint64(0); });
}

bool DocumentStore::Migrate(const QString &name, const QString &collection, const DocumentChange &change)
{
    static const QString Migrations = QStringLiteral("StoreMigrations");
    // ExistsId below locks again on the same thread, so m_mutex has to be recursive.
    std::lock_guard lock(m_mutex);
    table(Migrations);
    table(collection);
    // Taken after both are made: making a table may move the others.
    const Table &done = m_tables[Migrations];
    const Table &t = m_tables[collection];
    // A finished migration is recorded as a row under its name, so a name runs once per store; a
    // different change under a used name is not applied.
    if (ExistsId(Migrations, name))
        return false;
    // The rewritten documents and the record of the migration commit together: an interrupted run
    // leaves neither, and the next call starts over.
    Sqlite::Transaction transaction = named(QStringLiteral("BEGIN IMMEDIATE"), [&] {
        return Sqlite::Transaction(*m_conn, Sqlite::Transaction::Mode::Immediate);
    });
    // Rewritten documents are held in memory until the SELECT has ended, and those for which
    // change returns nothing are not written at all.
    QList<QPair<QString, Json::Value>> changed;
    {
        Sqlite::Statement &all = prepare(QStringLiteral("SELECT id, doc FROM %1").arg(quoted(collection)));
        Sqlite::ResetOnExit reset(all);
        guarded("cannot read %1", collection, [&] {
            while (all.step())
                if (auto document = change(readDocument(all, 1)))
                    changed.append({all.text(0), std::move(*document)});
        });
    }
    Sqlite::Statement &update = prepare(updateStatement(collection, t));
    for (const auto &entry : std::as_const(changed)) {
        const QString &key = entry.first;
        const Json::Value &document = entry.second;
        Sqlite::ResetOnExit reset(update);
        guarded("cannot update %1", collection, [&] {
            bindUpdate(update, t, key, document);
            update.run();
        });
    }
    Json::Value note = Json::Value::object();
    note["ID"] = name.toStdString();
    // Counts the documents that were rewritten, not those that were read.
    note["Documents"] = qint64(changed.size());
    Sqlite::Statement &insert = prepare(insertStatement(Migrations, done));
    Sqlite::ResetOnExit reset(insert);
    guarded("cannot insert into %1", Migrations, [&] {
        bindInsert(insert, done, name, note);
        insert.run();
    });
    named(QStringLiteral("COMMIT"), [&] { transaction.commit(); });
    return true;
}

void DocumentStore::Compact()
{
    std::lock_guard lock(m_mutex);
    // No statement may be running while the file is rebuilt.
    m_conn->clearCache();
    exec(QStringLiteral("VACUUM"));
    // In WAL mode the rebuilt pages go to the log first. The checkpoint moves them into the main
    // file and cuts the log to zero length.
    exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

std::optional<QStringList> DocumentStore::distinctValues(const QString &collection, const QString &field, int most)
{
    // From the smallest value up, each the next larger one: one index seek per distinct value.
    const QString col = column(field);
    // min() skips NULL and gives NULL once no larger value is left, which ends the recursion: the
    // values "a" and "c" yield a, c and NULL, and the outer WHERE drops the last.
    Sqlite::Statement &walk = prepare(QStringLiteral("WITH RECURSIVE v(x) AS (SELECT min(%2) FROM %1 UNION ALL SELECT "
                                                     "(SELECT min(%2) FROM %1 WHERE %2 > v.x) FROM v WHERE v.x IS NOT "
                                                     "NULL LIMIT ?) SELECT x FROM v WHERE x IS NOT NULL")
                                          .arg(quoted(collection), col));
    Sqlite::ResetOnExit reset(walk);
    QStringList values;
    guarded("cannot read %1", collection, [&] {
        // One row more than allowed is requested, to tell a full result from an overflow: with
        // most at 4096, a field of 4096 values returns them all and one of 4097 returns nothing.
        walk.bind(1, qint64(most) + 1);
        while (walk.step())
            values.append(walk.text(0));
    });
    if (values.size() > most)
        return std::nullopt;
    return values;
}

bool FieldCondition::matches(const Json::Value &document) const
{
    // The answers here have to agree with the SQL terms in FindByFields, because the caller does
    // not control which of the two decides.
    const auto text = DocumentStore::FieldText(document, Field);
    switch (How) {
    case Match::Contains:
        return text ? text->contains(Value, Qt::CaseSensitive) : OrMissing;
    case Match::Differs:
        return !text || *text != Value;
    case Match::Equals:
        break;
    }
    // An empty Value matches a missing field even without OrMissing, since FieldText does not tell
    // the two apart.
    return (text && *text == Value) || (!text && (OrMissing || Value.isEmpty()));
}

QList<Json::Value> DocumentStore::FindByFields(const QString &collection, const QList<FieldCondition> &conditions,
                                               int limit)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    // A single condition without a column sends the whole search to the documents. With no
    // conditions this stays true and the query has no WHERE.
    bool indexed = true;
    for (const auto &c : conditions) {
        indexed = indexed && t.columns.contains(c.Field);
        // A text with a lone surrogate would reach the engine changed; the documents compare it as it is.
        indexed = indexed && (c.How != FieldCondition::Match::Contains || c.Value.isValidUtf16());
    }
    QList<Json::Value> out;
    // All() returns the documents in key order, so matches come out in the same order as from the
    // query below.
    if (!indexed) {
        // No column for some field: compare the documents themselves.
        for (const Json::Value &document : All(collection)) {
            bool match = true;
            for (const auto &c : conditions)
                match = match && c.matches(document);
            if (match) {
                out.append(document);
                if (limit >= 0 && out.size() >= limit)
                    break;
            }
        }
        return out;
    }
    // The first condition picks the index (callers put the most selective field first); "+" keeps
    // the planner from choosing another field's index, which it would do blindly without statistics.
    QStringList terms;
    // These values must follow the question marks of the final text from left to right: a term
    // without a placeholder adds none, and Differs adds its value twice.
    QList<QString> binds;
    for (const auto &c : conditions) {
        const QString col = terms.isEmpty() ? column(c.Field) : QStringLiteral("+") + column(c.Field);
        switch (c.How) {
        case FieldCondition::Match::Equals:
            if (c.Value.isEmpty())
                terms << QStringLiteral("%1 IS NULL").arg(col);
            else if (c.OrMissing)
                terms << QStringLiteral("(%1 = ? OR %1 IS NULL)").arg(col);
            else
                terms << QStringLiteral("%1 = ?").arg(col);
            if (!c.Value.isEmpty())
                binds << c.Value;
            break;
        case FieldCondition::Match::Contains:
            // instr() is case-sensitive, like the comparison in matches(); LIKE would ignore the
            // case of ASCII letters.
            terms << (c.OrMissing ? QStringLiteral("(%1 IS NULL OR instr(%1, ?) > 0)")
                                  : QStringLiteral("instr(%1, ?) > 0"))
                         .arg(col);
            binds << c.Value;
            break;
        case FieldCondition::Match::Differs:
            // "IS NOT" in two ranges, so that the index finds the rows.
            if (c.Value.isEmpty()) {
                // A stored value is not empty and a missing one counts as different, so the
                // condition holds for every row.
                terms << QStringLiteral("1");
            } else {
                terms << QStringLiteral("(%1 IS NULL OR %1 < ? OR %1 > ?)").arg(col);
                binds << c.Value << c.Value;
            }
            break;
        }
    }
    const QString name = quoted(collection);
    QString where = terms.join(QStringLiteral(" AND "));
    if (!conditions.isEmpty() && conditions.first().How == FieldCondition::Match::Contains) {
        // No index can seek a substring. A field has few distinct values as a rule (names): those
        // are read from the index one at a time, compared here, and the index finds the rows of the
        // ones that match. With too many, the keys that match come from a scan of the field's index
        // (it holds the field and the key), which is still far smaller than the table.
        const FieldCondition &c = conditions.first();
        const QString col = column(c.Field);
        // Left unset, this selects the index scan: either the field has more than 4096 distinct
        // values or more than 900 of them contain the text.
        std::optional<QStringList> matching;
        if (const auto values = distinctValues(collection, c.Field, MostDistinctValues)) {
            matching.emplace();
            for (const QString &value : *values)
                if (value.contains(c.Value, Qt::CaseSensitive))
                    matching->append(value);
            if (matching->size() > MostBoundValues)
                matching.reset();
        }
        // The first condition is rebuilt below in another form. As a Contains it put exactly one
        // value into binds, at the front.
        terms.removeFirst();
        binds.removeFirst();
        if (matching) {
            // No stored value contains the text and rows without a value do not count, so the
            // answer is empty without a query.
            if (matching->isEmpty() && !c.OrMissing)
                return out;
            // Two matching values of field A give "f_A" IN (?, ?), and with OrMissing the term is
            // widened by OR "f_A" IS NULL.
            QStringList in(matching->size(), QStringLiteral("?"));
            where = matching->isEmpty() ? QStringLiteral("%1 IS NULL").arg(col)
                                        : QStringLiteral("%1 IN (%2)").arg(col, in.join(QStringLiteral(", ")));
            if (c.OrMissing && !matching->isEmpty())
                where = QStringLiteral("(%1 OR %2 IS NULL)").arg(where, col);
            // The IN list stands first in the WHERE text, so its values go ahead of those of the
            // remaining conditions.
            binds = *matching + binds;
        } else {
            where = QStringLiteral("id IN (SELECT id FROM %1 WHERE %2)")
                        .arg(name, c.OrMissing ? QStringLiteral("(%1 IS NULL OR instr(%1, ?) > 0)").arg(col)
                                               : QStringLiteral("instr(%1, ?) > 0").arg(col));
            binds.prepend(c.Value);
        }
        if (!terms.isEmpty())
            where += QStringLiteral(" AND ") + terms.join(QStringLiteral(" AND "));
    }
    QString sql = QStringLiteral("SELECT doc FROM %1").arg(name);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // "+id": sort the matches by key, but let the field index find them (not a walk in key order).
    sql += where.isEmpty() ? QStringLiteral(" ORDER BY id") : QStringLiteral(" ORDER BY +id");
    // A negative limit returns all matches.
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    // The number of IN values is part of the text, so searches with different numbers of matching
    // values use separate cached statements.
    Sqlite::Statement &find = prepare(sql);
    Sqlite::ResetOnExit reset(find);
    guarded("cannot search %1", collection, [&] {
        int index = 1;
        for (const QString &value : std::as_const(binds))
            bindText(find, index++, value);
        while (find.step())
            out.append(readDocument(find, 0));
    });
    return out;
}

} // namespace Corvanti::Core::Store

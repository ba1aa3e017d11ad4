#include "core/store/DocumentStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace Corvanti::Core::Store {

namespace {

constexpr int BatchSize = 5000;

bool validName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString quoted(const QString &name)
{
    if (!validName(name))
        throw StoreException(("not a valid collection or field name: " + name).toStdString());
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString column(const QString &field)
{
    return quoted(QStringLiteral("f_") + field);
}

struct Reset {
    sqlite3_stmt *stmt;
    ~Reset()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

Json::Value readDocument(sqlite3_stmt *stmt, int col)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
    const int size = sqlite3_column_bytes(stmt, col);
    return Json::parse(QByteArray(text, size));
}

} // namespace

DocumentStore::DocumentStore(const QString &path) : m_path(QFileInfo(path).absoluteFilePath())
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray file = QFile::encodeName(m_path);
    const int rc = sqlite3_open_v2(file.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreException(QStringLiteral("cannot open %1: %2").arg(m_path, message).toStdString());
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // The only SQLite of the process must be SQLCipher's.
        sqlite3_stmt *version = prepare(QStringLiteral("PRAGMA cipher_version"));
        Reset reset{version};
        if (sqlite3_step(version) != SQLITE_ROW || !sqlite3_column_text(version, 0))
            throw StoreException("the SQLite library in this process is not SQLCipher");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        // Reads the schema: a file that is not a database fails here.
        exec("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        for (sqlite3_stmt *s : std::as_const(m_statements))
            sqlite3_finalize(s);
        m_statements.clear();
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

DocumentStore::~DocumentStore()
{
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close(m_db);
}

void DocumentStore::fail(const QString &what, int rc)
{
    const QString message = QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db)));
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw DuplicateKeyException(message.toStdString());
    throw StoreException(message.toStdString());
}

sqlite3_stmt *DocumentStore::prepare(const QString &sql)
{
    if (sqlite3_stmt *cached = m_statements.value(sql))
        return cached;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("cannot prepare \"%1\"").arg(sql), rc);
    m_statements.insert(sql, stmt);
    return stmt;
}

void DocumentStore::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(error ? error : ""));
        sqlite3_free(error);
        throw StoreException(message.toStdString());
    }
}

DocumentStore::Table &DocumentStore::table(const QString &collection)
{
    auto it = m_tables.find(collection);
    if (it != m_tables.end())
        return *it;
    const QString name = quoted(collection);
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY NOT NULL, doc TEXT NOT NULL) WITHOUT ROWID")
             .arg(name)
             .toUtf8()
             .constData());
    Table t;
    sqlite3_stmt *info = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA table_info(%1)").arg(name).toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &info, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot read the columns of %1").arg(collection));
    while (sqlite3_step(info) == SQLITE_ROW) {
        const QString col = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1)));
        if (col.startsWith(QLatin1String("f_")))
            t.columns.append(col.mid(2));
    }
    sqlite3_finalize(info);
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
    if (v->is_string())
        text = QString::fromStdString(v->get<std::string>());
    else
        text = QString::fromStdString(v->dump());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString DocumentStore::columnList(const Table &t) const
{
    QString list;
    for (const QString &c : t.columns)
        list += QStringLiteral(", ") + column(c);
    return list;
}

void DocumentStore::bindDocument(sqlite3_stmt *stmt, int first, const Table &t, const Json::Value &document)
{
    int index = first;
    for (const QString &c : t.columns) {
        if (const auto text = FieldText(document, c))
            bindText(stmt, index, *text);
        else
            sqlite3_bind_null(stmt, index);
        ++index;
    }
}

void DocumentStore::EnsureIndex(const QString &collection, const QString &field)
{
    std::lock_guard lock(m_mutex);
    Table &t = table(collection);
    if (t.indexed.contains(field))
        return;
    const QString name = quoted(collection);
    if (!t.columns.contains(field)) {
        exec("BEGIN IMMEDIATE");
        try {
            exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(name, column(field)).toUtf8().constData());
            // Fill the new column from the documents already stored.
            QList<QPair<QString, std::optional<QString>>> values;
            {
                sqlite3_stmt *all = prepare(QStringLiteral("SELECT id, doc FROM %1").arg(name));
                Reset reset{all};
                while (sqlite3_step(all) == SQLITE_ROW) {
                    const QString id = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(all, 0)));
                    values.append({id, FieldText(readDocument(all, 1), field)});
                }
            }
            sqlite3_stmt *set = nullptr;
            const QByteArray sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(name, column(field)).toUtf8();
            if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &set, nullptr) != SQLITE_OK)
                fail(QStringLiteral("cannot fill the index of %1.%2").arg(collection, field));
            for (const auto &[id, value] : values) {
                if (value)
                    bindText(set, 1, *value);
                else
                    sqlite3_bind_null(set, 1);
                bindText(set, 2, id);
                sqlite3_step(set);
                sqlite3_reset(set);
            }
            sqlite3_finalize(set);
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        t.columns.append(field);
        t.columns.sort();
        // Statements prepared against the old columns are stale.
        for (sqlite3_stmt *s : std::as_const(m_statements))
            sqlite3_finalize(s);
        m_statements.clear();
    }
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
             .arg(quoted(QStringLiteral("ix_%1_%2").arg(collection, field)), name, column(field))
             .toUtf8()
             .constData());
    t.indexed.append(field);
}

void DocumentStore::Insert(const QString &collection, const QList<QPair<QString, Json::Value>> &documents)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    QString placeholders = QStringLiteral("?, ?");
    for (qsizetype i = 0; i < t.columns.size(); ++i)
        placeholders += QStringLiteral(", ?");
    sqlite3_stmt *insert = prepare(QStringLiteral("INSERT INTO %1 (id, doc%2) VALUES (%3)")
                                       .arg(quoted(collection), columnList(t), placeholders));
    for (qsizetype start = 0; start < documents.size(); start += BatchSize) {
        exec("BEGIN IMMEDIATE");
        try {
            const qsizetype end = std::min<qsizetype>(start + BatchSize, documents.size());
            for (qsizetype i = start; i < end; ++i) {
                const auto &[key, document] = documents.at(i);
                Reset reset{insert};
                bindText(insert, 1, key);
                bindText(insert, 2, QString::fromStdString(document.dump()));
                bindDocument(insert, 3, t, document);
                const int rc = sqlite3_step(insert);
                if (rc != SQLITE_DONE) {
                    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                        throw DuplicateKeyException(
                            QStringLiteral("Cannot insert duplicate key in unique index '_id'. The duplicate value is '%1'.")
                                .arg(key)
                                .toStdString());
                    fail(QStringLiteral("cannot insert into %1").arg(collection), rc);
                }
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

bool DocumentStore::Update(const QString &collection, const QString &key, const Json::Value &document)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    QString sets = QStringLiteral("doc = ?");
    for (const QString &c : t.columns)
        sets += QStringLiteral(", %1 = ?").arg(column(c));
    sqlite3_stmt *update = prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(collection), sets));
    Reset reset{update};
    bindText(update, 1, QString::fromStdString(document.dump()));
    bindDocument(update, 2, t, document);
    bindText(update, int(t.columns.size()) + 2, key);
    const int rc = sqlite3_step(update);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot update %1").arg(collection), rc);
    return sqlite3_changes(m_db) > 0;
}

void DocumentStore::Upsert(const QString &collection, const QString &key, const Json::Value &document)
{
    std::lock_guard lock(m_mutex);
    if (!Update(collection, key, document))
        Insert(collection, {{key, document}});
}

bool DocumentStore::Delete(const QString &collection, const QString &key)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    sqlite3_stmt *del = prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(collection)));
    Reset reset{del};
    bindText(del, 1, key);
    const int rc = sqlite3_step(del);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot delete from %1").arg(collection), rc);
    return sqlite3_changes(m_db) > 0;
}

std::optional<Json::Value> DocumentStore::FindById(const QString &collection, const QString &key)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    sqlite3_stmt *find = prepare(QStringLiteral("SELECT doc FROM %1 WHERE id = ?").arg(quoted(collection)));
    Reset reset{find};
    bindText(find, 1, key);
    const int rc = sqlite3_step(find);
    if (rc == SQLITE_ROW)
        return readDocument(find, 0);
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot read %1").arg(collection), rc);
    return std::nullopt;
}

bool DocumentStore::ExistsId(const QString &collection, const QString &key)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    sqlite3_stmt *find = prepare(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(quoted(collection)));
    Reset reset{find};
    bindText(find, 1, key);
    return sqlite3_step(find) == SQLITE_ROW;
}

QList<Json::Value> DocumentStore::All(const QString &collection)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    sqlite3_stmt *all = prepare(QStringLiteral("SELECT doc FROM %1 ORDER BY id").arg(quoted(collection)));
    Reset reset{all};
    QList<Json::Value> out;
    int rc;
    while ((rc = sqlite3_step(all)) == SQLITE_ROW)
        out.append(readDocument(all, 0));
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot read %1").arg(collection), rc);
    return out;
}

qint64 DocumentStore::Count(const QString &collection)
{
    std::lock_guard lock(m_mutex);
    table(collection);
    sqlite3_stmt *count = prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(collection)));
    Reset reset{count};
    if (sqlite3_step(count) != SQLITE_ROW)
        fail(QStringLiteral("cannot count %1").arg(collection));
    return sqlite3_column_int64(count, 0);
}

QList<Json::Value> DocumentStore::FindByFields(const QString &collection, const QList<FieldCondition> &conditions,
                                               int limit)
{
    std::lock_guard lock(m_mutex);
    const Table &t = table(collection);
    bool indexed = true;
    for (const auto &c : conditions)
        indexed = indexed && t.columns.contains(c.Field);
    QList<Json::Value> out;
    if (!indexed) {
        // No column for some field: compare the documents themselves.
        for (const Json::Value &document : All(collection)) {
            bool match = true;
            for (const auto &c : conditions) {
                const auto text = FieldText(document, c.Field);
                match = match && ((text && *text == c.Value) || (!text && (c.OrMissing || c.Value.isEmpty())));
            }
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
    QString where;
    for (const auto &c : conditions) {
        const QString col = where.isEmpty() ? column(c.Field) : QStringLiteral("+") + column(c.Field);
        if (!where.isEmpty())
            where += QStringLiteral(" AND ");
        if (c.Value.isEmpty())
            where += QStringLiteral("%1 IS NULL").arg(col);
        else if (c.OrMissing)
            where += QStringLiteral("(%1 = ? OR %1 IS NULL)").arg(col);
        else
            where += QStringLiteral("%1 = ?").arg(col);
    }
    QString sql = QStringLiteral("SELECT doc FROM %1").arg(quoted(collection));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // "+id": sort the matches by key, but let the field index find them (not a walk in key order).
    sql += where.isEmpty() ? QStringLiteral(" ORDER BY id") : QStringLiteral(" ORDER BY +id");
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    sqlite3_stmt *find = prepare(sql);
    Reset reset{find};
    int index = 1;
    for (const auto &c : conditions) {
        if (!c.Value.isEmpty())
            bindText(find, index++, c.Value);
    }
    int rc;
    while ((rc = sqlite3_step(find)) == SQLITE_ROW)
        out.append(readDocument(find, 0));
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("cannot search %1").arg(collection), rc);
    return out;
}

} // namespace Corvanti::Core::Store

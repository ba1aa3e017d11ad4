#include "tests/client/storage/StorageTestSupport.h"

#include <QMap>

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;

namespace {

class SchemaTest : public Corvanti::Testing::TempDataDirTest {
protected:
    QString dir() const { return temp.file(QStringLiteral("instance")); }

    void initializeOnce()
    {
        SqliteMessageStore store(dir());
        initialize(store);
    }
};

// "name TYPE [NN] [=default] [PK|PKn]" per column, in table order.
QStringList describeColumns(Sql::Connection &conn, const QString &table)
{
    struct Col {
        QString name, type, dflt;
        bool notNull;
        int pk;
    };
    QList<Col> cols;
    int pkCount = 0;
    auto st = conn.prepare(QStringLiteral("PRAGMA table_info(%1);").arg(table));
    while (st.step()) {
        cols << Col{st.text(1), st.text(2), st.text(4), st.flag(3), int(st.int64(5))};
        pkCount += cols.back().pk > 0;
    }
    QStringList out;
    for (const Col &c : cols) {
        QString s = c.name + QLatin1Char(' ') + c.type;
        if (c.notNull)
            s += QStringLiteral(" NN");
        if (!c.dflt.isNull())
            s += QStringLiteral(" =") + c.dflt;
        if (c.pk > 0)
            s += pkCount == 1 ? QStringLiteral(" PK") : QStringLiteral(" PK%1").arg(c.pk);
        out << s;
    }
    return out;
}

// Everything the schema and data amount to, for "nothing changed" comparisons.
QStringList dump(Sql::Connection &conn)
{
    QStringList out =
        texts(conn, "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name;");
    for (const QString &table : texts(conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"))
        out << table + QStringLiteral(": ") +
                   QString::number(scalar(conn, QStringLiteral("SELECT count(*) FROM %1;").arg(table)));
    return out;
}

const QList<std::pair<QString, QStringList>> ExpectedTables = {
    {"conversations",
     {"id TEXT PK",
      "service_id TEXT",
      "title TEXT NN",
      "last_preview TEXT",
      "last_at_ms INTEGER NN",
      "unread INTEGER NN =0",
      "is_group INTEGER NN =0",
      "pinned INTEGER NN =0",
      "archived INTEGER NN =0",
      "muted_until_ms INTEGER NN =0",
      "blocked INTEGER NN =0",
      "avatar_path TEXT",
      "expire_timer INTEGER NN =0",
      "draft TEXT",
      "message_request INTEGER NN =0",
      "marked_unread INTEGER NN =0",
      "dont_notify_mentions INTEGER NN =0",
      "hidden INTEGER NN =0",
      "hide_story INTEGER NN =0",
      "draft_styles_json TEXT",
      "pin_order INTEGER NN =0"}},
    {"messages",
     {"id TEXT PK",
      "conversation_id TEXT NN",
      "sender_service_id TEXT",
      "body TEXT",
      "sent_at_ms INTEGER NN",
      "received_at_ms INTEGER NN",
      "is_outgoing INTEGER NN",
      "status INTEGER NN",
      "quote_json TEXT",
      "is_deleted INTEGER NN =0",
      "edited_at_ms INTEGER",
      "expire_timer INTEGER NN =0",
      "expires_at_ms INTEGER",
      "mentions_json TEXT",
      "deleted_by_admin TEXT",
      "preview_json TEXT",
      "is_view_once INTEGER NN =0",
      "view_once_opened INTEGER NN =0",
      "is_sealed INTEGER NN =0",
      "styles_json TEXT",
      "story_json TEXT"}},
    {"contacts",
     {"service_id TEXT PK", "number TEXT", "profile_name TEXT", "profile_key BLOB", "about TEXT", "avatar_path TEXT",
      "nickname TEXT", "note TEXT", "about_emoji TEXT", "username TEXT"}},
    {"sessions", {"address TEXT PK", "record BLOB NN"}},
    {"identities", {"address TEXT PK", "identity_key BLOB NN", "verified INTEGER NN =0", "changed INTEGER NN =0"}},
    {"prekeys", {"key_id INTEGER PK", "record BLOB NN"}},
    {"signed_prekeys", {"key_id INTEGER PK", "record BLOB NN"}},
    {"kyber_prekeys", {"key_id INTEGER PK", "record BLOB NN"}},
    {"pending_envelopes",
     {"seq INTEGER PK", "envelope_key TEXT NN", "state INTEGER NN", "sender TEXT NN", "sender_device INTEGER NN",
      "envelope BLOB NN", "content BLOB NN", "server_timestamp_ms INTEGER NN"}},
    {"meta", {"key TEXT PK", "value BLOB NN"}},
    {"attachments",
     {"id TEXT PK", "message_id TEXT NN", "file_name TEXT", "content_type TEXT", "size INTEGER NN", "local_path TEXT",
      "cdn_key TEXT", "is_voice INTEGER NN =0", "is_sticker INTEGER NN =0", "is_gif INTEGER NN =0",
      "sticker_pack_id TEXT", "sticker_id INTEGER"}},
    {"sticker_packs",
     {"pack_id TEXT PK", "pack_key BLOB NN", "title TEXT", "author TEXT", "cover_id INTEGER NN =0",
      "position INTEGER NN =0", "deleted INTEGER NN =0"}},
    {"sticker_files",
     {"pack_id TEXT NN PK1", "sticker_id INTEGER NN PK2", "emoji TEXT", "content_type TEXT", "local_path TEXT"}},
    {"message_reactions", {"message_id TEXT NN PK1", "author_service_id TEXT NN PK2", "emoji TEXT NN"}},
    {"message_polls",
     {"message_id TEXT PK", "question TEXT NN", "allow_multiple INTEGER NN", "options_json TEXT NN",
      "votes_json TEXT NN", "terminated INTEGER NN =0"}},
    {"message_contacts", {"message_id TEXT PK", "display_name TEXT", "number TEXT", "service_id TEXT"}},
    {"group_members",
     {"conversation_id TEXT NN PK1", "service_id TEXT NN PK2", "revision INTEGER NN =0", "role INTEGER NN =1",
      "label_emoji TEXT", "label_string TEXT"}},
    {"sender_keys", {"address TEXT NN PK1", "distribution_id BLOB NN PK2", "record BLOB NN"}},
    {"sender_key_shared", {"conversation_id TEXT NN PK1", "service_id TEXT NN PK2", "distribution_id BLOB NN PK3"}},
    {"call_history",
     {"call_id TEXT NN PK1", "conversation_id TEXT NN PK2", "peer_service_id TEXT", "is_outgoing INTEGER NN =0",
      "media INTEGER NN =0", "accepted INTEGER NN =0", "end_reason INTEGER NN =0", "timestamp_ms INTEGER NN",
      "expires_at_ms INTEGER", "unseen INTEGER NN =0"}},
    {"call_links",
     {"room_id TEXT NN PK", "root_key BLOB NN", "admin_passkey BLOB", "deleted_at_ms INTEGER NN =0", "name TEXT",
      "restrictions TEXT", "expiration_unix_seconds INTEGER"}},
    {"stories",
     {"author_service_id TEXT NN PK1", "timestamp_ms INTEGER NN PK2", "expires_at_ms INTEGER NN",
      "is_outgoing INTEGER NN =0", "is_group INTEGER NN =0", "conversation_id TEXT NN", "preview TEXT NN =''",
      "allows_replies INTEGER NN =0", "payload BLOB", "local_path TEXT", "viewed INTEGER NN =0"}},
    {"story_views",
     {"author_service_id TEXT NN PK1", "timestamp_ms INTEGER NN PK2", "viewer_service_id TEXT NN PK3",
      "viewed_at_ms INTEGER NN"}},
    {"story_send_states",
     {"author_service_id TEXT NN PK1", "timestamp_ms INTEGER NN PK2", "recipient_service_id TEXT NN PK3",
      "status TEXT NN", "updated_at_ms INTEGER NN"}},
    {"story_distribution_lists",
     {"id TEXT NN PK", "name TEXT NN =''", "recipients_json TEXT NN ='[]'", "deleted_at_ms INTEGER NN =0",
      "allows_replies INTEGER NN =0", "is_block_list INTEGER NN =0"}},
};

} // namespace

TEST_F(SchemaTest, NewDatabaseHasEveryTableAndColumn)
{
    initializeOnce();
    auto conn = openRaw(dir());
    QStringList expectedNames;
    for (const auto &[table, columns] : ExpectedTables) {
        expectedNames << table;
        EXPECT_EQ(describeColumns(*conn, table), columns) << table.toStdString();
    }
    expectedNames.sort();
    EXPECT_EQ(texts(*conn, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"), expectedNames);
    EXPECT_EQ(
        texts(*conn,
              "SELECT name || ' ' || sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name;"),
        (QStringList{
            "idx_attachments_message CREATE INDEX idx_attachments_message ON attachments(message_id)",
            "idx_contacts_service_id_nocase CREATE INDEX idx_contacts_service_id_nocase ON contacts(service_id COLLATE "
            "NOCASE)",
            "idx_messages_conversation_sent CREATE INDEX idx_messages_conversation_sent ON messages(conversation_id, sent_at_ms)",
            "idx_messages_expires CREATE INDEX idx_messages_expires ON messages(expires_at_ms)",
            "idx_pending_envelopes_state CREATE INDEX idx_pending_envelopes_state ON pending_envelopes(state, seq)"}));
    // No full-text index on this engine, and nothing of it half made.
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'messages_fts%';"), 0);
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view');"), 0);
}

TEST_F(SchemaTest, OlderDatabaseGainsTheLaterColumnsAndASecondStartChangesNothing)
{
    {
        QDir().mkpath(dir());
        auto conn = openRaw(dir());
        conn->exec(R"sql(
CREATE TABLE conversations (id TEXT PRIMARY KEY, service_id TEXT, title TEXT NOT NULL, last_preview TEXT,
  last_at_ms INTEGER NOT NULL, unread INTEGER NOT NULL DEFAULT 0, is_group INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0, archived INTEGER NOT NULL DEFAULT 0, muted_until_ms INTEGER NOT NULL DEFAULT 0,
  blocked INTEGER NOT NULL DEFAULT 0);
INSERT INTO conversations(id, title, last_at_ms, pinned, blocked) VALUES ('c1', 'Alice', 7, 1, 1);
CREATE TABLE group_members (conversation_id TEXT NOT NULL, service_id TEXT NOT NULL, revision INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (conversation_id, service_id));
INSERT INTO group_members VALUES ('gvmk:g', 'a', 3);
CREATE TABLE stories (author_service_id TEXT NOT NULL, timestamp_ms INTEGER NOT NULL, expires_at_ms INTEGER NOT NULL,
  is_outgoing INTEGER NOT NULL DEFAULT 0, is_group INTEGER NOT NULL DEFAULT 0, conversation_id TEXT NOT NULL,
  preview TEXT NOT NULL DEFAULT '', allows_replies INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (author_service_id, timestamp_ms));
INSERT INTO stories(author_service_id, timestamp_ms, expires_at_ms, conversation_id) VALUES ('a', 1, 2, 'c1');
)sql");
    }
    initializeOnce();
    auto conn = openRaw(dir());
    for (const auto &[table, columns] : ExpectedTables) {
        // stories gains its later columns from the migrations that fail on a new table.
        EXPECT_EQ(describeColumns(*conn, table), columns) << table.toStdString();
    }
    EXPECT_EQ(texts(*conn,
                    "SELECT quote(id) || quote(title) || quote(last_at_ms) || quote(pinned) || quote(blocked) || "
                    "quote(avatar_path) || quote(expire_timer) || quote(draft) || quote(message_request) || "
                    "quote(marked_unread) || quote(dont_notify_mentions) || quote(hidden) || quote(hide_story) || "
                    "quote(draft_styles_json) || quote(pin_order) FROM conversations;"),
              QStringList{"'c1''Alice'711NULL0NULL00000NULL0"});
    EXPECT_EQ(
        texts(*conn,
              "SELECT quote(revision) || quote(role) || quote(label_emoji) || quote(label_string) FROM group_members;"),
        QStringList{"31NULLNULL"});
    EXPECT_EQ(texts(*conn, "SELECT quote(payload) || quote(local_path) || quote(viewed) FROM stories;"),
              QStringList{"NULLNULL0"});

    const QStringList before = dump(*conn);
    conn.reset();
    initializeOnce();
    conn = openRaw(dir());
    EXPECT_EQ(dump(*conn), before);
}

TEST_F(SchemaTest, FailingTableStatementFailsInitializeButKeepsTheConnection)
{
    {
        QDir().mkpath(dir());
        auto conn = openRaw(dir());
        // An index that takes the name of a later table makes that table's creation fail.
        conn->exec("CREATE TABLE t (x); CREATE INDEX call_links ON t(x);");
    }
    SqliteMessageStore store(dir());
    EXPECT_EQ(errorOf([&] { initialize(store); }), QStringLiteral("there is already an index named call_links"));
    // What ran before stays, and the store works on that schema.
    sync(store.SaveSenderCertificateAsync("cert"));
    EXPECT_EQ(sync(store.LoadSenderCertificateAsync()), QByteArray("cert"));
    sync(store.DisposeAsync());
    auto conn = openRaw(dir());
    EXPECT_TRUE(describeColumns(*conn, "call_history").contains("unseen INTEGER NN =0"));
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE name='stories';"), 0);
}

TEST_F(SchemaTest, StaleFullTextTriggersOfAnotherEngineAreDroppedSoMessagesCanBeWritten)
{
    initializeOnce();
    {
        // What an engine with FTS5 leaves in the file: the index table and its three triggers.
        auto conn = openRaw(dir());
        conn->exec(
            "PRAGMA writable_schema=ON;"
            "INSERT INTO sqlite_master(type, name, tbl_name, rootpage, sql) VALUES ('table', 'messages_fts', 'messages_fts', 0,"
            " 'CREATE VIRTUAL TABLE messages_fts USING fts5(body, content=''messages'', content_rowid=''rowid'', tokenize=''trigram'')');"
            "PRAGMA writable_schema=OFF;");
    }
    {
        auto conn = openRaw(dir());
        conn->exec(
            "CREATE TRIGGER messages_fts_ai AFTER INSERT ON messages BEGIN\r\n"
            "  INSERT INTO messages_fts(rowid, body) VALUES (new.rowid, IFNULL(new.body, ''));\r\nEND;"
            "CREATE TRIGGER messages_fts_ad AFTER DELETE ON messages BEGIN\r\n"
            "  INSERT INTO messages_fts(messages_fts, rowid, body) VALUES('delete', old.rowid, IFNULL(old.body, ''));\r\nEND;"
            "CREATE TRIGGER messages_fts_au AFTER UPDATE OF body ON messages BEGIN\r\n"
            "  INSERT INTO messages_fts(messages_fts, rowid, body) VALUES('delete', old.rowid, IFNULL(old.body, ''));\r\n"
            "  INSERT INTO messages_fts(rowid, body) VALUES (new.rowid, IFNULL(new.body, ''));\r\nEND;");
        EXPECT_EQ(errorOf([&] {
                      conn->exec(
                          "INSERT INTO messages(id, conversation_id, sent_at_ms, received_at_ms, is_outgoing, status)"
                          " VALUES ('m0', 'c', 1, 1, 0, 1);");
                  }),
                  QStringLiteral("no such module: fts5"));
    }
    SqliteMessageStore store(dir());
    initialize(store);
    EXPECT_FALSE(store.FtsReady());
    sync(store.DisposeAsync());

    auto conn = openRaw(dir());
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE type='trigger';"), 0);
    conn->exec("INSERT INTO messages(id, conversation_id, body, sent_at_ms, received_at_ms, is_outgoing, status)"
               " VALUES ('m1', 'c', 'hello', 1, 1, 0, 1);"
               "UPDATE messages SET body='changed' WHERE id='m1';"
               "DELETE FROM messages WHERE id='m1';");
}

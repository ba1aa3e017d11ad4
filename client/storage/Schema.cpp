// The schema: no version number; every start runs the same idempotent sequence of table creations
// and column additions, so a database of any earlier shape ends up with every table and column.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

namespace Quelvan::Storage {

namespace {

// Step 1: the tables with the columns they were first created with (call_history below).
constexpr const char *CreateTables = R"sql(
CREATE TABLE IF NOT EXISTS conversations (
  id TEXT PRIMARY KEY,
  service_id TEXT,
  title TEXT NOT NULL,
  last_preview TEXT,
  last_at_ms INTEGER NOT NULL,
  unread INTEGER NOT NULL DEFAULT 0,
  is_group INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  muted_until_ms INTEGER NOT NULL DEFAULT 0,
  blocked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  sender_service_id TEXT,
  body TEXT,
  sent_at_ms INTEGER NOT NULL,
  received_at_ms INTEGER NOT NULL,
  is_outgoing INTEGER NOT NULL,
  status INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS contacts (
  service_id TEXT PRIMARY KEY,
  number TEXT,
  profile_name TEXT,
  profile_key BLOB,
  about TEXT
);
CREATE TABLE IF NOT EXISTS sessions (
  address TEXT PRIMARY KEY,
  record BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS identities (
  address TEXT PRIMARY KEY,
  identity_key BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS prekeys (
  key_id INTEGER PRIMARY KEY,
  record BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS signed_prekeys (
  key_id INTEGER PRIMARY KEY,
  record BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS kyber_prekeys (
  key_id INTEGER PRIMARY KEY,
  record BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS pending_envelopes (
  seq INTEGER PRIMARY KEY,
  envelope_key TEXT NOT NULL UNIQUE,
  state INTEGER NOT NULL,
  sender TEXT NOT NULL,
  sender_device INTEGER NOT NULL,
  envelope BLOB NOT NULL,
  content BLOB NOT NULL,
  server_timestamp_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS attachments (
  id TEXT PRIMARY KEY,
  message_id TEXT NOT NULL,
  file_name TEXT,
  content_type TEXT,
  size INTEGER NOT NULL,
  local_path TEXT,
  cdn_key TEXT
);
CREATE TABLE IF NOT EXISTS sticker_packs (
  pack_id TEXT PRIMARY KEY,
  pack_key BLOB NOT NULL,
  title TEXT,
  author TEXT,
  cover_id INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0,
  deleted INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS sticker_files (
  pack_id TEXT NOT NULL,
  sticker_id INTEGER NOT NULL,
  emoji TEXT,
  content_type TEXT,
  local_path TEXT,
  PRIMARY KEY (pack_id, sticker_id)
);
CREATE TABLE IF NOT EXISTS message_reactions (
  message_id TEXT NOT NULL,
  author_service_id TEXT NOT NULL,
  emoji TEXT NOT NULL,
  PRIMARY KEY (message_id, author_service_id)
);
CREATE TABLE IF NOT EXISTS message_polls (
  message_id TEXT PRIMARY KEY,
  question TEXT NOT NULL,
  allow_multiple INTEGER NOT NULL,
  options_json TEXT NOT NULL,
  votes_json TEXT NOT NULL,
  terminated INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS message_contacts (
  message_id TEXT PRIMARY KEY,
  display_name TEXT,
  number TEXT,
  service_id TEXT
);
CREATE TABLE IF NOT EXISTS group_members (
  conversation_id TEXT NOT NULL,
  service_id TEXT NOT NULL,
  revision INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (conversation_id, service_id)
);
CREATE TABLE IF NOT EXISTS sender_keys (
  address TEXT NOT NULL,
  distribution_id BLOB NOT NULL,
  record BLOB NOT NULL,
  PRIMARY KEY (address, distribution_id)
);
CREATE TABLE IF NOT EXISTS sender_key_shared (
  conversation_id TEXT NOT NULL,
  service_id TEXT NOT NULL,
  distribution_id BLOB NOT NULL,
  PRIMARY KEY (conversation_id, service_id, distribution_id)
);
)sql";

// The last table of step 1, run again as step 5.
constexpr const char *CreateCallHistory = R"sql(
CREATE TABLE IF NOT EXISTS call_history (
  call_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  peer_service_id TEXT,
  is_outgoing INTEGER NOT NULL DEFAULT 0,
  media INTEGER NOT NULL DEFAULT 0,
  accepted INTEGER NOT NULL DEFAULT 0,
  end_reason INTEGER NOT NULL DEFAULT 0,
  timestamp_ms INTEGER NOT NULL,
  PRIMARY KEY (call_id, conversation_id)
);
)sql";

// name, restrictions and expiration_unix_seconds come from additions 45-47, on a new database too.
// A column written into this text would reach only databases without the table, since IF NOT
// EXISTS leaves an existing one untouched; those need an entry in Migrations.
constexpr const char *CreateCallLinks = R"sql(
CREATE TABLE IF NOT EXISTS call_links (
  room_id TEXT NOT NULL PRIMARY KEY,
  root_key BLOB NOT NULL,
  admin_passkey BLOB,
  deleted_at_ms INTEGER NOT NULL DEFAULT 0
);
)sql";

// Author and timestamp together identify a story: two authors may share a millisecond, but a
// second plain insert of the same pair fails. A local_path here also keeps its file on disk, as
// DeleteUnreferencedMediaFiles counts the rows naming a path before deleting it.
constexpr const char *CreateStories = R"sql(
CREATE TABLE IF NOT EXISTS stories (
  author_service_id TEXT NOT NULL,
  timestamp_ms INTEGER NOT NULL,
  expires_at_ms INTEGER NOT NULL,
  is_outgoing INTEGER NOT NULL DEFAULT 0,
  is_group INTEGER NOT NULL DEFAULT 0,
  conversation_id TEXT NOT NULL,
  preview TEXT NOT NULL DEFAULT '',
  allows_replies INTEGER NOT NULL DEFAULT 0,
  payload BLOB,
  local_path TEXT,
  viewed INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (author_service_id, timestamp_ms)
);
)sql";

// The first two key columns repeat the key of stories, so a viewer has at most one row per story.
// No foreign key ties the tables: deleting a story leaves its views until a statement of their own
// removes them.
constexpr const char *CreateStoryViews = R"sql(
CREATE TABLE IF NOT EXISTS story_views (
  author_service_id TEXT NOT NULL,
  timestamp_ms INTEGER NOT NULL,
  viewer_service_id TEXT NOT NULL,
  viewed_at_ms INTEGER NOT NULL,
  PRIMARY KEY (author_service_id, timestamp_ms, viewer_service_id)
);
)sql";

// One row per story and recipient, so a later status must replace the row, not add one. status is
// text here, unlike the integer in messages.
constexpr const char *CreateStorySendStates = R"sql(
CREATE TABLE IF NOT EXISTS story_send_states (
  author_service_id TEXT NOT NULL,
  timestamp_ms INTEGER NOT NULL,
  recipient_service_id TEXT NOT NULL,
  status TEXT NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY (author_service_id, timestamp_ms, recipient_service_id)
);
)sql";

// A row inserted with only an id is already complete: empty name, zeros, and '[]' as recipients,
// which parses as an empty JSON array where NULL would not.
constexpr const char *CreateStoryDistributionLists = R"sql(
CREATE TABLE IF NOT EXISTS story_distribution_lists (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  recipients_json TEXT NOT NULL DEFAULT '[]',
  deleted_at_ms INTEGER NOT NULL DEFAULT 0,
  allows_replies INTEGER NOT NULL DEFAULT 0,
  is_block_list INTEGER NOT NULL DEFAULT 0
);
)sql";

// The three pieces TryAddColumn joins into one statement; entry 20 becomes "ALTER TABLE
// group_members ADD COLUMN role INTEGER NOT NULL DEFAULT 1;".
struct Migration {
    const char *table;
    const char *column;
    // SQLite adds a NOT NULL column only with a non-null default, which rows already stored then
    // show: members from before entry 20 read as role 1. Without a default they read as NULL.
    const char *declaration;
};

// In the order run; 1, 12, 13, 14 and 48-50 name columns the tables were created with and are
// expected to fail.
constexpr Migration Migrations[] = {
    {"conversations", "pinned", "INTEGER NOT NULL DEFAULT 0"},               // 1
    {"conversations", "avatar_path", "TEXT"},                                // 2
    {"conversations", "expire_timer", "INTEGER NOT NULL DEFAULT 0"},         // 3
    {"conversations", "draft", "TEXT"},                                      // 4
    {"contacts", "avatar_path", "TEXT"},                                     // 5
    {"messages", "quote_json", "TEXT"},                                      // 6
    {"messages", "is_deleted", "INTEGER NOT NULL DEFAULT 0"},                // 7
    {"messages", "edited_at_ms", "INTEGER"},                                 // 8
    {"messages", "expire_timer", "INTEGER NOT NULL DEFAULT 0"},              // 9
    {"messages", "expires_at_ms", "INTEGER"},                                // 10
    {"messages", "mentions_json", "TEXT"},                                   // 11
    {"conversations", "archived", "INTEGER NOT NULL DEFAULT 0"},             // 12
    {"conversations", "muted_until_ms", "INTEGER NOT NULL DEFAULT 0"},       // 13
    {"conversations", "blocked", "INTEGER NOT NULL DEFAULT 0"},              // 14
    {"conversations", "message_request", "INTEGER NOT NULL DEFAULT 0"},      // 15
    {"conversations", "marked_unread", "INTEGER NOT NULL DEFAULT 0"},        // 16
    {"conversations", "dont_notify_mentions", "INTEGER NOT NULL DEFAULT 0"}, // 17
    {"conversations", "hidden", "INTEGER NOT NULL DEFAULT 0"},               // 18
    {"conversations", "hide_story", "INTEGER NOT NULL DEFAULT 0"},           // 19
    {"group_members", "role", "INTEGER NOT NULL DEFAULT 1"},                 // 20
    {"group_members", "label_emoji", "TEXT"},                                // 21
    {"group_members", "label_string", "TEXT"},                               // 22
    {"messages", "deleted_by_admin", "TEXT"},                                // 23
    {"messages", "preview_json", "TEXT"},                                    // 24
    {"messages", "is_view_once", "INTEGER NOT NULL DEFAULT 0"},              // 25
    {"messages", "view_once_opened", "INTEGER NOT NULL DEFAULT 0"},          // 26
    {"messages", "is_sealed", "INTEGER NOT NULL DEFAULT 0"},                 // 27
    {"messages", "styles_json", "TEXT"},                                     // 28
    {"messages", "story_json", "TEXT"},                                      // 29
    {"conversations", "draft_styles_json", "TEXT"},                          // 30
    {"conversations", "pin_order", "INTEGER NOT NULL DEFAULT 0"},            // 31
    {"attachments", "is_voice", "INTEGER NOT NULL DEFAULT 0"},               // 32
    {"attachments", "is_sticker", "INTEGER NOT NULL DEFAULT 0"},             // 33
    {"attachments", "is_gif", "INTEGER NOT NULL DEFAULT 0"},                 // 34
    {"attachments", "sticker_pack_id", "TEXT"},                              // 35
    {"attachments", "sticker_id", "INTEGER"},                                // 36
    {"contacts", "nickname", "TEXT"},                                        // 37
    {"contacts", "note", "TEXT"},                                            // 38
    {"contacts", "about_emoji", "TEXT"},                                     // 39
    {"contacts", "username", "TEXT"},                                        // 40
    {"identities", "verified", "INTEGER NOT NULL DEFAULT 0"},                // 41
    {"identities", "changed", "INTEGER NOT NULL DEFAULT 0"},                 // 42
    {"call_history", "expires_at_ms", "INTEGER"},                            // 43
    {"call_history", "unseen", "INTEGER NOT NULL DEFAULT 0"},                // 44
    {"call_links", "name", "TEXT"},                                          // 45
    {"call_links", "restrictions", "TEXT"},                                  // 46
    {"call_links", "expiration_unix_seconds", "INTEGER"},                    // 47
    {"stories", "payload", "BLOB"},                                          // 48
    {"stories", "local_path", "TEXT"},                                       // 49
    {"stories", "viewed", "INTEGER NOT NULL DEFAULT 0"},                     // 50
};
// The ranges given to migrate are written by hand and end at 50. A new entry stops the build here
// until the count is raised, and a range in CreateTablesAndColumns must cover it too, or it never
// runs. An entry put in the middle shifts the numbers of those after it.
static_assert(std::size(Migrations) == 50);

// An external-content index: it holds only the search terms and reads the text back from messages
// by rowid, so the three triggers below must report every change of a body. The trigram tokenizer
// indexes runs of three characters, which lets "ell" match "hello"; a full-text query shorter than
// three characters matches nothing.
constexpr const char *CreateMessagesFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(\r\n  body,\r\n  content='messages',\r\n"
    "  content_rowid='rowid',\r\n  tokenize='trigram'\r\n);";
// The implicit rowid links the two tables, because the id of a message is text. A NULL body is
// indexed as an empty string, so such a message still counts as indexed.
constexpr const char *CreateFtsInsertTrigger =
    "CREATE TRIGGER IF NOT EXISTS messages_fts_ai AFTER INSERT ON messages BEGIN\r\n"
    "  INSERT INTO messages_fts(rowid, body) VALUES (new.rowid, IFNULL(new.body, ''));\r\nEND;";
// Inserting 'delete' into the column named after the table is FTS5's command to remove an entry.
// It must be given exactly the text that was indexed, hence the same IFNULL as on insert; other
// text would leave stale terms behind.
constexpr const char *CreateFtsDeleteTrigger =
    "CREATE TRIGGER IF NOT EXISTS messages_fts_ad AFTER DELETE ON messages BEGIN\r\n"
    "  INSERT INTO messages_fts(messages_fts, rowid, body) VALUES('delete', old.rowid, IFNULL(old.body, ''));\r\nEND;";
// Takes the old text out before entering the new under the same rowid. Limited to updates that set
// body, so a change of status or expiry alone does not touch the index.
constexpr const char *CreateFtsUpdateTrigger =
    "CREATE TRIGGER IF NOT EXISTS messages_fts_au AFTER UPDATE OF body ON messages BEGIN\r\n"
    "  INSERT INTO messages_fts(messages_fts, rowid, body) VALUES('delete', old.rowid, IFNULL(old.body, ''));\r\n"
    "  INSERT INTO messages_fts(rowid, body) VALUES (new.rowid, IFNULL(new.body, ''));\r\nEND;";

} // namespace

// Tries the addition without first asking whether the column exists. The catch also takes a stop
// request thrown by Exec: a stop during entry 5 lets the rest of 1-29 pass without effect, and the
// next plain Exec in CreateTablesAndColumns then throws it.
void SqliteMessageStore::TryAddColumn(const char *table, const char *column, const char *declaration,
                                      const std::stop_token &ct)
{
    try {
        // Names and declarations cannot be bound as parameters, so they are spliced in unquoted
        // and must stay constants such as those of Migrations. The UTF-8 temporary lives until the
        // end of the full expression, which covers the call to Exec.
        Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                 .arg(QLatin1String(table), QLatin1String(column), QLatin1String(declaration))
                 .toUtf8()
                 .constData(),
             ct);
    } catch (...) {
        // An existing column (or any other failure) leaves the schema as it is.
    }
}

void SqliteMessageStore::CreateSchema(const std::stop_token &ct)
{
    // One transaction for the whole sequence: every statement would otherwise be its own commit,
    // with its own flushes to disk. A failing statement ends the sequence after what ran before
    // it has been committed, as without the transaction. After a failed column addition the engine
    // may have ended the transaction itself: then there is nothing left to commit.
    Corvanti::throwIfStopRequested(ct);
    Sql::Connection &conn = Conn();
    Sql::Transaction schema(conn);
    try {
        CreateTablesAndColumns(ct);
    } catch (...) {
        // A commit that fails here is swallowed so that it does not replace the error that ended
        // the sequence.
        try {
            if (conn.inTransaction())
                schema.commit();
        } catch (...) {
        }
        // Passes on the original error, so initialising fails even though the earlier steps are
        // kept; the next start repeats them without harm, since they are idempotent.
        throw;
    }
    if (conn.inTransaction())
        schema.commit();
    // Outside the transaction and after its commit: trouble with the index cannot undo the tables,
    // and the triggers need messages to exist.
    EnsureMessageFts(ct);
}

// Each table must exist before its additions run, because TryAddColumn would silently swallow "no
// such table" and the column would be missing. New and old databases take the same path.
void SqliteMessageStore::CreateTablesAndColumns(const std::stop_token &ct)
{
    // Numbers are those in the comments of Migrations, from 1 and with both ends included:
    // migrate(43, 44) runs the elements at 42 and 43.
    auto migrate = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            TryAddColumn(Migrations[i - 1].table, Migrations[i - 1].column, Migrations[i - 1].declaration, ct);
    };
    Exec(CreateTables, ct);
    Exec(CreateCallHistory, ct);
    migrate(1, 29);
    Exec("CREATE INDEX IF NOT EXISTS idx_messages_conversation_sent ON messages(conversation_id, sent_at_ms);", ct);
    // Needs addition 10, which creates expires_at_ms; before migrate(1, 29) this would fail on a
    // new database and end the sequence.
    Exec("CREATE INDEX IF NOT EXISTS idx_messages_expires ON messages(expires_at_ms);", ct);
    migrate(30, 42);
    Exec(CreateCallHistory, ct);
    migrate(43, 44);
    Exec(CreateCallLinks, ct);
    migrate(45, 47);
    Exec(CreateStories, ct);
    // These columns are already in CreateStories; the additions matter only for a stories table
    // created without them.
    migrate(48, 50);
    Exec(CreateStoryViews, ct);
    Exec(CreateStorySendStates, ct);
    Exec(CreateStoryDistributionLists, ct);
    // The receive loop lists the rows still to handle.
    Exec("CREATE INDEX IF NOT EXISTS idx_pending_envelopes_state ON pending_envelopes(state, seq);", ct);
    // Completing a page of messages looks their attachments up by message id.
    Exec("CREATE INDEX IF NOT EXISTS idx_attachments_message ON attachments(message_id);", ct);
    // Every send looks its recipient's contact up in any letter case.
    Exec("CREATE INDEX IF NOT EXISTS idx_contacts_service_id_nocase ON contacts(service_id COLLATE NOCASE);", ct);
}

// Full text is optional: no failure here leaves the function, a stop request included. It only
// decides _ftsReady, and with false a search scans with LIKE.
void SqliteMessageStore::EnsureMessageFts(const std::stop_token &ct)
{
    try {
        Sql::Connection &conn = Conn();
        // The engine must have FTS5 with the trigram tokenizer. Without it, triggers that an engine
        // with FTS5 once created would make every insert, delete and body update of a message fail
        // with "no such module", so they go; the index table itself stays for such an engine.
        bool available = true;
        try {
            // Creating messages_fts itself would prove nothing, as IF NOT EXISTS succeeds on an
            // existing table without loading the module. The probe lives in the temp schema, so
            // the database file gains no table.
            conn.exec("CREATE VIRTUAL TABLE temp.messages_fts_probe USING fts5(body, tokenize='trigram');"
                      "DROP TABLE temp.messages_fts_probe;");
        } catch (...) {
            available = false;
        }
        if (!available) {
            // Cleared before the triggers are dropped, so searches stay on LIKE even if that drop
            // fails.
            _ftsReady = false;
            Exec("DROP TRIGGER IF EXISTS messages_fts_ai;"
                 "DROP TRIGGER IF EXISTS messages_fts_ad;"
                 "DROP TRIGGER IF EXISTS messages_fts_au;",
                 ct);
            return;
        }

        Exec(CreateMessagesFts, ct);
        Exec(CreateFtsInsertTrigger, ct);
        Exec(CreateFtsDeleteTrigger, ct);
        Exec(CreateFtsUpdateTrigger, ct);
        auto count = [&](const char *sql) {
            auto st = conn.prepare(sql);
            return st.step() ? st.int64(0) : 0;
        };
        const qint64 messages = count("SELECT COUNT(*) FROM messages;");
        // The index's own count: one docsize row per indexed message.
        const qint64 indexed = count("SELECT COUNT(*) FROM messages_fts_docsize;");
        // Fills the index for messages stored before the triggers existed: with 1200 messages and
        // 0 indexed all 1200 are entered, with 1200 indexed none, since a second pass would enter
        // them twice. The count comes from docsize because counting messages_fts would read the
        // rows of messages.
        if (indexed == 0 && messages > 0)
            Exec("INSERT INTO messages_fts(rowid, body) SELECT rowid, IFNULL(body, '') FROM messages;", ct);
        // Set last, once the tables, triggers and first fill have all succeeded, so no search uses
        // a half-filled index.
        _ftsReady = true;
    } catch (...) {
        _ftsReady = false;
    }
}

} // namespace Quelvan::Storage

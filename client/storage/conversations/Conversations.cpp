// Conversation rows: the upsert with its title protection, one row by id, the list in display order.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/models/StoredJson.h"
#include "client/core/text/TextScan.h"
#include "common/Identifiers.h"

namespace Quelvan::Storage {

using Core::Models::Conversation;
namespace TextScan = Core::Util::TextScan;

namespace {

// The 21 stored columns, in the order ReadConversation reads them.
constexpr const char *ConversationColumns =
    "id, service_id, title, last_preview, last_at_ms, unread, is_group, pinned, avatar_path, expire_timer, draft, "
    "archived, muted_until_ms, blocked, message_request, marked_unread, dont_notify_mentions, hidden, "
    "draft_styles_json, pin_order, hide_story";

// Counts as no title at all in LooksLikeRawId, so a chat saved under this text takes a real name
// as soon as a stored title or a contact supplies one.
const QString GroupPlaceholderTitle = QStringLiteral("群组");

} // namespace

bool SqliteMessageStore::LooksLikeRawId(const std::optional<QString> &title, const QString &id,
                                        const std::optional<QString> &serviceId)
{
    // Null and whitespace-only titles end here, which also makes the dereference below valid.
    if (!title || TextScan::IsBlank(*title))
        return true;
    // The comparisons run on the trimmed text, so an id with a stray space around it is still
    // recognized.
    const QString t = title->trimmed();
    if (TextScan::EqualsOrdinalIgnoreCase(t, id))
        return true;
    if (serviceId && !TextScan::IsBlank(*serviceId) && TextScan::EqualsOrdinalIgnoreCase(t, *serviceId))
        return true;
    // Six is the length of the prefix itself: "group:" alone already counts, as does "Group:abc",
    // since case is ignored. The next test does the same with its five-character prefix.
    if (t.size() >= 6 && TextScan::StartsWithAsciiIgnoreCase(t, u"group:"))
        return true;
    if (t.size() >= 5 && TextScan::StartsWithAsciiIgnoreCase(t, u"gvmk:"))
        return true;
    if (t == GroupPlaceholderTitle)
        return true;
    // Any text that parses as a UUID is refused, even when it belongs to neither this
    // conversation's id nor its service id.
    return Corvanti::Uuid::TryParse(t).has_value();
}

// Gives the stored title, or nothing when the row is missing or its title is NULL or blank. The
// caller can then treat these cases alike and go on to the contact lookup.
std::optional<QString> SqliteMessageStore::TryGetConversationTitle(const QString &id, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare("SELECT title FROM conversations WHERE id=$id LIMIT 1;");
    st.bind("$id", id);
    // The step must come first: the column type can be read just when there is a row.
    if (!st.step() || st.type(0) != Sql::ColumnType::Text)
        return std::nullopt;
    const QString title = st.text(0);
    if (TextScan::IsBlank(title))
        return std::nullopt;
    return title;
}

// Takes the first non-empty of nickname, profile name and number. NULLIF turns an empty string
// into NULL so that COALESCE moves on: with nickname '' and profile name 'Ann' the result is
// 'Ann'. With all three empty the row exists but its value is NULL, which the type test turns into
// no title.
std::optional<QString> SqliteMessageStore::TryGetContactTitle(const QString &serviceId, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare("SELECT COALESCE(NULLIF(nickname, ''), NULLIF(profile_name, ''), NULLIF(number, ''))\n"
                             "FROM contacts WHERE service_id=$sid LIMIT 1;");
    st.bind("$sid", serviceId);
    if (!st.step() || st.type(0) != Sql::ColumnType::Text)
        return std::nullopt;
    const QString title = st.text(0);
    if (TextScan::IsBlank(title))
        return std::nullopt;
    return title;
}

// Settles the title first, then updates the row or inserts it. With received set, the unread count
// is added to the stored one; otherwise the count, preview and time of the record replace what is
// stored.
void SqliteMessageStore::UpsertConversation(const Conversation &c, const std::stop_token &ct, bool received)
{
    // Separates a null title from an empty one, because LooksLikeRawId takes an optional.
    const std::optional<QString> given = c.Title.isNull() ? std::nullopt : std::optional<QString>(c.Title);
    QString title = c.Title;
    // A usable title is written as given. For a raw one the stored title is tried, then the
    // contact's. With id "abc", incoming title "abc" and stored title "Family", "Family" is
    // written back, so a record that knows just the id does not wipe out the name.
    if (LooksLikeRawId(given, c.Id, c.ServiceId)) {
        const auto stored = TryGetConversationTitle(c.Id, ct);
        // The stored title gets the same test, since an earlier upsert may have saved an id; in
        // that case the contact's name may now replace it.
        if (stored && !LooksLikeRawId(stored, c.Id, c.ServiceId)) {
            title = *stored;
        } else if (const auto contact = TryGetContactTitle(c.ServiceId.value_or(c.Id), ct)) {
            title = *contact;
        }
    }
    // A record without a title (and none stored or known) would fail the NOT NULL column and with
    // it the caller's whole update: the id stands in.
    if (title.isNull())
        title = c.Id;

    // A stored row keeps the columns other operations own (pins, draft, flags, timer); only a new
    // row takes them from the record.
    auto bindShared = [&](Sql::Statement &st) {
        // Both UPDATE texts and the INSERT use all eight of these names, so one lambda serves the
        // three statements. A name dropped from one of them has to be looked at here too. A null
        // service id or avatar keeps the stored value on update, through COALESCE.
        st.bind("$id", c.Id)
            .bind("$sid", c.ServiceId)
            .bind("$title", title)
            .bind("$preview", c.LastMessagePreview)
            .bind("$at", c.LastMessageAtMs)
            .bind("$unread", qint64(c.UnreadCount))
            .bind("$group", c.IsGroup)
            .bind("$avatar", c.AvatarPath);
    };
    // A received message counts once, and one handled again after a stop (or arriving late) does not
    // move the chat's line back to an older message.
    Sql::UpdateOrInsert(
        Conn(),
        received
            ? "UPDATE conversations SET service_id=COALESCE($sid, service_id), title=$title, "
              "last_preview=CASE WHEN $at >= last_at_ms THEN $preview ELSE last_preview END, "
              "last_at_ms=MAX(last_at_ms, $at), unread=unread+$unread, is_group=$group, "
              "avatar_path=COALESCE($avatar, avatar_path) WHERE id=$id;"
            : "UPDATE conversations SET service_id=COALESCE($sid, service_id), title=$title, last_preview=$preview, "
              "last_at_ms=$at, unread=$unread, is_group=$group, avatar_path=COALESCE($avatar, avatar_path) "
              "WHERE id=$id;",
        bindShared,
        QStringLiteral(
            "INSERT INTO conversations(%1) VALUES($id, $sid, $title, $preview, $at, $unread, $group, $pinned, "
            "$avatar, $timer, $draft, $archived, $muted, $blocked, $request, $marked, $mentions, $hidden, "
            "$styles, $order, $hideStory);")
            .arg(QLatin1String(ConversationColumns))
            .toUtf8(),
        [&](Sql::Statement &st) {
            // The insert is a statement of its own, so the shared values have to be bound again
            // here.
            bindShared(st);
            // The pin order is kept just for a pinned record with a positive order; everything
            // else is stored as 0. An unpinned record with order 3 is therefore inserted with 0.
            st.bind("$pinned", c.IsPinned)
                .bind("$timer", qint64(c.ExpireTimerSeconds))
                .bind("$draft", c.Draft)
                .bind("$archived", c.IsArchived)
                .bind("$muted", c.MutedUntilMs)
                .bind("$blocked", c.IsBlocked)
                .bind("$request", c.IsMessageRequest)
                .bind("$marked", c.IsMarkedUnread)
                .bind("$mentions", c.DontNotifyForMentionsIfMuted)
                .bind("$hidden", c.IsHidden)
                .bind("$styles", Core::Models::StoredJson::SerializeStyles(c.DraftStyles))
                .bind("$order", qint64(c.IsPinned && c.PinOrder > 0 ? c.PinOrder : 0))
                .bind("$hideStory", c.HideStory);
        },
        ct);
}

// Builds a record from the current row by position, so the SELECT has to use ConversationColumns
// in its order. Moving or inserting a column there shifts each index below; a new one belongs at
// the end, with its own read here.
Conversation SqliteMessageStore::ReadConversation(const Sql::Statement &row)
{
    Conversation c;
    c.Id = row.text(0);
    c.ServiceId = row.optText(1);
    c.Title = row.text(2);
    c.LastMessagePreview = row.optText(3);
    c.LastMessageAtMs = row.int64(4);
    c.UnreadCount = qint32(row.int64(5));
    c.IsGroup = row.flag(6);
    // The later columns may be missing from a shorter result, or NULL: the record's defaults then.
    const int n = row.columnCount();
    // The index test has to stand first: it keeps isNull from being asked about a column the
    // result does not have.
    auto has = [&](int i) { return i < n && !row.isNull(i); };
    if (has(7))
        c.IsPinned = row.flag(7);
    if (has(8))
        c.AvatarPath = row.text(8);
    if (has(9))
        c.ExpireTimerSeconds = qint32(row.int64(9));
    if (has(10))
        c.Draft = row.text(10);
    if (has(11))
        c.IsArchived = row.flag(11);
    if (has(12))
        c.MutedUntilMs = row.int64(12);
    if (has(13))
        c.IsBlocked = row.flag(13);
    if (has(14))
        c.IsMessageRequest = row.flag(14);
    if (has(15))
        c.IsMarkedUnread = row.flag(15);
    if (has(16))
        c.DontNotifyForMentionsIfMuted = row.flag(16);
    if (has(17))
        c.IsHidden = row.flag(17);
    if (has(18))
        c.DraftStyles = Core::Models::StoredJson::DeserializeStyles(row.text(18));
    if (has(19))
        c.PinOrder = qint32(row.int64(19));
    if (has(20))
        c.HideStory = row.flag(20);
    return c;
}

// Pinned chats come first, by rising pin order, and equal orders fall back to the newest first.
// Pins with orders 1 and 2 thus precede the rest whatever their times. A negative limit means no
// limit in SQLite.
QList<Conversation> SqliteMessageStore::ListConversations(qint32 limit, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM conversations ORDER BY pinned DESC, pin_order ASC, "
                                            "last_at_ms DESC LIMIT $limit;")
                                 .arg(QLatin1String(ConversationColumns)));
    st.bind("$limit", qint64(limit));
    QList<Conversation> out;
    while (st.step()) {
        // Checked per row, so a stop during a long list throws and no partial list is returned.
        Corvanti::throwIfStopRequested(ct);
        out << ReadConversation(st);
    }
    return out;
}

QCoro::Task<void> SqliteMessageStore::UpsertConversationAsync(Conversation conversation, std::stop_token ct)
{
    // The arguments are moved or copied into the lambda because this function returns the task at
    // once and its own parameters end then. The store is held by a bare pointer and has to outlive
    // the task.
    return RunAsync(ct, [this, conversation = std::move(conversation), ct] { UpsertConversation(conversation, ct); });
}

// Reads the row, lets the callback decide, and writes its answer, all in one transaction, so the
// write rests on the state that was read. The callback gets an empty optional when no row has the
// id, and can return an empty one to leave the database as it is.
QCoro::Task<std::optional<Conversation>>
SqliteMessageStore::UpdateConversationAsync(QString conversationId, ConversationChange change, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(conversationId), change = std::move(change), ct] {
        std::optional<Conversation> written;
        InTransaction(ct, [&] {
            written = change(GetConversation(id, ct));
            if (written)
                UpsertConversation(*written, ct);
        });
        // This is the record as the callback returned it, not one read back. The row can differ
        // from it, for instance when the upsert chose another title.
        return written;
    });
}

QCoro::Task<std::optional<Conversation>> SqliteMessageStore::GetConversationAsync(QString conversationId,
                                                                                  std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(conversationId), ct] { return GetConversation(id, ct); });
}

// Synchronous read of one row, empty when the id is unknown. UpdateConversationAsync calls it
// within its transaction, and the async getter wraps it for other callers.
std::optional<Conversation> SqliteMessageStore::GetConversation(const QString &conversationId,
                                                                const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare(
        QStringLiteral("SELECT %1 FROM conversations WHERE id=$id LIMIT 1;").arg(QLatin1String(ConversationColumns)));
    st.bind("$id", conversationId);
    if (!st.step())
        return std::nullopt;
    return ReadConversation(st);
}

QCoro::Task<QList<Conversation>> SqliteMessageStore::ListConversationsAsync(qint32 limit, std::stop_token ct)
{
    return RunAsync(ct, [this, limit, ct] { return ListConversations(limit, ct); });
}

} // namespace Quelvan::Storage

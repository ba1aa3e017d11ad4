// The parts of messages kept in tables of their own (attachments, reactions, polls, shared
// contacts), a conversation's media list, and the completion of read messages with their parts.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/models/StoredJson.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"

#include "client/storage/messages/RepeatedText.h"

#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

namespace Quelvan::Storage {

using Core::Models::AttachmentInfo;
using Core::Models::ChatMessage;
using Core::Models::MessageReaction;
using Core::Models::PollInfo;
using Core::Models::PollVoteInfo;
using Core::Models::SharedContactInfo;
namespace StoredJson = Core::Models::StoredJson;
namespace TextScan = Core::Util::TextScan;

namespace {

// The order is a contract: readAttachment and loadAttachmentInfos read by these positions, counted
// from 0, and SaveAttachmentMetaAsync binds by them, counted from 1. A new column goes at the end,
// and all three places must follow.
constexpr const char *AttachmentColumns =
    "id, message_id, file_name, content_type, size, local_path, cdn_key, is_voice, is_sticker, is_gif, "
    "sticker_pack_id, sticker_id";

AttachmentRecord readAttachment(const Sql::Statement &row)
{
    AttachmentRecord a;
    a.Id = row.text(0);
    a.MessageId = row.text(1);
    a.FileName = row.optText(2);
    a.ContentType = row.optText(3);
    a.Size = row.int64(4);
    a.LocalPath = row.optText(5);
    a.CdnKey = row.optText(6);
    a.IsVoiceMessage = row.flag(7);
    a.IsSticker = row.flag(8);
    a.IsGif = row.flag(9);
    a.StickerPackId = row.optText(10);
    // NULL stays "no sticker id", which differs from the id 0; reading the number without this
    // check would turn NULL into 0.
    if (!row.isNull(11))
        a.StickerId = qint32(row.int64(11));
    return a;
}

// Runs `fn` on slices of the id list small enough for one statement's bound parameters.
template <typename F>
void forEachSlice(const QStringList &ids, qsizetype size, F fn)
{
    // Five ids with a size of 2 give slices of 2, 2 and 1. An empty list gives no call at all, so
    // the loaders then run no query and return an empty result.
    for (qsizetype from = 0; from < ids.size(); from += size)
        fn(ids.mid(from, size));
}

// The condition may be left open, as in "message_id IN (", for IdListSql to append the
// placeholders and the closing text.
QByteArray selectAttachmentsWhere(const char *condition)
{
    return QByteArray("SELECT ") + AttachmentColumns + " FROM attachments WHERE " + condition;
}

// Which part tables hold any row at all; a page skips the query of a table that holds none.
struct PartKinds {
    // True is the cautious default: if the query gave no row, each table would be read as usual
    // instead of its parts being left out.
    bool attachments = true, reactions = true, polls = true, contacts = true;
};

// EXISTS stops at the first row it finds, so the check stays cheap however large the tables are.
PartKinds partKinds(Sql::Connection &conn, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    Sql::Statement &st =
        conn.cached("SELECT EXISTS (SELECT 1 FROM attachments), EXISTS (SELECT 1 FROM message_reactions), "
                    "EXISTS (SELECT 1 FROM message_polls), EXISTS (SELECT 1 FROM message_contacts);");
    Sql::ResetOnExit reset(st);
    PartKinds kinds;
    if (st.step())
        kinds = {st.flag(0), st.flag(1), st.flag(2), st.flag(3)};
    return kinds;
}

} // namespace

// Builds head, then "?1, ?2, ...", then tail. Five ids round up to 8 placeholders, so lists of 5
// to 8 ids share one statement text and BindIds fills the first positions. The count must not
// exceed MaxIdsPerStatement, or the ids past the cap would have no placeholder; callers slice
// their lists first.
QByteArray SqliteMessageStore::IdListSql(const QByteArray &head, qsizetype count, const char *tail)
{
    // Few distinct texts, so few kept statements: the sizes go up in powers of two.
    qsizetype bucket = 1;
    while (bucket < count)
        bucket *= 2;
    // Caps the rounding where the maximum is no power of two: with a maximum of 500, 300 ids would
    // round to 512 and end at 500.
    bucket = std::min(bucket, MaxIdsPerStatement);
    QByteArray sql = head;
    // Six bytes an entry cover ", ?" and three digits. This is only an estimate to save
    // reallocations; the array still grows if it is too small.
    sql.reserve(head.size() + bucket * 6 + 8);
    for (qsizetype i = 1; i <= bucket; ++i) {
        if (i > 1)
            sql += ", ";
        sql += '?' + QByteArray::number(i);
    }
    return sql + tail;
}

void SqliteMessageStore::BindIds(Sql::Statement &st, const QStringList &ids)
{
    // The positions past the ids stay unbound: NULL, which no row's id equals.
    for (qsizetype i = 0; i < ids.size(); ++i)
        st.bind(int(i + 1), ids[i]);
}

// Stores the options and votes as JSON text in one row, which LoadPolls reads back. Where REPLACE
// meets a stored row it deletes that row and writes all six columns, so the caller must pass the
// whole poll: a vote missing from it is missing from the table afterwards.
void SqliteMessageStore::SavePoll(const QString &messageId, const PollInfo &poll, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    const auto options = StoredJson::RecordOptions();
    Sql::Statement &st = Conn().cached("INSERT OR REPLACE INTO message_polls(message_id, question, allow_multiple, "
                                       "options_json, votes_json, terminated) VALUES(?1, ?2, ?3, ?4, ?5, ?6);");
    Sql::ResetOnExit reset(st);
    st.bind(1, messageId)
        .bind(2, poll.Question)
        .bind(3, poll.AllowMultiple)
        .bind(4, QString::fromUtf8(Corvanti::Json::toText(poll.Options, options)))
        .bind(5, QString::fromUtf8(Corvanti::Json::toText(poll.Votes, options)))
        .bind(6, poll.IsTerminated)
        .run();
}

// Like SavePoll, this writes the whole row, so a field left empty in the contact does not keep an
// older value.
void SqliteMessageStore::SaveSharedContact(const QString &messageId, const SharedContactInfo &contact,
                                           const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    Sql::Statement &st = Conn().cached(
        "INSERT OR REPLACE INTO message_contacts(message_id, display_name, number, service_id) VALUES(?1, ?2, ?3, ?4);");
    Sql::ResetOnExit reset(st);
    st.bind(1, messageId).bind(2, contact.DisplayName).bind(3, contact.Number).bind(4, contact.ServiceId).run();
}

// The synchronous form, for code that already runs inside a RunAsync job, such as the deletions
// that need the file paths first. Without an ORDER BY, the order of the rows is the engine's
// choice.
QList<AttachmentRecord> SqliteMessageStore::ListAttachments(const QString &messageId, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    static const QByteArray sql = selectAttachmentsWhere("message_id=?1;");
    Sql::Statement &st = Conn().cached(sql);
    Sql::ResetOnExit reset(st);
    st.bind(1, messageId);
    QList<AttachmentRecord> out;
    while (st.step()) {
        Corvanti::throwIfStopRequested(ct);
        out << readAttachment(st);
    }
    return out;
}

// Gathers the rows of many messages with one query per slice and groups them by message id. A
// message without attachments gets no entry. The ids should be distinct: the same id in two slices
// would collect its rows twice.
QHash<QString, QList<AttachmentRecord>> SqliteMessageStore::LoadAttachments(const QStringList &messageIds,
                                                                            const std::stop_token &ct)
{
    QHash<QString, QList<AttachmentRecord>> out;
    forEachSlice(messageIds, MaxIdsPerStatement, [&](const QStringList &ids) {
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &st = Conn().cached(IdListSql(selectAttachmentsWhere("message_id IN ("), ids.size(), ");"));
        Sql::ResetOnExit reset(st);
        BindIds(st, ids);
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            AttachmentRecord a = readAttachment(st);
            // The key is looked up by reference before the record is moved into the list; the move
            // takes the strings along instead of copying them.
            out[a.MessageId] << std::move(a);
        }
    });
    return out;
}

// Besides loading the reactions, this decides which of them are the user's own. The senders are
// needed for that only while the account id is unknown.
QHash<QString, QList<MessageReaction>> SqliteMessageStore::LoadReactions(const QStringList &messageIds,
                                                                         const QHash<QString, QString> &messageSenders,
                                                                         const std::stop_token &ct)
{
    std::optional<QString> self;
    {
        // Copies the id and lets go of the lock at once, so no query runs while it is held. All
        // rows of this call are then judged by the same id, even if it is changed meanwhile.
        QMutexLocker lock(&_selfAciLock);
        self = _selfAci;
    }
    // A blank id is treated as unknown; otherwise it would be compared with each author and the
    // fallback below would not be used.
    if (self && TextScan::IsBlank(*self))
        self.reset();
    QHash<QString, QList<MessageReaction>> out;
    forEachSlice(messageIds, MaxIdsPerStatement, [&](const QStringList &ids) {
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &st = Conn().cached(
            IdListSql("SELECT message_id, emoji, author_service_id FROM message_reactions WHERE message_id IN (",
                      ids.size(), ");"));
        Sql::ResetOnExit reset(st);
        BindIds(st, ids);
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            MessageReaction r;
            const QString messageId = st.text(0);
            r.Emoji = st.text(1);
            r.AuthorServiceId = st.text(2);
            // The user's own reaction is the one the user wrote, whoever sent the message. The
            // message's sender stands in only while the store does not know the account.
            if (self) {
                r.IsOutgoing = TextScan::EqualsOrdinalIgnoreCase(r.AuthorServiceId, *self);
            } else {
                // A message that is missing from the map, or has a null sender, gives "not
                // outgoing". The null test keeps an empty author from matching a null sender,
                // which QString comparisons treat as equal.
                const auto sender = messageSenders.constFind(messageId);
                r.IsOutgoing = sender != messageSenders.cend() && !sender->isNull() &&
                               TextScan::EqualsOrdinalIgnoreCase(r.AuthorServiceId, *sender);
            }
            out[messageId] << std::move(r);
        }
    });
    return out;
}

// The result holds one poll per message: insert overwrites, so a second row with the same message
// id would replace the first one. A message without a poll has no entry.
QHash<QString, PollInfo> SqliteMessageStore::LoadPolls(const QStringList &messageIds, const std::stop_token &ct)
{
    QHash<QString, PollInfo> out;
    forEachSlice(messageIds, MaxIdsPerStatement, [&](const QStringList &ids) {
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &st = Conn().cached(IdListSql("SELECT message_id, question, allow_multiple, options_json, "
                                                     "votes_json, terminated FROM message_polls WHERE message_id IN (",
                                                     ids.size(), ");"));
        Sql::ResetOnExit reset(st);
        BindIds(st, ids);
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            PollInfo p;
            p.Question = st.text(1);
            p.AllowMultiple = st.flag(2);
            // Options and votes are parsed separately, each with an empty list as the fallback
            // value.
            p.Options = StoredJson::DeserializeJson<QStringList>(st.optText(3), {});
            p.Votes = StoredJson::DeserializeJson<QList<PollVoteInfo>>(st.optText(4), {});
            p.IsTerminated = st.flag(5);
            out.insert(st.text(0), std::move(p));
        }
    });
    return out;
}

// Works like LoadPolls, with one contact per message. The service id is read as optional, so NULL
// stays distinct from an empty text.
QHash<QString, SharedContactInfo> SqliteMessageStore::LoadSharedContacts(const QStringList &messageIds,
                                                                         const std::stop_token &ct)
{
    QHash<QString, SharedContactInfo> out;
    forEachSlice(messageIds, MaxIdsPerStatement, [&](const QStringList &ids) {
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &st = Conn().cached(
            IdListSql("SELECT message_id, display_name, number, service_id FROM message_contacts WHERE message_id IN (",
                      ids.size(), ");"));
        Sql::ResetOnExit reset(st);
        BindIds(st, ids);
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            SharedContactInfo c;
            c.DisplayName = st.text(1);
            c.Number = st.text(2);
            c.ServiceId = st.optText(3);
            out.insert(st.text(0), std::move(c));
        }
    });
    return out;
}

namespace {

// The ids of a list of messages as the engine compares them (UTF-8, encoded as Statement::bind
// encodes text), in one buffer: bound from there without a copy per statement, and found again by
// the bytes that a part row names.
class MessageIds {
public:
    // Encodes all ids into one buffer and notes where each lies, then sorts the positions by their
    // bytes. For the ids b, a, c the sorted positions are 1, 0, 2, and a later find of "c" gives
    // 2. Throws when an id occurs twice.
    explicit MessageIds(const QList<ChatMessage> &messages)
    {
        qsizetype capacity = 0;
        for (const ChatMessage &m : messages)
            capacity += QStringEncoder(QStringEncoder::Utf8).requiredSpace(m.Id.size());
        // The full size is set before any view is taken: a later resize could move the buffer and
        // leave the views pointing at freed memory. requiredSpace is an upper bound, so the end
        // may stay unused.
        m_bytes.resize(capacity);
        m_ids.reserve(size_t(messages.size()));
        char *out = m_bytes.data();
        for (const ChatMessage &m : messages) {
            // A fresh encoder for each id, so that no state, such as half a surrogate pair at the
            // end of one id, carries over into the next.
            QStringEncoder encoder(QStringEncoder::Utf8);
            char *const end = encoder.appendToBuffer(out, m.Id);
            m_ids.push_back({std::string_view(out, size_t(end - out)), m.Id.isNull()});
            out = end;
        }
        m_sorted.resize(m_ids.size());
        std::iota(m_sorted.begin(), m_sorted.end(), 0);
        // Sorting puts equal ids side by side, so comparing neighbours below finds each duplicate.
        // They are refused because find can name one position only, and the other message would be
        // left without its parts.
        std::sort(m_sorted.begin(), m_sorted.end(), [&](qsizetype a, qsizetype b) { return bytes(a) < bytes(b); });
        // A null id and an empty one are the same id here, as they are to QString.
        for (size_t i = 1; i < m_sorted.size(); ++i)
            if (bytes(m_sorted[i - 1]) == bytes(m_sorted[i]))
                throw Corvanti::ArgumentException(QStringLiteral("A message id appears twice in the list."),
                                                  QStringLiteral("messages"));
    }

    qsizetype size() const { return qsizetype(m_ids.size()); }

    // Binds ids from..from+count-1 to ?1, ?2, ...; a null id binds NULL, which matches no row.
    // The bytes stay alive as long as this list.
    void bind(Sql::Statement &st, qsizetype from, qsizetype count) const
    {
        // List positions count from 0, SQL parameters from 1. The caller keeps from + count within
        // size(), as there is no check here.
        for (qsizetype i = 0; i < count; ++i) {
            const Id &id = m_ids[size_t(from + i)];
            if (id.isNull)
                st.bindNull(int(i + 1));
            else
                st.bindTextBytes(int(i + 1), id.bytes.data(), int(id.bytes.size()));
        }
    }

    // The position of the message whose id is these bytes, or -1.
    qsizetype find(QByteArrayView text) const
    {
        const std::string_view key(text.data(), size_t(text.size()));
        // lower_bound gives the first id that is not smaller than the key, which may be the end or
        // a larger id; hence the test for equality afterwards.
        const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), key,
                                         [&](qsizetype i, std::string_view k) { return bytes(i) < k; });
        // A null id has the same empty bytes as an empty text, so it is excluded here: a row with
        // an empty message id must not be given to a message that has no id.
        if (at == m_sorted.end() || bytes(*at) != key || m_ids[size_t(*at)].isNull)
            return -1;
        return *at;
    }

private:
    // The null flag is kept beside the bytes because an empty view alone cannot tell a null id
    // from an empty one.
    struct Id {
        std::string_view bytes;
        bool isNull;
    };
    std::string_view bytes(qsizetype i) const { return m_ids[size_t(i)].bytes; }

    // Owns the bytes that the views in m_ids point into, and is left unchanged after the
    // constructor.
    QByteArray m_bytes;
    std::vector<Id> m_ids;
    // Positions in m_ids ordered by id bytes. The list itself keeps the order of the messages, so
    // that a position found here also serves as an index into them.
    std::vector<qsizetype> m_sorted;
};

// Statement texts of an id list, one for each size bucket of up to `maxIds` ids (1, 2, 4, ...).
class IdListTexts {
public:
    template <typename Make>
    IdListTexts(qsizetype maxIds, Make make) : m_maxIds(maxIds)
    {
        // With a maximum of 10 the sizes are 1, 2, 4, 8 and 10: the min makes the last bucket
        // exactly the maximum, which also ends the loop.
        for (qsizetype bucket = 1;; bucket = std::min(bucket * 2, maxIds)) {
            m_texts.push_back(make(bucket));
            if (bucket == maxIds)
                break;
        }
    }
    qsizetype maxIds() const { return m_maxIds; }
    const QByteArray &forCount(qsizetype count) const
    {
        // Walks the same sizes as the constructor. With a maximum of 10, a count of 5 passes 1, 2
        // and 4 and takes the text for 8, while 9 takes the last one. The second condition stops
        // at the last text, so the count must not be above maxIds.
        size_t i = 0;
        for (qsizetype bucket = 1; bucket < count && i + 1 < m_texts.size(); bucket *= 2)
            ++i;
        return m_texts[i];
    }

private:
    qsizetype m_maxIds;
    std::vector<QByteArray> m_texts;
};

// Each message's attachments, by its position in the list, in the order the engine returns the rows.
std::vector<QList<AttachmentInfo>> loadAttachmentInfos(Sql::Connection &conn, const IdListTexts &sql,
                                                       const MessageIds &ids, const QList<ChatMessage> &messages,
                                                       const std::stop_token &ct)
{
    // One entry per message, in list order, so the caller can match them by index without hashing
    // ids. Messages without attachments keep an empty list.
    std::vector<QList<AttachmentInfo>> out(size_t(messages.size()));
    RepeatedText<1> fileName, contentType, stickerPack;
    for (qsizetype from = 0; from < ids.size(); from += sql.maxIds()) {
        const qsizetype count = std::min(sql.maxIds(), ids.size() - from);
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &st = conn.cached(sql.forCount(count));
        Sql::ResetOnExit reset(st);
        ids.bind(st, from, count);
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            // Column 1 is the message id. It is looked up as raw UTF-8, which saves building a
            // QString for each row.
            const qsizetype at = ids.find(st.textBytes(1));
            if (at < 0)
                continue;
            // Built in place; the message id is the message's own string.
            AttachmentInfo &a = out[size_t(at)].emplaceBack();
            a.Id = st.text(0);
            a.MessageId = messages[at].Id;
            a.FileName = fileName.optText(st, 2);
            a.ContentType = contentType.optText(st, 3);
            a.Size = st.int64(4);
            a.LocalPath = st.optText(5);
            // Column 6, the CDN key, is passed over: it is in the shared column list but is not
            // handed on to the message's attachment info.
            a.IsVoiceMessage = st.flag(7);
            a.IsSticker = st.flag(8);
            a.IsGif = st.flag(9);
            a.StickerPackId = stickerPack.optText(st, 10);
            if (!st.isNull(11))
                a.StickerId = qint32(st.int64(11));
        }
    }
    return out;
}

} // namespace

// Fills in the parts of messages just read, changing the list in place and returning that same
// list. The ids have to be distinct, or MessageIds throws before any query runs. The lookups
// return the result from a lambda with a deduced type, which copies the list, so no reference to
// their local variable escapes.
QList<ChatMessage> &SqliteMessageStore::HydrateMessageExtras(QList<ChatMessage> &messages, const std::stop_token &ct)
{
    if (messages.isEmpty())
        return messages;
    const MessageIds messageIds(messages);
    // Every load first, then the replacements: a failure leaves the list as it was. A part table
    // that holds nothing (polls and shared contacts, often reactions) costs no query of its own.
    const PartKinds kinds = partKinds(Conn(), ct);
    // Built on the first call and reused by later ones, so a page does not put the statement texts
    // together again.
    static const IdListTexts attachmentsSql(MaxIdsPerStatement, [](qsizetype bucket) {
        return IdListSql(selectAttachmentsWhere("message_id IN ("), bucket, ");");
    });
    // An empty vector stands for "table has no rows", which is why the loop below tests for it
    // before it uses an index.
    auto attachments = kinds.attachments ? loadAttachmentInfos(Conn(), attachmentsSql, messageIds, messages, ct)
                                         : std::vector<QList<AttachmentInfo>>();
    QStringList ids;
    QHash<QString, QString> senders;
    // Only these three loaders take ids as strings; with their tables empty, neither the list nor
    // the map of senders is built.
    if (kinds.reactions || kinds.polls || kinds.contacts) {
        ids.reserve(messages.size());
        // as_const keeps the loop from detaching the implicitly shared list, which would copy the
        // messages.
        for (const ChatMessage &m : std::as_const(messages)) {
            ids << m.Id;
            if (kinds.reactions)
                senders.insert(m.Id, m.SenderServiceId);
        }
    }
    const auto reactions = kinds.reactions ? LoadReactions(ids, senders, ct) : QHash<QString, QList<MessageReaction>>();
    const auto polls = kinds.polls ? LoadPolls(ids, ct) : QHash<QString, PollInfo>();
    const auto contacts = kinds.contacts ? LoadSharedContacts(ids, ct) : QHash<QString, SharedContactInfo>();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        ChatMessage &m = messages[i];
        // The loaded list is moved out, as each entry is used once. A message for which nothing
        // was loaded keeps whatever attachments it came with, and the same holds for the other
        // parts.
        if (!attachments.empty() && !attachments[size_t(i)].isEmpty())
            m.Attachments = std::move(attachments[size_t(i)]);
        // Spares three hash lookups per message on pages that have attachments at most.
        if (reactions.isEmpty() && polls.isEmpty() && contacts.isEmpty())
            continue;
        if (const auto r = reactions.constFind(m.Id); r != reactions.cend() && !r->isEmpty())
            m.Reactions = *r;
        if (const auto p = polls.constFind(m.Id); p != polls.cend())
            m.Poll = *p;
        if (const auto c = contacts.constFind(m.Id); c != contacts.cend())
            m.SharedContact = *c;
    }
    return messages;
}

// Writes the whole record. Where REPLACE meets an existing row, an optional field without a value
// ends up as NULL instead of keeping the old one, so to change one field, start from the complete
// record.
QCoro::Task<void> SqliteMessageStore::SaveAttachmentMetaAsync(AttachmentRecord a, std::stop_token ct)
{
    return RunAsync(ct, [this, a = std::move(a), ct] {
        Corvanti::throwIfStopRequested(ct);
        // Twelve placeholders for the twelve names in AttachmentColumns; the two must grow
        // together.
        static const QByteArray sql = QByteArray("INSERT OR REPLACE INTO attachments(") + AttachmentColumns +
                                      ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12);";
        Sql::Statement &st = Conn().cached(sql);
        Sql::ResetOnExit reset(st);
        st.bind(1, a.Id)
            .bind(2, a.MessageId)
            .bind(3, a.FileName)
            .bind(4, a.ContentType)
            .bind(5, a.Size)
            .bind(6, a.LocalPath)
            .bind(7, a.CdnKey)
            .bind(8, a.IsVoiceMessage)
            .bind(9, a.IsSticker)
            .bind(10, a.IsGif)
            .bind(11, a.StickerPackId);
        if (a.StickerId)
            st.bind(12, qint64(*a.StickerId));
        else
            st.bindNull(12);
        st.run();
    });
}

QCoro::Task<QList<AttachmentRecord>> SqliteMessageStore::ListAttachmentsAsync(QString messageId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(messageId), ct] { return ListAttachments(id, ct); });
}

// Removes the rows of one message and then its files. A message without attachments passes through
// with nothing to delete.
QCoro::Task<void> SqliteMessageStore::DeleteAttachmentsAsync(QString messageId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = std::move(messageId), ct] {
        // Read first, because the paths are gone once the rows are.
        QStringList paths;
        for (const AttachmentRecord &a : ListAttachments(id, ct))
            if (a.LocalPath)
                paths << *a.LocalPath;
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &del = Conn().cached("DELETE FROM attachments WHERE message_id=?1;");
        Sql::ResetOnExit reset(del);
        del.bind(1, id).run();
        // Runs after the rows are deleted; before that, the message's own rows would still refer
        // to these files.
        DeleteUnreferencedMediaFiles(paths);
    });
}

// Lists a conversation's pictures and videos, newest message first, each with the time, direction
// and sender of its message; loadAttachmentInfos leaves those three unset.
QCoro::Task<QList<AttachmentInfo>> SqliteMessageStore::ListConversationMediaAsync(QString conversationId, qint32 limit,
                                                                                  std::stop_token ct)
{
    return RunAsync(ct, [this, cid = std::move(conversationId), limit, ct] {
        Corvanti::throwIfStopRequested(ct);
        // Leaves out deleted messages, stories in group conversations, view-once media and
        // stickers; stories in other conversations stay. The type is compared in lower case, so
        // IMAGE/PNG counts as a picture, and a missing type becomes an empty text that matches
        // neither pattern. The limit counts attachments, not messages: one message with four
        // pictures uses up four.
        Sql::Statement &st = Conn().cached(
            "SELECT a.id, a.message_id, a.file_name, a.content_type, a.size, a.local_path, m.sent_at_ms, "
            "IFNULL(m.is_outgoing, 0), m.sender_service_id, IFNULL(a.is_gif, 0)\n"
            "FROM attachments a JOIN messages m ON m.id = a.message_id\n"
            "WHERE m.conversation_id = ?1 AND m.is_deleted = 0\n"
            "  AND NOT (m.story_json IS NOT NULL AND m.story_json <> '' AND EXISTS (SELECT 1 FROM conversations gc "
            "WHERE gc.id = m.conversation_id AND IFNULL(gc.is_group, 0) <> 0))\n"
            "  AND IFNULL(m.is_view_once, 0) = 0 AND IFNULL(m.view_once_opened, 0) = 0 AND IFNULL(a.is_sticker, 0) = 0\n"
            "  AND (lower(IFNULL(a.content_type, '')) LIKE 'image/%' OR lower(IFNULL(a.content_type, '')) LIKE 'video/%')\n"
            "ORDER BY m.sent_at_ms DESC\nLIMIT ?2;");
        Sql::ResetOnExit reset(st);
        // SQLite takes a negative LIMIT as no limit at all, so anything below 1 is raised to 1:
        // both 0 and -5 give one row.
        st.bind(1, cid).bind(2, qint64(limit < 1 ? 1 : limit));
        QList<AttachmentInfo> out;
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            AttachmentInfo info;
            info.Id = st.text(0);
            info.MessageId = st.text(1);
            info.FileName = st.optText(2);
            info.ContentType = st.optText(3);
            info.Size = st.int64(4);
            info.LocalPath = st.optText(5);
            info.SentAtMs = st.isNull(6) ? 0 : st.int64(6);
            info.IsOutgoing = st.flag(7);
            info.SenderServiceId = st.optText(8);
            info.IsGif = st.flag(9);
            out << std::move(info);
        }
        return out;
    });
}

// Keeps one reaction per author and message: a second emoji from the same author overwrites the
// first. Both statements number their parameters alike (?1 message, ?2 author, ?3 emoji), so that
// one binding function fits either.
void SqliteMessageStore::UpsertReaction(const QString &messageId, const QString &authorServiceId,
                                        const QString &emoji, const std::stop_token &ct)
{
    Sql::UpdateOrInsert(
        Conn(), "UPDATE message_reactions SET emoji=?3 WHERE message_id=?1 AND author_service_id=?2;",
        "INSERT INTO message_reactions(message_id, author_service_id, emoji) VALUES(?1, ?2, ?3);",
        [&](Sql::Statement &st) { st.bind(1, messageId).bind(2, authorServiceId).bind(3, emoji); }, ct);
}

QCoro::Task<void> SqliteMessageStore::UpsertReactionAsync(QString messageId, QString authorServiceId, QString emoji,
                                                          std::stop_token ct)
{
    return RunAsync(
        ct, [this, mid = std::move(messageId), aid = std::move(authorServiceId), emoji = std::move(emoji), ct] {
            // The work is in the synchronous form, so code that is already inside a job can call
            // it without starting another.
            UpsertReaction(mid, aid, emoji, ct);
        });
}

// Removes the author's reaction whatever its emoji is. If there is none, the DELETE touches no row
// and the call still succeeds.
QCoro::Task<void> SqliteMessageStore::RemoveReactionAsync(QString messageId, QString authorServiceId,
                                                          std::stop_token ct)
{
    return RunAsync(ct, [this, mid = std::move(messageId), aid = std::move(authorServiceId), ct] {
        Corvanti::throwIfStopRequested(ct);
        Sql::Statement &st =
            Conn().cached("DELETE FROM message_reactions WHERE message_id=?1 AND author_service_id=?2;");
        Sql::ResetOnExit reset(st);
        st.bind(1, mid).bind(2, aid).run();
    });
}

} // namespace Quelvan::Storage

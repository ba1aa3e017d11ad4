// Contact rows, their local-only values (nickname, note, username), and the contact inbox that
// gives every contact a one-to-one conversation with a readable title.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/identity/Usernames.h"
#include "client/core/text/TextScan.h"

#include <QDateTime>

namespace Quelvan::Storage {

namespace TextScan = Core::Util::TextScan;

QString ContactRecord::DisplayName() const
{
    if (Nickname && !TextScan::IsBlank(*Nickname))
        return *Nickname;
    if (ProfileName && !TextScan::IsBlank(*ProfileName))
        return *ProfileName;
    if (Number)
        return *Number;
    return ServiceId;
}

namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString> &value)
{
    if (!value || TextScan::IsBlank(*value))
        return std::nullopt;
    return value->trimmed();
}

// The name a contact gives its conversation: nickname, profile name, number, whichever is first
// neither NULL nor empty.
#define CONTACT_NAME(c) "COALESCE(NULLIF(" c ".nickname, ''), NULLIF(" c ".profile_name, ''), NULLIF(" c ".number, ''))"

const QLatin1String ContactColumns{"service_id, number, profile_name, profile_key, about, avatar_path, nickname, note, "
                                   "about_emoji, username"};

ContactRecord ReadContact(Corvanti::Sqlite::Statement &st)
{
    ContactRecord c;
    c.ServiceId = st.text(0);
    c.Number = st.optText(1);
    c.ProfileName = st.optText(2);
    if (!st.isNull(3))
        c.ProfileKey = st.blob(3);
    c.About = st.optText(4);
    const int n = st.columnCount();
    auto text = [&](int i) { return i < n ? st.optText(i) : std::nullopt; };
    c.AvatarPath = text(5);
    c.Nickname = text(6);
    c.Note = text(7);
    c.AboutEmoji = text(8);
    c.Username = text(9);
    return c;
}

} // namespace

QCoro::Task<void> SqliteMessageStore::UpsertContactAsync(ContactRecord contact, std::stop_token ct)
{
    return RunAsync(ct, [this, c = std::move(contact), ct] {
        auto bindAll = [&](Sql::Statement &st) {
            st.bind("$sid", c.ServiceId)
                .bind("$n", c.Number)
                .bind("$pn", c.ProfileName)
                .bind("$pk", c.ProfileKey)
                .bind("$a", c.About)
                .bind("$ae", c.AboutEmoji)
                .bind("$av", c.AvatarPath);
        };
        // An absent value never erases a stored one; nickname, note and username are not touched.
        Sql::UpdateOrInsert(
            Conn(),
            "UPDATE contacts SET number=COALESCE($n, number), profile_name=COALESCE($pn, profile_name), "
            "profile_key=COALESCE($pk, profile_key), about=COALESCE($a, about), "
            "about_emoji=COALESCE($ae, about_emoji), avatar_path=COALESCE($av, avatar_path) "
            "WHERE service_id=$sid;",
            "INSERT INTO contacts(service_id, number, profile_name, profile_key, about, about_emoji, "
            "avatar_path) VALUES($sid, $n, $pn, $pk, $a, $ae, $av);",
            bindAll, ct);
    });
}

void SqliteMessageStore::SetContactColumn(const char *column, const QString &serviceId,
                                          const std::optional<QString> &value, const std::stop_token &ct)
{
    const QLatin1String name(column);
    Sql::UpdateOrInsert(
        Conn(), QStringLiteral("UPDATE contacts SET %1=$v WHERE service_id=$sid;").arg(name).toUtf8(),
        QStringLiteral("INSERT INTO contacts(service_id, %1) VALUES($sid, $v);").arg(name).toUtf8(),
        [&](Sql::Statement &st) { st.bind("$v", value).bind("$sid", serviceId); }, ct);
}

QCoro::Task<void> SqliteMessageStore::SetContactNicknameAsync(QString serviceId, std::optional<QString> nickname,
                                                              std::stop_token ct)
{
    return RunAsync(ct, [this, sid = std::move(serviceId), v = trimmedOrNone(nickname), ct] {
        SetContactColumn("nickname", sid, v, ct);
    });
}

QCoro::Task<void> SqliteMessageStore::SetContactNoteAsync(QString serviceId, std::optional<QString> note,
                                                          std::stop_token ct)
{
    return RunAsync(
        ct, [this, sid = std::move(serviceId), v = trimmedOrNone(note), ct] { SetContactColumn("note", sid, v, ct); });
}

QCoro::Task<void> SqliteMessageStore::SetContactUsernameAsync(QString serviceId, std::optional<QString> username,
                                                              std::stop_token ct)
{
    // An invalid username clears the stored one.
    std::optional<QString> normalized =
        username ? Core::Util::UsernameNickname::TryNormalizeFull(*username) : std::nullopt;
    return RunAsync(ct, [this, sid = std::move(serviceId), v = std::move(normalized), ct] {
        SetContactColumn("username", sid, v, ct);
    });
}

QList<ContactRecord> SqliteMessageStore::ListContacts(const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM contacts ORDER BY profile_name;").arg(ContactColumns));
    QList<ContactRecord> out;
    while (st.step()) {
        Corvanti::throwIfStopRequested(ct);
        out << ReadContact(st);
    }
    return out;
}

QCoro::Task<QList<ContactRecord>> SqliteMessageStore::ListContactsAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] { return ListContacts(ct); });
}

QCoro::Task<std::optional<ContactRecord>> SqliteMessageStore::GetContactAsync(QString serviceId, std::stop_token ct)
{
    return RunAsync(ct, [this, sid = std::move(serviceId), ct]() -> std::optional<ContactRecord> {
        if (sid.isNull())
            return std::nullopt;
        // Through the index over the id in any letter case: a send costs the same however many
        // contacts there are.
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(
            QStringLiteral(
                "SELECT %1 FROM contacts WHERE service_id=$sid COLLATE NOCASE ORDER BY profile_name LIMIT 1;")
                .arg(ContactColumns));
        st.bind("$sid", sid);
        if (st.step())
            return ReadContact(st);
        return std::nullopt;
    });
}

QCoro::Task<void> SqliteMessageStore::EnsureContactInboxAsync(std::optional<QString> selfServiceId, std::stop_token ct)
{
    return RunAsync(ct, [this, self = std::move(selfServiceId), ct] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Sql::Connection &conn = Conn();
        Corvanti::throwIfStopRequested(ct);
        auto insert = conn.prepare(
            "INSERT INTO conversations(id, service_id, title, last_at_ms, unread, is_group)\n"
            "SELECT c.service_id, c.service_id, COALESCE(NULLIF(c.nickname, ''), NULLIF(c.profile_name, ''), "
            "NULLIF(c.number, ''), c.service_id), $now, 0, 0\n"
            "FROM contacts c\n"
            "WHERE c.service_id IS NOT NULL AND c.service_id <> ''\n"
            "  AND ($self IS NULL OR c.service_id <> $self COLLATE NOCASE)\n"
            "  AND NOT EXISTS (SELECT 1 FROM conversations v WHERE v.id = c.service_id COLLATE NOCASE);");
        insert.bind("$now", now).bind("$self", self).run();

        Corvanti::throwIfStopRequested(ct);
        auto retitle = conn.prepare("UPDATE conversations SET title = (SELECT " CONTACT_NAME(
            "c") " FROM contacts c\n"
                 "  WHERE c.service_id = COALESCE(conversations.service_id, conversations.id) COLLATE NOCASE LIMIT 1)\n"
                 "WHERE is_group = 0\n"
                 "  AND ($self IS NULL OR id <> $self COLLATE NOCASE)\n"
                 "  AND EXISTS (SELECT 1 FROM contacts c\n"
                 "    WHERE c.service_id = COALESCE(conversations.service_id, conversations.id) COLLATE NOCASE\n"
                 "      AND " CONTACT_NAME(
                     "c") " IS NOT NULL\n"
                          "      AND " CONTACT_NAME(
                              "c") " <> conversations.title COLLATE BINARY\n"
                                   "      AND ((c.nickname IS NOT NULL AND c.nickname <> '')\n"
                                   "        OR conversations.title IS NULL OR conversations.title = ''\n"
                                   "        OR conversations.title = conversations.id COLLATE NOCASE\n"
                                   "        OR conversations.title = conversations.service_id COLLATE NOCASE\n"
                                   "        OR (length(conversations.title) = 36\n"
                                   "            AND lower(conversations.title) GLOB '????????"
                                   "-????"
                                   "-????"
                                   "-????"
                                   "-????????????"
                                   "')));");
        retitle.bind("$self", self).run();
    });
}

QCoro::Task<QList<ContactDirectoryEntry>> SqliteMessageStore::ListContactDirectoryAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st =
            Conn().prepare("SELECT service_id, username FROM contacts WHERE username IS NOT NULL AND username <> '';");
        QList<ContactDirectoryEntry> out;
        while (st.step()) {
            Corvanti::throwIfStopRequested(ct);
            out << ContactDirectoryEntry{st.text(0), st.text(1)};
        }
        return out;
    });
}

} // namespace Quelvan::Storage

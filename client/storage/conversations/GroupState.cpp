// The stored copy of a groups-v2 state that the group sync fetched: the member list (with roles and
// labels) in group_members, and one meta record each for the description, the access control, the
// invite link, the terminated flag and the short change log. Meta keys are a prefix followed by the
// conversation id exactly as given.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/models/StoredJson.h"

#include <limits>

namespace Quelvan::Storage {

namespace {

using Core::Models::GroupChangeLogEntry;

// The reader compares with this value alone, so it must stay equal to what is already stored in
// group_members.
constexpr qint64 AdministratorRole = 2;
constexpr qint64 MemberRole = 1;
// Join access when a link has a password but no stored access value: nobody may join (Unsatisfiable).
constexpr qint32 NoInviteLinkAccess = 4;

// Puts the prefix straight before the id: "gdesc:" and "abc" give "gdesc:abc". The prefixes in use
// end in a colon, which keeps "glink:" and "glinkacc:" records of one group apart.
QString metaKey(const char *prefix, const QString &conversationId)
{
    return QLatin1String(prefix) + conversationId;
}

// A null text would bind as NULL; an empty conversation id is stored and looked up like any other.
QString keyText(const QString &s)
{
    return s.isNull() ? QString(QLatin1String("")) : s;
}

// Stores a small number as a single byte by keeping its low eight bits. 255 becomes FF and reads
// back as 255, but 260 would be stored as 4, so callers have to stay within 0..255.
QByteArray oneByte(qint32 value)
{
    return QByteArray(1, char(quint8(value & 0xFF)));
}

} // namespace

// Swaps the whole member list of a group for the given one. The commit comes after the last
// member, so a stop or an error midway leaves the delete uncommitted. An empty list removes all
// rows, and with them the stored revision, which GetGroupRevisionAsync then reports as 0.
void SqliteMessageStore::ReplaceGroupMembers(const QString &conversationId, const QList<GroupMemberRow> &members,
                                             quint32 revision, const std::stop_token &ct)
{
    Sql::Connection &conn = Conn();
    Corvanti::throwIfStopRequested(ct);
    // An immediate transaction takes SQLite's write lock at its start rather than at the first
    // write. That can mean waiting, hence the second stop check before anything is deleted.
    Sql::Transaction transaction(conn, Sql::Transaction::Mode::Immediate);
    Corvanti::throwIfStopRequested(ct);
    conn.prepare("DELETE FROM group_members WHERE conversation_id=$id;").bind("$id", conversationId).run();
    for (const GroupMemberRow &member : members) {
        // Trimmed before it is stored, so " abc" and "abc" are one member; entries with nothing
        // left are skipped.
        const QString serviceId = member.ServiceId.trimmed();
        if (serviceId.isEmpty())
            continue;
        const qint64 role = member.IsAdministrator ? AdministratorRole : MemberRole;
        // A later entry for the same member replaces the earlier one.
        Sql::UpdateOrInsert(
            conn,
            "UPDATE group_members SET revision=$rev, role=$role, label_emoji=$emoji, label_string=$label "
            "WHERE conversation_id=$id AND service_id=$sid;",
            "INSERT INTO group_members(conversation_id, service_id, revision, role, label_emoji, label_string) "
            "VALUES($id, $sid, $rev, $role, $emoji, $label);",
            [&](Sql::Statement &st) {
                // The same revision goes into each row of the group, as there is no separate group
                // record for it. It is widened to 64 bits because a quint32 above 2147483647 would
                // turn negative in a signed 32-bit value.
                st.bind("$id", conversationId)
                    .bind("$sid", serviceId)
                    .bind("$rev", qint64(revision))
                    .bind("$role", role)
                    .bind("$emoji", member.LabelEmoji)
                    .bind("$label", member.LabelString);
            },
            ct);
    }
    transaction.commit();
}

// Shortcut for callers that have just the ids. Each one becomes a plain member without labels, and
// because the list is replaced as a whole, administrator roles and labels stored earlier for the
// group are lost.
QCoro::Task<void> SqliteMessageStore::ReplaceGroupMembersAsync(QString conversationId, QStringList serviceIds,
                                                               quint32 revision, std::stop_token ct)
{
    QList<GroupMemberRow> members;
    for (const QString &id : serviceIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            members.append(GroupMemberRow{trimmed});
    }
    // The type of the member list selects the overload with full rows, which also applies keyText
    // to the id.
    return ReplaceGroupMembersAsync(std::move(conversationId), std::move(members), revision, std::move(ct));
}

QCoro::Task<void> SqliteMessageStore::ReplaceGroupMembersAsync(QString conversationId, QList<GroupMemberRow> members,
                                                               quint32 revision, std::stop_token ct)
{
    // The id passes through keyText as in the other async methods here; a null id bound as NULL
    // would match no row, since "= NULL" is not true in SQL.
    return RunAsync(ct, [this, id = keyText(conversationId), members = std::move(members), revision, ct] {
        ReplaceGroupMembers(id, members, revision, ct);
    });
}

// Gives the service ids sorted by their text, so the order does not depend on how the rows were
// inserted. An unknown group yields an empty list.
QCoro::Task<QStringList> SqliteMessageStore::ListGroupMembersAsync(QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("SELECT service_id FROM group_members WHERE conversation_id=$id ORDER BY service_id;");
        st.bind("$id", id);
        QStringList out;
        while (st.step())
            out << st.text(0);
        return out;
    });
}

// Like the plain list, but with role and labels. Labels stored as NULL come back as empty
// optionals, and the order by service id is the same, so the two results can be matched by
// position if nothing was written in between.
QCoro::Task<QList<GroupMemberRow>> SqliteMessageStore::ListGroupMembersDetailedAsync(QString conversationId,
                                                                                     std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("SELECT service_id, role, label_emoji, label_string FROM group_members "
                                 "WHERE conversation_id=$id ORDER BY service_id;");
        st.bind("$id", id);
        QList<GroupMemberRow> out;
        while (st.step()) {
            // A NULL role counts as a plain member.
            const bool admin = !st.isNull(1) && st.int64(1) == AdministratorRole;
            out.append(GroupMemberRow{st.text(0), admin, st.optText(2), st.optText(3)});
        }
        return out;
    });
}

// Reads the revision back from the member rows; 0 stands for no known revision.
QCoro::Task<quint32> SqliteMessageStore::GetGroupRevisionAsync(QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("SELECT MAX(revision) FROM group_members WHERE conversation_id=$id;");
        st.bind("$id", id);
        // MAX over no rows still yields one row, holding NULL. For an unknown group it is
        // therefore the type test that answers 0, not the step.
        if (!st.step() || st.type(0) != Sql::ColumnType::Integer)
            return quint32(0);
        const qint64 revision = st.int64(0);
        // Only 1 to 4294967295 passes. Without the upper bound the cast would wrap: 4294967297
        // would come out as revision 1.
        if (revision <= 0 || revision > qint64(std::numeric_limits<quint32>::max()))
            return quint32(0);
        return quint32(revision);
    });
}

QCoro::Task<void> SqliteMessageStore::SetGroupDescriptionAsync(QString conversationId,
                                                               std::optional<QString> description, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), description = std::move(description), ct] {
        // A missing or blank description is saved as an empty value instead of deleting the
        // record. The getter reads empty and absent alike as no description.
        const QByteArray value = description ? description->trimmed().toUtf8() : QByteArray();
        UpsertBlob("meta", "key", metaKey("gdesc:", id), "value", value, ct);
    });
}

QCoro::Task<std::optional<QString>> SqliteMessageStore::GetGroupDescriptionAsync(QString conversationId,
                                                                                 std::stop_token ct)
{
    // The return type is spelled out because the lambda returns both nullopt and a QString, from
    // which no common type can be deduced.
    return RunAsync(ct, [this, id = keyText(conversationId), ct]() -> std::optional<QString> {
        const auto stored = LoadBlob("meta", "key", metaKey("gdesc:", id), "value", ct);
        if (!stored || stored->isEmpty())
            return std::nullopt;
        // Trimmed again on reading, so a stored value of mere whitespace also counts as no
        // description.
        const QString text = QString::fromUtf8(*stored).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    });
}

// Packs both levels into one two-byte value, attributes first and members second: 1 and 3 are
// stored as 01 03. One record means the pair is replaced together, and the getter relies on this
// order.
QCoro::Task<void> SqliteMessageStore::SetGroupAccessControlAsync(QString conversationId, qint32 attributesAccess,
                                                                 qint32 membersAccess, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), attributesAccess, membersAccess, ct] {
        UpsertBlob("meta", "key", metaKey("gaccess:", id), "value", oneByte(attributesAccess) + oneByte(membersAccess),
                   ct);
    });
}

QCoro::Task<std::optional<GroupAccessControl>> SqliteMessageStore::GetGroupAccessControlAsync(QString conversationId,
                                                                                              std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct]() -> std::optional<GroupAccessControl> {
        const auto stored = LoadBlob("meta", "key", metaKey("gaccess:", id), "value", ct);
        // Any other length cannot be split into the two levels, so it is treated as nothing
        // stored.
        if (!stored || stored->size() != 2)
            return std::nullopt;
        // The cast to quint8 matters where char is signed: a level of 200 would otherwise come
        // back as -56.
        return GroupAccessControl{quint8(stored->at(0)), quint8(stored->at(1))};
    });
}

// Keeps the link in two records, the password and the join access. Whether a link exists is
// decided by the password alone.
QCoro::Task<void> SqliteMessageStore::SetGroupInviteLinkStateAsync(QString conversationId,
                                                                   std::optional<QByteArray> password,
                                                                   qint32 addFromInviteLink, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), password = std::move(password), addFromInviteLink, ct] {
        // No password means no link, so its record is deleted; a later read then finds none.
        if (password && !password->isEmpty())
            UpsertBlob("meta", "key", metaKey("glink:", id), "value", *password, ct);
        else
            DeleteMeta(metaKey("glink:", id), ct);
        // Written in either case, so the access level stays stored even while the group has no
        // link.
        UpsertBlob("meta", "key", metaKey("glinkacc:", id), "value", oneByte(addFromInviteLink), ct);
    });
}

QCoro::Task<std::optional<GroupInviteLinkState>>
SqliteMessageStore::GetGroupInviteLinkStateAsync(QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct]() -> std::optional<GroupInviteLinkState> {
        const auto password = LoadBlob("meta", "key", metaKey("glink:", id), "value", ct);
        const auto access = LoadBlob("meta", "key", metaKey("glinkacc:", id), "value", ct);
        // Without a password the result is empty, whatever the access record holds.
        if (!password || password->isEmpty())
            return std::nullopt;
        // The two records are read separately, so a password can turn up without an access value;
        // the closed setting is used then.
        const qint32 join = access && !access->isEmpty() ? qint32(quint8(access->at(0))) : NoInviteLinkAccess;
        return GroupInviteLinkState{*password, join};
    });
}

QCoro::Task<void> SqliteMessageStore::SetGroupTerminatedAsync(QString conversationId, bool terminated,
                                                              std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), terminated, ct] {
        // Clearing the flag overwrites the byte with 0 and leaves the record in place.
        UpsertBlob("meta", "key", metaKey("gterm:", id), "value", oneByte(terminated ? 1 : 0), ct);
    });
}

QCoro::Task<bool> SqliteMessageStore::GetGroupTerminatedAsync(QString conversationId, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct] {
        const auto stored = LoadBlob("meta", "key", metaKey("gterm:", id), "value", ct);
        // True needs a stored first byte other than 0. A group with no record, or an empty one,
        // counts as not terminated.
        return stored && !stored->isEmpty() && stored->at(0) != 0;
    });
}

// Shared by the async list and the append. It uses the id as it comes, so both callers pass it
// through keyText first; otherwise they could look under another key than the one written.
QList<GroupChangeLogEntry> SqliteMessageStore::ListGroupChangeLog(const QString &conversationId,
                                                                  const std::stop_token &ct)
{
    const auto stored = LoadBlob("meta", "key", metaKey("glog:", conversationId), "value", ct);
    if (!stored || stored->isEmpty())
        return {};
    return Core::Models::StoredJson::DeserializeGroupChangeLog(*stored);
}

// Loads the stored log, joins the new entries to it through the model's AppendGroupChangeLog and
// writes the whole log back as one value. What is kept of a long log is decided by that function,
// not here.
QCoro::Task<void> SqliteMessageStore::AppendGroupChangeLogAsync(QString conversationId,
                                                                QList<GroupChangeLogEntry> entries, std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), entries = std::move(entries), ct] {
        // With nothing to add, the log is neither read nor rewritten.
        if (entries.isEmpty())
            return;
        // Read and rewrite within this one operation: no other append can come between them.
        const QList<GroupChangeLogEntry> log = Core::Models::AppendGroupChangeLog(ListGroupChangeLog(id, ct), entries);
        UpsertBlob("meta", "key", metaKey("glog:", id), "value", Core::Models::StoredJson::SerializeGroupChangeLog(log),
                   ct);
    });
}

QCoro::Task<QList<GroupChangeLogEntry>> SqliteMessageStore::ListGroupChangeLogAsync(QString conversationId,
                                                                                    std::stop_token ct)
{
    return RunAsync(ct, [this, id = keyText(conversationId), ct] { return ListGroupChangeLog(id, ct); });
}

} // namespace Quelvan::Storage

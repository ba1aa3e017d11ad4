// Call links: one row per room, replaced whole by every upsert; a deleted link keeps its row.
//
// Room ids are trimmed and lower-cased on write as well as on lookup, so a padded id is stored
// under the form every lookup uses.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/DirectCallCoordinator.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"

#include <QDateTime>

namespace Quelvan::Storage {

using Core::Models::CallLinkRow;
namespace TextScan = Core::Util::TextScan;

namespace {

// The seven columns in table order, as ReadCallLink reads them.
constexpr const char *CallLinkColumns =
    "room_id, root_key, admin_passkey, deleted_at_ms, name, restrictions, expiration_unix_seconds";

QString NormalizeRoomId(const QString &roomId)
{
    return roomId.trimmed().toLower();
}

} // namespace

CallLinkRow SqliteMessageStore::ReadCallLink(const Sql::Statement &reader)
{
    CallLinkRow row;
    row.RoomId = reader.text(0);
    row.RootKey = reader.blob(1);
    if (reader.type(2) == Sql::ColumnType::Blob)
        row.AdminPasskey = reader.blob(2);
    row.DeletedAtMs = reader.int64(3);
    if (const auto name = reader.optText(4); name && !name->isEmpty())
        row.Name = name;
    if (const auto restrictions = reader.optText(5); restrictions && !TextScan::IsBlank(*restrictions))
        row.Restrictions = restrictions;
    if (reader.columnCount() >= 7 && !reader.isNull(6))
        row.ExpirationUnixSeconds = std::max<qint64>(0, reader.int64(6));
    return row;
}

std::optional<CallLinkRow> SqliteMessageStore::GetCallLinkByRoomId(const QString &roomId, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare(
        QStringLiteral("SELECT %1 FROM call_links WHERE room_id=$room LIMIT 1;").arg(QLatin1String(CallLinkColumns)));
    st.bind("$room", roomId);
    if (!st.step())
        return std::nullopt;
    return ReadCallLink(st);
}

void SqliteMessageStore::InsertFirstCallLinkHistory(const QString &roomId, bool isOutgoing, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare(
        "INSERT INTO call_history(call_id, conversation_id, peer_service_id, is_outgoing, media, accepted, end_reason, "
        "timestamp_ms)\n"
        "SELECT $id, $conv, NULL, $out, 2, 0, 0, $ts\n"
        "WHERE NOT EXISTS (SELECT 1 FROM call_history WHERE conversation_id=$conv);");
    st.bind("$id", QString::number(Core::Util::DirectCallCoordinator::CallIdFromEra(roomId)))
        .bind("$conv", QString::fromUtf16(Core::Util::CallLinkUrl::ConversationPrefix) + roomId)
        .bind("$out", isOutgoing)
        .bind("$ts", QDateTime::currentMSecsSinceEpoch())
        .run();
}

QCoro::Task<void> SqliteMessageStore::UpsertCallLinkAsync(CallLinkRow row, std::stop_token ct)
{
    return RunAsync(ct, [this, row = std::move(row), ct] {
        if (TextScan::IsBlank(row.RoomId) || row.RootKey.size() != Core::Util::CallLinkUrl::RootKeyLength)
            throw Corvanti::ArgumentException(QStringLiteral("Call link room and root key required"),
                                              QStringLiteral("row"));
        const QString room = NormalizeRoomId(row.RoomId);
        // A deleted link never keeps its admin passkey.
        const bool hasPasskey = row.DeletedAtMs == 0 && !row.AdminPasskey.isEmpty();
        auto bindValues = [&](Sql::Statement &st) {
            st.bind("$room", room)
                .bind("$key", row.RootKey)
                .bind("$pass", hasPasskey ? std::optional<QByteArray>(row.AdminPasskey) : std::nullopt)
                .bind("$del", row.DeletedAtMs)
                .bind("$name", row.Name && !row.Name->isEmpty() ? row.Name : std::nullopt)
                .bind("$restr",
                      row.Restrictions && !TextScan::IsBlank(*row.Restrictions) ? row.Restrictions : std::nullopt)
                .bind("$exp",
                      row.ExpirationUnixSeconds > 0 ? std::optional<qint64>(row.ExpirationUnixSeconds) : std::nullopt);
        };
        Sql::UpdateOrInsert(
            Conn(),
            "UPDATE call_links SET root_key=$key, admin_passkey=$pass, deleted_at_ms=$del, name=$name, "
            "restrictions=$restr, expiration_unix_seconds=$exp WHERE room_id=$room;",
            QStringLiteral("INSERT INTO call_links(%1) VALUES($room, $key, $pass, $del, $name, $restr, $exp);")
                .arg(QLatin1String(CallLinkColumns))
                .toUtf8(),
            bindValues, ct);
        if (row.DeletedAtMs == 0)
            InsertFirstCallLinkHistory(room, hasPasskey, ct);
    });
}

QCoro::Task<std::optional<CallLinkRow>> SqliteMessageStore::GetCallLinkByRoomIdAsync(QString roomId, std::stop_token ct)
{
    return RunAsync(ct, [this, roomId = std::move(roomId), ct] {
        return TextScan::IsBlank(roomId) ? std::nullopt : GetCallLinkByRoomId(NormalizeRoomId(roomId), ct);
    });
}

QCoro::Task<std::optional<CallLinkRow>> SqliteMessageStore::GetCallLinkByRootKeyAsync(QByteArray rootKey,
                                                                                      std::stop_token ct)
{
    return RunAsync(ct, [this, rootKey = std::move(rootKey), ct]() -> std::optional<CallLinkRow> {
        // A key that is not 16 bytes has no room: no query.
        const auto room = Core::Util::CallLinkUrl::TryDeriveRoomId(rootKey);
        if (!room)
            return std::nullopt;
        return GetCallLinkByRoomId(QString::fromLatin1(room->toHex()), ct);
    });
}

QCoro::Task<QList<CallLinkRow>> SqliteMessageStore::ListCallLinksAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM call_links WHERE deleted_at_ms=0 ORDER BY room_id;")
                                     .arg(QLatin1String(CallLinkColumns)));
        QList<CallLinkRow> out;
        while (st.step())
            out << ReadCallLink(st);
        return out;
    });
}

} // namespace Quelvan::Storage

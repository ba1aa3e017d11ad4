// Installed sticker packs and their stickers. Packs are listed highest position first; a new pack
// goes above every pack ever stored (deleted ones included); 0 and NULL in an upsert keep what is
// stored. Rows are never removed.

#include "client/storage/SqliteMessageStore.h"

#include "common/sqlite/Sqlite.h"

#include "client/core/text/TextScan.h"
#include "common/Errors.h"

namespace Quelvan::Storage {

namespace TextScan = Core::Util::TextScan;

namespace {

// ReadStickerPack reads these columns by index, and the INSERT in UpsertStickerPackAsync lists its
// values in the same order. Adding or moving a column means changing all three together.
constexpr const char *StickerPackColumns = "pack_id, pack_key, title, author, cover_id, position, deleted";
// The same holds here for ReadStickerFile and the INSERT in UpsertStickerFileAsync.
constexpr const char *StickerFileColumns = "pack_id, sticker_id, emoji, content_type, local_path";

} // namespace

// Reads the row the statement currently stands on, so the caller must have had a successful step
// first. A NULL title or author becomes an empty optional, which keeps it apart from an empty
// text.
StickerPackRow SqliteMessageStore::ReadStickerPack(const Sql::Statement &reader)
{
    StickerPackRow row;
    row.PackId = reader.text(0);
    row.PackKey = reader.blob(1);
    row.Title = reader.optText(2);
    row.Author = reader.optText(3);
    row.CoverId = qint32(reader.int64(4));
    row.Position = qint32(reader.int64(5));
    row.IsDeleted = reader.flag(6);
    return row;
}

// Expects a statement that selected StickerFileColumns and already stands on a row.
StickerFileRow SqliteMessageStore::ReadStickerFile(const Sql::Statement &reader)
{
    StickerFileRow row;
    row.PackId = reader.text(0);
    row.StickerId = qint32(reader.int64(1));
    row.Emoji = reader.optText(2);
    row.ContentType = reader.optText(3);
    row.LocalPath = reader.optText(4);
    return row;
}

// Synchronous, so that UpsertStickerPackAsync can call it inside its own work. It also finds packs
// marked as deleted, which ListStickerPacksAsync leaves out.
std::optional<StickerPackRow> SqliteMessageStore::GetStickerPack(const QString &packId, const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM sticker_packs WHERE pack_id=$id LIMIT 1;")
                                 .arg(QLatin1String(StickerPackColumns)));
    st.bind("$id", packId);
    if (!st.step())
        return std::nullopt;
    return ReadStickerPack(st);
}

// Positions 0, 4 and 2 give 5. On an empty table max is NULL, ifnull turns it into -1 and the
// result is 0.
qint32 SqliteMessageStore::NextStickerPackPosition(const std::stop_token &ct)
{
    Corvanti::throwIfStopRequested(ct);
    auto st = Conn().prepare("SELECT ifnull(max(position), -1) + 1 FROM sticker_packs;");
    if (!st.step() || st.type(0) != Sql::ColumnType::Integer)
        return 0;
    return qint32(st.int64(0));
}

// Looks the pack up, settles its position and then runs either the UPDATE or the INSERT. A blank
// id or an empty key throws before the database is touched.
QCoro::Task<void> SqliteMessageStore::UpsertStickerPackAsync(StickerPackRow pack, std::stop_token ct)
{
    return RunAsync(ct, [this, pack = std::move(pack), ct] {
        if (TextScan::IsBlank(pack.PackId) || pack.PackKey.isEmpty())
            throw Corvanti::ArgumentException(QStringLiteral("Sticker pack id and key required"),
                                              QStringLiteral("pack"));
        // A deleted pack counts as stored, so installing it again updates the old row. A pack
        // deleted at position 3 and upserted with IsDeleted false and Position 0 comes back at
        // position 3.
        const bool stored = GetStickerPack(pack.PackId, ct).has_value();
        // Position 0 means "not given". A new pack then gets the next free place, while for a
        // stored one the 0 goes through to the CASE, which keeps the old value. An upsert
        // therefore can't move a stored pack to position 0; SetStickerPackPositionsAsync can.
        const qint32 position = !stored && pack.Position == 0 ? NextStickerPackPosition(ct) : pack.Position;
        Corvanti::throwIfStopRequested(ct);
        // Only NULL keeps a stored title or author; 0 keeps a stored cover or position.
        auto st = Conn().prepare(
            stored ? QStringLiteral("UPDATE sticker_packs SET pack_key=$key, title=ifnull($title, title), "
                                    "author=ifnull($author, author), "
                                    "cover_id=CASE WHEN $cover=0 THEN cover_id ELSE $cover END, "
                                    "position=CASE WHEN $pos=0 THEN position ELSE $pos END, deleted=$del "
                                    "WHERE pack_id=$id;")
                   : QStringLiteral(
                         "INSERT INTO sticker_packs(%1) VALUES($id, $key, $title, $author, $cover, $pos, $del);")
                         .arg(QLatin1String(StickerPackColumns)));
        // Both statements use the same seven parameter names, so one chain of binds serves either.
        // An empty but present title is not NULL and replaces the stored one.
        st.bind("$id", pack.PackId)
            .bind("$key", pack.PackKey)
            .bind("$title", pack.Title)
            .bind("$author", pack.Author)
            .bind("$cover", qint64(pack.CoverId))
            .bind("$pos", qint64(position))
            .bind("$del", pack.IsDeleted)
            .run();
    });
}

// Changes only the mark: the pack's key, position and sticker rows stay for a later reinstall. An
// unknown id changes nothing.
QCoro::Task<void> SqliteMessageStore::SetStickerPackDeletedAsync(QString packId, bool deleted, std::stop_token ct)
{
    return RunAsync(ct, [this, packId = std::move(packId), deleted, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare("UPDATE sticker_packs SET deleted=$del WHERE pack_id=$id;");
        st.bind("$id", packId).bind("$del", deleted).run();
    });
}

// Writes each position as given, 0 included. Blank ids are skipped, unknown ones match no row, and
// if an id occurs twice its last entry wins.
QCoro::Task<void> SqliteMessageStore::SetStickerPackPositionsAsync(QList<std::pair<QString, qint32>> positions,
                                                                   std::stop_token ct)
{
    return RunAsync(ct, [this, positions = std::move(positions), ct] {
        for (const auto &[packId, position] : positions) {
            if (TextScan::IsBlank(packId))
                continue;
            Corvanti::throwIfStopRequested(ct);
            auto st = Conn().prepare("UPDATE sticker_packs SET position=$pos WHERE pack_id=$id;");
            st.bind("$id", packId).bind("$pos", qint64(position)).run();
        }
    });
}

// Fills in a sticker piece by piece: a row first stored with only an emoji and then upserted with
// only a path ends up with both. As an absent value keeps the old one, this method can't set a
// stored column back to NULL.
QCoro::Task<void> SqliteMessageStore::UpsertStickerFileAsync(StickerFileRow sticker, std::stop_token ct)
{
    return RunAsync(ct, [this, sticker = std::move(sticker), ct] {
        // Binds the values for the UPDATE and the INSERT alike, so both texts must use exactly
        // these five parameter names.
        auto bindValues = [&](Sql::Statement &st) {
            st.bind("$pack", sticker.PackId)
                .bind("$sid", qint64(sticker.StickerId))
                .bind("$emoji", sticker.Emoji)
                .bind("$type", sticker.ContentType)
                .bind("$path", sticker.LocalPath);
        };
        Sql::UpdateOrInsert(
            Conn(),
            "UPDATE sticker_files SET emoji=ifnull($emoji, emoji), content_type=ifnull($type, content_type), "
            "local_path=ifnull($path, local_path) WHERE pack_id=$pack AND sticker_id=$sid;",
            QStringLiteral("INSERT INTO sticker_files(%1) VALUES($pack, $sid, $emoji, $type, $path);")
                .arg(QLatin1String(StickerFileColumns))
                .toUtf8(),
            bindValues, ct);
    });
}

// Deleted packs are returned too, so callers that want installed ones must look at IsDeleted.
QCoro::Task<std::optional<StickerPackRow>> SqliteMessageStore::GetStickerPackAsync(QString packId, std::stop_token ct)
{
    return RunAsync(ct, [this, packId = std::move(packId), ct] { return GetStickerPack(packId, ct); });
}

// Packs with equal positions are ordered by id, which keeps the list stable between calls.
QCoro::Task<QList<StickerPackRow>> SqliteMessageStore::ListStickerPacksAsync(std::stop_token ct)
{
    return RunAsync(ct, [this, ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(QStringLiteral("SELECT %1 FROM sticker_packs WHERE deleted=0 "
                                                "ORDER BY position DESC, pack_id ASC;")
                                     .arg(QLatin1String(StickerPackColumns)));
        QList<StickerPackRow> out;
        while (st.step())
            out << ReadStickerPack(st);
        return out;
    });
}

// The pack's own row isn't consulted: stickers of a deleted pack are still listed, and an unknown
// pack gives an empty list.
QCoro::Task<QList<StickerFileRow>> SqliteMessageStore::ListStickerFilesAsync(QString packId, std::stop_token ct)
{
    return RunAsync(ct, [this, packId = std::move(packId), ct] {
        Corvanti::throwIfStopRequested(ct);
        auto st =
            Conn().prepare(QStringLiteral("SELECT %1 FROM sticker_files WHERE pack_id=$pack ORDER BY sticker_id ASC;")
                               .arg(QLatin1String(StickerFileColumns)));
        st.bind("$pack", packId);
        QList<StickerFileRow> out;
        while (st.step())
            out << ReadStickerFile(st);
        return out;
    });
}

QCoro::Task<std::optional<StickerFileRow>> SqliteMessageStore::GetStickerFileAsync(QString packId, qint32 stickerId,
                                                                                   std::stop_token ct)
{
    // The return type is spelled out because the lambda returns both nullopt and a row, from which
    // no common type can be deduced.
    return RunAsync(ct, [this, packId = std::move(packId), stickerId, ct]() -> std::optional<StickerFileRow> {
        Corvanti::throwIfStopRequested(ct);
        auto st = Conn().prepare(
            QStringLiteral("SELECT %1 FROM sticker_files WHERE pack_id=$pack AND sticker_id=$sid LIMIT 1;")
                .arg(QLatin1String(StickerFileColumns)));
        st.bind("$pack", packId).bind("$sid", qint64(stickerId));
        if (!st.step())
            return std::nullopt;
        return ReadStickerFile(st);
    });
}

} // namespace Quelvan::Storage

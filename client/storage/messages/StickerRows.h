#pragma once
// The stored rows of installed sticker packs and of their stickers.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Storage {

struct StickerPackRow {
    QString PackId;     // lower-case hexadecimal of the pack's 16-byte id, compared exactly
    QByteArray PackKey; // the pack's 32-byte key, opaque to the store
    std::optional<QString> Title;
    std::optional<QString> Author;
    qint32 CoverId = 0;  // 0 in an upsert keeps the stored cover
    qint32 Position = 0; // highest first; 0 in an upsert keeps the stored position
    bool IsDeleted = false;

    bool operator==(const StickerPackRow &) const = default;
};

struct StickerFileRow {
    QString PackId;
    qint32 StickerId = 0;
    std::optional<QString> Emoji;
    std::optional<QString> ContentType;
    std::optional<QString> LocalPath;

    bool operator==(const StickerFileRow &) const = default;
};

} // namespace Quelvan::Storage

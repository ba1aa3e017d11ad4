#pragma once
// A row of `attachments`: what the client shows of one attachment, plus where its encrypted file
// lies on the CDN.

#include <QString>

#include <optional>

namespace Quelvan::Storage {

struct AttachmentRecord {
    QString Id;
    QString MessageId;
    std::optional<QString> FileName;
    std::optional<QString> ContentType;
    qint64 Size = 0;
    std::optional<QString> LocalPath;
    std::optional<QString> CdnKey; // the CDN key, or the numeric CDN id in decimal
    bool IsVoiceMessage = false;
    bool IsSticker = false;
    bool IsGif = false;
    std::optional<QString> StickerPackId;
    std::optional<qint32> StickerId;

    bool operator==(const AttachmentRecord &) const = default;
};

} // namespace Quelvan::Storage

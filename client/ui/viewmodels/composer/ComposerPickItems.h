#pragma once
// The cells of the sticker and GIF pickers and the names of the composer's temporary files.

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace Quelvan::Controls::ViewModels {

struct StickerPickItem {
    QString PackId;
    qint32 StickerId = 0;
    QString Emoji;
    QString LocalPath;
    QString PackTitle;
    QString PackAuthor;
    bool operator==(const StickerPickItem &) const = default;
};

struct StickerPackSection {
    QString PackId;
    QString Title;
    QString Author;
    bool CanMoveUp = false;
    bool CanMoveDown = false;
    QList<StickerPickItem> Stickers;
    bool HasAuthor() const
    {
        return !Author.trimmed().isEmpty() && Author.trimmed().compare(Title, Qt::CaseInsensitive) != 0;
    }
};

struct GifPickItem {
    QString Id;
    QString Title;
    QString DownloadUrl;
    QString PreviewUrl;
    std::optional<QString> PreviewPath;
    bool IsRecent = false;
    bool operator==(const GifPickItem &) const = default;
};

namespace ComposerTempNames {
// Sub-folders of the instance's private temporary folder.
inline const QString PasteFolder = QStringLiteral("quelvan-paste");
inline const QString GifPreviewFolder = QStringLiteral("quelvan-gif-preview");
// The prefixes of the one-use files directly in the folder.
inline const QString VoicePrefix = QStringLiteral("quelvan-voice-");
inline const QString GifPrefix = QStringLiteral("quelvan-gif-");
// "quelvan-voice-<32 hex>.wav".
QString VoiceFile();
// "quelvan-gif-<32 hex>" and the extension of the address's path, ".mp4" when it has none that is
// short and plain.
QString GifFile(const QString &downloadUrl);
// The hit id when it is a plain name (letters, digits, "-", "_", at most 64), else its SHA-256 in
// hex; then the extension of the preview address's path, ".webp" when it has none that is short
// and plain.
QString GifPreviewFile(const QString &id, const QString &previewUrl);
// The extension (with its dot) of the address's path when it is at most 6 characters and
// alphanumeric after the dot; else fallback.
QString UrlExtension(const QString &url, const QString &fallback);
} // namespace ComposerTempNames

} // namespace Quelvan::Controls::ViewModels

// A picker cell is the parameter of its send command.
Q_DECLARE_METATYPE(Quelvan::Controls::ViewModels::StickerPickItem)
Q_DECLARE_METATYPE(Quelvan::Controls::ViewModels::GifPickItem)

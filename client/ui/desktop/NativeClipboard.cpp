/*
 * Reads text, files and images from the system clipboard, saves or replaces its image, and puts a
 * file header before bare bitmaps. The readers share clipboardData, which gives null when there is
 * no GUI application, and they turn that into an empty answer. Saving takes PNG bytes first and a
 * bitmap otherwise, wraps the bitmap when it has no file header, and writes a new file under a
 * random name. Problems with the clipboard come back as empty or false, while problems with the
 * folder or the file are thrown as StorageException.
 */
#include "client/ui/desktop/NativeClipboard.h"

#include "common/Errors.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

namespace Quelvan::Controls::Desktop {
namespace {

constexpr QLatin1StringView PngFormat{"image/png"};
constexpr QLatin1StringView BmpFormat{"image/bmp"};

// Asks for the application first because QGuiApplication::clipboard may be used only with a GUI
// application running. The data belongs to the clipboard: callers read it at once, and neither
// keep nor delete it.
const QMimeData *clipboardData()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

// A format's bytes when present and of a size an image may have.
std::optional<QByteArray> readImageFormat(const QMimeData &data, QLatin1StringView format)
{
    if (!data.hasFormat(format))
        return std::nullopt;
    QByteArray bytes = data.data(format);
    // A format that is present but empty counts as absent, and exactly MaxClipboardImageBytes is
    // still accepted.
    if (bytes.isEmpty() || bytes.size() > MaxClipboardImageBytes)
        return std::nullopt;
    return bytes;
}

// Looks at the first four signature bytes only, and asks for at least 9 bytes, one more than a
// whole PNG signature.
bool hasPngSignature(const QByteArray &bytes)
{
    return bytes.size() > 8 && bytes.startsWith("\x89PNG");
}

// NewOnly makes the open fail if the name exists already, so an existing file is never
// overwritten.
QString writeNewFile(const QString &folder, QLatin1StringView extension, const QByteArray &bytes)
{
    const QString path =
        QDir(folder).filePath(QStringLiteral("clipboard-") + QUuid::createUuid().toString(QUuid::Id128) + extension);
    QFile file(path);
    // The user's alone from the start: a pasted image may be anything on their screen.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Corvanti::StorageException(QStringLiteral("Cannot write the clipboard image: ") + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The error text is copied before close, which can reset it. The partial file is then
        // removed, so a failed save leaves no cut image behind.
        const QString error = file.errorString();
        file.close();
        QFile::remove(path);
        throw Corvanti::StorageException(QStringLiteral("Cannot write the clipboard image: ") + error);
    }
    return path;
}

} // namespace

std::optional<QString> NativeClipboardText::TryGet()
{
    const QMimeData *data = clipboardData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

QStringList NativeClipboardFiles::TryGetPaths()
{
    return NativeFileDrop::PathsFromHandle(clipboardData());
}

QStringList NativeFileDrop::PathsFromHandle(const QMimeData *drop)
{
    QStringList paths;
    if (!drop || !drop->hasUrls())
        return paths;
    for (const QUrl &url : drop->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // The trim is only for the test: a path that is kept retains its own leading and trailing
        // blanks.
        if (!path.trimmed().isEmpty())
            paths.append(path);
    }
    return paths;
}

bool NativeClipboardImage::TryPeek(bool &hasImage, bool &hasText)
{
    // Both answers are cleared first, so they are defined even when the result is false.
    hasImage = false;
    hasText = false;
    const QMimeData *data = clipboardData();
    if (!data)
        return false;
    hasText = data->hasText();
    hasImage = data->hasFormat(PngFormat) || data->hasFormat(BmpFormat) || data->hasImage();
    return true;
}

std::optional<QString> NativeClipboardImage::TrySave(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return std::nullopt;
    // The folder is made before the clipboard is looked at, so it may exist afterwards even when
    // no image was saved.
    if (!QDir().mkpath(folder))
        throw Corvanti::StorageException(QStringLiteral("Cannot create the folder ") + folder);
    const QMimeData *data = clipboardData();
    if (!data)
        return std::nullopt;
    // The bitmap is fetched only when no PNG bytes were accepted; a PNG over the size limit
    // therefore still lets the bitmap be used.
    const std::optional<QByteArray> png = readImageFormat(*data, PngFormat);
    std::optional<QByteArray> bitmap;
    if (!png)
        bitmap = readImageFormat(*data, BmpFormat);
    if (png && hasPngSignature(*png))
        return writeNewFile(folder, QLatin1StringView(".png"), *png);
    // With a file header the bitmap must be longer than 54 bytes, the 14 of that header plus the
    // 40 of the smallest information header accepted here.
    if (!bitmap)
        return std::nullopt;
    // A bitmap with its file header is a BMP file already; one without is a bare DIB.
    if (bitmap->startsWith("BM"))
        return bitmap->size() > 54 ? std::optional(writeNewFile(folder, QLatin1StringView(".bmp"), *bitmap))
                                   : std::nullopt;
    const std::optional<QByteArray> file = TryWrapDib(*bitmap);
    if (!file)
        return std::nullopt;
    return writeNewFile(folder, QLatin1StringView(".bmp"), *file);
}

bool NativeClipboardImage::TryCopyPng(const QByteArray &pngBytes)
{
    if (pngBytes.size() <= 7 || pngBytes.size() > MaxClipboardImageBytes)
        return false;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto *data = new QMimeData;
    data->setData(PngFormat, pngBytes);
    clipboard->setMimeData(data); // the clipboard owns it
    return true;
}

// Works out where the pixels start and writes that into the new header. A 56-byte DIB with a
// 40-byte header, 24 bits per pixel and no palette gives pixel offset 54 and file size 70.
std::optional<QByteArray> NativeClipboardImage::TryWrapDib(QByteArrayView dib)
{
    // More than 40 bytes also makes the fixed-offset reads below valid, the last of which ends at
    // byte 36.
    if (dib.size() <= 40)
        return std::nullopt;
    const auto *d = reinterpret_cast<const uchar *>(dib.data());
    const quint32 headerSize = qFromLittleEndian<quint32>(d);
    if (headerSize < 40 || headerSize > quint64(dib.size()))
        return std::nullopt;
    const quint16 bitCount = qFromLittleEndian<quint16>(d + 14);
    const quint32 compression = qFromLittleEndian<quint32>(d + 16);
    const quint32 coloursUsed = qFromLittleEndian<quint32>(d + 32);
    // Palette entries take 4 bytes, and a colour count of 0 means the full palette: 8 bits give
    // 256 entries, 1024 bytes, so pixels start at 14 + 40 + 1024 = 1078. The 64-bit arithmetic
    // keeps a huge count from wrapping round and passing the check below.
    quint64 paletteBytes = 0;
    if (bitCount <= 8)
        paletteBytes = 4 * quint64(coloursUsed != 0 ? coloursUsed : (1u << bitCount));
    else if (compression == 3 && headerSize == 40)
        paletteBytes = 12; // the three bit masks follow a version-1 header
    const quint64 pixelOffset = 14 + quint64(headerSize) + paletteBytes;
    if (quint64(dib.size()) + 14 < pixelOffset)
        return std::nullopt;
    QByteArray file;
    file.reserve(dib.size() + 14);
    file.append("BM", 2);
    uchar field[4];
    qToLittleEndian<quint32>(quint32(dib.size() + 14), field);
    file.append(reinterpret_cast<const char *>(field), 4);
    // The two reserved 16-bit fields, zero, stand between the file size and the pixel offset.
    file.append(4, '\0');
    qToLittleEndian<quint32>(quint32(pixelOffset), field);
    file.append(reinterpret_cast<const char *>(field), 4);
    file.append(dib);
    return file;
}

} // namespace Quelvan::Controls::Desktop

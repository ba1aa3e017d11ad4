#include "client/client/receiving/attachments/AttachmentPipeline.h"

#include "client/core/text/TextScan.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "client/storage/messages/AttachmentRecord.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QUuid>

namespace Quelvan::Client::Handlers::AttachmentPipeline {

using Core::Models::AttachmentInfo;
using Core::Util::TextScan::IsBlank;
using Storage::AttachmentRecord;

namespace {

constexpr quint32 VoiceFlag = 1;
constexpr quint32 GifFlag = 8;
constexpr qsizetype MaxExtensionLength = 10;

QString attachmentsFolder(const QString &dataDirectory)
{
    if (dataDirectory.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("No data directory for attachments"));
    const QString folder = QDir(dataDirectory).filePath(QStringLiteral("attachments"));
    Corvanti::Platform::PrivateFiles::EnsureFolder(folder);
    return folder;
}

QString extensionFor(const QString &fileName, const QString &contentType)
{
    const QString own = SafeExtension(fileName);
    return own.isEmpty() ? ExtensionForContentType(contentType) : own;
}

AttachmentInfo infoFrom(const AttachmentRecord &row)
{
    AttachmentInfo info;
    info.Id = row.Id;
    info.MessageId = row.MessageId;
    info.FileName = row.FileName;
    info.ContentType = row.ContentType;
    info.Size = row.Size;
    info.LocalPath = row.LocalPath;
    info.IsVoiceMessage = row.IsVoiceMessage;
    info.IsSticker = row.IsSticker;
    info.IsGif = row.IsGif;
    info.StickerPackId = row.StickerPackId;
    info.StickerId = row.StickerId;
    return info;
}

QCoro::Task<QList<AttachmentInfo>> persistInbound(QList<InboundPointer> pointers, QString messageId,
                                                  Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                                  QString folder, std::stop_token ct,
                                                  std::optional<QString> stickerPackId, std::optional<qint32> stickerId)
{
    QList<AttachmentInfo> out;
    for (const InboundPointer &entry : pointers) {
        const rovoziservice::AttachmentPointer &pointer = entry.Pointer;
        const QString id = NewId();
        QString contentType = QString::fromStdString(pointer.contenttype());
        if (IsBlank(contentType))
            contentType = entry.IsSticker ? QStringLiteral("image/webp") : QStringLiteral("application/octet-stream");
        QString fileName = FileNamePart(QString::fromStdString(pointer.filename()));
        if (IsBlank(fileName))
            fileName = entry.IsSticker ? QStringLiteral("sticker.webp") : GuessFileName(contentType, id);

        AttachmentRecord row;
        row.Id = id;
        row.MessageId = messageId;
        row.FileName = fileName;
        row.ContentType = contentType;
        row.Size = pointer.has_size() ? qint64(pointer.size()) : 0;
        if (pointer.has_cdnkey())
            row.CdnKey = QString::fromStdString(pointer.cdnkey());
        else if (pointer.has_cdnid())
            row.CdnKey = QString::number(quint64(pointer.cdnid()));
        row.IsVoiceMessage = (pointer.flags() & VoiceFlag) != 0;
        row.IsGif = (pointer.flags() & GifFlag) != 0;
        row.IsSticker = entry.IsSticker;
        if (entry.IsSticker) {
            row.StickerPackId = stickerPackId;
            row.StickerId = stickerId;
        }

        // A file that cannot be fetched or written leaves the row without one; the message stays.
        try {
            auto downloading = rest.DownloadAttachmentAsync(pointer, ct);
            QByteArray bytes = co_await std::move(downloading);
            const QString path = QDir(folder).filePath(id + extensionFor(fileName, contentType));
            const qint64 size = bytes.size();
            auto writing = WriteFileAsync(path, std::move(bytes));
            co_await std::move(writing);
            row.Size = size;
            row.LocalPath = path;
        } catch (const std::exception &) {
        }

        auto saving = store.SaveAttachmentMetaAsync(row, ct);
        co_await std::move(saving);
        out.append(infoFrom(row));
    }
    co_return out;
}

QCoro::Task<AttachmentInfo> persistPlaintext(QByteArray plaintext, QString messageId, QString contentType,
                                             QString fileName, quint32 flags, Storage::IMessageStore &store,
                                             QString folder, std::stop_token ct)
{
    const QString id = NewId();
    const QString type = IsBlank(contentType) ? QStringLiteral("application/octet-stream") : contentType;
    QString name = FileNamePart(fileName);
    if (IsBlank(name))
        name = GuessFileName(type, id);
    const QString path = QDir(folder).filePath(id + extensionFor(name, type));
    const qint64 size = plaintext.size();
    auto writing = WriteFileAsync(path, std::move(plaintext));
    co_await std::move(writing);
    AttachmentRecord row;
    row.Id = id;
    row.MessageId = messageId;
    row.FileName = name;
    row.ContentType = type;
    row.Size = size;
    row.LocalPath = path;
    row.IsVoiceMessage = (flags & VoiceFlag) != 0;
    row.IsGif = (flags & GifFlag) != 0;
    auto saving = store.SaveAttachmentMetaAsync(row, ct);
    co_await std::move(saving);
    co_return infoFrom(row);
}

QCoro::Task<QString> downloadToFile(rovoziservice::AttachmentPointer pointer, Net::Http::RovoziRestClient &rest,
                                    QString directory, QString fileStem, std::stop_token ct)
{
    Corvanti::Platform::PrivateFiles::EnsureFolder(directory);
    auto downloading = rest.DownloadAttachmentAsync(pointer, ct);
    QByteArray bytes = co_await std::move(downloading);
    const QString name = FileNamePart(QString::fromStdString(pointer.filename()));
    const QString path =
        QDir(directory).filePath(fileStem + extensionFor(name, QString::fromStdString(pointer.contenttype())));
    auto writing = WriteFileAsync(path, std::move(bytes));
    co_await std::move(writing);
    co_return path;
}

} // namespace

QList<InboundPointer> PointersForPersist(const rovoziservice::DataMessage &data)
{
    QList<InboundPointer> out;
    for (const rovoziservice::AttachmentPointer &pointer : data.attachments())
        out.append(InboundPointer{pointer, false});
    if (data.has_sticker() && data.sticker().has_data())
        out.append(InboundPointer{data.sticker().data(), true});
    return out;
}

QCoro::Task<QList<AttachmentInfo>> PersistInboundAsync(QList<InboundPointer> pointers, QString messageId,
                                                       Net::Http::RovoziRestClient &rest, Storage::IMessageStore &store,
                                                       QString dataDirectory, std::stop_token ct,
                                                       std::optional<QString> stickerPackId,
                                                       std::optional<qint32> stickerId)
{
    const QString folder = attachmentsFolder(dataDirectory);
    return persistInbound(std::move(pointers), std::move(messageId), rest, store, folder, std::move(ct),
                          std::move(stickerPackId), stickerId);
}

QCoro::Task<AttachmentInfo> PersistPlaintextAsync(QByteArray plaintext, QString messageId, QString contentType,
                                                  QString fileName, quint32 flags, Storage::IMessageStore &store,
                                                  QString dataDirectory, std::stop_token ct)
{
    const QString folder = attachmentsFolder(dataDirectory);
    return persistPlaintext(std::move(plaintext), std::move(messageId), std::move(contentType), std::move(fileName),
                            flags, store, folder, std::move(ct));
}

QCoro::Task<QString> DownloadToFileAsync(rovoziservice::AttachmentPointer pointer, Net::Http::RovoziRestClient &rest,
                                         QString directory, QString fileStem, std::stop_token ct)
{
    return downloadToFile(std::move(pointer), rest, std::move(directory), std::move(fileStem), std::move(ct));
}

QString Preview(const QString &body, const QList<AttachmentInfo> &attachments)
{
    if (!IsBlank(body))
        return body;
    if (attachments.isEmpty())
        return QStringLiteral("[消息]");
    const AttachmentInfo &a = attachments.first();
    if (a.IsSticker)
        return QStringLiteral("[贴纸]");
    if (a.IsGif)
        return QStringLiteral("[GIF]");
    if (a.IsVoiceMessage)
        return QStringLiteral("[语音]");
    if (a.IsAudio())
        return QStringLiteral("[音频]");
    const QString kind =
        IsImage(a.ContentType.value_or(QString())) ? QStringLiteral("[图片]") : QStringLiteral("[文件]");
    const QString name = a.FileName.value_or(QString());
    return IsBlank(name) ? kind : kind + QLatin1Char(' ') + name;
}

bool IsImage(const QString &contentType)
{
    return Core::Util::TextScan::StartsWithAsciiIgnoreCase(contentType, u"image/");
}

QString FileNamePart(const QString &name)
{
    QString part = name;
    part.remove(QChar(u'\0'));
    const qsizetype cut = std::max(part.lastIndexOf(QLatin1Char('/')), part.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        part = part.mid(cut + 1);
    if (part == QLatin1String(".") || part == QLatin1String(".."))
        return QString();
    return part;
}

QString SafeExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    const QStringView ext = QStringView(fileName).mid(dot + 1);
    if (ext.isEmpty() || ext.size() > MaxExtensionLength)
        return QString();
    for (const QChar c : ext) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!alnum)
            return QString();
    }
    return QLatin1Char('.') + ext.toString();
}

QString ExtensionForContentType(const QString &contentType)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("image/jpeg"), QStringLiteral(".jpg")},
        {QStringLiteral("image/jpg"), QStringLiteral(".jpg")},
        {QStringLiteral("image/png"), QStringLiteral(".png")},
        {QStringLiteral("image/gif"), QStringLiteral(".gif")},
        {QStringLiteral("image/webp"), QStringLiteral(".webp")},
        {QStringLiteral("image/bmp"), QStringLiteral(".bmp")},
        {QStringLiteral("video/mp4"), QStringLiteral(".mp4")},
        {QStringLiteral("video/quicktime"), QStringLiteral(".mov")},
        {QStringLiteral("audio/aac"), QStringLiteral(".aac")},
        {QStringLiteral("audio/mp4"), QStringLiteral(".m4a")},
        {QStringLiteral("audio/m4a"), QStringLiteral(".m4a")},
        {QStringLiteral("audio/mpeg"), QStringLiteral(".mp3")},
        {QStringLiteral("audio/ogg"), QStringLiteral(".ogg")},
        {QStringLiteral("audio/opus"), QStringLiteral(".ogg")},
        {QStringLiteral("audio/wav"), QStringLiteral(".wav")},
        {QStringLiteral("audio/wave"), QStringLiteral(".wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral(".wav")},
        {QStringLiteral("text/plain"), QStringLiteral(".txt")},
        {QStringLiteral("application/pdf"), QStringLiteral(".pdf")},
        {QStringLiteral("application/zip"), QStringLiteral(".zip")},
    };
    return table.value(contentType.toLower());
}

QString GuessFileName(const QString &contentType, const QString &id)
{
    return QStringLiteral("attachment-") + id.left(8) + ExtensionForContentType(contentType);
}

QString NewId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QCoro::Task<void> WriteFileAsync(QString path, QByteArray bytes)
{
    return Corvanti::runOnWorker([path = std::move(path), bytes = std::move(bytes)] {
        Corvanti::Platform::AtomicFile::WriteReplacing(path, bytes, 0600);
    });
}

} // namespace Quelvan::Client::Handlers::AttachmentPipeline

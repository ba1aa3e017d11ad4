#include "client/client/receiving/wire/QuoteWire.h"

#include "client/calling/media/MediaFoundationAudio.h"
#include "client/client/receiving/attachments/AttachmentPipeline.h"
#include "client/core/messages/MessageShares.h"
#include "client/core/text/TextScan.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/imaging/JpegThumbnail.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"
#include "common/Identifiers.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>

namespace Quelvan::Client::Handlers::QuoteWire {

using Core::Models::MessageQuote;
using Core::Util::TextScan::IsBlank;

namespace {

QString folderIn(const QString &dataDirectory)
{
    if (dataDirectory.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("No data directory for quote thumbnails"));
    const QString folder = QDir(dataDirectory).filePath(QStringLiteral("attachments"));
    Corvanti::Platform::PrivateFiles::EnsureFolder(folder);
    return folder;
}

QCoro::Task<std::optional<MessageQuote>> persistThumbnail(rovoziservice::AttachmentPointer pointer, MessageQuote record,
                                                          QString messageId, Net::Http::RovoziRestClient &rest,
                                                          QString dataDirectory, std::stop_token ct)
{
    auto downloading = rest.DownloadAttachmentAsync(pointer, ct);
    QByteArray bytes = co_await std::move(downloading);
    if (bytes.isEmpty() || bytes.size() > MaxThumbnailBytes)
        co_return record;
    // The message id is ours (hex digits), never the sender's.
    const QString path = QDir(folderIn(dataDirectory)).filePath(QStringLiteral("quote-") + messageId + ".jpg");
    auto writing = AttachmentPipeline::WriteFileAsync(path, std::move(bytes));
    co_await std::move(writing);
    record.ThumbnailPath = path;
    co_return record;
}

QCoro::Task<BuiltQuote> buildOutgoing(Core::Models::ChatMessage quoted, Net::Http::RovoziRestClient &rest,
                                      QString dataDirectory, std::stop_token ct)
{
    rovoziservice::DataMessage_Quote quote;
    quote.set_id(quoted.SentAtMs > 0 ? quint64(quoted.SentAtMs) : 0);
    quote.set_text(quoted.Body.toStdString());
    quote.set_authoraci(quoted.SenderServiceId.toStdString());
    if (const auto uuid = Corvanti::Uuid::TryParse(quoted.SenderServiceId))
        quote.set_authoracibinary(Corvanti::Uuid::ToBytes(*uuid).toStdString());
    if (quoted.Poll) {
        quote.set_type(rovoziservice::DataMessage_Quote_Type_POLL);
        if (IsBlank(quoted.Body))
            quote.set_text(quoted.Poll->Question.toStdString());
    }
    if (quoted.IsViewOnce || quoted.Attachments.isEmpty())
        co_return BuiltQuote{quote, std::nullopt};

    const Core::Models::AttachmentInfo &first = quoted.Attachments.first();
    rovoziservice::DataMessage_Quote_QuotedAttachment attachment;
    attachment.set_contenttype(first.ContentType.value_or(QString()).toStdString());
    attachment.set_filename(first.FileName.value_or(QString()).toStdString());
    std::optional<QString> localPath;
    const std::optional<QByteArray> jpeg = TryQuoteJpeg(first);
    if (jpeg && !jpeg->isEmpty()) {
        auto uploading = UploadJpegAsync(*jpeg, rest, ct);
        rovoziservice::AttachmentPointer pointer = co_await std::move(uploading);
        *attachment.mutable_thumbnail() = pointer;
        auto writing = WriteLocalJpegAsync(*jpeg, dataDirectory);
        localPath = co_await std::move(writing);
    }
    *quote.add_attachments() = attachment;
    co_return BuiltQuote{quote, localPath};
}

QCoro::Task<rovoziservice::AttachmentPointer> uploadJpeg(QByteArray jpeg, Net::Http::RovoziRestClient &rest,
                                                         std::stop_token ct)
{
    const auto encrypted = Quelvan::Protocol::Crypto::AttachmentCipher::Encrypt(jpeg);
    auto uploading = rest.UploadAttachmentAsync(encrypted.Ciphertext, ct);
    const Net::Http::AttachmentUploadResult uploaded = co_await std::move(uploading);
    if (uploaded.CdnKey.isEmpty() || encrypted.KeyMaterial.isEmpty() || encrypted.Digest.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("Uploaded thumbnail lacks its CDN key, key or digest"));
    rovoziservice::AttachmentPointer pointer;
    pointer.set_cdnkey(uploaded.CdnKey.toStdString());
    pointer.set_cdnnumber(uploaded.CdnNumber);
    pointer.set_contenttype("image/jpeg");
    pointer.set_key(encrypted.KeyMaterial.toStdString());
    pointer.set_size(quint32(encrypted.PlaintextLength));
    pointer.set_digest(encrypted.Digest.toStdString());
    pointer.set_filename("quote.jpg");
    pointer.set_uploadtimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
    co_return pointer;
}

QCoro::Task<QString> writeLocalJpeg(QByteArray jpeg, QString folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("quote-") + AttachmentPipeline::NewId() + ".jpg");
    auto writing = AttachmentPipeline::WriteFileAsync(path, std::move(jpeg));
    co_await std::move(writing);
    co_return path;
}

} // namespace

bool BuiltQuote::operator==(const BuiltQuote &other) const
{
    return Proto.SerializeAsString() == other.Proto.SerializeAsString() &&
           LocalThumbnailPath == other.LocalThumbnailPath;
}

std::optional<QString> ResolveAuthor(const rovoziservice::DataMessage_Quote &quote)
{
    const QString text = QString::fromStdString(quote.authoraci());
    if (!IsBlank(text))
        return text;
    const std::string &binary = quote.authoracibinary();
    if (binary.size() != 16 || binary == std::string(16, '\0'))
        return std::nullopt;
    return Corvanti::ServiceIds::TryFromBinary(QByteArrayView(binary.data(), qsizetype(binary.size())));
}

std::optional<MessageQuote> FromProto(const rovoziservice::DataMessage_Quote *quote)
{
    if (!quote)
        return std::nullopt;
    QString contentType;
    QString fileName;
    if (quote->attachments_size() > 0) {
        contentType = QString::fromStdString(quote->attachments(0).contenttype());
        fileName = QString::fromStdString(quote->attachments(0).filename());
    }
    return Core::Util::QuoteShare::FromParts(ResolveAuthor(*quote).value_or(QString()), qint64(quote->id()),
                                             QString::fromStdString(quote->text()), contentType, fileName, QString());
}

QCoro::Task<std::optional<MessageQuote>> PersistThumbnailAsync(std::optional<rovoziservice::DataMessage_Quote> quote,
                                                               std::optional<MessageQuote> record, QString messageId,
                                                               Net::Http::RovoziRestClient &rest, QString dataDirectory,
                                                               std::stop_token ct)
{
    if (!quote || !record)
        return [](std::optional<MessageQuote> r) -> QCoro::Task<std::optional<MessageQuote>> { co_return r; }(record);
    const rovoziservice::AttachmentPointer *thumbnail = nullptr;
    for (const auto &attachment : quote->attachments()) {
        if (attachment.has_thumbnail()) {
            thumbnail = &attachment.thumbnail();
            break;
        }
    }
    // Nothing to fetch, or more than would be kept: not downloaded at all.
    if (!thumbnail || (thumbnail->has_size() && qint64(thumbnail->size()) > MaxThumbnailBytes))
        return [](std::optional<MessageQuote> r) -> QCoro::Task<std::optional<MessageQuote>> { co_return r; }(record);
    rovoziservice::AttachmentPointer pointer = *thumbnail;
    // Without an announced size the download is still bounded: one byte over the cap is enough to
    // tell that the thumbnail is too large.
    if (!pointer.has_size())
        pointer.set_size(quint32(MaxThumbnailBytes + 1));
    return persistThumbnail(std::move(pointer), std::move(*record), std::move(messageId), rest,
                            std::move(dataDirectory), std::move(ct));
}

QCoro::Task<BuiltQuote> BuildOutgoingAsync(Core::Models::ChatMessage quoted, Net::Http::RovoziRestClient &rest,
                                           QString dataDirectory, std::stop_token ct)
{
    return buildOutgoing(std::move(quoted), rest, std::move(dataDirectory), std::move(ct));
}

std::optional<QByteArray> TryQuoteJpeg(const Core::Models::AttachmentInfo &attachment)
{
    const QString type = attachment.ContentType.value_or(QString());
    const QString path = attachment.LocalPath.value_or(QString());
    if (IsBlank(path))
        return std::nullopt;
    // GIFs and videos: their first picture.
    if (attachment.IsGif || type.compare(QLatin1String("image/gif"), Qt::CaseInsensitive) == 0 ||
        type.startsWith(QLatin1String("video/"), Qt::CaseInsensitive)) {
        const std::optional<QByteArray> poster = Core::Util::MediaFoundationAudio::TryGetFirstVideoFrameBmp(path);
        if (!poster)
            return std::nullopt;
        return Net::Imaging::JpegThumbnail::TryCreateFromBytes(*poster);
    }
    if (!Core::Util::QuoteShare::IsImage(type))
        return std::nullopt;
    return Net::Imaging::JpegThumbnail::TryCreate(path);
}

QCoro::Task<rovoziservice::AttachmentPointer> UploadJpegAsync(QByteArray jpeg, Net::Http::RovoziRestClient &rest,
                                                              std::stop_token ct)
{
    return uploadJpeg(std::move(jpeg), rest, std::move(ct));
}

QCoro::Task<QString> WriteLocalJpegAsync(QByteArray jpeg, QString dataDirectory)
{
    const QString folder = folderIn(dataDirectory);
    return writeLocalJpeg(std::move(jpeg), folder);
}

} // namespace Quelvan::Client::Handlers::QuoteWire

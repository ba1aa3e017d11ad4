// Attachment uploads (TUS and the two-step upload), attachment downloads with decryption, and plain
// downloads from the CDNs and the resources host.

#include "RovoziService.pb.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/net/rest/StreamedGet.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <QTemporaryFile>

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;
namespace Json = Corvanti::Json;
using namespace Endpoints;
using Protocol::Crypto::AttachmentCipher;

namespace {

QString withoutLeadingSlashes(QString path)
{
    qsizetype start = 0;
    while (start < path.size() && path[start] == QLatin1Char('/'))
        ++start;
    return path.mid(start);
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("CDN download exceeds %1 bytes").arg(limit);
}

// The largest blob the attachment cipher makes for plaintextSize bytes: IV, the padded plaintext
// in CBC blocks with PKCS#7 padding, MAC.
qint64 encryptedLength(quint32 plaintextSize)
{
    const qint64 padded = AttachmentCipher::PaddedLength(qsizetype(plaintextSize));
    return AttachmentCipher::IvSize + (padded / 16 + 1) * 16 + AttachmentCipher::MacSize;
}

QString bodyText(const Http::Response &response)
{
    return QString::fromUtf8(response.body);
}

void ensureAnswered(const Http::Response &response)
{
    if (response.status == 0)
        throw Corvanti::HttpRequestException(0, response.error);
}

} // namespace

// ---- uploads ----

QCoro::Task<AttachmentUploadResult> RovoziRestClient::UploadAttachmentAsync(QByteArray ciphertext, std::stop_token ct)
{
    auto sending = SendAuthenticatedAsync("GET", QStringLiteral("v4/attachments/form/upload"), ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    const std::optional<AttachmentUploadForm> form = ReadOptional<AttachmentUploadForm>(response.Body, JsonOpts());
    if (!form)
        throw RovoziApiException(response.Status, QStringLiteral("Empty attachment upload form"));
    if (IsBlank(form->Key) || IsBlank(form->SignedUploadLocation))
        throw RovoziApiException(response.Status, QStringLiteral("Invalid attachment upload form"));

    const AttachmentUploadForm chosen = *form;
    if (chosen.Cdn == 3) {
        auto uploading = UploadAttachmentTusAsync(chosen, ciphertext, ct);
        co_await std::move(uploading);
    } else {
        auto uploading = UploadAttachmentLegacyAsync(chosen, ciphertext, ct);
        co_await std::move(uploading);
    }
    AttachmentUploadResult result{chosen.Cdn, *chosen.Key, Corvanti::Crypto::sha256(ciphertext)};
    co_return result;
}

QCoro::Task<void> RovoziRestClient::UploadAttachmentTusAsync(AttachmentUploadForm form, QByteArray ciphertext,
                                                             std::stop_token ct)
{
    const std::unique_ptr<RovoziHttpClient> http = CreateAnonymousHttpClient();
    Http::Request request;
    request.method = "POST";
    request.url = http->Resolve(form.SignedUploadLocation.value_or(QString()).trimmed());
    request.headers = {{"Content-Type", "application/offset+octet-stream"},
                       {"Tus-Resumable", "1.0.0"},
                       {"Upload-Length", QByteArray::number(ciphertext.size())}};
    ApplyUploadHeaders(request, form.Headers, true);
    request.body = ciphertext;
    auto sending = http->SendAsync(std::move(request), ct);
    const Http::Response response = co_await std::move(sending);
    ensureAnswered(response);
    if (!response.IsSuccess())
        throw RovoziApiException(response.status, QStringLiteral("CDN3 TUS upload failed: ") + bodyText(response));
}

QCoro::Task<void> RovoziRestClient::UploadAttachmentLegacyAsync(AttachmentUploadForm form, QByteArray ciphertext,
                                                                std::stop_token ct)
{
    // Both addresses come from outside (the form, then the CDN's answer): the account's
    // credentials are never sent there. The signed form and location authorise the upload.
    const std::unique_ptr<RovoziHttpClient> http = CreateAnonymousHttpClient();
    Http::Request allocation;
    allocation.method = "POST";
    allocation.url = http->Resolve(form.SignedUploadLocation.value_or(QString()).trimmed());
    allocation.headers = {{"Content-Type", "application/octet-stream"}};
    ApplyUploadHeaders(allocation, form.Headers, false);
    const QUrl allocationUrl = allocation.url;
    auto allocating = http->SendAsync(std::move(allocation), ct);
    const Http::Response allocated = co_await std::move(allocating);
    ensureAnswered(allocated);
    if (!allocated.IsSuccess())
        throw RovoziApiException(allocated.status, QStringLiteral("CDN allocate failed: ") + bodyText(allocated));

    const QByteArray location = allocated.header("Location").trimmed();
    if (location.isEmpty())
        throw RovoziApiException(allocated.status, QStringLiteral("CDN allocate missing Location"));
    const QUrl target = allocationUrl.resolved(QUrl::fromEncoded(location));

    Http::Request upload;
    upload.method = "PUT";
    upload.url = http->Resolve(target.toString(QUrl::FullyEncoded));
    upload.headers = {{"Content-Type", "application/octet-stream"}};
    upload.body = ciphertext;
    auto uploading = http->SendAsync(std::move(upload), ct);
    const Http::Response uploaded = co_await std::move(uploading);
    ensureAnswered(uploaded);
    if (!uploaded.IsSuccess())
        throw RovoziApiException(uploaded.status, QStringLiteral("CDN upload failed: ") + bodyText(uploaded));
}

// ---- downloads ----

QCoro::Task<QByteArray> RovoziRestClient::downloadToMemory(RovoziHttpClient &http, QUrl url,
                                                           QList<Http::Header> originHeaders, qint64 limit,
                                                           std::stop_token ct, QString failure)
{
    auto opening = StreamedGet::OpenAsync(http, url, originHeaders, ct);
    StreamedGet::Opened opened = co_await std::move(opening);
    if (!opened.Head.IsSuccess())
        throw RovoziApiException(opened.Head.status, failure + QString::number(opened.Head.status));
    auto reading =
        StreamedGet::ReadToFileAsync(*opened.Body, opened.Head, limit, m_options->DataDirectory, tooLarge(limit));
    const std::unique_ptr<QTemporaryFile> file = co_await std::move(reading);
    QByteArray bytes = file->readAll();
    co_return bytes;
}

QCoro::Task<QByteArray> RovoziRestClient::DownloadAttachmentAsync(rovoziservice::AttachmentPointer pointer,
                                                                  std::stop_token ct)
{
    if (!pointer.has_key())
        throw RovoziApiException(0, QStringLiteral("Attachment pointer missing key"));
    QString identifier;
    if (pointer.has_cdnid())
        identifier = QString::number(quint64(pointer.cdnid()));
    else if (pointer.has_cdnkey())
        identifier = Escape(QString::fromStdString(pointer.cdnkey()));
    else
        throw RovoziApiException(0, QStringLiteral("Attachment pointer missing CDN id/key"));
    const std::optional<quint32> size = pointer.has_size() ? std::optional<quint32>(pointer.size()) : std::nullopt;
    // No blob for that many plaintext bytes is longer; the hard cap holds for pointers without a size.
    const qint64 limit =
        size ? std::min(encryptedLength(*size), MaxAttachmentDownloadBytes) : MaxAttachmentDownloadBytes;

    const std::unique_ptr<RovoziHttpClient> http = CreateCdnClient(ResolveCdnBaseUrl(qint32(pointer.cdnnumber())));
    const QUrl url = http->Resolve(QStringLiteral("attachments/") + identifier);
    auto opening = StreamedGet::OpenAsync(*http, url, {}, ct);
    StreamedGet::Opened opened = co_await std::move(opening);
    if (!opened.Head.IsSuccess())
        throw RovoziApiException(opened.Head.status,
                                 QStringLiteral("CDN download failed: ") + QString::number(opened.Head.status));
    auto reading =
        StreamedGet::ReadToFileAsync(*opened.Body, opened.Head, limit, m_options->DataDirectory, tooLarge(limit));
    const std::unique_ptr<QTemporaryFile> file = co_await std::move(reading);

    // The blob is decrypted from the mapped file, so the download is never held twice.
    const qint64 length = file->size();
    const uchar *mapped = length > 0 ? file->map(0, length) : nullptr;
    QByteArray copy;
    QByteArrayView encrypted;
    if (mapped) {
        encrypted = QByteArrayView(reinterpret_cast<const char *>(mapped), length);
    } else if (length > 0) {
        copy = file->readAll();
        encrypted = copy;
    }
    const std::string &key = pointer.key();
    QByteArray plaintext =
        AttachmentCipher::Decrypt(encrypted, QByteArrayView(key.data(), qsizetype(key.size())), size);
    co_return plaintext;
}

QCoro::Task<QByteArray> RovoziRestClient::DownloadCdnPathAsync(QString relativePath, qint32 cdnNumber,
                                                               std::stop_token ct)
{
    auto downloading = DownloadCdnPathAsync(relativePath, cdnNumber, QMap<QString, QString>(), ct);
    QByteArray bytes = co_await std::move(downloading);
    co_return bytes;
}

QCoro::Task<QByteArray> RovoziRestClient::DownloadCdnPathAsync(QString relativePath, qint32 cdnNumber,
                                                               QMap<QString, QString> headers, std::stop_token ct)
{
    QList<Http::Header> extra;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = it.value().toUtf8();
        if (HeaderRules::IsValidName(name) && !HeaderRules::IsContentHeader(name) && HeaderRules::IsSafeValue(value))
            extra.append({name, value});
    }
    const std::unique_ptr<RovoziHttpClient> http = CreateCdnClient(ResolveCdnBaseUrl(cdnNumber));
    const QUrl url = http->Resolve(withoutLeadingSlashes(relativePath));
    // The headers are the caller's read credentials for this CDN: they go to its origin only.
    auto downloading =
        downloadToMemory(*http, url, extra, MaxCdnDownloadBytes, ct, QStringLiteral("CDN download failed: "));
    QByteArray bytes = co_await std::move(downloading);
    co_return bytes;
}

QCoro::Task<QByteArray> RovoziRestClient::DownloadStickerCdnAsync(QString packIdHex, QString relativeFile,
                                                                  std::stop_token ct)
{
    if (IsBlank(packIdHex) || IsBlank(relativeFile))
        throw Corvanti::ArgumentException(QStringLiteral("Sticker CDN path required"));
    const QString base = ResolveCdnBaseUrl(0);
    if (IsBlank(base))
        throw RovoziApiException(0, QStringLiteral("CDN URL not configured"));
    const QString path = QStringLiteral("stickers/") + Escape(packIdHex.trimmed().toLower()) + QLatin1Char('/') +
                         withoutLeadingSlashes(relativeFile);
    const std::unique_ptr<RovoziHttpClient> http = CreateCdnClient(base);
    const QUrl url = http->Resolve(path);
    auto downloading =
        downloadToMemory(*http, url, {}, MaxStickerDownloadBytes, ct, QStringLiteral("Sticker CDN failed: "));
    QByteArray bytes = co_await std::move(downloading);
    co_return bytes;
}

QCoro::Task<QByteArray> RovoziRestClient::DownloadResourcesPathAsync(QString relativePath, std::stop_token ct)
{
    QString base = m_options->ResourcesUrl.value_or(QString()).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        throw RovoziApiException(0, QStringLiteral("Resources URL is not set"));
    const std::unique_ptr<RovoziHttpClient> http = CreateAnonymousHttpClient();
    const QUrl url = http->Resolve(base + QLatin1Char('/') + withoutLeadingSlashes(relativePath));
    auto downloading =
        downloadToMemory(*http, url, {}, MaxResourcesDownloadBytes, ct, QStringLiteral("Resources download failed: "));
    QByteArray bytes = co_await std::move(downloading);
    co_return bytes;
}

} // namespace Quelvan::Net::Http

// The two CDN upload protocols: TUS creation-with-upload, and the legacy allocate-then-put. Both go
// to addresses the service or the CDN hands back, so they carry the form's headers and never the
// account's credentials.

#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;
using EndpointSupport::IsBlank;
using EndpointSupport::IsSuccess;
using EndpointSupport::SendDirectAsync;

QCoro::Task<void> RovoziRestClient::UploadAttachmentTusAsync(AttachmentUploadForm form, QByteArray ciphertext,
                                                             std::stop_token ct)
{
    const auto http = CreateAnonymousHttpClient();
    Http::Request request;
    request.method = "POST";
    request.url = http->Resolve(form.SignedUploadLocation.value_or(QString()));
    request.body = ciphertext;
    request.headers.append(Http::Header("Content-Type", "application/offset+octet-stream"));
    request.headers.append(Http::Header("Tus-Resumable", "1.0.0"));
    request.headers.append(Http::Header("Upload-Length", QByteArray::number(ciphertext.size())));
    ApplyUploadHeaders(request, form.Headers, true);
    auto sending = SendDirectAsync(*http, std::move(request), ct);
    const Http::Response response = co_await std::move(sending);
    if (!IsSuccess(response.status))
        throw RovoziApiException(response.status,
                                 QStringLiteral("CDN3 TUS upload failed: ") + QString::fromUtf8(response.body));
}

QCoro::Task<void> RovoziRestClient::UploadAttachmentLegacyAsync(AttachmentUploadForm form, QByteArray ciphertext,
                                                                std::stop_token ct)
{
    const auto http = CreateAnonymousHttpClient();
    Http::Request allocate;
    allocate.method = "POST";
    allocate.url = http->Resolve(form.SignedUploadLocation.value_or(QString()));
    allocate.headers.append(Http::Header("Content-Type", "application/octet-stream"));
    ApplyUploadHeaders(allocate, form.Headers, false);
    const QUrl allocateUrl = allocate.url;
    auto allocating = SendDirectAsync(*http, std::move(allocate), ct);
    const Http::Response allocated = co_await std::move(allocating);
    if (!IsSuccess(allocated.status))
        throw RovoziApiException(allocated.status,
                                 QStringLiteral("CDN allocate failed: ") + QString::fromUtf8(allocated.body));
    const QString location = QString::fromUtf8(allocated.header("Location")).trimmed();
    if (IsBlank(location))
        throw RovoziApiException(allocated.status, QStringLiteral("CDN allocate missing Location"));

    Http::Request upload;
    upload.method = "PUT";
    // A relative location is taken from the allocation's address.
    upload.url = allocateUrl.resolved(QUrl(location));
    upload.body = ciphertext;
    upload.headers.append(Http::Header("Content-Type", "application/octet-stream"));
    auto uploading = SendDirectAsync(*http, std::move(upload), ct);
    const Http::Response uploaded = co_await std::move(uploading);
    if (!IsSuccess(uploaded.status))
        throw RovoziApiException(uploaded.status,
                                 QStringLiteral("CDN upload failed: ") + QString::fromUtf8(uploaded.body));
}

} // namespace Quelvan::Net::Http

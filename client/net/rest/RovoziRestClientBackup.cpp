// The backup archive: credentials and the backup id with the account's credentials, everything
// else anonymously with a backup auth presentation, and the upload of the backup file.

#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

namespace Quelvan::Net::Http {

namespace Json = Corvanti::Json;
using namespace Endpoints;

namespace {

// The redemption window the service issues backup credentials for: six days.
constexpr qint64 BackupCredentialWindowSeconds = 518400;

void requirePresentation(const QByteArray &zkPresentation)
{
    if (zkPresentation.isEmpty())
        throw Corvanti::ArgumentNullException(QStringLiteral("zkPresentation"));
}

std::optional<QByteArray> signatureOrNone(const QByteArray &zkSignature)
{
    return zkSignature.isEmpty() ? std::nullopt : std::optional<QByteArray>(zkSignature);
}

bool isAbsence(qint32 status)
{
    return status == 401 || status == 403 || status == 404;
}

bool isAcceptedPut(qint32 status)
{
    return status == 200 || status == 204 || status == 409;
}

QCoro::Task<ApiResponse> sendZk(RovoziRestClient &client, QString verb, QString path, std::optional<QByteArray> body,
                                QByteArray zkPresentation, QByteArray zkSignature, std::stop_token ct)
{
    const std::optional<QByteArray> signature = signatureOrNone(zkSignature);
    auto sending = client.SendZkAnonymousAsync(verb, path, body, zkPresentation, signature, ct);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

// A zero-knowledge GET whose answer is T, none for 401, 403, 404 and the JSON null.
template <typename T>
QCoro::Task<std::optional<T>> readZk(RovoziRestClient &client, QString path, QByteArray zkPresentation,
                                     QByteArray zkSignature, std::stop_token ct)
{
    const std::optional<QByteArray> noBody;
    auto sending = sendZk(client, QStringLiteral("GET"), path, noBody, zkPresentation, zkSignature, ct);
    const ApiResponse response = co_await std::move(sending);
    if (isAbsence(response.Status))
        co_return std::nullopt;
    EnsureSuccess(response);
    std::optional<T> value = ReadOptional<T>(response.Body, RovoziRestClient::JsonOpts());
    co_return value;
}

QCoro::Task<std::optional<QMap<QString, QString>>> readCdnHeaders(RovoziRestClient &client, QString path,
                                                                  QByteArray zkPresentation, QByteArray zkSignature,
                                                                  std::stop_token ct)
{
    auto reading = readZk<BackupCdnReadAuthDto>(client, path, zkPresentation, zkSignature, ct);
    const std::optional<BackupCdnReadAuthDto> auth = co_await std::move(reading);
    std::optional<QMap<QString, QString>> headers = auth ? auth->Headers : std::nullopt;
    co_return headers;
}

QCoro::Task<void> putPublicKey(RovoziRestClient &client, QByteArray zkPresentation, QByteArray zkSignature,
                               QByteArray backupIdPublicKey, std::stop_token ct)
{
    SetBackupPublicKeyRequestDto request;
    request.BackupIdPublicKey = QString::fromLatin1(backupIdPublicKey.toBase64());
    const std::optional<QByteArray> body = Json::toText(request, RovoziRestClient::JsonOpts());
    auto sending = sendZk(client, QStringLiteral("PUT"), QStringLiteral("v1/archives/keys"), body, zkPresentation,
                          zkSignature, ct);
    const ApiResponse response = co_await std::move(sending);
    if (!isAcceptedPut(response.Status))
        throw RovoziApiException(response.Status, response.Body);
}

QCoro::Task<qint32> copyMedia(RovoziRestClient &client, QByteArray zkPresentation, QByteArray zkSignature,
                              CopyBackupMediaRequestDto request, std::stop_token ct)
{
    const std::optional<QByteArray> body = Json::toText(request, RovoziRestClient::JsonOpts());
    auto sending = sendZk(client, QStringLiteral("PUT"), QStringLiteral("v1/archives/media/"), body, zkPresentation,
                          zkSignature, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    const auto copied = ReadOptional<CopyBackupMediaResponseDto>(response.Body, RovoziRestClient::JsonOpts());
    // No CDN named: the media lives on the backup CDN.
    const qint32 cdn = copied && copied->Cdn > 0 ? copied->Cdn : 3;
    co_return cdn;
}

} // namespace

QCoro::Task<std::optional<BackupAuthCredentialsDto>>
RovoziRestClient::GetBackupAuthCredentialsAsync(qint64 redemptionStartSeconds, std::stop_token ct)
{
    const QString path = QStringLiteral("v1/archives/auth?redemptionStartSeconds=%1&redemptionEndSeconds=%2")
                             .arg(redemptionStartSeconds)
                             .arg(redemptionStartSeconds + BackupCredentialWindowSeconds);
    auto sending = SendAuthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    if (isAbsence(response.Status))
        co_return std::nullopt;
    EnsureSuccess(response);
    std::optional<BackupAuthCredentialsDto> credentials =
        ReadOptional<BackupAuthCredentialsDto>(response.Body, RovoziRestClient::JsonOpts());
    co_return credentials;
}

QCoro::Task<void> RovoziRestClient::PutBackupIdAsync(QByteArray messagesCredentialRequest, std::stop_token ct)
{
    // One request serves both credential kinds.
    const QString request = QString::fromLatin1(messagesCredentialRequest.toBase64());
    SetBackupIdRequestDto body;
    body.MessagesBackupAuthCredentialRequest = request;
    body.MediaBackupAuthCredentialRequest = request;
    auto sending = SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/archives/backupid"), body, ct);
    const ApiResponse response = co_await std::move(sending);
    if (!isAcceptedPut(response.Status))
        throw RovoziApiException(response.Status, response.Body);
}

QCoro::Task<std::optional<BackupArchiveInfoDto>>
RovoziRestClient::GetBackupArchiveInfoAsync(QByteArray zkPresentation, std::stop_token ct, QByteArray zkSignature)
{
    requirePresentation(zkPresentation);
    return readZk<BackupArchiveInfoDto>(*this, QStringLiteral("v1/archives"), std::move(zkPresentation),
                                        std::move(zkSignature), std::move(ct));
}

QCoro::Task<std::optional<QMap<QString, QString>>>
RovoziRestClient::GetBackupCdnReadHeadersAsync(QByteArray zkPresentation, qint32 cdnNumber, std::stop_token ct,
                                               QByteArray zkSignature)
{
    requirePresentation(zkPresentation);
    return readCdnHeaders(*this, QStringLiteral("v1/archives/auth/read?cdn=%1").arg(cdnNumber),
                          std::move(zkPresentation), std::move(zkSignature), std::move(ct));
}

QCoro::Task<void> RovoziRestClient::PutBackupPublicKeyAsync(QByteArray zkPresentation, QByteArray zkSignature,
                                                            QByteArray backupIdPublicKey, std::stop_token ct)
{
    requirePresentation(zkPresentation);
    return putPublicKey(*this, std::move(zkPresentation), std::move(zkSignature), std::move(backupIdPublicKey),
                        std::move(ct));
}

QCoro::Task<std::optional<AttachmentUploadForm>> RovoziRestClient::GetBackupUploadFormAsync(QByteArray zkPresentation,
                                                                                            QByteArray zkSignature,
                                                                                            qint32 uploadLength,
                                                                                            std::stop_token ct)
{
    requirePresentation(zkPresentation);
    return readZk<AttachmentUploadForm>(*this,
                                        QStringLiteral("v1/archives/upload/form?uploadLength=%1").arg(uploadLength),
                                        std::move(zkPresentation), std::move(zkSignature), std::move(ct));
}

QCoro::Task<std::optional<AttachmentUploadForm>>
RovoziRestClient::GetBackupMediaUploadFormAsync(QByteArray zkPresentation, QByteArray zkSignature, qint32 uploadLength,
                                                std::stop_token ct)
{
    requirePresentation(zkPresentation);
    return readZk<AttachmentUploadForm>(
        *this, QStringLiteral("v1/archives/media/upload/form?uploadLength=%1").arg(uploadLength),
        std::move(zkPresentation), std::move(zkSignature), std::move(ct));
}

QCoro::Task<qint32> RovoziRestClient::CopyBackupMediaAsync(QByteArray zkPresentation, QByteArray zkSignature,
                                                           CopyBackupMediaRequestDto request, std::stop_token ct)
{
    requirePresentation(zkPresentation);
    return copyMedia(*this, std::move(zkPresentation), std::move(zkSignature), std::move(request), std::move(ct));
}

QCoro::Task<void> RovoziRestClient::UploadBackupBlobAsync(AttachmentUploadForm form, QByteArray ciphertext,
                                                          std::stop_token ct)
{
    // Unlike an attachment, a backup form of CDN 0 goes to TUS too.
    if (form.Cdn == 3 || form.Cdn == 0)
        return UploadAttachmentTusAsync(std::move(form), std::move(ciphertext), std::move(ct));
    return UploadAttachmentLegacyAsync(std::move(form), std::move(ciphertext), std::move(ct));
}

} // namespace Quelvan::Net::Http

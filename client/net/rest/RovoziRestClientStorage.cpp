// The storage service: credentials from the chat service, then the manifest, the records and
// writes on the storage host under those credentials. Bodies are protobuf bytes the callers own,
// except the read request built here.

#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

#include "RovoziStorage.pb.h"

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;
using namespace Endpoints;

namespace {

QByteArray storageBasic(const StorageAuthCredentials &auth)
{
    return "Basic " + (auth.Username + QLatin1Char(':') + auth.Password).toUtf8().toBase64();
}

Http::Request storageRequest(const RovoziHttpClient &http, const StorageAuthCredentials &auth, QByteArray method,
                             const QString &path, const std::optional<QByteArray> &body)
{
    Http::Request request;
    request.method = std::move(method);
    request.url = http.Resolve(path);
    if (body) {
        request.headers.append(Http::Header("Content-Type", "application/x-protobuf"));
        request.body = *body;
    }
    request.headers.append(Http::Header("Authorization", storageBasic(auth)));
    return request;
}

QCoro::Task<Http::Response> sendStorage(const RovoziRestClient &client, StorageAuthCredentials auth, QByteArray method,
                                        QString path, std::optional<QByteArray> body, std::stop_token ct)
{
    const auto http = client.CreateStorageClient();
    Http::Request request = storageRequest(*http, auth, std::move(method), path, body);
    auto sending = RovoziRestClient::SendStorageAsync(*http, std::move(request), ct);
    Http::Response response = co_await std::move(sending);
    if (!IsSuccess(response.status))
        throw RovoziApiException(response.status, QString::fromUtf8(response.body));
    co_return response;
}

QCoro::Task<void> writeStorage(const RovoziRestClient &client, StorageAuthCredentials auth, QByteArray bytes,
                               std::stop_token ct)
{
    const std::optional<QByteArray> body = bytes;
    auto sending = sendStorage(client, auth, "PUT", QStringLiteral("v1/storage"), body, ct);
    co_await std::move(sending);
}

} // namespace

QCoro::Task<StorageAuthCredentials> RovoziRestClient::GetStorageAuthAsync(std::stop_token ct)
{
    auto sending = SendAuthenticatedAsync("GET", QStringLiteral("v1/storage/auth"), ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    StorageAuthCredentials credentials = ReadUserPassword(response, QStringLiteral("storage"), JsonOpts());
    co_return credentials;
}

QCoro::Task<std::optional<QByteArray>> RovoziRestClient::GetStorageManifestBytesAsync(StorageAuthCredentials auth,
                                                                                      quint64 greaterThanVersion,
                                                                                      std::stop_token ct)
{
    const QString path = greaterThanVersion == 0
                             ? QStringLiteral("v1/storage/manifest")
                             : QStringLiteral("v1/storage/manifest/version/%1").arg(greaterThanVersion);
    const std::optional<QByteArray> noBody;
    auto sending = sendStorage(*this, auth, "GET", path, noBody, ct);
    const Http::Response response = co_await std::move(sending);
    // Nothing newer than the version asked for.
    if (response.status == 204)
        co_return std::nullopt;
    std::optional<QByteArray> manifest = response.body;
    co_return manifest;
}

QCoro::Task<QByteArray> RovoziRestClient::ReadStorageItemsAsync(StorageAuthCredentials auth, QList<QByteArray> keys,
                                                                std::stop_token ct)
{
    rovoziservice::ReadOperation operation;
    for (const QByteArray &key : keys)
        operation.add_readkey(key.constData(), size_t(key.size()));
    std::string serialized;
    operation.SerializeToString(&serialized);
    const std::optional<QByteArray> body = QByteArray::fromStdString(serialized);
    auto sending = sendStorage(*this, auth, "PUT", QStringLiteral("v1/storage/read"), body, ct);
    const Http::Response response = co_await std::move(sending);
    QByteArray items = response.body;
    co_return items;
}

QCoro::Task<void> RovoziRestClient::WriteStorageAsync(StorageAuthCredentials auth, QByteArray writeOperationBytes,
                                                      std::stop_token ct)
{
    if (writeOperationBytes.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("WriteOperation is required."),
                                          QStringLiteral("writeOperationBytes"));
    return writeStorage(*this, std::move(auth), std::move(writeOperationBytes), std::move(ct));
}

} // namespace Quelvan::Net::Http

// Versioned profiles, the avatar upload and usernames.

#include "client/core/identity/Usernames.h"
#include "client/core/text/RovoziBase64.h"
#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkRequest>

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;
namespace Json = Corvanti::Json;
using namespace Endpoints;

namespace {

QString profilePath(const QString &serviceId)
{
    return QStringLiteral("v1/profile/") + Escape(serviceId);
}

void addTextPart(QHttpMultiPart &form, const QByteArray &name, const QString &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Type", "text/plain; charset=utf-8");
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + '"');
    part.setBody(value.toUtf8());
    form.append(part);
}

// The reader's own wording, without the prefix of our JSON layer.
QString readerMessage(const Json::JsonError &e)
{
    QString message = e.message();
    if (message.startsWith(QLatin1String("invalid JSON: ")))
        message.remove(0, 14);
    return message;
}

} // namespace

QCoro::Task<std::optional<RovoziProfileResponse>>
RovoziRestClient::GetProfileAsync(QString serviceId, QString profileKeyVersion, std::stop_token ct)
{
    QString path = profilePath(serviceId);
    if (!IsBlank(profileKeyVersion))
        path += QLatin1Char('/') + Escape(profileKeyVersion);
    auto sending = SendAuthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    if (response.Status == 404)
        co_return std::nullopt;
    EnsureSuccess(response);
    std::optional<RovoziProfileResponse> profile = ReadOptional<RovoziProfileResponse>(response.Body, JsonOpts());
    co_return profile;
}

QCoro::Task<std::optional<ProfileAvatarUploadAttributes>>
RovoziRestClient::PutVersionedProfileAsync(SetProfileRequest request, std::stop_token ct)
{
    auto sending = SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/profile"), request, ct);
    ApiResponse response = co_await std::move(sending);
    if (response.Status == 404 && !IsBlank(request.Version)) {
        const QString versioned = QStringLiteral("v1/profile/") + Escape(*request.Version);
        auto again = SendAuthenticatedJsonAsync("PUT", versioned, request, ct);
        response = co_await std::move(again);
    }
    EnsureSuccess(response);
    const QString body = response.Body.trimmed();
    if (body.isEmpty() || body == QLatin1String("{}") || body == QLatin1String("null"))
        co_return std::nullopt;
    try {
        std::optional<ProfileAvatarUploadAttributes> attributes =
            ReadOptional<ProfileAvatarUploadAttributes>(body, JsonOpts());
        if (attributes && IsBlank(attributes->Key))
            attributes.reset();
        co_return attributes;
    } catch (const Json::JsonError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> RovoziRestClient::UploadProfileAvatarAsync(ProfileAvatarUploadAttributes attrs,
                                                             QByteArray encryptedAvatar, std::stop_token ct)
{
    for (const auto *field :
         {&attrs.Key, &attrs.Acl, &attrs.Policy, &attrs.Algorithm, &attrs.Credential, &attrs.Date, &attrs.Signature})
        if (IsBlank(*field))
            throw RovoziApiException(400, QStringLiteral("Incomplete profile avatar upload form"));

    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    addTextPart(*form, "acl", *attrs.Acl);
    addTextPart(*form, "key", *attrs.Key);
    addTextPart(*form, "policy", *attrs.Policy);
    addTextPart(*form, "x-amz-algorithm", *attrs.Algorithm);
    addTextPart(*form, "x-amz-credential", *attrs.Credential);
    addTextPart(*form, "x-amz-date", *attrs.Date);
    addTextPart(*form, "x-amz-signature", *attrs.Signature);
    QHttpPart file;
    file.setRawHeader("Content-Type", "application/octet-stream");
    file.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"file\"");
    file.setBody(encryptedAvatar);
    form->append(file);

    const std::unique_ptr<RovoziHttpClient> http = CreateAnonymousHttpClient();
    Http::Request request;
    request.method = "POST";
    request.url = http->Resolve(ResolveCdnBaseUrl(0) + QLatin1Char('/'));
    request.form = std::move(form);
    auto sending = http->SendAsync(std::move(request), ct);
    const Http::Response response = co_await std::move(sending);
    if (response.status == 0)
        throw Corvanti::HttpRequestException(0, response.error);
    if (!response.IsSuccess())
        throw RovoziApiException(response.status, QStringLiteral("Profile avatar CDN upload failed: ") +
                                                      QString::fromUtf8(response.body));
}

QCoro::Task<std::optional<QByteArray>> RovoziRestClient::GetExpiringProfileKeyCredentialAsync(QString serviceId,
                                                                                              QString profileKeyVersion,
                                                                                              QByteArray request329,
                                                                                              std::stop_token ct)
{
    if (request329.size() != 329)
        throw Corvanti::ArgumentException(QStringLiteral("Profile-key credential request must be 329 bytes."),
                                          QStringLiteral("request329"));
    const QString path = profilePath(serviceId) + QLatin1Char('/') + Escape(profileKeyVersion) + QLatin1Char('/') +
                         QString::fromLatin1(request329.toHex()) + QStringLiteral("?credentialType=expiringProfileKey");
    auto sending = SendAuthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    if (response.Status == 404)
        co_return std::nullopt;
    EnsureSuccess(response);
    const std::optional<RovoziProfileResponse> profile = ReadOptional<RovoziProfileResponse>(response.Body, JsonOpts());
    if (!profile || IsBlank(profile->Credential))
        co_return std::nullopt;
    try {
        std::optional<QByteArray> credential = Core::Util::RovoziBase64::DecodeStandard(profile->Credential->trimmed());
        if (credential->size() != 497)
            credential.reset();
        co_return credential;
    } catch (const Corvanti::FormatException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<QByteArray> RovoziRestClient::ReserveUsernameHashAsync(QList<QByteArray> usernameHashes, std::stop_token ct)
{
    const ReserveUsernameHashRequest body{usernameHashes};
    auto sending = SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/accounts/username_hash/reserve"), body, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    const std::optional<ReserveUsernameHashResponse> reserved =
        ReadOptional<ReserveUsernameHashResponse>(response.Body, JsonOpts());
    if (!reserved || !reserved->UsernameHash || reserved->UsernameHash->size() != 32)
        throw RovoziApiException(response.Status, QStringLiteral("reserve username: missing usernameHash"));
    QByteArray hash = *reserved->UsernameHash;
    co_return hash;
}

QCoro::Task<std::optional<QString>> RovoziRestClient::ConfirmUsernameHashAsync(QByteArray usernameHash,
                                                                               QByteArray zkProof,
                                                                               QByteArray encryptedUsername,
                                                                               std::stop_token ct)
{
    const ConfirmUsernameHashRequest body{usernameHash, zkProof, encryptedUsername};
    auto sending = SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/accounts/username_hash/confirm"), body, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    std::optional<QString> handle = ParseUsernameLinkHandle(response.Body);
    co_return handle;
}

QCoro::Task<void> RovoziRestClient::DeleteUsernameHashAsync(std::stop_token ct)
{
    auto sending = SendAuthenticatedAsync("DELETE", QStringLiteral("v1/accounts/username_hash"), ct);
    const ApiResponse response = co_await std::move(sending);
    if (response.Status != 404)
        EnsureSuccess(response);
}

QCoro::Task<std::optional<AccountIdentifierResponse>> RovoziRestClient::LookupUsernameHashAsync(QByteArray usernameHash,
                                                                                                std::stop_token ct)
{
    if (usernameHash.size() != 32)
        throw Corvanti::ArgumentException(QStringLiteral("Username hash must be 32 bytes."),
                                          QStringLiteral("usernameHash"));
    const QString path = QStringLiteral("v1/accounts/username_hash/") + ToBase64Url(usernameHash);
    auto sending = SendUnauthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    if (response.Status == 404)
        co_return std::nullopt;
    EnsureSuccess(response);
    std::optional<AccountIdentifierResponse> account =
        ReadOptional<AccountIdentifierResponse>(response.Body, JsonOpts());
    co_return account;
}

QCoro::Task<std::optional<QString>> RovoziRestClient::PutUsernameLinkAsync(QByteArray encryptedUsername,
                                                                           std::stop_token ct)
{
    const PutUsernameLinkRequest body{encryptedUsername};
    auto sending = SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/accounts/username_link"), body, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    std::optional<QString> handle = ParseUsernameLinkHandle(response.Body);
    co_return handle;
}

QCoro::Task<std::optional<QByteArray>> RovoziRestClient::LookupUsernameLinkAsync(QUuid handle, std::stop_token ct)
{
    const QString path = QStringLiteral("v1/accounts/username_link/") + handle.toString(QUuid::WithoutBraces);
    auto sending = SendUnauthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    if (response.Status == 404)
        co_return std::nullopt;
    EnsureSuccess(response);
    std::optional<UsernameLinkLookupResponse> link;
    try {
        link = ReadOptional<UsernameLinkLookupResponse>(response.Body, JsonOpts());
    } catch (const Json::JsonError &e) {
        throw RovoziApiException(response.Status, QStringLiteral("username link: invalid JSON: ") + readerMessage(e));
    }
    if (!link || IsBlank(link->UsernameLinkEncryptedValue))
        co_return std::nullopt;
    try {
        std::optional<QByteArray> encrypted =
            Core::Util::UsernameLinkUrl::FromWebSafeBase64(link->UsernameLinkEncryptedValue->trimmed());
        co_return encrypted;
    } catch (const Corvanti::FormatException &) {
        co_return std::nullopt;
    }
}

} // namespace Quelvan::Net::Http

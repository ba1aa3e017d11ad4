// Pre-keys, the sender certificate, message sending, directory credentials and small account
// settings.

#include "client/core/text/RovoziBase64.h"
#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

namespace Quelvan::Net::Http {

// The JSON body of one account setting. It is registered with the record macro below, which lists
// the member by name, so a renamed member must be changed there too.
struct PhoneNumberDiscoverabilityBody {
    bool DiscoverableByPhoneNumber = false;
};

struct DeviceNameBody {
    QString DeviceName;
};

} // namespace Quelvan::Net::Http

// The namespace is closed around these registrations because they are written at global scope with
// full type names. They stand before the methods that turn the two bodies into JSON.
CORVANTI_JSON_RECORD(Quelvan::Net::Http::PhoneNumberDiscoverabilityBody, DiscoverableByPhoneNumber)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::DeviceNameBody, DeviceName)

namespace Quelvan::Net::Http {

namespace Json = Corvanti::Json;
using namespace Endpoints;

namespace {

// The certificate text of a delivery-certificate answer: the "certificate" string of a JSON
// object, else the body itself.
QString certificateText(const QString &trimmed)
{
    // Three forms are accepted. {"certificate":"AQID"} gives AQID; a bare AQID does not parse as
    // JSON and comes back as it is; "AQID" in quotes parses but is no object, so it comes back
    // with its quotes, which stripQuotes then removes.
    Json::Value root;
    try {
        root = Json::parse(trimmed.toUtf8());
    } catch (const Json::JsonError &) {
        return trimmed;
    }
    const Json::Value *member =
        root.is_object() ? Json::findMember(root, QStringLiteral("certificate"), false) : nullptr;
    if (!member || member->is_null())
        return trimmed;
    // A member of another type raises, and the call in GetSenderCertificateAsync stands outside
    // the try, so this reaches the caller instead of becoming nullopt.
    if (!member->is_string())
        throw Corvanti::InvalidOperationException(QStringLiteral("The sender certificate is not a text"));
    return QString::fromStdString(member->get<std::string>());
}

// Removes every quote at either end, not just one pair. Text made only of quotes becomes empty,
// and spaces inside the quotes stay.
QString stripQuotes(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('"')) || text.endsWith(QLatin1Char('"'))) {
        while (text.startsWith(QLatin1Char('"')))
            text.remove(0, 1);
        while (text.endsWith(QLatin1Char('"')))
            text.chop(1);
    }
    return text;
}

} // namespace

QCoro::Task<void> RovoziRestClient::RegisterPreKeysAsync(QString path, PreKeyUploadRequest body, std::stop_token ct)
{
    auto sending = SendAuthenticatedJsonAsync("PUT", path, body, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
}

QCoro::Task<std::optional<PreKeyBundleResponse>>
RovoziRestClient::GetPreKeyBundleAsync(QString serviceId, qint32 deviceId, std::stop_token ct)
{
    // A negative id stands for the wildcard and is escaped like the other path parts. Zero and
    // above are sent as the number, so device 1 ends the path in "/1".
    const QString device = deviceId < 0 ? Escape(QStringLiteral("*")) : QString::number(deviceId);
    const QString path = QStringLiteral("v2/keys/") + Escape(serviceId) + QLatin1Char('/') + device;
    auto sending = SendAuthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    // 404 is taken as having no bundle and must be tested before EnsureSuccess, which would raise
    // it like the other failures.
    if (response.Status == 404)
        co_return std::nullopt;
    EnsureSuccess(response);
    std::optional<PreKeyBundleResponse> bundle = ReadOptional<PreKeyBundleResponse>(response.Body, JsonOpts());
    co_return bundle;
}

QCoro::Task<std::optional<QByteArray>> RovoziRestClient::GetSenderCertificateAsync(std::stop_token ct)
{
    auto sending = SendAuthenticatedAsync("GET", QStringLiteral("v1/certificate/delivery?includeUuid=true"), ct);
    const ApiResponse response = co_await std::move(sending);
    // A refusal, a blank body and text that is not Base64 all end in nullopt, so the caller learns
    // that there is no certificate but not why.
    if (!IsSuccess(response.Status))
        co_return std::nullopt;
    const QString trimmed = response.Body.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    const QString text = stripQuotes(certificateText(trimmed));
    try {
        std::optional<QByteArray> certificate =
            Core::Util::RovoziBase64::Decode(text, QStringLiteral("senderCertificate"));
        co_return certificate;
    } catch (const Corvanti::FormatException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> RovoziRestClient::SendMessagesAsync(QString destination, OutgoingMessageRequest body,
                                                      std::optional<bool> story,
                                                      std::optional<QByteArray> unidentifiedAccessKey,
                                                      std::stop_token ct)
{
    QString path = QStringLiteral("v1/messages/") + Escape(destination);
    // An absent story flag and a false one give the same path.
    if (story.value_or(false))
        path += QStringLiteral("?story=true");

    ApiResponse response;
    // Only a key of exactly 16 bytes selects the anonymous connection. With no key, or one of
    // another length, the message goes out under the account's own authentication.
    if (unidentifiedAccessKey && unidentifiedAccessKey->size() == 16) {
        // Sealed sender: no account credentials, only the recipient's access key. The anonymous
        // connection reaches the service's own chat endpoints, never a self-hosted server.
        refuseWithoutAnonymousRoute();
        // The socket takes ready bytes, so the body is turned into JSON here; the authenticated
        // helper is given the record itself. The key travels as one "name:value" text, and its 16
        // bytes become 24 Base64 characters.
        const std::optional<QByteArray> bytes = Json::toText(body, JsonOpts());
        const QList<QString> headers{QStringLiteral("unidentified-access-key:") +
                                     QString::fromLatin1(unidentifiedAccessKey->toBase64())};
        auto sending =
            m_unauthWs->SendAsync(QStringLiteral("PUT"), path, bytes, std::nullopt, ct, std::nullopt, headers);
        response = co_await std::move(sending);
    } else {
        auto sending = SendAuthenticatedJsonAsync("PUT", path, body, ct);
        response = co_await std::move(sending);
    }
    // Both routes meet here, so a failure status is raised in the same way whichever connection
    // was used.
    EnsureSuccess(response);
}

QCoro::Task<void> RovoziRestClient::SendMultiRecipientAsync(QByteArray payload, qint64 timestamp,
                                                            QByteArray groupSendFullToken, std::stop_token ct)
{
    if (payload.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("Multi-recipient payload is required."),
                                          QStringLiteral("payload"));
    if (groupSendFullToken.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("Group send token is required."),
                                          QStringLiteral("groupSendFullToken"));
    // Comes after the argument checks and before anything is sent. There is no authenticated
    // fallback here, unlike in SendMessagesAsync.
    refuseWithoutAnonymousRoute();
    const QString path = QStringLiteral("v1/messages/multi_recipient?ts=%1&online=false&urgent=true").arg(timestamp);
    const std::optional<QByteArray> bytes = payload;
    // The group token takes the place of the access key and goes in the authorization argument,
    // not in the list of extra headers. It is encoded here, so the caller passes raw bytes.
    const std::optional<QString> authorization =
        QStringLiteral("GroupSendToken ") + QString::fromLatin1(groupSendFullToken.toBase64());
    // The payload is binary, so its type is named explicitly; SendMessagesAsync passes none for
    // its JSON.
    const std::optional<QString> contentType = QStringLiteral("application/vnd.rovozi-messenger.mrm");
    auto sending =
        m_unauthWs->SendAsync(QStringLiteral("PUT"), path, bytes, authorization, ct, contentType, QList<QString>());
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
}

QCoro::Task<StorageAuthCredentials> RovoziRestClient::GetDirectoryAuthAsync(std::stop_token ct)
{
    auto sending = SendAuthenticatedAsync("GET", QStringLiteral("v2/directory/auth"), ct);
    const ApiResponse response = co_await std::move(sending);
    // The status is checked first, so an error body is not read as a user name and password.
    EnsureSuccess(response);
    StorageAuthCredentials credentials = ReadUserPassword(response, QStringLiteral("directory"), JsonOpts());
    co_return credentials;
}

QCoro::Task<void> RovoziRestClient::PutPhoneNumberDiscoverabilityAsync(bool discoverableByPhoneNumber,
                                                                       std::stop_token ct)
{
    const PhoneNumberDiscoverabilityBody body{discoverableByPhoneNumber};
    auto sending =
        SendAuthenticatedJsonAsync("PUT", QStringLiteral("v2/accounts/phone_number_discoverability"), body, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
}

QCoro::Task<void> RovoziRestClient::UpdateDeviceNameAsync(QString encryptedDeviceNameBase64, std::stop_token ct)
{
    // The name must arrive already encrypted and in Base64. It is neither encoded nor checked
    // here, so an empty text is sent as it is.
    const DeviceNameBody body{encryptedDeviceNameBase64};
    auto sending = SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/accounts/name"), body, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
}

// Called by both anonymous senders before they use the socket. It raises instead of falling back,
// so a sealed message is not sent over the account's connection when the anonymous one is not
// available.
void RovoziRestClient::refuseWithoutAnonymousRoute() const
{
    if (!officialLike())
        throw Corvanti::InvalidOperationException(ChatConnectionLibraryMissing());
}

} // namespace Quelvan::Net::Http

#include "client/net/rest/RovoziRestClient.h"

#include "client/librovozi/native/LibRovoziException.h"
#include "common/Errors.h"
#include "common/http/Url.h"

#include <QLocale>
#include <QStringDecoder>

#include <exception>

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;
namespace Json = Corvanti::Json;
using LibRovozi::Native::LibRovoziException;

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// "name:value"; a line without a name, a name the request cannot carry or a value that would break
// the header block adds nothing.
void addHeaderLine(Http::Request &request, const QString &line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return;
    const QByteArray name = line.left(colon).trimmed().toUtf8();
    const QByteArray value = line.mid(colon + 1).trimmed().toUtf8();
    if (!HeaderRules::IsValidName(name) || HeaderRules::IsContentHeader(name) || !HeaderRules::IsSafeValue(value))
        return;
    request.headers.append({name, value});
}

// The body as text in the answer's character set (UTF-8 when it names none or one we cannot read).
QString decodeBody(const Http::Response &response)
{
    const QByteArray type = response.header("Content-Type");
    for (const QByteArray &part : type.split(';')) {
        const QByteArray item = part.trimmed();
        if (!item.toLower().startsWith("charset="))
            continue;
        QByteArray charset = item.mid(8).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(response.body);
    }
    return QString::fromUtf8(response.body);
}

std::optional<QByteArray> presentIfNotEmpty(const QByteArray &bytes)
{
    return bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes);
}

} // namespace

RovoziRestClient::RovoziRestClient(OptionsPtr options, std::unique_ptr<RovoziHttpClient> httpClient,
                                   std::shared_ptr<IChatApiTransports> transports)
    : m_options(std::move(options))
{
    if (!m_options)
        throw Corvanti::ArgumentNullException(QStringLiteral("options"));
    m_http = httpClient ? std::move(httpClient) : RovoziHttpClientFactory::Create(*m_options);
    m_transports = transports ? std::move(transports) : UnavailableChatApiTransports();
    m_unauthWs = m_transports->CreateUnauthenticatedSocket(m_options);
    m_authWs = m_transports->CreateAuthenticatedSocket(m_options);
}

RovoziRestClient::~RovoziRestClient() = default;

void RovoziRestClient::MoveToThread(QThread *thread)
{
    if (m_http)
        m_http->MoveToThread(thread);
}

const Json::Options &RovoziRestClient::JsonOpts()
{
    // The mapper's default form (camelCase, absent members left out, names in any case), with every
    // member's JSON type checked: the service sends numbers and booleans as such.
    static const Json::Options options = Json::Options().strict();
    return options;
}

// ---- credentials ----

void RovoziRestClient::SetPreferredAuthTransport(std::shared_ptr<WebSocket::IAuthenticatedApiTransport> transport)
{
    m_preferredAuthTransport = std::move(transport);
}

void RovoziRestClient::SetDeviceAuth(const QString &aci, qint32 deviceId, const QString &password)
{
    m_auth = RovoziAuth::DeviceBasic(aci, deviceId, password);
    m_authWs->SetCredentials(aci, deviceId, password);
}

QCoro::Task<void> RovoziRestClient::SetLinkAuth(const QString &aci, const QString &password)
{
    m_auth = RovoziAuth::LinkBasic(aci, password);
    m_authWs->SetCredentials(std::nullopt, 0, std::nullopt);
    return m_authWs->DisposeConnectionAsync();
}

QCoro::Task<void> RovoziRestClient::SetNumberAuth(const QString &e164, const QString &password)
{
    m_auth = RovoziAuth::NumberBasic(e164, password);
    m_authWs->SetCredentials(std::nullopt, 0, std::nullopt);
    return m_authWs->DisposeConnectionAsync();
}

QCoro::Task<void> RovoziRestClient::ClearAuth()
{
    m_auth.reset();
    m_preferredAuthTransport.reset();
    m_authWs->SetCredentials(std::nullopt, 0, std::nullopt);
    return m_authWs->DisposeConnectionAsync();
}

QCoro::Task<void> RovoziRestClient::DisposeAsync()
{
    if (std::exchange(m_disposed, true))
        co_return;
    std::exception_ptr failure;
    if (auto session = std::exchange(m_ffiRegistration, nullptr)) {
        try {
            auto disposing = session->DisposeAsync();
            co_await std::move(disposing);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    try {
        auto disposing = m_authWs->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    try {
        auto disposing = m_unauthWs->DisposeAsync();
        co_await std::move(disposing);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    m_http.reset();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- sends ----

void RovoziRestClient::requireAuth() const
{
    if (!m_auth)
        throw Corvanti::InvalidOperationException(QStringLiteral("Device auth is not set"));
}

QCoro::Task<ApiResponse> RovoziRestClient::sendHttp(HttpSend send, std::stop_token ct)
{
    if (!m_http)
        throw Corvanti::InvalidOperationException(QStringLiteral("The REST client is disposed"));
    Http::Request request;
    request.method = send.method;
    request.url = m_http->Resolve(send.path);
    if (send.withAuth)
        ApplyAuth(request);
    for (const QString &line : send.headerLines)
        addHeaderLine(request, line);
    if (!send.contentType.isEmpty()) {
        request.headers.append({"Content-Type", send.contentType});
        request.body = send.body;
    }
    // A self-hosted request is answered by its own server or fails; it is never repeated elsewhere,
    // so neither it nor its credentials reach another service.
    auto sending = m_http->SendAsync(std::move(request), ct);
    const Http::Response response = co_await std::move(sending);
    if (response.status == 0)
        throw Corvanti::HttpRequestException(0, response.error);
    ApiResponse answer{response.status, decodeBody(response)};
    co_return answer;
}

// Inside these coroutines every awaited call gets named arguments: GCC 12 destroys some owning
// temporaries of a co_await expression twice.

QCoro::Task<ApiResponse> RovoziRestClient::SendAuthenticatedAsync(QByteArray method, QString path, std::stop_token ct,
                                                                  QList<QString> extraHeaders)
{
    requireAuth();
    if (officialLike()) {
        const QString verb = QString::fromLatin1(method);
        const std::optional<QByteArray> noBody;
        auto sending = SendViaAuthTransportAsync(verb, path, noBody, ct, extraHeaders);
        ApiResponse response = co_await std::move(sending);
        co_return response;
    }
    HttpSend send{method, path, {}, {}, extraHeaders, true};
    auto sending = sendHttp(std::move(send), ct);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<ApiResponse> RovoziRestClient::sendAuthenticatedJson(QByteArray method, QString path, QByteArray body,
                                                                 std::stop_token ct)
{
    requireAuth();
    if (officialLike()) {
        const QString verb = QString::fromLatin1(method);
        const std::optional<QByteArray> bytes = body;
        const QList<QString> noHeaders;
        auto sending = SendViaAuthTransportAsync(verb, path, bytes, ct, noHeaders);
        ApiResponse response = co_await std::move(sending);
        co_return response;
    }
    HttpSend send{method, path, body, "application/json; charset=utf-8", {}, true};
    auto sending = sendHttp(std::move(send), ct);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<ApiResponse> RovoziRestClient::SendUnauthenticatedAsync(QByteArray method, QString path, std::stop_token ct)
{
    if (officialLike()) {
        const QString verb = QString::fromLatin1(method);
        auto sending =
            m_unauthWs->SendAsync(verb, path, std::nullopt, std::nullopt, ct, std::nullopt, QList<QString>());
        ApiResponse response = co_await std::move(sending);
        co_return response;
    }
    HttpSend send{method, path, {}, {}, {}, false};
    auto sending = sendHttp(std::move(send), ct);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<ApiResponse> RovoziRestClient::SendZkAnonymousAsync(QString verb, QString path,
                                                                std::optional<QByteArray> body, QByteArray presentation,
                                                                std::optional<QByteArray> signature, std::stop_token ct)
{
    const QList<QString> lines = ZkAuthHeaders(presentation, signature);
    if (officialLike()) {
        auto sending = m_unauthWs->SendAsync(verb, path, body, std::nullopt, ct, std::nullopt, lines);
        ApiResponse response = co_await std::move(sending);
        co_return response;
    }
    const QByteArray bytes = body.value_or(QByteArray());
    HttpSend send{verb.toUtf8(), path, bytes, bytes.isEmpty() ? QByteArray() : QByteArray("application/json"),
                  lines,         false};
    auto sending = sendHttp(std::move(send), ct);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<ApiResponse> RovoziRestClient::SendViaAuthTransportAsync(QString verb, QString path,
                                                                     std::optional<QByteArray> body, std::stop_token ct,
                                                                     QList<QString> extraHeaders)
{
    const auto preferred = m_preferredAuthTransport;
    auto sending = preferred ? preferred->SendAsync(verb, path, body, ct, extraHeaders)
                             : m_authWs->SendAsync(verb, path, body, ct, extraHeaders);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<ApiResponse> RovoziRestClient::sendRegistration(QByteArray method, QString path, QByteArray body,
                                                            bool includeAuth, std::stop_token ct)
{
    if (officialLike()) {
        const QString verb = QString::fromLatin1(method);
        const std::optional<QByteArray> bytes = presentIfNotEmpty(body);
        const std::optional<QString> authorization =
            includeAuth && m_auth ? std::optional<QString>(m_auth->ToString()) : std::nullopt;
        auto sending = m_unauthWs->SendAsync(verb, path, bytes, authorization, ct, std::nullopt, QList<QString>());
        ApiResponse response = co_await std::move(sending);
        co_return response;
    }
    HttpSend send{method, path, body, "application/json; charset=utf-8", {}, includeAuth};
    auto sending = sendHttp(std::move(send), ct);
    ApiResponse response = co_await std::move(sending);
    co_return response;
}

QCoro::Task<VerificationSessionResponse> RovoziRestClient::sendVerification(QByteArray method, QString path,
                                                                            QByteArray body, std::stop_token ct)
{
    auto sending = sendRegistration(method, path, body, false, ct);
    const ApiResponse response = co_await std::move(sending);
    VerificationSessionResponse session = ParseVerificationSession(response.Status, response.Body);
    co_return session;
}

QCoro::Task<bool> RovoziRestClient::HealthAsync(std::stop_token ct)
{
    bool healthy = false;
    try {
        if (m_http) {
            Http::Request request;
            request.url = m_http->Resolve(QStringLiteral("v1/config"));
            ApplyAuth(request);
            auto sending = m_http->SendAsync(std::move(request), ct);
            const Http::Response response = co_await std::move(sending);
            healthy = response.IsSuccess() || response.status == 401 || response.status == 404;
        }
    } catch (...) {
        healthy = false;
    }
    co_return healthy;
}

QCoro::Task<QString> RovoziRestClient::GetStringAsync(QString relativePath, std::stop_token ct)
{
    if (!m_http)
        throw Corvanti::InvalidOperationException(QStringLiteral("The REST client is disposed"));
    Http::Request request;
    request.url = m_http->Resolve(relativePath);
    ApplyAuth(request);
    auto sending = m_http->SendAsync(std::move(request), ct);
    const Http::Response response = co_await std::move(sending);
    if (response.status == 0)
        throw Corvanti::HttpRequestException(0, response.error);
    const QString text = decodeBody(response);
    if (!response.IsSuccess())
        throw RovoziApiException(response.status, text);
    co_return text;
}

// ---- support ----

QList<QString> RovoziRestClient::ZkAuthHeaders(const QByteArray &presentation,
                                               const std::optional<QByteArray> &signature)
{
    QList<QString> lines{QStringLiteral("x-rovozi-zk-auth:") + QString::fromLatin1(presentation.toBase64())};
    if (signature && !signature->isEmpty())
        lines.append(QStringLiteral("x-rovozi-zk-auth-signature:") + QString::fromLatin1(signature->toBase64()));
    return lines;
}

void RovoziRestClient::ApplyAuth(Http::Request &request) const
{
    if (!m_auth)
        return;
    request.headers.removeIf(
        [](const Http::Header &h) { return h.first.compare("Authorization", Qt::CaseInsensitive) == 0; });
    request.headers.append({"Authorization", m_auth->ToString().toUtf8()});
}

void RovoziRestClient::ApplyUploadHeaders(Http::Request &request, const std::optional<QMap<QString, QString>> &headers,
                                          bool overwrite)
{
    if (!headers)
        return;
    for (auto it = headers->cbegin(); it != headers->cend(); ++it) {
        const QString &key = it.key();
        if (key.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("Host"), Qt::CaseInsensitive) == 0)
            continue;
        const QByteArray name = key.toUtf8();
        const QByteArray value = it.value().toUtf8();
        const bool carriable = HeaderRules::IsValidName(name) && !HeaderRules::IsContentHeader(name);
        const auto sameName = [&name](const Http::Header &h) {
            return h.first.compare(name, Qt::CaseInsensitive) == 0;
        };
        if (overwrite) {
            // Replacing a header needs a name the request can carry; the upload stops before sending.
            if (name.isEmpty())
                throw Corvanti::ArgumentException(QStringLiteral("The header name is empty"), QStringLiteral("name"));
            if (!HeaderRules::IsValidName(name))
                throw Corvanti::FormatException(QStringLiteral("The header name is not valid: '%1'").arg(key));
            if (HeaderRules::IsContentHeader(name))
                throw Corvanti::InvalidOperationException(
                    QStringLiteral("The header '%1' belongs to the body, not to the request").arg(key));
            request.headers.removeIf(sameName);
        } else if (!carriable) {
            continue;
        }
        // The values come from the service's upload form; a line break would start a header of its own.
        if (!HeaderRules::IsSafeValue(value))
            continue;
        const auto existing = std::find_if(request.headers.begin(), request.headers.end(), sameName);
        if (existing != request.headers.end())
            existing->second += ", " + value;
        else
            request.headers.append({name, value});
    }
}

QString RovoziRestClient::ToBase64Url(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::shared_ptr<Ffi::IFfiRegistrationService> RovoziRestClient::RequireFfiRegistration() const
{
    if (!m_ffiRegistration)
        throw Corvanti::InvalidOperationException(QStringLiteral("尚未通过 librovozi FFI 创建注册会话。"));
    return m_ffiRegistration;
}

RovoziApiException RovoziRestClient::MapFfiRegistrationError(const LibRovoziException &exception) const
{
    namespace Code = LibRovozi::Native::LibRovoziErrorCode;
    std::optional<VerificationSessionResponse> state;
    if (const auto session = m_ffiRegistration) {
        try {
            state = session->ReadState();
        } catch (...) {
        }
    }
    qint32 status = 500;
    if (exception.RegistrationNotDeliverablePermanentFailure().has_value())
        status = 440;
    else if (exception.RetryAfterSeconds().has_value())
        status = 429;
    else {
        switch (exception.ErrorType()) {
        case Code::RateLimited:
            status = 429;
            break;
        case Code::RegistrationInvalidSessionId:
        case Code::RegistrationCredentialsCouldNotBeParsed:
            status = 400;
            break;
        case Code::RegistrationSessionNotFound:
            status = 404;
            break;
        case Code::RegistrationSessionNotReadyForVerification:
        case Code::RegistrationDeviceTransferPossible:
            status = 409;
            break;
        case Code::RegistrationSendVerificationCodeFailed:
            status = 418;
            break;
        case Code::RegistrationCodeNotDeliverable:
            status = 440;
            break;
        case Code::RegistrationSessionUpdateRejected:
            status = 403;
            break;
        case Code::RegistrationLock:
            status = 423;
            break;
        default:
            status = 500;
        }
    }
    const QString body = state ? QString::fromUtf8(Json::toText(*state, JsonOpts())) : exception.message();
    return RovoziApiException(status, body);
}

VerificationSessionResponse RovoziRestClient::ParseVerificationSession(qint32 statusCode, const QString &text)
{
    const bool success = statusCode >= 200 && statusCode <= 299;
    VerificationSessionResponse session;
    const bool parsed = TryParseVerificationSession(text, session);
    if (parsed && !session.Id.isEmpty() && (success || statusCode == 409 || statusCode == 418 || statusCode == 429))
        return session;
    if (success) {
        if (parsed)
            return session;
        if (isBlank(text))
            throw RovoziApiException(statusCode, QStringLiteral("Empty verification session response"));
    }
    throw RovoziApiException(statusCode, text);
}

bool RovoziRestClient::TryParseVerificationSession(const QString &text, VerificationSessionResponse &session)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed[0] != QLatin1Char('{'))
        return false;
    try {
        session = Json::fromText<VerificationSessionResponse>(text.toUtf8(), JsonOpts());
        return true;
    } catch (const Json::JsonError &) {
        return false;
    }
}

std::optional<QString> RovoziRestClient::ParseUsernameLinkHandle(const QString &text)
{
    if (isBlank(text))
        return std::nullopt;
    try {
        const auto response = Json::fromText<ConfirmUsernameHashResponse>(text.toUtf8(), JsonOpts());
        if (!response.UsernameLinkHandle || isBlank(*response.UsernameLinkHandle))
            return std::nullopt;
        return response.UsernameLinkHandle->trimmed();
    } catch (const Json::JsonError &) {
        return std::nullopt;
    }
}

QList<QString> RovoziRestClient::RegistrationLanguages(const QString &cultureName, const QString &languageCode)
{
    QList<QString> languages;
    for (const QString &candidate : {cultureName, languageCode}) {
        if (isBlank(candidate))
            continue;
        const bool seen = std::any_of(languages.cbegin(), languages.cend(), [&candidate](const QString &l) {
            return l.compare(candidate, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            languages.append(candidate);
    }
    return languages;
}

QList<QString> RovoziRestClient::CurrentRegistrationLanguages()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return {};
    return RegistrationLanguages(locale.name().replace(QLatin1Char('_'), QLatin1Char('-')),
                                 QLocale::languageToCode(locale.language(), QLocale::ISO639Part1));
}

QString RovoziRestClient::ResolveCdnBaseUrl(qint32 cdnNumber) const
{
    const std::optional<QString> &chosen = cdnNumber == 2   ? m_options->Cdn2Url
                                           : cdnNumber == 3 ? m_options->Cdn3Url
                                                            : m_options->CdnUrl;
    QString url = chosen && !isBlank(*chosen) ? *chosen : m_options->CdnBaseUrl();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

std::unique_ptr<RovoziHttpClient>
RovoziRestClient::perCallClient(const QString &baseUrl, std::chrono::milliseconds timeout, bool redirects) const
{
    QUrl base;
    if (!isBlank(baseUrl)) {
        QString text = baseUrl.trimmed();
        while (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        base = Http::JoinUrl(text + QLatin1Char('/'), {});
    }
    return std::make_unique<RovoziHttpClient>(RovoziHttp::CreateHandler(*m_options, redirects), base, timeout,
                                              RovoziHttpClientFactory::AgentHeaders(*m_options));
}

std::unique_ptr<RovoziHttpClient> RovoziRestClient::CreateCdnClient(const QString &baseUrl) const
{
    return perCallClient(baseUrl, std::chrono::seconds(120), true);
}

std::unique_ptr<RovoziHttpClient> RovoziRestClient::CreateAnonymousHttpClient() const
{
    return perCallClient({}, std::chrono::seconds(300), false);
}

std::unique_ptr<RovoziHttpClient> RovoziRestClient::CreateStorageClient() const
{
    if (!m_options->StorageUrl || isBlank(*m_options->StorageUrl))
        throw Corvanti::InvalidOperationException(QStringLiteral("StorageUrl is not configured"));
    return perCallClient(*m_options->StorageUrl, std::chrono::seconds(120), true);
}

std::unique_ptr<RovoziHttpClient> RovoziRestClient::CreateSfuClient() const
{
    return perCallClient({}, std::chrono::seconds(15), true);
}

QCoro::Task<Http::Response> RovoziRestClient::SendStorageAsync(RovoziHttpClient &http, Http::Request request,
                                                               std::stop_token ct)
{
    const QString base = http.BaseAddress().toString();
    auto sending = http.SendAsync(std::move(request), ct);
    Http::Response response = co_await std::move(sending);
    if (response.status == 0)
        throw Corvanti::HttpRequestException(0, response.error + QStringLiteral(" (") + RovoziHttp::TlsLabel() +
                                                    QStringLiteral(" → ") + base + QLatin1Char(')'));
    co_return response;
}

} // namespace Quelvan::Net::Http

#include "core/backend/BackendClient.h"

#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/http/Client.h"
#include "common/http/Url.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace Corvanti::SupabaseClient {

namespace {

// Room for the largest table a user reads at once.
constexpr qsizetype ResponseBodyLimit = 32 * 1024 * 1024;

QByteArray jsonBody(const Json::Value &json)
{
    return QByteArray::fromStdString(json.dump());
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The backend's own error text out of an error answer, if it gave one.
QString errorTextOf(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    try {
        const Json::Value json = Json::parse(body);
        if (json.is_object()) {
            for (const char *key : {"msg", "message", "error_description", "error"}) {
                auto it = json.find(key);
                if (it != json.end() && it->is_string() && !it->get<std::string>().empty())
                    return QString::fromStdString(it->get<std::string>());
            }
        }
    } catch (const Json::JsonError &) {
    }
    return QString::fromUtf8(body.left(300));
}

// The "exp" claim of an access token, if it can be read.
std::optional<QDateTime> tokenExpiry(const QString &accessToken)
{
    const QList<QByteArray> parts = accessToken.toUtf8().split('.');
    if (parts.size() < 2)
        return std::nullopt;
    const QByteArray payload = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
    try {
        const Json::Value json = Json::parse(payload);
        auto it = json.find("exp");
        if (it != json.end() && it->is_number())
            return QDateTime::fromSecsSinceEpoch(it->get<qint64>(), QTimeZone::utc());
    } catch (const Json::JsonError &) {
    }
    return std::nullopt;
}

User parseUser(const Json::Value &json)
{
    User user;
    if (!json.is_object())
        return user;
    const auto answer = Json::read<UserAnswer>(json, Json::Formats::BackendAuth);
    user.Raw = json;
    user.Id = answer.id;
    user.Email = answer.email;
    return user;
}

QByteArray pkceChallenge()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    QByteArray verifier;
    for (int i = 0; i < 56; ++i)
        verifier += alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))];
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

BackendSettings BackendSettings::FromEnvironment()
{
    BackendSettings s;
    s.BaseAddress = QUrl(qEnvironmentVariable("CORVANTI_BACKEND_URL").trimmed());
    s.PublishableKey = qEnvironmentVariable("CORVANTI_BACKEND_KEY").trimmed();
    s.SubAccountDomain = qEnvironmentVariable("CORVANTI_SUBACCOUNT_DOMAIN").trimmed();
    return s;
}

namespace {

// The machine-readable code of an error answer: the authentication service's "error_code", or the
// table interface's "code" (a text such as "23503"; the authentication service's numeric "code" is
// the status again).
QString errorCodeOf(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    try {
        const Json::Value json = Json::parse(body);
        if (!json.is_object())
            return {};
        for (const char *key : {"error_code", "code"}) {
            auto it = json.find(key);
            if (it != json.end() && it->is_string() && !it->get<std::string>().empty())
                return QString::fromStdString(it->get<std::string>());
        }
    } catch (const Json::JsonError &) {
    }
    return {};
}

QString backendMessage(int status, const QString &errorText, const QByteArray &body)
{
    QString message = status > 0 ? QStringLiteral("HTTP %1: %2").arg(status).arg(errorText) : errorText;
    const QString code = errorCodeOf(body);
    if (!code.isEmpty() && !errorText.contains(code))
        message += QStringLiteral(" (%1)").arg(code);
    return message;
}

} // namespace

BackendException::BackendException(int status, const QString &errorText, const QByteArray &body)
    : HttpRequestException(status, backendMessage(status, errorText, body), body), m_errorText(errorText)
{}

NoSessionException::NoSessionException(int status)
    : BackendException(status, QStringLiteral("the answer holds no session"))
{}

QByteArray RestResponse::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

BackendClient::BackendClient(BackendSettings settings, ClientOptions options, QObject *parent)
    : QObject(parent),
      m_settings(std::move(settings)),
      m_options(std::move(options)),
      m_network(new QNetworkAccessManager(this))
{
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        const auto session = CurrentSession();
        if (session)
            fireAndForget(refreshInBackground(session->RefreshToken), QStringLiteral("token refresh"));
    });
}

BackendClient::~BackendClient() = default;

std::optional<Session> BackendClient::CurrentSession() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

std::optional<User> BackendClient::CurrentUser() const
{
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

QCoro::Task<RestResponse> BackendClient::Send(RestRequest request)
{
    QByteArray path = request.path;
    if (!request.query.isEmpty()) {
        QByteArray query;
        for (const auto &[k, v] : request.query) {
            if (!query.isEmpty())
                query += '&';
            query += k + '=' + v;
        }
        path += '?' + query;
    }
    Http::Request http;
    try {
        const QUrl &base = m_settings.BaseAddress;
        http.url = Http::JoinUrl(base.isValid() ? QString::fromUtf8(base.toEncoded()) : QString(),
                                 QString::fromUtf8(path), QStringLiteral("the backend address"));
    } catch (const Http::AddressException &e) {
        throw BackendException(0, e.message());
    }
    http.method = request.method;
    http.timeout = m_options.Timeout;
    // The backend never redirects; following one would carry the key and token elsewhere.
    http.redirects = Http::Redirects::None;
    http.bodyLimit = ResponseBodyLimit;
    http.headers.append(Http::Header("apikey", m_settings.PublishableKey.toUtf8()));
    QString bearer = request.bearer.value_or(QString());
    if (!request.bearer) {
        const auto session = CurrentSession();
        bearer = session ? session->AccessToken : m_settings.PublishableKey;
    }
    http.headers.append(Http::Header("Authorization", "Bearer " + bearer.toUtf8()));
    http.headers += m_options.Headers;
    if (!request.body.isEmpty())
        http.headers.append(Http::Header("Content-Type", "application/json"));
    http.headers += request.headers;
    http.body = request.body;

    const Http::Response answer = co_await Http::SendAsync(m_network, std::move(http));
    Http::EnsureSuccess<BackendException>(
        answer, [](const Http::Response &r) { return errorTextOf(r.body); }, request.acceptedStatuses);
    co_return RestResponse{answer.status, answer.body, answer.headers};
}

QCoro::Task<Json::Value> BackendClient::Rpc(QString name, Json::Value parameters)
{
    RestRequest r;
    r.method = "POST";
    r.path = "/rest/v1/rpc/" + QUrl::toPercentEncoding(name);
    r.body = jsonBody(parameters);
    const RestResponse response = co_await Send(std::move(r));
    if (response.body.trimmed().isEmpty())
        co_return Json::Value();
    co_return Json::parse(response.body);
}

// ---- authentication ----

std::optional<Session> BackendClient::parseSession(const Json::Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto answer = Json::read<SessionAnswer>(json, Json::Formats::BackendAuth);
    if (!answer.access_token)
        return std::nullopt;
    Session s;
    s.AccessToken = *answer.access_token;
    s.RefreshToken = answer.refresh_token;
    s.TokenType = answer.token_type;
    if (answer.expires_in)
        s.ExpiresIn = qint64(*answer.expires_in);
    if (answer.expires_at)
        s.ExpiresAt = QDateTime::fromSecsSinceEpoch(qint64(*answer.expires_at), QTimeZone::utc());
    else
        s.ExpiresAt = QDateTime::currentDateTimeUtc().addSecs(s.ExpiresIn);
    if (answer.user)
        s.user = parseUser(*answer.user);
    return s;
}

void BackendClient::adoptSession(const Session &session, AuthState announce)
{
    {
        std::lock_guard lock(m_mutex);
        m_session = session;
    }
    QMetaObject::invokeMethod(this, [this] { scheduleRefresh(); });
    emit AuthStateChanged(announce);
}

void BackendClient::scheduleRefresh()
{
    m_refreshTimer.stop();
    const auto session = CurrentSession();
    if (!m_options.AutoRefreshToken || !session || session->RefreshToken.isEmpty())
        return;
    // Renew ahead of the expiry: a minute early, or half-way for short-lived tokens.
    const qint64 lifetimeMs = std::max<qint64>(session->ExpiresIn, 0) * 1000;
    const qint64 marginMs = std::min<qint64>(60000, lifetimeMs / 2);
    const qint64 dueMs = QDateTime::currentDateTimeUtc().msecsTo(session->ExpiresAt) - marginMs;
    m_refreshTimer.start(int(std::clamp<qint64>(dueMs, 0, std::numeric_limits<int>::max())));
}

QCoro::Task<void> BackendClient::refreshInBackground(QString refreshToken)
{
    QPointer<BackendClient> self(this);
    try {
        co_await RefreshSession();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        Log::warning(QStringLiteral("token refresh failed: %1").arg(QString::fromUtf8(e.what())));
        // Try again later unless a new session has taken this one's place meanwhile.
        const auto session = CurrentSession();
        if (session && session->RefreshToken == refreshToken)
            m_refreshTimer.start(5000);
    }
}

QCoro::Task<Session> BackendClient::takeSession(RestRequest request, AuthState announce)
{
    const RestResponse response = co_await Send(std::move(request));
    const auto session = parseSession(Json::parse(response.body));
    if (!session)
        throw NoSessionException(response.status);
    adoptSession(*session, announce);
    co_return *session;
}

QCoro::Task<Session> BackendClient::SignInWithPassword(QString email, QString password)
{
    RestRequest r;
    r.method = "POST";
    r.path = "/auth/v1/token";
    r.query.append(HeaderPair("grant_type", "password"));
    r.body = jsonBody({{"email", utf8(email)}, {"password", utf8(password)}});
    co_return co_await takeSession(std::move(r), AuthState::SignedIn);
}

QCoro::Task<std::optional<Session>> BackendClient::SignUp(QString email, QString password)
{
    RestRequest r;
    r.method = "POST";
    r.path = "/auth/v1/signup";
    r.body = jsonBody({{"email", utf8(email)}, {"password", utf8(password)}});
    const RestResponse response = co_await Send(std::move(r));
    const auto session = parseSession(Json::parse(response.body));
    if (session)
        adoptSession(*session, AuthState::SignedIn);
    co_return session;
}

QCoro::Task<void> BackendClient::SignInWithOtp(OtpOptions options)
{
    Json::Value body = {{"email", utf8(options.Email)},
                        {"data", options.Data.is_null() ? Json::Value::object() : options.Data},
                        {"create_user", options.ShouldCreateUser}};
    if (options.Flow == FlowType::Pkce) {
        body["code_challenge"] = pkceChallenge().toStdString();
        body["code_challenge_method"] = "s256";
    }
    RestRequest r;
    r.method = "POST";
    r.path = "/auth/v1/otp";
    r.body = jsonBody(body);
    co_await Send(std::move(r));
}

QCoro::Task<Session> BackendClient::VerifyOtp(QString email, QString token, QString type)
{
    RestRequest r;
    r.method = "POST";
    r.path = "/auth/v1/verify";
    r.body = jsonBody({{"email", utf8(email)}, {"token", utf8(token)}, {"type", utf8(type)}});
    co_return co_await takeSession(std::move(r), AuthState::SignedIn);
}

QCoro::Task<Session> BackendClient::RefreshSession()
{
    const auto current = CurrentSession();
    if (!current || current->RefreshToken.isEmpty())
        throw BackendException(0, QStringLiteral("there is no session to refresh"));
    RestRequest r;
    r.method = "POST";
    r.path = "/auth/v1/token";
    r.query.append(HeaderPair("grant_type", "refresh_token"));
    r.body = jsonBody({{"refresh_token", utf8(current->RefreshToken)}});
    co_return co_await takeSession(std::move(r), AuthState::TokenRefreshed);
}

QCoro::Task<Session> BackendClient::SetSession(QString accessToken, QString refreshToken, bool forceRefresh)
{
    const auto expiry = tokenExpiry(accessToken);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (forceRefresh || !expiry || *expiry <= now) {
        // An expired (or unreadable) access token is renewed through the refresh token.
        RestRequest r;
        r.method = "POST";
        r.path = "/auth/v1/token";
        r.query.append(HeaderPair("grant_type", "refresh_token"));
        r.body = jsonBody({{"refresh_token", utf8(refreshToken)}});
        co_return co_await takeSession(std::move(r), AuthState::TokenRefreshed);
    }
    Session s;
    s.AccessToken = accessToken;
    s.RefreshToken = refreshToken;
    s.TokenType = QStringLiteral("bearer");
    s.ExpiresAt = *expiry;
    s.ExpiresIn = now.secsTo(*expiry);
    s.user = co_await GetUser(accessToken);
    adoptSession(s, AuthState::SignedIn);
    co_return s;
}

QCoro::Task<bool> BackendClient::ResetPasswordForEmail(QString email)
{
    RestRequest r;
    r.method = "POST";
    r.path = "/auth/v1/recover";
    r.body = jsonBody({{"email", utf8(email)}});
    co_await Send(std::move(r));
    co_return true;
}

QCoro::Task<User> BackendClient::GetUser(QString accessToken)
{
    RestRequest r;
    r.method = "GET";
    r.path = "/auth/v1/user";
    r.bearer = accessToken;
    const RestResponse response = co_await Send(std::move(r));
    co_return parseUser(Json::parse(response.body));
}

QCoro::Task<User> BackendClient::UpdateUser(UserAttributes attributes)
{
    const auto session = CurrentSession();
    if (!session)
        throw BackendException(0, QStringLiteral("no user is signed in"));
    Json::Value body = Json::Value::object();
    if (attributes.Password)
        body["password"] = utf8(*attributes.Password);
    body["data"] = attributes.Data.is_null() ? Json::Value::object() : attributes.Data;
    RestRequest r;
    r.method = "PUT";
    r.path = "/auth/v1/user";
    r.body = jsonBody(body);
    const RestResponse response = co_await Send(std::move(r));
    const User user = parseUser(Json::parse(response.body));
    {
        std::lock_guard lock(m_mutex);
        if (m_session && m_session->AccessToken == session->AccessToken)
            m_session->user = user;
    }
    emit AuthStateChanged(AuthState::UserUpdated);
    co_return user;
}

} // namespace Corvanti::SupabaseClient

#include "tests/standin/BackendStandIn.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace Corvanti::Testing {

namespace {

QByteArray dump(const Json::Value &json)
{
    return QByteArray::fromStdString(json.dump());
}

HttpResponse authError(int status, const char *code, const char *message)
{
    return HttpResponse::json(status, dump({{"code", status}, {"error_code", code}, {"msg", message}}));
}

Json::Value bodyOf(const HttpRequest &request)
{
    try {
        return Json::parse(request.body);
    } catch (const std::exception &) {
        return Json::Value::object();
    }
}

QString text(const Json::Value &json, const char *key)
{
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString bearerOf(const HttpRequest &request)
{
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") ? QString::fromUtf8(header.mid(7)) : QString();
}

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The value of a "column=eq.value" filter.
QString eqFilter(const HttpRequest &request, const QString &column)
{
    const QString value = request.queryItem(column);
    return value.startsWith(QLatin1String("eq.")) ? value.mid(3) : QString();
}

} // namespace

BackendStandIn::BackendStandIn()
{
    m_server.setHandler([this](const HttpRequest &request) { return answer(request); });
}

BackendStandIn::~BackendStandIn()
{
    m_server.stop();
}

void BackendStandIn::start()
{
    m_server.start();
}

QString BackendStandIn::AddAccount(const QString &email, const QString &password, const QString &parent)
{
    std::lock_guard lock(m_mutex);
    Account account;
    account.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.email = email;
    account.password = password;
    account.confirmed = true;
    m_accounts.append(account);
    Json::Value profile = {{"id", account.id.toStdString()}, {"email", email.toStdString()}};
    profile["parent"] = parent.isEmpty() ? Json::Value() : Json::Value(parent.toStdString());
    m_profiles.insert(account.id, profile);
    return account.id;
}

QString BackendStandIn::UserId(const QString &email) const
{
    std::lock_guard lock(m_mutex);
    for (const Account &a : m_accounts)
        if (a.email == email)
            return a.id;
    return {};
}

BackendStandIn::Tokens BackendStandIn::IssueSession(const QString &email)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountByEmail(email);
    if (!account)
        return {};
    Tokens t;
    t.AccessToken = newAccessToken(account->id, QDateTime::currentSecsSinceEpoch() + m_accessSeconds);
    t.RefreshToken = QStringLiteral("refresh-%1").arg(++m_counter);
    m_refresh.insert(t.RefreshToken, account->id);
    return t;
}

QString BackendStandIn::ExpiredAccessToken(const QString &email)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountByEmail(email);
    return account ? newAccessToken(account->id, QDateTime::currentSecsSinceEpoch() - 60) : QString();
}

QStringList BackendStandIn::RefreshTokens(const QString &email) const
{
    std::lock_guard lock(m_mutex);
    QStringList tokens;
    for (const Account &a : m_accounts)
        if (a.email == email)
            for (auto it = m_refresh.cbegin(); it != m_refresh.cend(); ++it)
                if (it.value() == a.id)
                    tokens << it.key();
    return tokens;
}

void BackendStandIn::RevokeRefreshTokens(const QString &email)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountByEmail(email);
    if (!account)
        return;
    for (auto it = m_refresh.begin(); it != m_refresh.end();)
        it = it.value() == account->id ? m_refresh.erase(it) : std::next(it);
}

void BackendStandIn::SetAccessTokenSeconds(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_accessSeconds = seconds;
}

QString BackendStandIn::SentCode(const QString &email) const
{
    std::lock_guard lock(m_mutex);
    return m_codes.value(email);
}

std::optional<Json::Value> BackendStandIn::Profile(const QString &userId) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_profiles.constFind(userId);
    if (it == m_profiles.constEnd())
        return std::nullopt;
    return *it;
}

void BackendStandIn::SetProfile(const Json::Value &row)
{
    std::lock_guard lock(m_mutex);
    m_profiles.insert(QString::fromStdString(row.at("id").get<std::string>()), row);
}

void BackendStandIn::SetOverride(Override override)
{
    std::lock_guard lock(m_mutex);
    m_override = std::move(override);
}

int BackendStandIn::Count(const QByteArray &method, const QByteArray &path, const QString &grantType) const
{
    int n = 0;
    for (const HttpRequest &r : m_server.requests())
        if (r.method == method && r.path == path &&
            (grantType.isEmpty() || r.queryItem(QStringLiteral("grant_type")) == grantType))
            ++n;
    return n;
}

BackendStandIn::Account *BackendStandIn::accountByEmail(const QString &email)
{
    for (Account &a : m_accounts)
        if (a.email.compare(email, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

BackendStandIn::Account *BackendStandIn::accountById(const QString &id)
{
    for (Account &a : m_accounts)
        if (a.id == id)
            return &a;
    return nullptr;
}

QString BackendStandIn::newAccessToken(const QString &userId, qint64 expiresAt)
{
    const QByteArray claims =
        dump({{"sub", userId.toStdString()}, {"exp", expiresAt}, {"n", ++m_counter}, {"role", "authenticated"}});
    const QString token = QString::fromLatin1(base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.' + base64Url(claims) +
                                              '.' + base64Url(QByteArray::number(m_counter)));
    m_access.insert(token, {userId, expiresAt});
    return token;
}

Json::Value BackendStandIn::userJson(const Account &account)
{
    return {{"id", account.id.toStdString()},
            {"aud", "authenticated"},
            {"role", "authenticated"},
            {"email", account.email.toStdString()}};
}

HttpResponse BackendStandIn::session(const Account &account)
{
    const qint64 expiresAt = QDateTime::currentSecsSinceEpoch() + m_accessSeconds;
    const QString access = newAccessToken(account.id, expiresAt);
    const QString refresh = QStringLiteral("refresh-%1").arg(++m_counter);
    m_refresh.insert(refresh, account.id);
    return HttpResponse::json(200, dump({{"access_token", access.toStdString()},
                                         {"token_type", "bearer"},
                                         {"expires_in", m_accessSeconds},
                                         {"expires_at", expiresAt},
                                         {"refresh_token", refresh.toStdString()},
                                         {"user", userJson(account)}}));
}

HttpResponse BackendStandIn::answer(const HttpRequest &request)
{
    Override override;
    {
        std::lock_guard lock(m_mutex);
        override = m_override;
    }
    if (override)
        if (auto scripted = override(request))
            return *scripted;

    std::lock_guard lock(m_mutex);
    const QByteArray &path = request.path;
    if (path == "/ip")
        return HttpResponse::text(200, "127.0.0.1");
    if (path == "/auth/v1/token" && request.method == "POST")
        return token(request);
    if (path == "/auth/v1/user" && request.method == "GET")
        return user(request);
    if (path == "/auth/v1/signup" && request.method == "POST")
        return signUp(request);
    if (path == "/auth/v1/otp" && request.method == "POST")
        return otp(request);
    if (path == "/auth/v1/verify" && request.method == "POST")
        return verify(request);
    if (path == "/auth/v1/recover" && request.method == "POST")
        return HttpResponse::json(200, "{}");
    if (path == "/rest/v1/User_Profiles")
        return profiles(request);
    if (path.startsWith("/rest/v1/")) {
        if (request.method == "HEAD")
            return HttpResponse::json(200, "").header("Content-Range", "*/0");
        if (request.method == "GET" || path.startsWith("/rest/v1/rpc/"))
            return HttpResponse::json(200, "[]");
        return HttpResponse::json(201, "[]");
    }
    return HttpResponse::json(404, R"({"message":"no such route"})");
}

HttpResponse BackendStandIn::token(const HttpRequest &request)
{
    const Json::Value body = bodyOf(request);
    const QString grant = request.queryItem(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password")) {
        Account *account = accountByEmail(text(body, "email"));
        if (!account || !account->confirmed || account->password.isEmpty() ||
            account->password != text(body, "password"))
            return HttpResponse::json(400,
                                      R"({"error":"invalid_grant","error_description":"Invalid login credentials"})");
        return session(*account);
    }
    if (grant == QLatin1String("refresh_token")) {
        const QString refresh = text(body, "refresh_token");
        const QString userId = m_refresh.take(refresh); // used once: rotated
        Account *account = userId.isEmpty() ? nullptr : accountById(userId);
        if (!account)
            return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        return session(*account);
    }
    return authError(400, "unsupported_grant_type", "unsupported grant type");
}

HttpResponse BackendStandIn::user(const HttpRequest &request)
{
    const auto grant = m_access.constFind(bearerOf(request));
    if (grant == m_access.constEnd() || grant->expiresAt <= QDateTime::currentSecsSinceEpoch())
        return authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has expired");
    const Account *account = accountById(grant->userId);
    if (!account)
        return authError(404, "user_not_found", "User from sub claim in JWT does not exist");
    return HttpResponse::json(200, dump(userJson(*account)));
}

HttpResponse BackendStandIn::signUp(const HttpRequest &request)
{
    static const QRegularExpression form(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    const Json::Value body = bodyOf(request);
    const QString email = text(body, "email");
    const QString password = text(body, "password");
    if (!form.match(email).hasMatch())
        return authError(400, "validation_failed", "Unable to validate email address: invalid format");
    if (password.size() < 6)
        return authError(422, "weak_password", "Password should be at least 6 characters.");
    Account *account = accountByEmail(email);
    if (account && account->confirmed)
        return authError(422, "user_already_exists", "User already registered");
    if (!account) {
        Account created;
        created.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        created.email = email;
        m_accounts.append(created);
        account = &m_accounts.last();
    }
    account->password = password;
    // The address still has to be confirmed: a user, no session.
    return HttpResponse::json(200, dump(userJson(*account)));
}

HttpResponse BackendStandIn::otp(const HttpRequest &request)
{
    const Json::Value body = bodyOf(request);
    const QString email = text(body, "email");
    if (!accountByEmail(email)) {
        auto it = body.find("create_user");
        if (it == body.end() || !it->is_boolean() || !it->get<bool>())
            return authError(422, "otp_disabled", "Signups not allowed for otp");
        Account created;
        created.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        created.email = email;
        m_accounts.append(created);
    }
    m_codes.insert(email, QString::number(QRandomGenerator::global()->bounded(100000, 1000000)));
    return HttpResponse::json(200, "{}");
}

HttpResponse BackendStandIn::verify(const HttpRequest &request)
{
    const Json::Value body = bodyOf(request);
    const QString email = text(body, "email");
    const QString code = m_codes.value(email);
    Account *account = accountByEmail(email);
    if (!account || code.isEmpty() || code != text(body, "token"))
        return authError(403, "otp_expired", "Token has expired or is invalid");
    m_codes.remove(email);
    account->confirmed = true;
    return session(*account);
}

HttpResponse BackendStandIn::profiles(const HttpRequest &request)
{
    if (request.method == "GET") {
        const QString id = eqFilter(request, QStringLiteral("id"));
        const auto it = m_profiles.constFind(id);
        const bool single = request.header("Accept").contains("vnd.pgrst.object");
        if (it == m_profiles.constEnd())
            return single
                       ? HttpResponse::json(
                             406,
                             R"({"code":"PGRST116","details":"The result contains 0 rows","message":"JSON object requested, multiple (or no) rows returned"})")
                       : HttpResponse::json(200, "[]");
        return HttpResponse::json(200, single ? dump(*it) : dump(Json::Value::array({*it})));
    }
    if (request.method == "POST") {
        const Json::Value row = bodyOf(request);
        const QString id = text(row, "id");
        if (!accountById(id))
            return HttpResponse::json(
                409,
                R"({"code":"23503","details":"Key is not present in table \"users\".","message":"insert or update on table \"User_Profiles\" violates foreign key constraint \"User_Profiles_id_fkey\""})");
        Json::Value stored = m_profiles.value(id, Json::Value::object());
        for (auto it = row.begin(); it != row.end(); ++it)
            stored[it.key()] = it.value();
        m_profiles.insert(id, stored);
        return HttpResponse::json(201, dump(Json::Value::array({stored})));
    }
    if (request.method == "PATCH") {
        const QString id = eqFilter(request, QStringLiteral("id"));
        auto it = m_profiles.find(id);
        if (it == m_profiles.end())
            return HttpResponse::json(200, "[]");
        const Json::Value columns = bodyOf(request);
        for (auto c = columns.begin(); c != columns.end(); ++c)
            (*it)[c.key()] = c.value();
        return HttpResponse::json(200, dump(Json::Value::array({*it})));
    }
    return HttpResponse::json(405, R"({"message":"method not allowed"})");
}

AiGatewayStandIn::AiGatewayStandIn()
{
    m_server.setHandler([](const HttpRequest &request) {
        const Json::Value body = bodyOf(request);
        QString input = text(body, "text");
        if (input.isEmpty()) {
            auto messages = body.find("messages");
            if (messages != body.end() && messages->is_array() && !messages->empty())
                input = text(messages->back(), "content");
        }
        const std::string answer = Translation(input, text(body, "langTarget")).toStdString();
        const QByteArray &path = request.path;
        if (path == "/api/v1/gemini")
            return HttpResponse::json(200, dump({{"candidates", {{{"content", {{"parts", {{{"text", answer}}}}}}}}}}));
        if (path == "/api/v1/deepl" || path == "/api/v1/google" || path == "/api/v1/youdao")
            return HttpResponse::json(200, dump({{"textTarget", answer}}));
        return HttpResponse::json(200,
                                  dump({{"choices", {{{"message", {{"role", "assistant"}, {"content", answer}}}}}}}));
    });
}

AiGatewayStandIn::~AiGatewayStandIn()
{
    m_server.stop();
}

void AiGatewayStandIn::start()
{
    m_server.start();
}

QString AiGatewayStandIn::Translation(const QString &text, const QString &language)
{
    return QStringLiteral("[%1] %2").arg(language.isEmpty() ? QStringLiteral("译") : language, text);
}

} // namespace Corvanti::Testing

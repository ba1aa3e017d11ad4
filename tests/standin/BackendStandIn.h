#pragma once
// A stand-in for the hosted backend on 127.0.0.1: accounts with passwords, e-mailed one-time codes,
// sessions whose access tokens expire and whose refresh tokens are rotated on every refresh (a used
// one is revoked), the profile table, and empty answers for every other table and procedure. It
// also answers "/ip" with the caller's address, as a public-IP echo service does. The tests use it
// and the demo program runs it.

#include "common/Json.h"
#include "tests/support/LocalHttpServer.h"

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace Corvanti::Testing {

class BackendStandIn {
public:
    static constexpr const char *PublishableKey = "sb_publishable_standin";
    static constexpr const char *SubAccountDomain = "team.corvanti.test";

    struct Tokens {
        QString AccessToken;
        QString RefreshToken;
    };

    BackendStandIn();
    ~BackendStandIn();

    void start();
    QUrl url(const QString &path = QStringLiteral("/")) const { return m_server.url(path); }
    LocalHttpServer &server() { return m_server; }

    // An account that can sign in (its address confirmed); returns the user id.
    QString AddAccount(const QString &email, const QString &password, const QString &parent = {});
    // A session as an earlier run of the program would have saved it.
    Tokens IssueSession(const QString &email);
    // An access token of the account that has already expired.
    QString ExpiredAccessToken(const QString &email);
    // The refresh tokens of the account that still work.
    QStringList RefreshTokens(const QString &email) const;
    // Every refresh token of the account stops working.
    void RevokeRefreshTokens(const QString &email);
    // Lifetime of the access tokens issued from now on.
    void SetAccessTokenSeconds(int seconds);

    // The last one-time code sent to the address.
    QString SentCode(const QString &email) const;
    std::optional<Json::Value> Profile(const QString &userId) const;
    void SetProfile(const Json::Value &row);
    QString UserId(const QString &email) const;

    // Answered before the stand-in's own rules; nothing lets the rules answer.
    using Override = std::function<std::optional<HttpResponse>(const HttpRequest &)>;
    void SetOverride(Override override);

    // Requests that reached the stand-in with this method and path.
    int Count(const QByteArray &method, const QByteArray &path, const QString &grantType = {}) const;

private:
    struct Account {
        QString id;
        QString email;
        QString password;
        bool confirmed = false;
    };
    struct AccessGrant {
        QString userId;
        qint64 expiresAt = 0; // Unix seconds
    };

    HttpResponse answer(const HttpRequest &request);
    HttpResponse token(const HttpRequest &request);
    HttpResponse user(const HttpRequest &request);
    HttpResponse signUp(const HttpRequest &request);
    HttpResponse otp(const HttpRequest &request);
    HttpResponse verify(const HttpRequest &request);
    HttpResponse profiles(const HttpRequest &request);
    HttpResponse session(const Account &account);
    Account *accountByEmail(const QString &email);
    Account *accountById(const QString &id);
    QString newAccessToken(const QString &userId, qint64 expiresAt);
    static Json::Value userJson(const Account &account);

    LocalHttpServer m_server;
    mutable std::mutex m_mutex;
    QList<Account> m_accounts;
    QHash<QString, AccessGrant> m_access;
    QHash<QString, QString> m_refresh; // refresh token -> user id
    QHash<QString, QString> m_codes;   // email -> one-time code
    QHash<QString, Json::Value> m_profiles;
    int m_accessSeconds = 3600;
    quint64 m_counter = 0;
    Override m_override;
};

// A stand-in AI gateway: every engine answers in its own response form with the input text marked
// as a translation into the requested language.
class AiGatewayStandIn {
public:
    AiGatewayStandIn();
    ~AiGatewayStandIn();
    void start();
    QUrl url(const QString &path = QStringLiteral("/")) const { return m_server.url(path); }
    LocalHttpServer &server() { return m_server; }

    static QString Translation(const QString &text, const QString &language);

private:
    LocalHttpServer m_server;
};

} // namespace Corvanti::Testing

#pragma once
// A stand-in for the hosted backend on 127.0.0.1: accounts with passwords, e-mailed one-time codes,
// sessions whose access tokens expire and whose refresh tokens are rotated on every refresh (a used
// one is revoked), and the REST tables the workstation reads and writes (profiles, customers, quick
// replies, announcements, translation log, versions, error reports) with the filters, ordering,
// ranges, counts, upserts and remote procedures it uses. It also answers "/ip" with the caller's
// address, as a public-IP echo service does. The tests use it and the stand-in program runs it.
//
// Given a data folder it keeps everything there (one file, rewritten after every change) and finds
// it again on the next start. An account's id is derived from its address, so the same account has
// the same id on every start. "Mail" (one-time codes, reset codes) goes to the mail hook.

#include "common/Json.h"
#include "tests/support/LocalHttpServer.h"

#include <QDateTime>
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

    // In memory only, or kept in dataFolder.
    explicit BackendStandIn(const QString &dataFolder = {});
    ~BackendStandIn();

    void start();
    QUrl url(const QString &path = QStringLiteral("/")) const { return m_server.url(path); }
    LocalHttpServer &server() { return m_server; }

    // An account that can sign in (its address confirmed); returns the user id. An address that
    // is already known keeps its id and gets the password.
    QString AddAccount(const QString &email, const QString &password, const QString &parent = {});
    // Removes the account, its sessions and its profile row; false when there is none.
    bool RemoveAccount(const QString &userId);
    bool SetPassword(const QString &userId, const QString &password);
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
    // The user id of a valid, unexpired access token; empty otherwise.
    QString UserOfAccessToken(const QString &accessToken) const;

    // The last one-time code sent to the address.
    QString SentCode(const QString &email) const;
    // Receives every mail the stand-in "sends": address, subject and the code in it.
    using Mailer = std::function<void(const QString &email, const QString &subject, const QString &code)>;
    void SetMailer(Mailer mailer);

    std::optional<Json::Value> Profile(const QString &userId) const;
    void SetProfile(const Json::Value &row);
    QString UserId(const QString &email) const;
    // The rows of a table as stored.
    QList<Json::Value> Rows(const QString &table) const;
    // Adds a row as the database would (key and creation time filled in); returns it as stored.
    Json::Value InsertRow(const QString &table, Json::Value row);

    // The local clock the customer statistics count by; the system's unless set.
    void SetClock(std::function<QDateTime()> now);

    // Answered before the stand-in's own rules; nothing lets the rules answer.
    using Override = std::function<std::optional<HttpResponse>(const HttpRequest &)>;
    void SetOverride(Override override);

    // Requests that reached the stand-in with this method and path.
    int Count(const QByteArray &method, const QByteArray &path, const QString &grantType = {}) const;

    // The id an account with this address has (stable: derived from the address).
    static QString IdForEmail(const QString &email);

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
    HttpResponse updateUser(const HttpRequest &request);
    HttpResponse signUp(const HttpRequest &request);
    HttpResponse otp(const HttpRequest &request);
    HttpResponse verify(const HttpRequest &request);
    HttpResponse recover(const HttpRequest &request);
    HttpResponse table(const QString &name, const HttpRequest &request);
    HttpResponse procedure(const QString &name, const HttpRequest &request);
    HttpResponse session(const Account &account);
    Account *accountByEmail(const QString &email);
    Account *accountById(const QString &id);
    Account &createAccount(const QString &email);
    QString newAccessToken(const QString &userId, qint64 expiresAt);
    void sendCode(const QString &email, const QString &subject);
    Json::Value &insertLocked(const QString &table, Json::Value row);
    Json::Value *profileLocked(const QString &userId);
    static Json::Value userJson(const Account &account);

    void load();
    void save();

    QString m_file; // empty: nothing is kept
    LocalHttpServer m_server;
    mutable std::mutex m_mutex;
    QList<Account> m_accounts;
    QHash<QString, AccessGrant> m_access;
    QHash<QString, QString> m_refresh; // refresh token -> user id
    QHash<QString, QString> m_codes;   // email -> one-time code
    QHash<QString, QList<Json::Value>> m_tables;
    QHash<QString, qint64> m_nextKey;
    int m_accessSeconds = 3600;
    quint64 m_counter = 0;
    Override m_override;
    Mailer m_mailer;
    std::function<QDateTime()> m_clock;
};

// A stand-in AI gateway: every engine answers in its own response form with the input text marked
// as a translation into the requested language. Into a foreign language the mark is the language's
// code and Han characters become Latin pseudo-words, so that such a translation holds no Chinese
// (the composer refuses to send Chinese by default). A text that already carries the language's
// mark comes back unchanged, as a real engine leaves a text already in the target language.
class AiGatewayStandIn {
public:
    AiGatewayStandIn();
    ~AiGatewayStandIn();
    void start();
    QUrl url(const QString &path = QStringLiteral("/")) const { return m_server.url(path); }
    LocalHttpServer &server() { return m_server; }

    static QString Translation(const QString &text, const QString &language);
    // The answer a chat model gives to the last message of a conversation; asked by its instructions
    // for labelled fenced sections ("```[译文]"), it answers in those sections.
    static QString ChatAnswer(const Json::Value &request);

private:
    LocalHttpServer m_server;
};

} // namespace Corvanti::Testing

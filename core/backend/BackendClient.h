#pragma once
// The one client of the hosted backend: its authentication endpoints, the REST interface over its
// tables and its remote procedures. It keeps the session, sends the publishable key and the
// session's bearer token with every request and renews the access token before it expires.
//
// Operations are coroutines that run on the client's thread (the UI thread); the session itself may
// be read from any thread.

#include "common/Errors.h"
#include "common/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;

namespace Corvanti::SupabaseClient {

using HeaderPair = QPair<QByteArray, QByteArray>;

// Where the backend is and who we are towards it; read from configuration, never built in.
struct BackendSettings {
    QUrl BaseAddress;         // project address: the base of /auth/v1 and /rest/v1
    QString PublishableKey;   // the project's public API key
    QString SubAccountDomain; // the domain sub-account login names are registered under

    // CORVANTI_BACKEND_URL, CORVANTI_BACKEND_KEY, CORVANTI_SUBACCOUNT_DOMAIN.
    static BackendSettings FromEnvironment();
};

struct ClientOptions {
    bool AutoRefreshToken = true;
    QList<QPair<QByteArray, QByteArray>> Headers; // sent with every request
    std::chrono::milliseconds Timeout{30000};
};

// A failed backend request: the HTTP status (0 when no answer came) and the backend's error text;
// the message is "HTTP <status>: <error text>", or the error text alone without a status, followed
// by " (<code>)" when the answer names an error code ("user_already_exists", "23503") that the text
// does not hold. Messages never carry addresses, tokens or keys.
class BackendException : public HttpRequestException {
public:
    BackendException(int status, const QString &errorText, const QByteArray &body = {});
    int Status() const { return StatusCode(); }
    const QString &ErrorText() const { return m_errorText; }

private:
    QString m_errorText;
};

// The backend answered with success but without a session (for example a one-time code verified
// for an address that still awaits confirmation).
class NoSessionException : public BackendException {
public:
    explicit NoSessionException(int status);
};

struct User {
    QString Id;
    QString Email;
    Json::Value Raw; // the authentication service's record as it came
};

struct Session {
    QString AccessToken;
    QString RefreshToken;
    QString TokenType;
    qint64 ExpiresIn = 0; // seconds
    QDateTime ExpiresAt;  // UTC
    User user;
};

enum class AuthState { SignedIn, UserUpdated, TokenRefreshed };

enum class FlowType { Implicit, Pkce };

struct OtpOptions {
    QString Email;
    bool ShouldCreateUser = true;
    FlowType Flow = FlowType::Implicit;
    Json::Value Data = Json::Value::object();
};

struct UserAttributes {
    std::optional<QString> Password;
    Json::Value Data = Json::Value::object();
};

// One request to the REST interface. Query items are already URL-encoded.
struct RestRequest {
    QByteArray method;
    QByteArray path; // below the base address, e.g. "/rest/v1/Customers"
    QList<QPair<QByteArray, QByteArray>> query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<int> acceptedStatuses;   // answers outside 2xx that are not failures
    std::optional<QString> bearer; // overrides the session's token
};

struct RestResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray &name) const;
};

template <typename T>
class Table;

class BackendClient : public QObject {
    Q_OBJECT
public:
    BackendClient(BackendSettings settings, ClientOptions options, QObject *parent = nullptr);
    ~BackendClient() override;

    const BackendSettings &Settings() const { return m_settings; }

    // ---- authentication ----
    QCoro::Task<Session> SignInWithPassword(QString email, QString password);
    // The session, when the backend returns one (it does not while the address awaits confirmation).
    QCoro::Task<std::optional<Session>> SignUp(QString email, QString password);
    QCoro::Task<void> SignInWithOtp(OtpOptions options);
    QCoro::Task<Session> VerifyOtp(QString email, QString token, QString type);
    QCoro::Task<Session> SetSession(QString accessToken, QString refreshToken, bool forceRefresh = false);
    QCoro::Task<bool> ResetPasswordForEmail(QString email);
    QCoro::Task<User> GetUser(QString accessToken);
    QCoro::Task<User> UpdateUser(UserAttributes attributes);
    QCoro::Task<Session> RefreshSession();

    std::optional<Session> CurrentSession() const;
    std::optional<User> CurrentUser() const;

    // ---- tables and procedures ----
    template <typename T>
    Table<T> From();
    QCoro::Task<Json::Value> Rpc(QString name, Json::Value parameters);

    QCoro::Task<RestResponse> Send(RestRequest request);

signals:
    void AuthStateChanged(Corvanti::SupabaseClient::AuthState state);

private:
    QCoro::Task<Session> takeSession(RestRequest request, AuthState announce);
    void adoptSession(const Session &session, AuthState announce);
    void scheduleRefresh();
    QCoro::Task<void> refreshInBackground(QString refreshToken);
    static std::optional<Session> parseSession(const Json::Value &json);

    BackendSettings m_settings;
    ClientOptions m_options;
    QNetworkAccessManager *m_network;
    QTimer m_refreshTimer;
    mutable std::mutex m_mutex;
    std::optional<Session> m_session;
};

} // namespace Corvanti::SupabaseClient

#include "core/backend/BackendQuery.h"

namespace Corvanti::SupabaseClient {

template <typename T>
Table<T> BackendClient::From()
{
    return Table<T>(this);
}

} // namespace Corvanti::SupabaseClient

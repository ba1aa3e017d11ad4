#pragma once
// Shared pieces of the REST client tests: a test root that this process trusts as a system root,
// options for a local server, and recording stand-ins for the protocol library's chat connections.

#include "client/librovozi/native/LibRovoziException.h"
#include "client/net/rest/ChatTransports.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestCertificate.h"

#include <QSslConfiguration>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace RestTesting {

using namespace Quelvan::Net;
using Corvanti::Testing::TestCertificate;

// A root added to this process's default trust store, as an administrator adds a private
// authority to the system's, and a server certificate for 127.0.0.1 that it signed.
struct SystemTrust {
    TestCertificate root = TestCertificate::createAuthority("Corvanti Test System Root");
    TestCertificate server = TestCertificate::issue(root);

    static const SystemTrust &installed()
    {
        static const SystemTrust trust = [] {
            SystemTrust t;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificate(t.root.certificate);
            QSslConfiguration::setDefaultConfiguration(configuration);
            return t;
        }();
        return trust;
    }
};

inline Http::OptionsPtr
optionsFor(const QString &apiBase,
           Quelvan::Core::RovoziServerProfile profile = Quelvan::Core::RovoziServerProfile::SelfHosted)
{
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    options->ApplyProfile(profile);
    options->ApiBaseUrl = apiBase;
    options->Proxy.reset();
    options->UserAgent = QStringLiteral("Quelvan-Test/1");
    return options;
}

// One request that reached a stand-in connection.
struct SentRequest {
    QString via; // "auth", "unauth" or "preferred"
    QString verb;
    QString path;
    std::optional<QByteArray> body;
    std::optional<QString> authorization;
    std::optional<QString> contentType;
    QList<QString> headers;
};

struct TransportLog {
    QList<SentRequest> requests;
    QList<QString> events; // credentials, drops, registration steps, disposals
    Http::ApiResponse answer{200, QStringLiteral("{}")};
};

class RecordingTransport : public WebSocket::IAuthenticatedApiTransport {
public:
    RecordingTransport(std::shared_ptr<TransportLog> log, QString name) : m_log(std::move(log)), m_name(std::move(name))
    {}
    QCoro::Task<Http::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                             std::stop_token, QList<QString> extraHeaders) override
    {
        m_log->requests.append({m_name, verb, path, body, std::nullopt, std::nullopt, extraHeaders});
        const Http::ApiResponse answer = m_log->answer;
        co_return answer;
    }

protected:
    std::shared_ptr<TransportLog> m_log;
    QString m_name;
};

class RecordingAuthSocket final : public WebSocket::IAuthenticatedApiSocket {
public:
    explicit RecordingAuthSocket(std::shared_ptr<TransportLog> log) : m_log(std::move(log)) {}
    QCoro::Task<Http::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                             std::stop_token, QList<QString> extraHeaders) override
    {
        m_log->requests.append({QStringLiteral("auth"), verb, path, body, std::nullopt, std::nullopt, extraHeaders});
        const Http::ApiResponse answer = m_log->answer;
        co_return answer;
    }
    void SetCredentials(std::optional<QString> aci, qint32 deviceId, std::optional<QString> password) override
    {
        m_log->events.append(QStringLiteral("credentials %1/%2/%3")
                                 .arg(aci.value_or(QStringLiteral("-")))
                                 .arg(deviceId)
                                 .arg(password.value_or(QStringLiteral("-"))));
    }
    QCoro::Task<void> DisposeConnectionAsync() override
    {
        m_log->events.append(QStringLiteral("drop auth connection"));
        co_return;
    }
    QCoro::Task<void> DisposeAsync() override
    {
        m_log->events.append(QStringLiteral("dispose auth socket"));
        co_return;
    }

private:
    std::shared_ptr<TransportLog> m_log;
};

class RecordingUnauthSocket final : public WebSocket::IUnauthenticatedApiSocket {
public:
    explicit RecordingUnauthSocket(std::shared_ptr<TransportLog> log) : m_log(std::move(log)) {}
    QCoro::Task<Http::ApiResponse> SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                             std::optional<QString> authorization, std::stop_token,
                                             std::optional<QString> contentType, QList<QString> extraHeaders) override
    {
        m_log->requests.append({QStringLiteral("unauth"), verb, path, body, authorization, contentType, extraHeaders});
        const Http::ApiResponse answer = m_log->answer;
        co_return answer;
    }
    QCoro::Task<void> DisposeAsync() override
    {
        m_log->events.append(QStringLiteral("dispose unauth socket"));
        co_return;
    }

private:
    std::shared_ptr<TransportLog> m_log;
};

// A registration session numbered by creation; failures are scripted per step ("create", "resume",
// "captcha", "code", "submit", "state").
class RecordingRegistration final : public Ffi::IFfiRegistrationService {
public:
    using Failures = std::map<QString, Quelvan::LibRovozi::Native::LibRovoziException>;

    RecordingRegistration(std::shared_ptr<TransportLog> log, int number, std::shared_ptr<Failures> failures)
        : m_log(std::move(log)), m_number(number), m_failures(std::move(failures))
    {}
    QCoro::Task<void> ResumeAsync(std::stop_token) override
    {
        step(QStringLiteral("resume"), {});
        co_return;
    }
    QCoro::Task<Http::VerificationSessionResponse> SubmitCaptchaAsync(QString captcha, std::stop_token) override
    {
        step(QStringLiteral("captcha"), captcha);
        Http::VerificationSessionResponse state = ReadState();
        co_return state;
    }
    QCoro::Task<Http::VerificationSessionResponse> RequestCodeAsync(QString transport, QString client,
                                                                    QList<QString> languages, std::stop_token) override
    {
        step(QStringLiteral("code"),
             transport + QLatin1Char('/') + client + QLatin1Char('/') + languages.join(QLatin1Char(',')));
        Http::VerificationSessionResponse state = ReadState();
        co_return state;
    }
    QCoro::Task<Http::VerificationSessionResponse> SubmitCodeAsync(QString code, std::stop_token) override
    {
        step(QStringLiteral("submit"), code);
        Http::VerificationSessionResponse state = ReadState();
        co_return state;
    }
    Http::VerificationSessionResponse ReadState() override
    {
        if (auto it = m_failures->find(QStringLiteral("state")); it != m_failures->end())
            throw it->second;
        Http::VerificationSessionResponse state;
        state.Id = QStringLiteral("session-%1").arg(m_number);
        state.AllowedToRequestCode = true;
        return state;
    }
    QCoro::Task<void> DisposeAsync() override
    {
        m_log->events.append(QStringLiteral("dispose session-%1").arg(m_number));
        co_return;
    }

private:
    void step(const QString &name, const QString &argument)
    {
        m_log->events.append(QStringLiteral("%1 session-%2 %3").arg(name).arg(m_number).arg(argument).trimmed());
        if (auto it = m_failures->find(name); it != m_failures->end())
            throw it->second;
    }
    std::shared_ptr<TransportLog> m_log;
    int m_number;
    std::shared_ptr<Failures> m_failures;
};

class RecordingTransports final : public Http::IChatApiTransports {
public:
    std::shared_ptr<TransportLog> log = std::make_shared<TransportLog>();
    std::shared_ptr<RecordingRegistration::Failures> failures = std::make_shared<RecordingRegistration::Failures>();
    int sessions = 0;

    std::unique_ptr<WebSocket::IAuthenticatedApiSocket> CreateAuthenticatedSocket(const Http::OptionsPtr &) override
    {
        return std::make_unique<RecordingAuthSocket>(log);
    }
    std::unique_ptr<WebSocket::IUnauthenticatedApiSocket> CreateUnauthenticatedSocket(const Http::OptionsPtr &) override
    {
        return std::make_unique<RecordingUnauthSocket>(log);
    }
    QCoro::Task<std::shared_ptr<Ffi::IFfiRegistrationService>>
    CreateRegistrationServiceAsync(Http::OptionsPtr, QString number, std::stop_token) override
    {
        const int n = ++sessions;
        log->events.append(QStringLiteral("create session-%1 %2").arg(n).arg(number));
        if (auto it = failures->find(QStringLiteral("create")); it != failures->end())
            throw it->second;
        std::shared_ptr<Ffi::IFfiRegistrationService> session =
            std::make_shared<RecordingRegistration>(log, n, failures);
        co_return session;
    }
};

} // namespace RestTesting

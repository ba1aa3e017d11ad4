// The REST client against a self-hosted server: plain HTTPS with Basic credentials, answered by
// that server alone.

#include "client/net/rest/RovoziRestClient.h"
#include "tests/support/ClosedPort.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QMap>
#include <QTcpServer>

#include <mutex>

#include <gtest/gtest.h>

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;

namespace {

QString basic(const QString &credentials)
{
    return QStringLiteral("Basic ") + QString::fromLatin1(credentials.toUtf8().toBase64());
}

// A port on 127.0.0.1 where nothing listens, held for the whole run.
QString closedOrigin()
{
    static const Corvanti::Testing::ClosedPort held;
    return QStringLiteral("https://127.0.0.1:%1/").arg(held.port());
}

struct SelfHostedRest : ::testing::Test {
    LocalHttpServer server;
    std::shared_ptr<RecordingTransports> transports = std::make_shared<RecordingTransports>();
    OptionsPtr options;
    std::unique_ptr<RovoziRestClient> client;

    // The latest answer set for a method and path wins; otherwise the fallback.
    std::mutex answersMutex;
    QMap<QByteArray, HttpResponse> answers;
    HttpResponse fallback = HttpResponse::text(404, "");

    void answer(const QByteArray &method, const QByteArray &path, HttpResponse response)
    {
        std::lock_guard lock(answersMutex);
        answers.insert(method + ' ' + path, std::move(response));
    }
    void answerAll(HttpResponse response)
    {
        std::lock_guard lock(answersMutex);
        fallback = std::move(response);
    }

    void SetUp() override
    {
        server.setHandler([this](const HttpRequest &request) {
            std::lock_guard lock(answersMutex);
            return answers.value(request.method + ' ' + request.path, fallback);
        });
        server.start(SystemTrust::installed().server);
        options = optionsFor(server.origin() + QStringLiteral("/"));
        client = std::make_unique<RovoziRestClient>(options, nullptr, transports);
    }

    HttpRequest onlyRequest() const
    {
        const QList<HttpRequest> requests = server.requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.value(0);
    }

    // Nothing went to the chat connections.
    void expectNothingElsewhere() const { EXPECT_TRUE(transports->log->requests.isEmpty()); }
};

} // namespace

TEST_F(SelfHostedRest, PathsResolveUnderTheApiBaseWithOrWithoutALeadingSlash)
{
    answerAll(HttpResponse::text(200, "ok"));
    for (const QString &path :
         {QStringLiteral("/v1/x?a=1"), QStringLiteral("v1/x?a=1"), QStringLiteral("///v1/x?a=1"), QString()})
        EXPECT_EQ(Testing::waitFor(client->SendUnauthenticatedAsync("GET", path)),
                  (ApiResponse{200, QStringLiteral("ok")}));
    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i].target, "/v1/x?a=1");
    EXPECT_EQ(requests[3].target, "/");
    EXPECT_EQ(requests[0].header("User-Agent"), "Quelvan-Test/1");
    EXPECT_EQ(requests[0].header("X-Rovozi-Agent"), "Quelvan-Test/1");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");

    // A base with a path of its own keeps it.
    server.clearRequests();
    auto prefixed = optionsFor(server.origin() + QStringLiteral("/prefix"));
    RovoziRestClient under(prefixed, nullptr, transports);
    Testing::waitFor(under.SendUnauthenticatedAsync("GET", QStringLiteral("/v1/x")));
    EXPECT_EQ(onlyRequest().path, "/prefix/v1/x");
    expectNothingElsewhere();
}

TEST_F(SelfHostedRest, AuthenticatedSendsNeedCredentialsAndCarryThem)
{
    answerAll(HttpResponse::json(200, "{}"));
    for (auto send : {std::function([&] { return client->SendAuthenticatedAsync("GET", QStringLiteral("v1/x")); }),
                      std::function([&] {
                          return client->SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/x"),
                                                                    VerificationCodeRequest());
                      })}) {
        try {
            Testing::waitFor(send());
            ADD_FAILURE() << "a send without credentials must fail";
        } catch (const Corvanti::InvalidOperationException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Device auth is not set"));
        }
    }
    EXPECT_EQ(server.requestCount(), 0);

    client->SetDeviceAuth(QStringLiteral("{0F0E0D0C-0B0A-0908-0706-050403020100}"), 3, QStringLiteral("pw"));
    EXPECT_EQ(transports->log->events.value(0),
              QStringLiteral("credentials {0F0E0D0C-0B0A-0908-0706-050403020100}/3/pw"));
    Testing::waitFor(
        client->SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/accounts/name"), VerificationCodeRequest()));
    const HttpRequest request = onlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.header("Authorization"),
              basic(QStringLiteral("0f0e0d0c-0b0a-0908-0706-050403020100.3:pw")).toLatin1());
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.body, R"({"transport":"sms","client":"ios"})");

    // Unauthenticated and zero-knowledge requests never carry the account's credentials.
    server.clearRequests();
    Testing::waitFor(client->SendUnauthenticatedAsync("GET", QStringLiteral("v1/x")));
    Testing::waitFor(client->SendZkAnonymousAsync(QStringLiteral("PUT"), QStringLiteral("v1/archives/keys"),
                                                  QByteArray("{}"), QByteArray("\x01", 1), QByteArray("\x02", 1)));
    const QList<HttpRequest> anonymous = server.requests();
    ASSERT_EQ(anonymous.size(), 2);
    for (const HttpRequest &r : anonymous)
        EXPECT_TRUE(r.header("Authorization").isEmpty());
    EXPECT_EQ(anonymous[1].header("x-rovozi-zk-auth"), "AQ==");
    EXPECT_EQ(anonymous[1].header("x-rovozi-zk-auth-signature"), "Ag==");
    EXPECT_EQ(anonymous[1].header("Content-Type"), "application/json");
    EXPECT_EQ(anonymous[1].body, "{}");
    expectNothingElsewhere();
}

TEST_F(SelfHostedRest, ExtraHeaderLinesAreSplitAtTheFirstColonAndBadOnesAreIgnored)
{
    answerAll(HttpResponse::text(200, ""));
    client->SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    Testing::waitFor(client->SendAuthenticatedAsync(
        "GET", QStringLiteral("v1/x"), {},
        {QStringLiteral(":x"), QStringLiteral("no colon"), QStringLiteral("  X-Trimmed  :  value:with:colons  "),
         QStringLiteral("bad name: v"), QStringLiteral("Content-Type: text/evil"),
         QStringLiteral("x-split: a\r\nx-injected: 1")}));
    const HttpRequest request = onlyRequest();
    EXPECT_EQ(request.header("X-Trimmed"), "value:with:colons");
    EXPECT_TRUE(request.header("x-injected").isEmpty());
    EXPECT_TRUE(request.header("x-split").isEmpty());
    EXPECT_TRUE(request.header("Content-Type").isEmpty());
    EXPECT_TRUE(request.header("bad name").isEmpty());
    for (const auto &[name, value] : request.headers)
        EXPECT_FALSE(name.isEmpty() || name == "no colon" || value == "x");
}

TEST_F(SelfHostedRest, FailuresStayWithTheSelfHostedServer)
{
    client->SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    answer("GET", "/v1/gone", HttpResponse::text(498, "expired"));
    answer("GET", "/v1/broken", HttpResponse::text(500, "boom", "text/plain; charset=ISO-8859-1"));
    // A status is the answer, 498 included: nothing is sent again anywhere.
    EXPECT_EQ(Testing::waitFor(client->SendAuthenticatedAsync("GET", QStringLiteral("v1/gone"))),
              (ApiResponse{498, QStringLiteral("expired")}));
    EXPECT_EQ(Testing::waitFor(client->SendAuthenticatedAsync("GET", QStringLiteral("v1/broken"))),
              (ApiResponse{500, QStringLiteral("boom")}));
    EXPECT_EQ(server.requestCount(), 2);

    // No connection: the failure is raised, not repeated over the chat connection.
    RovoziRestClient unreachable(optionsFor(closedOrigin()), nullptr, transports);
    unreachable.SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    try {
        Testing::waitFor(unreachable.SendAuthenticatedAsync("GET", QStringLiteral("v1/x")));
        ADD_FAILURE() << "a refused connection must fail";
    } catch (const Corvanti::HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 0);
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_THROW(Testing::waitFor(unreachable.SendRegistrationTransportAsync("POST", QStringLiteral("v1/registration"),
                                                                             RegistrationRequest(), true)),
                 Corvanti::HttpRequestException);
    expectNothingElsewhere();
}

TEST_F(SelfHostedRest, CredentialsNeverLeaveTheApiHost)
{
    LocalHttpServer other;
    other.start(SystemTrust::installed().server);
    other.setHandler([](const HttpRequest &) { return HttpResponse::text(200, "other"); });
    answer("GET", "/v1/moved",
           HttpResponse::text(302, "").header("Location", other.url(QStringLiteral("/stolen")).toEncoded()));
    answerAll(HttpResponse::text(200, "api"));
    client->SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));

    // A redirect to another origin is not followed with the credentials.
    const ApiResponse moved = Testing::waitFor(client->SendAuthenticatedAsync("GET", QStringLiteral("v1/moved")));
    EXPECT_EQ(moved.Status, 302);
    // An absolute address given as a path stays under the API base.
    EXPECT_EQ(Testing::waitFor(client->GetStringAsync(other.url(QStringLiteral("/stolen")).toString())),
              QStringLiteral("api"));
    EXPECT_EQ(other.requestCount(), 0);

    // Without credentials a redirect is followed.
    server.clearRequests();
    EXPECT_EQ(Testing::waitFor(client->SendUnauthenticatedAsync("GET", QStringLiteral("v1/moved"))),
              (ApiResponse{200, QStringLiteral("other")}));
    EXPECT_EQ(other.requestCount(), 1);
}

TEST_F(SelfHostedRest, HealthIsTrueForSuccessAndForUnauthorisedOrMissingConfig)
{
    const std::pair<int, bool> cases[] = {{200, true}, {204, true},  {401, true},
                                          {404, true}, {500, false}, {503, false}};
    for (const auto &[status, healthy] : cases) {
        answer("GET", "/v1/config", HttpResponse::text(status, "x"));
        EXPECT_EQ(Testing::waitFor(client->HealthAsync()), healthy) << status;
    }
    client->SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    Testing::waitFor(client->HealthAsync());
    EXPECT_FALSE(server.requests().last().header("Authorization").isEmpty());

    RovoziRestClient unreachable(optionsFor(closedOrigin()), nullptr, transports);
    EXPECT_FALSE(Testing::waitFor(unreachable.HealthAsync()));
}

TEST_F(SelfHostedRest, GetStringDecodesTheCharsetAndRaisesForFailureStatuses)
{
    answer("GET", "/v1/latin", HttpResponse::text(200, "caf\xe9", "text/plain; charset=ISO-8859-1"));
    answer("GET", "/v1/denied", HttpResponse::text(403, "no"));
    EXPECT_EQ(Testing::waitFor(client->GetStringAsync(QStringLiteral("/v1/latin"))), QStringLiteral("café"));
    try {
        Testing::waitFor(client->GetStringAsync(QStringLiteral("v1/denied")));
        ADD_FAILURE() << "403 must fail";
    } catch (const RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 403);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("no"));
    }
}

TEST_F(SelfHostedRest, AnAnswerPastTheBodyCapIsAFailure)
{
    answer("GET", "/v1/huge", HttpResponse::text(200, QByteArray(Corvanti::Http::DefaultBodyLimit + 1, 'x')));
    try {
        Testing::waitFor(client->SendUnauthenticatedAsync("GET", QStringLiteral("v1/huge")), std::chrono::seconds(30));
        ADD_FAILURE() << "an answer past the cap must fail";
    } catch (const Corvanti::HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 0);
        EXPECT_TRUE(e.message().contains(QStringLiteral("longer than"))) << e.message().toStdString();
    }
}

TEST_F(SelfHostedRest, EveryClientGoesThroughTheOptionsProxy)
{
    LocalHttpServer proxy;
    proxy.start();
    proxy.setHandler([](const HttpRequest &) { return HttpResponse::text(502, ""); });
    auto proxied = optionsFor(QStringLiteral("https://chat.example.invalid/"));
    proxied->Proxy =
        Quelvan::Core::SystemProxyConfig{QStringLiteral("http"), QStringLiteral("127.0.0.1"), proxy.port()};
    proxied->CdnUrl = QStringLiteral("https://cdn.example.invalid");
    RovoziRestClient through(proxied, nullptr, transports);
    EXPECT_FALSE(Testing::waitFor(through.HealthAsync()));
    const auto cdn = through.CreateCdnClient(through.ResolveCdnBaseUrl(0));
    Corvanti::Http::Request download;
    download.url = cdn->Resolve(QStringLiteral("attachments/1"));
    EXPECT_EQ(Testing::waitFor(cdn->SendAsync(std::move(download))).status, 0);
    const QList<HttpRequest> tunnels = proxy.requests();
    ASSERT_EQ(tunnels.size(), 2);
    EXPECT_EQ(tunnels[0].method, "CONNECT");
    EXPECT_EQ(tunnels[0].target, "chat.example.invalid:443");
    EXPECT_EQ(tunnels[1].target, "cdn.example.invalid:443");

    // An unusable explicit proxy fails the request instead of going out directly.
    auto closed = optionsFor(server.origin());
    closed->Proxy = Quelvan::Core::SystemProxyConfig::FailClosed();
    RovoziRestClient failClosed(closed, nullptr, transports);
    EXPECT_FALSE(Testing::waitFor(failClosed.HealthAsync()));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SelfHostedRest, VerificationSessionRequestsTravelWithoutCredentials)
{
    client->SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    answerAll(HttpResponse::json(200, R"({"id":"s/1","allowedToRequestCode":true})"));
    CreateVerificationSessionRequest create;
    create.Number = QStringLiteral("+15550001");
    EXPECT_EQ(Testing::waitFor(client->CreateVerificationSessionAsync(create)).Id, QStringLiteral("s/1"));
    UpdateVerificationSessionRequest update;
    update.PushToken = QStringLiteral("t");
    Testing::waitFor(client->UpdateVerificationSessionAsync(QStringLiteral("s/1 ?é"), update));
    SubmitVerificationCodeRequest submit;
    submit.Code = QStringLiteral("123456");
    Testing::waitFor(client->SubmitVerificationCodeAsync(QStringLiteral("s1"), submit));

    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /v1/verification/session");
    EXPECT_EQ(requests[0].body, R"({"number":"+15550001"})");
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "PATCH /v1/verification/session/s%2F1%20%3F%C3%A9");
    EXPECT_EQ(requests[1].body, R"({"pushToken":"t"})");
    EXPECT_EQ(requests[2].method + " " + requests[2].target, "PUT /v1/verification/session/s1/code");
    for (const HttpRequest &r : requests)
        EXPECT_TRUE(r.header("Authorization").isEmpty());
    expectNothingElsewhere();
}

TEST_F(SelfHostedRest, ACodeRequestRefusedByTheServerExplainsWhy)
{
    struct Case {
        int status;
        QByteArray body;
        QString raised;
        QString message;
    };
    // The message explains; the body stays the service's own, so the caller can still read the session.
    const Case cases[] = {
        {429, "B", QStringLiteral("B"), QStringLiteral("发送过于频繁，请稍后再试 | B")},
        {429, "", QString(), QStringLiteral("发送过于频繁，请稍后再试")},
        {409, R"({"id":"s1"})", QStringLiteral(R"({"id":"s1"})"),
         QStringLiteral(R"(尚不能发送验证码（可能仍需完成 Captcha，或会话已验证） | {"id":"s1"})")},
        {418, " ", QStringLiteral(" "), QStringLiteral("当前短信通道无法投递，请改用语音验证（Call）")},
        {440, "y", QStringLiteral("y"), QStringLiteral("运营商拒绝投递验证码，请改用语音或稍后再试 | y")},
        {500, "B", QStringLiteral("B"), QStringLiteral("Rovozi API 500: B")},
        {200, "", QStringLiteral("Empty verification code response"),
         QStringLiteral("Rovozi API 200: Empty verification code response")},
        {200, "[]", QStringLiteral("[]"), QStringLiteral("Rovozi API 200: []")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        answer("POST", "/v1/verification/session/s1/code", HttpResponse::json(c.status, c.body));
        try {
            Testing::waitFor(client->RequestVerificationCodeAsync(QStringLiteral("s1"), VerificationCodeRequest()));
            ADD_FAILURE() << "expected a failure";
        } catch (const RovoziApiException &e) {
            EXPECT_EQ(e.StatusCode(), c.status);
            EXPECT_EQ(e.ResponseBody(), c.raised);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    answer("POST", "/v1/verification/session/s1/code", HttpResponse::json(200, R"({"id":"s1","nextSms":60})"));
    EXPECT_EQ(
        Testing::waitFor(client->RequestVerificationCodeAsync(QStringLiteral("s1"), VerificationCodeRequest())).NextSms,
        60);
    EXPECT_EQ(server.requests().last().body, R"({"transport":"sms","client":"ios"})");
}

TEST_F(SelfHostedRest, AccountCreationAndLinkingCarryTheCallersCredentials)
{
    Testing::waitFor(client->SetNumberAuth(QStringLiteral(" +15550001 "), QStringLiteral("pw")));
    answer("POST", "/v1/registration", HttpResponse::json(200, R"({"uuid":"u","pni":"p","storageCapable":true})"));
    const AccountCreationResponse created = Testing::waitFor(client->RegisterAccountAsync(RegistrationRequest()));
    EXPECT_EQ(created.Uuid, QStringLiteral("u"));
    EXPECT_TRUE(created.StorageCapable);
    EXPECT_EQ(server.requests().last().header("Authorization"), basic(QStringLiteral("+15550001:pw")).toLatin1());
    EXPECT_TRUE(server.requests().last().body.contains(R"("skipDeviceTransfer":true)"));

    Testing::waitFor(client->SetLinkAuth(QStringLiteral("ACI-1"), QStringLiteral("pw2")));
    answer("PUT", "/v1/devices/link", HttpResponse::json(200, R"({"deviceId":4})"));
    EXPECT_EQ(Testing::waitFor(client->LinkDeviceAsync(LinkDeviceRequest())).DeviceId, 4);
    EXPECT_EQ(server.requests().last().header("Authorization"), basic(QStringLiteral("aci-1:pw2")).toLatin1());

    struct Case {
        int status;
        QByteArray body;
        QString raised;
    };
    for (const Case &c : {Case{200, "null", QStringLiteral("Empty linkDevice response")},
                          Case{403, "denied", QStringLiteral("denied")}, Case{409, "", QString()}}) {
        answer("PUT", "/v1/devices/link", HttpResponse::json(c.status, c.body));
        try {
            Testing::waitFor(client->LinkDeviceAsync(LinkDeviceRequest()));
            ADD_FAILURE() << c.status;
        } catch (const RovoziApiException &e) {
            EXPECT_EQ(e.StatusCode(), c.status);
            EXPECT_EQ(e.ResponseBody(), c.raised);
        }
    }
    answer("POST", "/v1/registration", HttpResponse::json(200, "null"));
    try {
        Testing::waitFor(client->RegisterAccountAsync(RegistrationRequest()));
        ADD_FAILURE() << "null must fail";
    } catch (const RovoziApiException &e) {
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("Empty registration response"));
    }
    // A 2xx body the reader rejects fails with the reader's error.
    answer("POST", "/v1/registration", HttpResponse::json(200, "not json"));
    EXPECT_THROW(Testing::waitFor(client->RegisterAccountAsync(RegistrationRequest())), Corvanti::Json::JsonError);

    Testing::waitFor(client->ClearAuth());
    answer("POST", "/v1/registration", HttpResponse::json(200, "{}"));
    Testing::waitFor(client->RegisterAccountAsync(RegistrationRequest()));
    EXPECT_TRUE(server.requests().last().header("Authorization").isEmpty());
}

TEST_F(SelfHostedRest, TheTransferArchiveWaitClampsItsTimeoutAndReadsTheAnswer)
{
    client->SetDeviceAuth(QStringLiteral("aci"), 2, QStringLiteral("pw"));
    answer("GET", "/v1/devices/transfer_archive", HttpResponse::text(204, ""));
    const auto first = Testing::waitFor(client->WaitForTransferArchiveAsync(0));
    const auto second = Testing::waitFor(client->WaitForTransferArchiveAsync(5000));
    EXPECT_EQ(first.get(), TransferArchiveWaitResult::StillWaiting().get());
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(Testing::waitFor(client->WaitForTransferArchiveAsync(-7))->IsWaiting, true);
    const QList<HttpRequest> waits = server.requests();
    ASSERT_EQ(waits.size(), 3);
    EXPECT_EQ(waits[0].query, "timeout=1");
    EXPECT_EQ(waits[1].query, "timeout=3600");
    EXPECT_EQ(waits[2].query, "timeout=1");
    EXPECT_FALSE(waits[0].header("Authorization").isEmpty());

    answer("GET", "/v1/devices/transfer_archive",
           HttpResponse::json(200, R"({"cdn":3,"key":"k","error":"RELINK_REQUESTED"})"));
    EXPECT_EQ(Testing::waitFor(client->WaitForTransferArchiveAsync(30))->Error, QStringLiteral("RELINK_REQUESTED"));
    answer("GET", "/v1/devices/transfer_archive", HttpResponse::json(200, R"({"cdn":3,"key":"k"})"));
    const auto ready = Testing::waitFor(client->WaitForTransferArchiveAsync(30));
    EXPECT_FALSE(ready->IsWaiting);
    EXPECT_EQ(ready->Cdn, 3);
    EXPECT_EQ(ready->Key, QStringLiteral("k"));

    for (const auto &[status, body] : {std::pair<int, QByteArray>{200, R"({"key":"k"})"},
                                       {200, R"({"cdn":2,"key":" "})"},
                                       {500, "down"},
                                       {200, "null"}}) {
        SCOPED_TRACE(body.toStdString());
        answer("GET", "/v1/devices/transfer_archive", HttpResponse::json(status, body));
        try {
            Testing::waitFor(client->WaitForTransferArchiveAsync(30));
            ADD_FAILURE() << "expected a failure";
        } catch (const RovoziApiException &e) {
            EXPECT_EQ(e.StatusCode(), status);
            EXPECT_EQ(e.ResponseBody(),
                      body == "null" ? QStringLiteral("Empty transfer_archive response") : QString::fromUtf8(body));
        }
    }
}

TEST_F(SelfHostedRest, DisposalEndsARequestInFlightAndTheConnections)
{
    answer("GET", "/v1/slow", HttpResponse::hang());
    auto pending = client->SendUnauthenticatedAsync("GET", QStringLiteral("v1/slow"));
    ASSERT_TRUE(server.waitForRequests(1));
    Testing::waitFor(client->DisposeAsync());
    EXPECT_THROW(Testing::waitFor(std::move(pending), std::chrono::seconds(5)), Corvanti::HttpRequestException);
    EXPECT_EQ(transports->log->events,
              (QList<QString>{QStringLiteral("dispose auth socket"), QStringLiteral("dispose unauth socket")}));
    // A second disposal does nothing more.
    Testing::waitFor(client->DisposeAsync());
    EXPECT_EQ(transports->log->events.size(), 2);
}

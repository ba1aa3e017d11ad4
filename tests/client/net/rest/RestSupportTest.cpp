// The REST client's pure rules: errors, credentials, verification parsing, registration error
// mapping, header helpers and addresses.

#include "client/librovozi/native/LibRovoziException.h"
#include "tests/support/ClosedPort.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziAuth.h"
#include "client/net/rest/RovoziRestClient.h"

#include "tests/support/TaskWait.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Quelvan::Net::Http;
using Quelvan::LibRovozi::Native::LibRovoziException;

namespace {

OptionsPtr offlineOptions()
{
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    options->Proxy.reset();
    options->ApiBaseUrl = QStringLiteral("https://api.example.test/base");
    return options;
}

QString basicText(const AuthorizationValue &value)
{
    EXPECT_EQ(value.Scheme, QStringLiteral("Basic"));
    return QString::fromUtf8(QByteArray::fromBase64(value.Parameter.toLatin1()));
}

} // namespace

TEST(RovoziApiError, TheMessageQuotesAtMost512CharactersAndTheBodyStaysWhole)
{
    const QString body = QString(600, QLatin1Char('b'));
    const RovoziApiException e(500, body);
    EXPECT_EQ(e.message(), QStringLiteral("Rovozi API 500: ") + QString(512, QLatin1Char('b')) + QChar(0x2026));
    EXPECT_EQ(e.ResponseBody().size(), 600);
    EXPECT_EQ(e.StatusCode(), 500);
    EXPECT_EQ(RovoziApiException::Truncate(QString(512, QLatin1Char('x'))), QString(512, QLatin1Char('x')));
    EXPECT_EQ(RovoziApiException(404, QString()).message(), QStringLiteral("Rovozi API 404: "));
    // The interface shows it through its one catch of user-facing failures.
    EXPECT_TRUE(dynamic_cast<const Corvanti::UserFacingException *>(&e));
}

TEST(RovoziCredentials, BasicValuesUseTheNormalisedAci)
{
    EXPECT_EQ(RovoziAuth::NormalizeAci(QStringLiteral(" {0F0E0D0C-0B0A-0908-0706-050403020100} ")),
              QStringLiteral("0f0e0d0c-0b0a-0908-0706-050403020100"));
    EXPECT_EQ(RovoziAuth::NormalizeAci(QStringLiteral("  Not-A-Guid ")), QStringLiteral("not-a-guid"));
    EXPECT_EQ(basicText(RovoziAuth::DeviceBasic(QStringLiteral("0F0E0D0C0B0A09080706050403020100"), 3,
                                                QStringLiteral("pw:1"))),
              QStringLiteral("0f0e0d0c-0b0a-0908-0706-050403020100.3:pw:1"));
    EXPECT_EQ(basicText(RovoziAuth::LinkBasic(QStringLiteral("ACI"), QStringLiteral("p"))), QStringLiteral("aci:p"));
    EXPECT_EQ(basicText(RovoziAuth::NumberBasic(QStringLiteral(" +15550001 "), QStringLiteral("密码"))),
              QStringLiteral("+15550001:密码"));
    EXPECT_EQ(RovoziAuth::LinkBasic(QStringLiteral("a"), QStringLiteral("b")).ToString(), QStringLiteral("Basic YTpi"));
}

TEST(VerificationSessionParsing, AcceptsSessionsByStatusAndRaisesOtherwise)
{
    const QString session = QStringLiteral(R"({"id":"s-1","allowedToRequestCode":true})");
    const QString noId = QStringLiteral(R"({"allowedToRequestCode":true})");
    struct Case {
        qint32 status;
        QString text;
        std::optional<QString> id;   // the session returned
        std::optional<QString> body; // else the body of the raised error
    };
    const Case cases[] = {
        {200, session, QStringLiteral("s-1"), {}},
        {409, session, QStringLiteral("s-1"), {}},
        {418, session, QStringLiteral("s-1"), {}},
        {429, session, QStringLiteral("s-1"), {}},
        {500, session, {}, session},
        {409, noId, {}, noId},
        {201, noId, QString(), {}},
        {200, QString(), {}, QStringLiteral("Empty verification session response")},
        {200, QStringLiteral("  "), {}, QStringLiteral("Empty verification session response")},
        {200, QStringLiteral("[1,2]"), {}, QStringLiteral("[1,2]")},
        {200, QStringLiteral("{broken"), {}, QStringLiteral("{broken")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.status).arg(c.text).toStdString());
        try {
            const VerificationSessionResponse parsed = RovoziRestClient::ParseVerificationSession(c.status, c.text);
            ASSERT_TRUE(c.id.has_value()) << "expected a failure";
            EXPECT_EQ(parsed.Id, *c.id);
        } catch (const RovoziApiException &e) {
            ASSERT_TRUE(c.body.has_value()) << "unexpected failure " << e.message().toStdString();
            EXPECT_EQ(e.StatusCode(), c.status);
            EXPECT_EQ(e.ResponseBody(), *c.body);
        }
    }
}

TEST(RegistrationErrorMapping, StatusFollowsTheFirstRuleThatApplies)
{
    RovoziRestClient client(offlineOptions());
    struct Case {
        const char *name;
        LibRovoziException error;
        qint32 status;
    };
    const Case cases[] = {
        {"permanent flag false", LibRovoziException(QStringLiteral("x"), 196, 30, QStringLiteral("r"), false), 440},
        {"permanent flag true, rate code",
         LibRovoziException(QStringLiteral("x"), 145, std::nullopt, std::nullopt, true), 440},
        {"retry-after", LibRovoziException(QStringLiteral("x"), 201, 60), 429},
        {"rate limited", LibRovoziException(QStringLiteral("x"), 145), 429},
        {"invalid session id", LibRovoziException(QStringLiteral("x"), 190), 400},
        {"credentials unparsable", LibRovoziException(QStringLiteral("x"), 198), 400},
        {"not found", LibRovoziException(QStringLiteral("x"), 193), 404},
        {"not ready", LibRovoziException(QStringLiteral("x"), 194), 409},
        {"transfer possible", LibRovoziException(QStringLiteral("x"), 199), 409},
        {"sending failed", LibRovoziException(QStringLiteral("x"), 195), 418},
        {"not deliverable, no details", LibRovoziException(QStringLiteral("x"), 196), 440},
        {"update rejected", LibRovoziException(QStringLiteral("x"), 197), 403},
        {"registration lock", LibRovoziException(QStringLiteral("x"), 201), 423},
        {"code 191", LibRovoziException(QStringLiteral("x"), 191), 500},
        {"code 0", LibRovoziException(QStringLiteral("x"), 0), 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RovoziApiException mapped = client.MapFfiRegistrationError(c.error);
        EXPECT_EQ(mapped.StatusCode(), c.status);
        // No registration session: the body is the native message.
        EXPECT_EQ(mapped.ResponseBody(), QStringLiteral("x"));
    }
}

TEST(RestSupport, HeaderHelpersAndAddresses)
{
    EXPECT_EQ(RovoziRestClient::ZkAuthHeaders(QByteArray("\x01\x02", 2), QByteArray()),
              QList<QString>{QStringLiteral("x-rovozi-zk-auth:AQI=")});
    EXPECT_EQ(
        RovoziRestClient::ZkAuthHeaders(QByteArray("\x01\x02", 2), QByteArray("\xff", 1)),
        (QList<QString>{QStringLiteral("x-rovozi-zk-auth:AQI="), QStringLiteral("x-rovozi-zk-auth-signature:/w==")}));
    EXPECT_EQ(RovoziRestClient::ToBase64Url(QByteArray("\xfb\xff\xfe", 3)), QStringLiteral("-__-"));
    EXPECT_EQ(RovoziRestClient::ToBase64Url(QByteArray("\xfb", 1)), QStringLiteral("-w"));

    EXPECT_EQ(RovoziRestClient::ParseUsernameLinkHandle(QStringLiteral(R"({"UsernameLinkHandle":" h-1 "})")),
              QStringLiteral("h-1"));
    for (const QString &none :
         {QString(), QStringLiteral(R"({"usernameLinkHandle":"  "})"), QStringLiteral("nope"), QStringLiteral("{}")})
        EXPECT_FALSE(RovoziRestClient::ParseUsernameLinkHandle(none).has_value()) << none.toStdString();

    EXPECT_EQ(RovoziRestClient::RegistrationLanguages(QStringLiteral("zh-CN"), QStringLiteral("zh")),
              (QList<QString>{QStringLiteral("zh-CN"), QStringLiteral("zh")}));
    EXPECT_EQ(RovoziRestClient::RegistrationLanguages(QStringLiteral("en"), QStringLiteral("EN")),
              QList<QString>{QStringLiteral("en")});
    EXPECT_EQ(RovoziRestClient::RegistrationLanguages(QStringLiteral(" "), QStringLiteral("de")),
              QList<QString>{QStringLiteral("de")});

    auto options = offlineOptions();
    options->CdnUrl = QStringLiteral("https://cdn0.test/");
    options->Cdn2Url = QStringLiteral("https://cdn2.test//");
    options->Cdn3Url = QStringLiteral("  ");
    RovoziRestClient client(options);
    EXPECT_EQ(client.ResolveCdnBaseUrl(2), QStringLiteral("https://cdn2.test"));
    EXPECT_EQ(client.ResolveCdnBaseUrl(3), QStringLiteral("https://cdn0.test"));
    EXPECT_EQ(client.ResolveCdnBaseUrl(0), QStringLiteral("https://cdn0.test"));
    options->CdnUrl = QString();
    EXPECT_EQ(client.ResolveCdnBaseUrl(3), QStringLiteral("https://api.example.test/base"));

    EXPECT_EQ(client.CreateCdnClient(QStringLiteral("https://cdn2.test///"))->BaseAddress(),
              QUrl(QStringLiteral("https://cdn2.test/")));
    EXPECT_EQ(client.CreateSfuClient()->Timeout(), std::chrono::seconds(15));
    EXPECT_FALSE(client.CreateAnonymousHttpClient()->Handler().AllowAutoRedirect);
    options->StorageUrl = QStringLiteral(" ");
    try {
        client.CreateStorageClient();
        ADD_FAILURE() << "a blank storage host must fail";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("StorageUrl is not configured"));
    }
    options->StorageUrl = QStringLiteral("https://storage.test");
    EXPECT_EQ(client.CreateStorageClient()->Resolve(QStringLiteral("/v1/storage")),
              QUrl(QStringLiteral("https://storage.test/v1/storage")));
}

TEST(RestSupport, UploadHeadersSkipWhatARequestCannotCarry)
{
    const QMap<QString, QString> form{{QStringLiteral("Content-Type"), QStringLiteral("x/y")},
                                      {QStringLiteral("host"), QStringLiteral("evil")},
                                      {QStringLiteral("x-goog-meta"), QStringLiteral("v1")},
                                      {QStringLiteral("Expires"), QStringLiteral("0")},
                                      {QStringLiteral("bad name"), QStringLiteral("v")},
                                      {QStringLiteral("x-split"), QStringLiteral("a\r\nx-injected: 1")}};
    Corvanti::Http::Request request;
    request.headers = {{"x-goog-meta", "v0"}};
    RovoziRestClient::ApplyUploadHeaders(request, form, false);
    EXPECT_EQ(request.headers, (QList<Corvanti::Http::Header>{{"x-goog-meta", "v0, v1"}}));

    Corvanti::Http::Request replaced;
    replaced.headers = {{"X-Goog-Meta", "old"}};
    RovoziRestClient::ApplyUploadHeaders(
        replaced, QMap<QString, QString>{{QStringLiteral("x-goog-meta"), QStringLiteral("new")}}, true);
    EXPECT_EQ(replaced.headers, (QList<Corvanti::Http::Header>{{"x-goog-meta", "new"}}));
    // With replacement a name the request cannot carry fails the call, each with its own kind.
    const auto replacing = [&replaced](const QString &name) {
        RovoziRestClient::ApplyUploadHeaders(replaced, QMap<QString, QString>{{name, QStringLiteral("v")}}, true);
    };
    EXPECT_THROW(replacing(QString()), Corvanti::ArgumentException);
    EXPECT_THROW(replacing(QStringLiteral("bad name")), Corvanti::FormatException);
    EXPECT_THROW(replacing(QStringLiteral("Content-Encoding")), Corvanti::InvalidOperationException);
    EXPECT_EQ(replaced.headers, (QList<Corvanti::Http::Header>{{"x-goog-meta", "new"}}));
    RovoziRestClient::ApplyUploadHeaders(replaced, std::nullopt, true);
    EXPECT_EQ(replaced.headers.size(), 1);
}

TEST(RestSupport, HandlersComeFromTheHookWhenOneIsSetAndTheContentProxyOnlyForOfficialProfiles)
{
    auto options = offlineOptions();
    options->Proxy =
        Quelvan::Core::SystemProxyConfig{QStringLiteral("socks5"), QStringLiteral("proxy.example.test"), 1080};
    const RovoziHttpHandler built = RovoziHttp::CreateHandler(*options, false);
    EXPECT_FALSE(built.AllowAutoRedirect);
    EXPECT_EQ(built.Proxy.type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(built.Proxy.hostName(), QStringLiteral("proxy.example.test"));
    EXPECT_FALSE(built.Tls.has_value()); // a self-hosted host: the platform validates
    EXPECT_EQ(RovoziHttp::TlsLabel(), QStringLiteral("Qt TLS (OpenSSL)"));

    RovoziHttp::SetHandlerFactory([](const Quelvan::Core::RovoziServerOptions &) {
        RovoziHttpHandler own;
        own.Proxy = QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("hook.test"), 8080);
        return own;
    });
    EXPECT_TRUE(RovoziHttp::UsesPlatformHandler());
    EXPECT_EQ(RovoziHttp::CreateHandler(*options, false).Proxy.hostName(), QStringLiteral("hook.test"));
    EXPECT_TRUE(RovoziHttp::CreateHandler(*options, false).AllowAutoRedirect);
    EXPECT_EQ(RovoziHttp::TlsLabel(), QStringLiteral("Apple TLS"));
    RovoziHttp::SetHandlerFactory({});
    EXPECT_FALSE(RovoziHttp::UsesPlatformHandler());

    RovoziHttpHandler handler;
    RovoziContentProxy::ApplyIfOfficial(&handler, false);
    EXPECT_EQ(handler.Proxy.type(), QNetworkProxy::NoProxy);
    options->ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
    RovoziContentProxy::ApplyIfOfficial(&handler, *options);
    EXPECT_EQ(handler.Proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(handler.Proxy.hostName(), QUrl(QString(RovoziContentProxy::HttpProxyUrl)).host());
    EXPECT_EQ(handler.Proxy.port(), 443);
    EXPECT_THROW(RovoziContentProxy::ApplyIfOfficial(nullptr, true), Corvanti::ArgumentNullException);
}

TEST(RestSupport, AStorageRequestWithoutAnAnswerNamesTheTlsStackAndTheHost)
{
    const Corvanti::Testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(closed.port());
    auto options = offlineOptions();
    options->StorageUrl = base;
    RovoziRestClient client(options);
    const auto storage = client.CreateStorageClient();
    Corvanti::Http::Request request;
    request.url = storage->Resolve(QStringLiteral("v1/storage/manifest"));
    try {
        Corvanti::Testing::waitFor(RovoziRestClient::SendStorageAsync(*storage, std::move(request)));
        ADD_FAILURE() << "nothing listens there";
    } catch (const Corvanti::HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 0);
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" (Qt TLS (OpenSSL) → ") + base + QStringLiteral("/)")))
            << e.message().toStdString();
    }
}

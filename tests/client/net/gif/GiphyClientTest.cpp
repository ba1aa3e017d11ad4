// The GIF client against a local HTTPS server standing in for Giphy's API and media hosts.

#include "client/net/gif/GiphyClient.h"
#include "client/core/media/GiphyCatalog.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziHttp.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Quelvan::Net;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using Quelvan::Core::RovoziServerProfile;
using Quelvan::Net::Gif::GiphyClient;
namespace Testing = Corvanti::Testing;

namespace {

// The key of the search service, set for the test and put back after it.
struct ApiKey {
    // Must stay declared above the saved value: members are initialised in declaration order, and
    // the next one reads this name.
    const char *name = Quelvan::Core::Util::GiphyCatalog::ApiKeyVariable.data();
    // An empty optional means the variable was not set at all, which differs from set but empty;
    // the destructor needs that to restore the right state.
    std::optional<QByteArray> before = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    // The body runs after the member initialisers, so the old value is already saved when it is
    // overwritten here.
    ApiKey() { qputenv(name, "abcdefghijklmnopqrstuvwxyz012345"); }
    ~ApiKey()
    {
        if (before)
            qputenv(name, *before);
        else
            qunsetenv(name);
    }
};

// Members are destroyed in reverse order: the client goes first, then the server its address
// function refers to, and the environment variable is restored last. Keep the client below the
// server.
struct GiphyClientTest : ::testing::Test {
    ApiKey key;
    LocalHttpServer server;
    // The address in these options is not the local server's; requests reach that server through
    // the function passed in SetUp.
    Http::OptionsPtr options = RestTesting::optionsFor(QStringLiteral("https://127.0.0.1:9/"));
    std::unique_ptr<GiphyClient> giphy;

    void SetUp() override
    {
        server.start(RestTesting::SystemTrust::installed().server);
        // Every address of the service goes to the local server, path and query kept.
        giphy = std::make_unique<GiphyClient>(options, [this](const QUrl &url) {
            // Asked for at each call, so the function follows the running server. The query is
            // copied in encoded form and taken strictly, so an encoded ampersand in "cat & dog"
            // stays part of the value and does not split it into two parameters.
            QUrl local = server.url();
            local.setPath(url.path());
            local.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
            return local;
        });
    }

    // Runs the task to its end and returns the message of the expected exception E, which the
    // caller names while T is deduced. Any other standard exception, or none, is recorded as a
    // test failure and gives an empty string. The handler for E has to come first, since the one
    // for std::exception would otherwise catch types derived from it.
    template <typename E, typename T>
    QString failureOf(QCoro::Task<T> &&task)
    {
        try {
            Testing::waitFor(std::move(task), std::chrono::seconds(30));
        } catch (const E &e) {
            return e.message();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "another failure: " << e.what();
            return {};
        }
        ADD_FAILURE() << "no failure";
        return {};
    }
};

// Offers two addresses for one picture, so the search test can tell that the download address
// comes from "original" and not from "fixed_width".
const QByteArray searchAnswer = R"({"data":[{"id":"g1","title":"Cat","images":{
    "fixed_width":{"url":"https://media.giphy.com/media/g1/200w.gif"},
    "original":{"url":"https://media.giphy.com/media/g1/giphy.gif"}}}]})";

} // namespace

TEST_F(GiphyClientTest, SearchesAndTheTrendingListParseTheServicesAnswer)
{
    server.setHandler([](const HttpRequest &) { return HttpResponse::json(200, searchAnswer); });
    // Asks for 99 results; the request recorded below carries 50, the upper bound for the limit.
    const auto hits = Testing::waitFor(giphy->SearchAsync(QStringLiteral("cat & dog"), 99));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].Id, QStringLiteral("g1"));
    EXPECT_EQ(hits[0].DownloadUrl, QStringLiteral("https://media.giphy.com/media/g1/giphy.gif"));
    // A blank query still asks, for the trending list.
    EXPECT_EQ(Testing::waitFor(giphy->SearchAsync(QStringLiteral("  "), 5)).size(), 1);
    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/v1/gifs/search");
    EXPECT_EQ(requests[0].queryItem(QStringLiteral("q")), QStringLiteral("cat & dog"));
    EXPECT_EQ(requests[0].queryItem(QStringLiteral("limit")), QStringLiteral("50"));
    EXPECT_EQ(requests[1].path, "/v1/gifs/trending");
}

TEST_F(GiphyClientTest, WithoutAKeyASearchSaysItIsNotSetUpAndSendsNothing)
{
    server.setHandler([](const HttpRequest &) { return HttpResponse::json(200, searchAnswer); });
    // The client was built in SetUp while a key was present, so these cases also show that the key
    // is read at each search. A value of blanks counts as no key.
    for (const char *value : {"", "   "}) {
        SCOPED_TRACE(value);
        qputenv(key.name, value);
        EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(giphy->SearchAsync(QStringLiteral("cat"), 5)),
                  QStringLiteral("未配置 GIF 搜索（QUELVAN_GIPHY_API_KEY），无法搜索 GIF"));
    }
    qunsetenv(key.name);
    // The blank query would lead to the trending list, which needs the key just as much.
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(giphy->SearchAsync(QString(), 5)),
              QStringLiteral("未配置 GIF 搜索（QUELVAN_GIPHY_API_KEY），无法搜索 GIF"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(GiphyClientTest, AFailedSearchQuotesTheFirst180CharactersOfTheAnswer)
{
    // Each of the first 150 characters takes three bytes in UTF-8. Cutting at 180 characters keeps
    // all 150 and 30 of the x's, whereas cutting at 180 bytes would keep only 60 characters.
    const QString body = QString(150, QChar(0x732b)) + QString(100, QLatin1Char('x'));
    server.setHandler([&](const HttpRequest &) { return HttpResponse::text(429, body.toUtf8()); });
    try {
        // Waits directly instead of through failureOf, because the status and body of the
        // exception are checked as well as its message.
        Testing::waitFor(giphy->SearchAsync(QStringLiteral("cat"), 10));
        ADD_FAILURE() << "429 must fail";
    } catch (const Http::RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 429);
        // The prefix is not counted in the 180 characters.
        const QString expected = QStringLiteral("Giphy 搜索失败：") + body.left(180);
        EXPECT_EQ(e.ResponseBody(), expected);
        EXPECT_TRUE(e.message().endsWith(expected));
    }
    // Exactly 180 characters is still within the limit and nothing is cut or appended.
    EXPECT_EQ(GiphyClient::Truncate(QString(180, QLatin1Char('a'))).size(), 180);
    EXPECT_EQ(GiphyClient::Truncate(QStringLiteral("short")), QStringLiteral("short"));
}

TEST_F(GiphyClientTest, DownloadsAreCappedAt12MiBWhileTheyAreRead)
{
    // A body of exactly the maximum size must pass, so the limit is inclusive; the other two
    // answers exceed it by a single byte.
    const QByteArray exact(GiphyClient::MaxGifBytes, 'g');
    server.setHandler([&](const HttpRequest &request) {
        if (request.path == "/exact")
            return HttpResponse::text(200, exact, "image/gif");
        if (request.path == "/announced")
            return HttpResponse::text(200, exact + 'x', "image/gif");
        // No length announced: the cap holds as the pieces arrive.
        QList<QByteArray> pieces(12, QByteArray(1 << 20, 'g'));
        // Twelve pieces of 1,048,576 bytes make 12,582,912, and this last byte takes the total
        // over the cap.
        pieces.append(QByteArray(1, 'g'));
        return HttpResponse::eventStream(pieces, std::chrono::milliseconds(0));
    });
    EXPECT_EQ(Testing::waitFor(giphy->DownloadAsync(QStringLiteral("https://media.giphy.com/exact")),
                               std::chrono::seconds(30))
                  .size(),
              GiphyClient::MaxGifBytes);
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(
                  giphy->DownloadAsync(QStringLiteral("https://i.giphy.com/announced"))),
              QStringLiteral("GIF 太大"));
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(
                  giphy->DownloadAsync(QStringLiteral("https://media2.giphy.com/streamed"))),
              QStringLiteral("GIF 太大"));
}

TEST_F(GiphyClientTest, DownloadsComeOnlyFromTheMediaHostsAndNeedABody)
{
    // In order: a foreign host, the right host without TLS, a foreign host whose name merely
    // begins with an allowed one, and an empty address. The third would pass a check that looked
    // only at the start of the name.
    for (const QString &url : {QStringLiteral("https://evil.example/x.gif"), QStringLiteral("http://media.giphy.com/x"),
                               QStringLiteral("https://media.giphy.com.evil.example/x"), QString()})
        EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(giphy->DownloadAsync(url)),
                  QStringLiteral("GIF 地址不在允许的 Giphy CDN 上"));
    // The refusal comes before anything is sent.
    EXPECT_EQ(server.requestCount(), 0);

    server.setHandler([](const HttpRequest &request) {
        // The 404 leads to a fixed text in the exception, and a successful answer without bytes is
        // a failure of its own.
        return request.path == "/gone" ? HttpResponse::text(404, "") : HttpResponse::text(200, "");
    });
    try {
        Testing::waitFor(giphy->DownloadAsync(QStringLiteral("https://media.giphy.com/gone")));
        ADD_FAILURE() << "404 must fail";
    } catch (const Http::RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 404);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("下载 GIF 失败"));
    }
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(
                  giphy->DownloadAsync(QStringLiteral("https://media.giphy.com/empty"))),
              QStringLiteral("GIF 文件是空的"));
}

TEST_F(GiphyClientTest, RedirectsAreFollowedOnlyWithinTheServicesOwnHosts)
{
    // A host off the service's: it must never be asked.
    LocalHttpServer elsewhere;
    // This server really works and would answer 200, so a client that followed the redirect would
    // succeed visibly and be counted here.
    elsewhere.start(RestTesting::SystemTrust::installed().server);
    elsewhere.setHandler([](const HttpRequest &) { return HttpResponse::text(200, "elsewhere"); });
    const QByteArray away = elsewhere.url(QStringLiteral("/x.gif")).toEncoded();
    // Every host of the service ends up at this one server, so the handler tells the steps apart
    // by path alone. A download goes from /to-media2 to /moved.gif to /final.gif; a search goes
    // from the search path to the trending path and is then sent away.
    server.setHandler([&](const HttpRequest &request) {
        if (request.path == "/to-media2")
            return HttpResponse::text(302, "").header("Location", "https://media2.giphy.com/moved.gif");
        if (request.path == "/moved.gif")
            return HttpResponse::text(307, "").header("Location", "/final.gif");
        if (request.path == "/final.gif")
            return HttpResponse::text(200, "GIF89a", "image/gif");
        if (request.path == "/v1/gifs/search")
            return HttpResponse::text(301, "").header("Location", "/v1/gifs/trending");
        if (request.path == "/v1/gifs/trending")
            return HttpResponse::text(302, "moved away").header("Location", away);
        // Reached by /away, whose first redirect already leaves the service.
        return HttpResponse::text(302, "").header("Location", away);
    });

    // Another media host, then a path relative to it: both are on the service.
    EXPECT_EQ(Testing::waitFor(giphy->DownloadAsync(QStringLiteral("https://media.giphy.com/to-media2"))), "GIF89a");
    // One request for each step of the chain: /to-media2, /moved.gif and /final.gif.
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(
                  giphy->DownloadAsync(QStringLiteral("https://media.giphy.com/away"))),
              QStringLiteral("GIF 地址不在允许的 Giphy CDN 上"));

    // A search follows its own host and stops at the move to another one.
    try {
        // A download reports a forbidden move as a bad address, but a search hands back the
        // redirect itself as a failed answer, with status 302 and its body quoted.
        Testing::waitFor(giphy->SearchAsync(QStringLiteral("cat"), 5));
        ADD_FAILURE() << "a move off the service must fail";
    } catch (const Http::RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 302);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("Giphy 搜索失败：moved away"));
    }
    // The first redirect was followed and the second was not.
    EXPECT_EQ(server.requests().last().path, "/v1/gifs/trending");
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST(GiphyClientProxy, OfficialProfilesGoThroughTheContentProxy)
{
    // Built without the fixture and without an address function: only the settings of the created
    // client are inspected, and no request is sent.
    auto options = RestTesting::optionsFor(QStringLiteral("https://127.0.0.1:9/"), RovoziServerProfile::Staging);
    const auto client = GiphyClient(options).CreateClient();
    EXPECT_EQ(client->Handler().Proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(client->Handler().Proxy.hostName(), QUrl(QString(Http::RovoziContentProxy::HttpProxyUrl)).host());
    EXPECT_EQ(client->Handler().Proxy.port(), 443);
    EXPECT_FALSE(client->Handler().Tls.has_value());
    EXPECT_TRUE(client->Handler().AllowAutoRedirect);
    EXPECT_EQ(client->Timeout(), std::chrono::seconds(20));

    // Changes the shared options in place; the client created next picks up the new profile and
    // uses no proxy.
    options->ApplyProfile(RovoziServerProfile::SelfHosted);
    EXPECT_EQ(GiphyClient(options).CreateClient()->Handler().Proxy.type(), QNetworkProxy::NoProxy);
}

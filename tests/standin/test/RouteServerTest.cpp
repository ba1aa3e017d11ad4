// The route-server stand-in as the workstation uses it: the route list and its latency, the
// realtime link, the streamed AI chat relayed onto the AI gateway, and the team's sub-accounts.
#include "tests/standin/RouteServerStandIn.h"
#include "tests/standin/test/StandInSupport.h"

#include "common/Errors.h"
#include "common/http/Client.h"
#include "core/net/RoutePing.h"
#include "core/net/ServerSettings.h"
#include "core/net/WebSocketClient.h"
#include "core/service/OpenAiService.h"
#include "core/state/Globals.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QUrlQuery>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Service::message;
using Core::Service::OpenaiData;

namespace {

// Drains the stream and joins its events in order of arrival. The generator is taken by value, so
// the coroutine keeps it alive while it waits for the next event. An exception thrown by the
// stream leaves through here to the caller's waitFor, which is how the failure test sees the
// status code.
QCoro::Task<QString> whole(QCoro::AsyncGenerator<QString> events)
{
    QString out;
    QCORO_FOREACH(const QString &event, events)
    {
        out += event;
    }
    co_return out;
}

// The route server is built from a running backend and the gateway's address, so the base set-up
// and gateway.start() must come before it.
class RouteTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        gateway.start();
        route = std::make_unique<RouteServerStandIn>(*backend, gateway.url());
        route->start();
    }
    // The route server was given a reference to the backend, so it goes first, while the backend
    // and the gateway still exist.
    void TearDown() override { route.reset(); }

    // Signs the owner in again at each call and returns the token of that new session. The session
    // is read from ws, so the other services of ws act as the owner afterwards too.
    QString token()
    {
        signIn();
        return ws->client->CurrentSession()->AccessToken;
    }

    // A POST to the route server in the form the user centre sends it.
    Http::Response post(const QString &path, const QList<QPair<QString, QString>> &query, const QByteArray &body,
                        const QString &bearer)
    {
        Http::Request request;
        request.method = "POST";
        request.url = route->url(path);
        QUrlQuery q;
        // Values are percent-encoded before they enter the query, so that reserved characters stay
        // part of the value: the password "second&2" goes in as "second%262" and the server does
        // not see a second parameter. Keys go in as they are.
        for (const auto &[k, v] : query)
            q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
        request.url.setQuery(q);
        request.headers = {{"Authorization", "Bearer " + bearer.toUtf8()}, {"Content-Type", "application/json"}};
        request.body = body;
        return Testing::waitFor(Http::SendAsync(nullptr, std::move(request)));
    }

    AiGatewayStandIn gateway;
    std::unique_ptr<RouteServerStandIn> route;
};

} // namespace

TEST_F(RouteTest, TheRouteListOffersTheRouteServerAndItsLatencyIsMeasured)
{
    EXPECT_GE(Testing::waitFor(Core::Net::RoutePing::Ping(route->url(QStringLiteral("/api/TransRoute")).toString())),
              0);
    // The settings are shared by the whole process, so the old ones are kept and put back as soon
    // as getRootes() has read the new ones. That happens before the first ASSERT, which would
    // leave the test early and let the changed settings reach other tests.
    const Core::Net::ServerSettings saved = Core::Net::ServerSettings::Current();
    Core::Net::ServerSettings settings = saved;
    // One "name=origin" pair, hence exactly one route in the list below.
    settings.RouteServers = Core::Net::ServerSettings::ParseRouteServers(
        QStringLiteral("%1=%2").arg(QString::fromUtf8(RouteServerStandIn::RouteName), route->origin()));
    Core::Net::ServerSettings::SetCurrent(settings);
    auto &g = Core::Utils::Globals::Instance();
    g.getRootes();
    Core::Net::ServerSettings::SetCurrent(saved);
    ASSERT_EQ(g.Routes().size(), 1);
    // The latency arrives some time after getRootes() returns, so it is polled; a value of zero or
    // more counts as measured.
    EXPECT_TRUE(waitUntil([&] { return g.Routes()[0]->millisecond() >= 0; }));
    EXPECT_EQ(g.CurrentRoute(), g.Routes()[0]);
    EXPECT_EQ(Core::Utils::Globals::RouteUrl(), route->origin());
    // Globals is a singleton as well: the route list and the current route are emptied so that a
    // later test does not start with a route to a server that has gone.
    g.setRoutes({});
    g.setCurrentRoute(nullptr);
}

TEST_F(RouteTest, TheRealtimeLinkIsUpForASignedInUserOnly)
{
    Core::Net::WebSocketClient socket;
    int connected = 0;
    QObject::connect(&socket, &Core::Net::WebSocketClient::Connected, [&] { ++connected; });
    Testing::waitFor(socket.ConnectAsync(Core::Net::WebSocketClient::RealtimeAddress(route->origin(), token())));
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(socket.IsConnected());
    // The server keeps its own count of links, which may follow the client's state with a delay,
    // so both the rise to 1 and the fall to 0 are polled.
    EXPECT_TRUE(waitUntil([&] { return route->RealtimeClients() == 1; }));
    Testing::waitFor(socket.CloseAsync());
    EXPECT_TRUE(waitUntil([&] { return route->RealtimeClients() == 0; }));

    // A token the backend does not know: the server closes the link at once.
    Core::Net::WebSocketClient stranger;
    // The connect call itself is expected to finish without an exception. The refusal shows only
    // afterwards, when the link goes down, which is why the test waits for IsConnected() to turn
    // false.
    Testing::waitFor(
        stranger.ConnectAsync(Core::Net::WebSocketClient::RealtimeAddress(route->origin(), QStringLiteral("x"))));
    EXPECT_TRUE(waitUntil([&] { return !stranger.IsConnected(); }));
    EXPECT_EQ(route->RealtimeClients(), 0);
}

TEST_F(RouteTest, AnAiChatIsRelayedOntoTheGatewayAndStreamedBack)
{
    OpenaiData data;
    data.model = QStringLiteral("GPT-5 mini");
    data.langTarget = QStringLiteral("英语助手");
    data.messages = {message{QStringLiteral("system"), QStringLiteral("be brief")},
                     message{QStringLiteral("user"), QStringLiteral("第一行\n第二行，一段更长的问题")}};
    Core::Service::OpenAiService service;
    const QString answer = Testing::waitFor(whole(service.Completion(route->origin(), token(), data)));
    EXPECT_EQ(answer, AiGatewayStandIn::ChatAnswer(Json::Value{
                          {"langTarget", "英语助手"},
                          {"messages", {{{"role", "user"}, {"content", "第一行\n第二行，一段更长的问题"}}}}}));
    // Exactly one request on this path shows both that the model name "GPT-5 mini" led to it and
    // that the chat was not sent twice.
    int relayed = 0;
    for (const HttpRequest &r : gateway.server().requests())
        relayed += r.path == "/api/v1/gpt5" ? 1 : 0;
    EXPECT_EQ(relayed, 1);
}

// The AI panel asks its agent for the original and the translation, each in a fenced section its
// prompt shows; the answer reaches the reader in those sections and whole: no line lost where the
// gateway ended one with CR LF, no character split between two events.
TEST_F(RouteTest, AnAgentAnswersInTheSectionsItsPromptAsksForAndTheAnswerArrivesWhole)
{
    const QString prompt = QStringLiteral(
        "你是一个专业的的翻译器\r\n**格式规范**\r\n- 将原文放入第一个标记代码块，将翻译后的译文放入第二个标记代码块\r\n"
        "- 示例：\r\n```[原文]\r\n{待翻译文本}\r\n```\r\n```[译文]\r\n{翻译结果}\r\n```\r\n");
    const QString chinese = QStringLiteral("早上好，朋友");
    // The language pair is the same in each case, and the typed text decides the direction:
    // English gets the Chinese mark in front, Chinese goes to English. The last case holds a
    // character of four UTF-8 bytes and a line break, the two things a careless split of the
    // stream would damage.
    const struct {
        QString typed;
        QString translation;
    } cases[] = {
        {QStringLiteral("good morning friend"), QStringLiteral("[中文] good morning friend")},
        {chinese, AiGatewayStandIn::Translation(chinese, QStringLiteral("英语"))},
        {QStringLiteral("ab\U0001F600 two\nlines"), QStringLiteral("[中文] ab\U0001F600 two\nlines")},
    };
    Core::Service::OpenAiService service;
    for (const auto &c : cases) {
        OpenaiData data;
        data.model = QStringLiteral("GPT-5 mini");
        data.langTarget = QStringLiteral("中文-英语（美）");
        data.messages = {message{QStringLiteral("system"), prompt},
                         message{QStringLiteral("user"),
                                 QStringLiteral("```[原文]\r\n") + c.typed + QStringLiteral("\r\n```")}};
        const QString answer = Testing::waitFor(whole(service.Completion(route->origin(), token(), data)));
        // The prompt and the question use CR LF, yet the answer is expected with bare LF: first
        // the typed text in its section, then the translation in the second, with nothing after
        // the closing fence.
        EXPECT_EQ(answer, QStringLiteral("```[原文]\n") + c.typed + QStringLiteral("\n```\n```[译文]\n") + c.translation +
                              QStringLiteral("\n```"))
            << c.typed.toStdString();
    }
}

TEST_F(RouteTest, AFailedAiChatReachesTheReaderAsAnError)
{
    OpenaiData data;
    data.model = QStringLiteral("deepseek");
    data.messages = {message{QStringLiteral("user"), QStringLiteral("hi")}};
    Core::Service::OpenAiService service;
    try {
        Testing::waitFor(whole(service.Completion(route->origin(), QStringLiteral("not-a-session"), data)));
        // Reached only when no exception came, so a silent success fails the test as well.
        ADD_FAILURE() << "an unknown session got an answer";
    } catch (const HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 401);
    }
    // Here the session is valid and only the gateway is stopped, so the error must come from the
    // relay step: 502, where the unknown session above gave 401.
    const QString bearer = token();
    gateway.server().stop();
    try {
        Testing::waitFor(whole(service.Completion(route->origin(), bearer, data)), std::chrono::seconds(60));
        ADD_FAILURE() << "an answer came without a gateway";
    } catch (const HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 502);
        EXPECT_TRUE(describeException(e).contains(QStringLiteral("AI gateway"))) << describeException(e).toStdString();
    }
}

TEST_F(RouteTest, SubAccountsAreCreatedListedResetAndDeleted)
{
    const QString bearer = token();
    // The account is created under its full name with the domain, while the profile and the
    // sign-in below use the bare "agent_1".
    const QString login = QStringLiteral("agent_1@") + BackendStandIn::SubAccountDomain;
    const QByteArray body = R"({"SubAccountName":")" + login.toUtf8() + R"(","Password":"first-1"})";
    ASSERT_TRUE(post(QStringLiteral("/api/User/CreateSubAccount"), {}, body, bearer).IsSuccess());
    const Http::Response twice = post(QStringLiteral("/api/User/CreateSubAccount"), {}, body, bearer);
    EXPECT_EQ(twice.status, 409);
    EXPECT_TRUE(twice.body.contains("user_already_exists"));
    // With a valid bearer this same body gives 409, so 401 shows that the session is judged before
    // the name.
    EXPECT_EQ(post(QStringLiteral("/api/User/CreateSubAccount"), {}, body, QStringLiteral("x")).status, 401);

    const auto subs = Testing::waitFor(ws->profiles.UserProfilesByParentId(userId));
    ASSERT_EQ(subs.size(), 1);
    const QString subId = subs.first().Id.value_or(QString());
    EXPECT_EQ(subs.first().userName, QStringLiteral("agent_1"));
    // A separate client for the sub-account keeps the parent's session in ws untouched; the parent
    // still needs it for the calls that follow.
    Workstation sub(backend->url());
    EXPECT_EQ(Testing::waitFor(sub.auth.SignIn(QStringLiteral("agent_1"), QStringLiteral("first-1"))).user.Id, subId);

    EXPECT_TRUE(
        post(QStringLiteral("/api/User/ResetSubAccountPassword"),
             {{QStringLiteral("SubAccountId"), subId}, {QStringLiteral("Password"), QStringLiteral("second&2")}}, {},
             bearer)
            .IsSuccess());
    Workstation again(backend->url());
    EXPECT_EQ(Testing::waitFor(again.auth.SignIn(QStringLiteral("agent_1"), QStringLiteral("second&2"))).user.Id,
              subId);

    // Another user's sub-account is not this user's to delete.
    const QString otherParent = backend->AddAccount(QStringLiteral("other@host.cn"), QStringLiteral("pw-other"));
    // This account has the right domain but another parent. The answer is 404, the same as for an
    // id that does not exist, and not a refusal that would confirm the account.
    const QString foreign = backend->AddAccount(QStringLiteral("x@") + BackendStandIn::SubAccountDomain,
                                                QStringLiteral("pw-xxxx"), otherParent);
    EXPECT_EQ(
        post(QStringLiteral("/api/User/DeleteSubAccount"), {{QStringLiteral("SubAccountId"), foreign}}, {}, bearer)
            .status,
        404);
    EXPECT_TRUE(
        post(QStringLiteral("/api/User/DeleteSubAccount"), {{QStringLiteral("SubAccountId"), subId}}, {}, bearer)
            .IsSuccess());
    EXPECT_TRUE(Testing::waitFor(ws->profiles.UserProfilesByParentId(userId)).isEmpty());
    Workstation gone(backend->url());
    EXPECT_THROW(Testing::waitFor(gone.auth.SignIn(QStringLiteral("agent_1"), QStringLiteral("second&2"))),
                 SupabaseClient::BackendException);
}

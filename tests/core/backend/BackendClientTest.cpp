/*
 * Drives the backend client against a local HTTP server, from building a query on a model type to
 * decoding the rows, count, session or error that comes back. Either fixed routes or a handler
 * supply the answers, and the recorded requests show what was really sent. The client keeps the
 * current session, so calls made after a sign-in carry different authorization from those made
 * before it. Failures surface as BackendException when the result is awaited, with status 0 when
 * no HTTP answer was received.
 */
#include "tests/core/backend/BackendTestSupport.h"

#include "core/backend/BackendQuery.h"

#include <QSignalSpy>

using namespace Corvanti;
using namespace Corvanti::SupabaseClient;
using namespace Corvanti::SupabaseClient::Models;
using namespace Corvanti::Testing;

TEST_F(BackendTest, EveryRequestCarriesKeyLanguageAndBearer)
{
    // One handler serves all five calls: a session for the token endpoint, a Content-Range total
    // for HEAD because a count is read from that header, and an empty array for the rest.
    server.setHandler([](const HttpRequest &r) {
        if (r.path == "/auth/v1/token")
            return HttpResponse::json(200, sessionJson("tok-1", "ref-1", 3600));
        if (r.method == "HEAD")
            return HttpResponse::json(200, "").header("Content-Range", "*/0");
        return HttpResponse::json(200, "[]");
    });
    Testing::waitFor(client->From<CustomerModel>().Get());
    Testing::waitFor(client->Rpc(QStringLiteral("usersubcount"), Json::Value::object()));
    // The order of the calls matters to the loop below. This is request index 2 and still carries
    // the key, since its token arrives only with the answer; indexes 3 and 4 then carry tok-1.
    Testing::waitFor(client->SignInWithPassword(QStringLiteral("me@host.cn"), QStringLiteral("pw")));
    Testing::waitFor(client->From<CustomerModel>().Count());
    Testing::waitFor(client->From<CustomerModel>().Insert(CustomerModel{}, false));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5);
    for (int i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].target.toStdString());
        EXPECT_EQ(requests[i].header("apikey"), kPublishableKey.toUtf8());
        EXPECT_EQ(requests[i].header("Accept-Language"), "zh");
        // Before the sign-in the key is the bearer; afterwards the session's access token.
        EXPECT_EQ(requests[i].header("Authorization"), i < 3 ? "Bearer " + kPublishableKey.toUtf8() : "Bearer tok-1");
    }
}

TEST_F(BackendTest, SettingsComeFromTheEnvironment)
{
    qputenv("CORVANTI_BACKEND_URL", "https://abc.example.test");
    qputenv("CORVANTI_BACKEND_KEY", kPublishableKey.toUtf8());
    qputenv("CORVANTI_SUBACCOUNT_DOMAIN", "sub.example.test");
    const BackendSettings s = BackendSettings::FromEnvironment();
    // The settings have already been copied into s, so the variables can go. They belong to the
    // whole process and would otherwise reach later tests, and the second half of this test needs
    // them absent.
    qunsetenv("CORVANTI_BACKEND_URL");
    qunsetenv("CORVANTI_BACKEND_KEY");
    qunsetenv("CORVANTI_SUBACCOUNT_DOMAIN");
    EXPECT_EQ(s.BaseAddress, QUrl(QStringLiteral("https://abc.example.test")));
    EXPECT_EQ(s.PublishableKey, kPublishableKey);
    EXPECT_EQ(s.SubAccountDomain, QStringLiteral("sub.example.test"));

    // Without configuration there is no address to talk to, and the first call says so.
    auto unconfigured = CreateBackendClient(BackendSettings::FromEnvironment());
    EXPECT_TRUE(unconfigured->Settings().BaseAddress.isEmpty());
    EXPECT_THROW(Testing::waitFor(unconfigured->From<CustomerModel>().Get()), BackendException);
}

TEST_F(BackendTest, UnreachableBackendFailsTheCallNotTheSetUp)
{
    LocalHttpServer gone;
    gone.start();
    BackendSettings s = settings();
    s.BaseAddress = gone.url(QStringLiteral("/"));
    // Starting a server and stopping it again yields a well-formed local address at which nothing
    // listens any more.
    gone.stop();
    auto offline = CreateBackendClient(s); // nothing is contacted here
    try {
        Testing::waitFor(
            offline->From<CustomerModel>().Eq(QStringLiteral("name"), QStringLiteral("secret search")).Get());
        FAIL() << "expected a failure";
    } catch (const BackendException &e) {
        // Zero tells a failed connection apart from an answer with an HTTP error status.
        EXPECT_EQ(e.Status(), 0);
        // Filter values can hold what a user searched for, so the exception text must not quote
        // the request.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("secret")));
    }
}

TEST_F(BackendTest, ErrorAnswersCarryStatusAndBackendText)
{
    server.route("GET", "/rest/v1/Customers",
                 HttpResponse::json(401, R"({"code":"PGRST301","message":"JWT expired"})"));
    try {
        Testing::waitFor(client->From<CustomerModel>().Get());
        FAIL() << "expected a failure";
    } catch (const BackendException &e) {
        EXPECT_EQ(e.Status(), 401);
        EXPECT_EQ(e.ErrorText(), QStringLiteral("JWT expired"));
    }

    // A redirect is not followed: the key and the token stay with the backend.
    server.route("GET", "/rest/v1/Trans_Route",
                 HttpResponse::text(302, "").header("Location", server.url(QStringLiteral("/elsewhere")).toEncoded()));
    // Forgets the 401 request, so the count of 1 at the end proves that the redirect caused no
    // second request.
    server.clearRequests();
    try {
        Testing::waitFor(client->From<TransRouteModel>().Get());
        FAIL() << "expected a failure";
    } catch (const BackendException &e) {
        EXPECT_EQ(e.Status(), 302);
    }
    EXPECT_EQ(server.requestCount(), 1);
}

// Shows how the text and the message of an error are put together. The text comes from msg,
// message or error_description, whichever the body has, and the whole body stands in when there is
// none. The message adds the status in front and a code in parentheses behind. In the 422 body
// error_code wins over the numeric code; the 400 body has only error, which is not appended, and
// the 406 body gets no suffix because its code is already in the text.
TEST_F(BackendTest, ErrorMessagesCarryTheBackendsErrorCode)
{
    struct Case {
        int status;
        QByteArray body;
        QString text;
        QString message;
    };
    const QList<Case> cases = {
        {422, R"({"code":422,"error_code":"user_already_exists","msg":"User already registered"})",
         "User already registered", "HTTP 422: User already registered (user_already_exists)"},
        {409, R"({"code":"23503","details":"Key is not present.","message":"violates foreign key constraint"})",
         "violates foreign key constraint", "HTTP 409: violates foreign key constraint (23503)"},
        {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
         "Invalid login credentials", "HTTP 400: Invalid login credentials"},
        {406, R"({"code":"PGRST116"})", R"({"code":"PGRST116"})", R"(HTTP 406: {"code":"PGRST116"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // The case is captured by value because the handler stays installed in the server after
        // this round of the loop has ended.
        server.setHandler([c](const HttpRequest &) { return HttpResponse::json(c.status, c.body); });
        try {
            Testing::waitFor(client->From<CustomerModel>().Get());
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "expected a failure";
        } catch (const BackendException &e) {
            EXPECT_EQ(e.ErrorText(), c.text);
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// Two layers are checked. Contains first builds the pattern: % and _ get a backslash, a backslash
// is doubled, and a typed * becomes _, which matches any one character, because * is the wildcard
// of the query itself. The result is then percent-encoded. So "50%_off" becomes 50\%\_off between
// two stars and travels as 50%5C%25%5C_off.
TEST_F(BackendTest, FilterValuesAreEncodedAndWildcardsEscaped)
{
    server.route("GET", "/rest/v1/Customers", HttpResponse::json(200, "[]"));
    struct Case {
        QString text;
        QByteArray raw;  // as it must appear on the wire
        QString decoded; // what the backend reads
    };
    const QList<Case> cases = {
        {QStringLiteral("li"), "like.*li*", QStringLiteral("like.*li*")},
        {QStringLiteral("50%_off"), "like.*50%5C%25%5C_off*", QStringLiteral("like.*50\\%\\_off*")},
        {QStringLiteral("a&order=x"), "like.*a%26order%3Dx*", QStringLiteral("like.*a&order=x*")},
        {QStringLiteral("(a,b) c"), "like.*%28a%2Cb%29%20c*", QStringLiteral("like.*(a,b) c*")},
        {QStringLiteral("x*y\\"), "like.*x_y%5C%5C*", QStringLiteral("like.*x_y\\\\*")},
        {QStringLiteral("李+四"), "like.*%E6%9D%8E%2B%E5%9B%9B*", QStringLiteral("like.*李+四*")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        server.clearRequests();
        Testing::waitFor(
            client->From<CustomerModel>().Like(QStringLiteral("name"), LikePattern::Contains(c.text)).Get());
        const HttpRequest r = onlyRequest();
        // The raw form shows that characters such as & and = are encoded on the wire; the decoded
        // form on the next line shows that nothing was lost by it.
        EXPECT_TRUE(r.query.contains("name=" + c.raw)) << r.query.toStdString();
        EXPECT_EQ(r.queryItem(QStringLiteral("name")), c.decoded);
    }

    // Equality values cannot add query items either.
    server.clearRequests();
    Testing::waitFor(client->From<CustomerModel>().Eq(QStringLiteral("user_id"), QStringLiteral("u&select=x")).Get());
    const HttpRequest r = onlyRequest();
    // Left unencoded, the & would have ended this filter and begun a select item of its own.
    EXPECT_EQ(r.queryItem(QStringLiteral("user_id")), QStringLiteral("eq.u&select=x"));
    EXPECT_EQ(r.queryItem(QStringLiteral("select")), QStringLiteral("*"));
}

// Single turns the 406 answer into an empty result, while Get raises an exception for the same
// status. No match and several matches therefore look alike to the caller.
TEST_F(BackendTest, SingleRowIsNoneUnlessExactlyOneMatches)
{
    int answer = 0;
    server.setHandler([&answer](const HttpRequest &) {
        return answer == 0 ? HttpResponse::json(200, R"({"id":7,"name":"Li","user_id":"u"})")
                           : HttpResponse::json(406, R"({"code":"PGRST116","message":"multiple rows"})");
    });
    const auto one =
        Testing::waitFor(client->From<CustomerModel>().Eq(QStringLiteral("name"), QStringLiteral("Li")).Single());
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->Id, 7);
    // This media type asks for one bare object in place of an array, and it is what makes the
    // backend refuse any other number of rows.
    EXPECT_EQ(server.requests().first().header("Accept"), "application/vnd.pgrst.object+json");
    // The handler refers to this variable, so the next call gets the 406 answer.
    answer = 1;
    EXPECT_FALSE(
        Testing::waitFor(client->From<CustomerModel>().Eq(QStringLiteral("name"), QStringLiteral("Li")).Single()));
}

// The total is the part after the slash: "0-9/42" gives 42, not the ten rows of the range. An
// empty table reads as 0, but a star in place of the total is an error, because an unknown count
// must not pass for a number.
TEST_F(BackendTest, ExactCountIsReadFromContentRange)
{
    server.route("HEAD", "/rest/v1/Customers", HttpResponse::json(206, "").header("Content-Range", "0-9/42"));
    EXPECT_EQ(Testing::waitFor(client->From<CustomerModel>().Count()), 42);
    EXPECT_EQ(onlyRequest().header("Prefer"), "count=exact");
    EXPECT_EQ(countFromContentRange("*/0"), 0);
    EXPECT_THROW(countFromContentRange("0-9/*"), BackendException);
}

TEST_F(BackendTest, RowsReadTimesAndOwnNames)
{
    server.route("GET", "/rest/v1/Trans_Route",
                 HttpResponse::json(200, R"([{"id":3,"created_at":"2024-05-06T07:08:09.123456+00:00",)"
                                         R"("RouteName":"新加坡1","RouteUrl":"https://r.test"}])"));
    const auto rows = Testing::waitFor(client->From<TransRouteModel>().Get());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Id, 3);
    // QTime holds milliseconds, so .123456 is cut to 123, and the offset +00:00 is read as UTC.
    EXPECT_EQ(rows[0].created_at, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123), QTimeZone::utc()));
    EXPECT_EQ(rows[0].RouteName, QStringLiteral("新加坡1"));
}

TEST_F(BackendTest, TokenRefreshRenewsBeforeExpiryAndAnnouncesIt)
{
    std::atomic<int> refreshes = 0;
    server.setHandler([&refreshes](const HttpRequest &r) {
        if (r.queryItem(QStringLiteral("grant_type")) == QStringLiteral("password"))
            return HttpResponse::json(200, sessionJson("tok-1", "ref-1", 2));
        ++refreshes;
        // The renewed session lasts an hour, so no second refresh falls within the test and the
        // counter stays at 1.
        return HttpResponse::json(200, sessionJson("tok-2", "ref-2", 3600));
    });
    QList<AuthState> states;
    QObject::connect(client.get(), &BackendClient::AuthStateChanged, [&states](AuthState s) { states.append(s); });
    const Session first =
        Testing::waitFor(client->SignInWithPassword(QStringLiteral("me@host.cn"), QStringLiteral("pw")));
    ASSERT_TRUE(waitUntil([&] { return states.contains(AuthState::TokenRefreshed); }, std::chrono::seconds(5)));
    // Checked straight after the wait: the first token has not run out yet, so the renewal came
    // ahead of its expiry.
    EXPECT_LT(QDateTime::currentDateTimeUtc(), first.ExpiresAt);
    EXPECT_EQ(states.first(), AuthState::SignedIn);
    EXPECT_EQ(refreshes.load(), 1);

    const HttpRequest refresh = server.requests().last();
    EXPECT_EQ(refresh.path, "/auth/v1/token");
    EXPECT_EQ(refresh.queryItem(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    // The refresh must present the token that came with the first session, not an access token.
    EXPECT_EQ(jsonOf(refresh.body)["refresh_token"], "ref-1");
    ASSERT_TRUE(client->CurrentSession());
    EXPECT_EQ(client->CurrentSession()->AccessToken, QStringLiteral("tok-2"));
    EXPECT_EQ(client->CurrentUser()->Id, kUserId);
}

// The expiry inside the given token decides the path. With an hour left the token is kept and used
// to ask for its user; ten seconds past expiry it is exchanged through the refresh token instead.
// Either way a single request is made, and in the second case the renewed session also replaces
// the client's current one.
TEST_F(BackendTest, SetSessionKeepsAValidTokenAndRenewsAnExpiredOne)
{
    server.route("GET", "/auth/v1/user", HttpResponse::json(200, R"({"id":"u-9","email":"nine@host.cn"})"));
    server.route("POST", "/auth/v1/token", HttpResponse::json(200, sessionJson("tok-new", "ref-new", 3600)));
    const QString valid = jwtExpiringAt(QDateTime::currentSecsSinceEpoch() + 3600);
    const Session kept = Testing::waitFor(client->SetSession(valid, QStringLiteral("ref-a")));
    EXPECT_EQ(kept.AccessToken, valid);
    EXPECT_EQ(kept.user.Id, QStringLiteral("u-9"));
    HttpRequest r = onlyRequest();
    EXPECT_EQ(r.path, "/auth/v1/user");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + valid.toUtf8());

    server.clearRequests();
    const Session renewed = Testing::waitFor(
        client->SetSession(jwtExpiringAt(QDateTime::currentSecsSinceEpoch() - 10), QStringLiteral("ref-b")));
    EXPECT_EQ(renewed.AccessToken, QStringLiteral("tok-new"));
    r = onlyRequest();
    EXPECT_EQ(r.queryItem(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_EQ(jsonOf(r.body)["refresh_token"], "ref-b");
    EXPECT_EQ(client->CurrentSession()->AccessToken, QStringLiteral("tok-new"));
}

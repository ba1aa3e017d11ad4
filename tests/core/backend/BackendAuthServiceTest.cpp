/*
 * Runs the authentication service against the fixture's HTTP server and checks both ends of a
 * call: the request that went out and the result or session that came back. Canned answers are
 * registered before the service is called, and the recorded requests are read afterwards. Sign-in
 * and code verification leave their session on the shared client, where the tests look for it.
 * WriteToDB hands back nothing to wait for, so its tests wait for the server to see a request, or
 * for log lines.
 */
#include "tests/core/backend/BackendTestSupport.h"

#include "common/Logging.h"

using namespace Corvanti;
using namespace Corvanti::SupabaseClient;
using namespace Corvanti::SupabaseClient::Models;
using namespace Corvanti::SupabaseClient::Service::impl;
using namespace Corvanti::Testing;

TEST_F(BackendTest, SignInUsesTheSubAccountDomainForLoginNames)
{
    server.route("POST", "/auth/v1/token", HttpResponse::json(200, sessionJson("tok-1", "ref-1", 3600)));
    AuthService auth(client);
    const QString domain = QLatin1Char('@') + kSubAccountDomain;
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("bob"), QStringLiteral("bob") + domain},
        {QStringLiteral("a@b.c"), QStringLiteral("a@b.c")},
        {QStringLiteral("Mixed.Case@Host.Example.CN"), QStringLiteral("Mixed.Case@Host.Example.CN")},
        {QStringLiteral("a b@c.d"), QStringLiteral("a b@c.d") + domain},
        {QStringLiteral("x@yz"), QStringLiteral("x@yz") + domain},
        {QStringLiteral("x@@y.z"), QStringLiteral("x@@y.z") + domain},
        {QStringLiteral("x@y."), QStringLiteral("x@y.") + domain},
    };
    for (const auto &[typed, sent] : cases) {
        SCOPED_TRACE(typed.toStdString());
        // Earlier rounds are dropped so that the request examined below belongs to this name.
        server.clearRequests();
        const Session s = Testing::waitFor(auth.SignIn(typed, QStringLiteral("pw")));
        EXPECT_EQ(s.AccessToken, QStringLiteral("tok-1"));
        const HttpRequest r = onlyRequest();
        EXPECT_EQ(r.queryItem(QStringLiteral("grant_type")), QStringLiteral("password"));
        EXPECT_EQ(jsonOf(r.body), (Json::Value{{"email", sent.toStdString()}, {"password", "pw"}}));
    }
    // The service was given the fixture's client, so the signed-in user must show up there and not
    // just in the returned session.
    EXPECT_EQ(client->CurrentUser()->Id, kUserId);
}

TEST_F(BackendTest, WrongCredentialsFailTheSignIn)
{
    server.route(
        "POST", "/auth/v1/token",
        HttpResponse::json(400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})"));
    AuthService auth(client);
    try {
        Testing::waitFor(auth.SignIn(QStringLiteral("a@b.c"), QStringLiteral("bad")));
        // Reached only if nothing was thrown. A try block is used because the status and text of
        // the exception are checked too.
        FAIL() << "expected a failure";
    } catch (const BackendException &e) {
        EXPECT_EQ(e.Status(), 400);
        // The readable text comes from error_description, not from the short code in error.
        EXPECT_EQ(e.ErrorText(), QStringLiteral("Invalid login credentials"));
    }
    EXPECT_FALSE(client->CurrentSession());
}

TEST_F(BackendTest, SignUpOtpVerifyAndResetSendTheirRequests)
{
    // A sign-up that still needs the address confirmed answers with a user and no session.
    server.route("POST", "/auth/v1/signup", HttpResponse::json(200, R"({"id":"u-1","email":"n@host.cn"})"));
    server.route("POST", "/auth/v1/otp", HttpResponse::json(200, "{}"));
    server.route("POST", "/auth/v1/verify", HttpResponse::json(200, sessionJson("tok-v", "ref-v", 3600)));
    server.route("POST", "/auth/v1/recover", HttpResponse::json(200, "{}"));
    AuthService auth(client);

    // True means the sign-up was accepted, not that anybody is signed in; the next check shows
    // that no session exists.
    EXPECT_TRUE(Testing::waitFor(auth.EmailSignUp(QStringLiteral("n@host.cn"), QStringLiteral("secret-1"))));
    EXPECT_FALSE(client->CurrentSession());
    EXPECT_TRUE(Testing::waitFor(auth.SignInWithOtp(QStringLiteral("n@host.cn"))));
    const Session s = Testing::waitFor(auth.EmailVerifyOTP(QStringLiteral("n@host.cn"), QStringLiteral("123456")));
    EXPECT_EQ(s.AccessToken, QStringLiteral("tok-v"));
    // Verifying the code both returns the session and installs it on the client.
    EXPECT_EQ(client->CurrentSession()->AccessToken, QStringLiteral("tok-v"));
    EXPECT_TRUE(Testing::waitFor(auth.ResetPasswordForEmail(QStringLiteral("n@host.cn"))));

    const auto r = server.requests();
    // The indexes below rely on four requests in call order: sign-up, one-time code, verification,
    // recovery. A different number has to stop the test here.
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(jsonOf(r[0].body), (Json::Value{{"email", "n@host.cn"}, {"password", "secret-1"}}));
    const Json::Value otp = jsonOf(r[1].body);
    EXPECT_EQ(otp["email"], "n@host.cn");
    EXPECT_EQ(otp["create_user"], true);
    EXPECT_EQ(otp["data"], Json::Value::object());
    EXPECT_EQ(otp["code_challenge_method"], "s256");
    // The digest has 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters once
    // the padding is left off.
    EXPECT_EQ(otp["code_challenge"].get<std::string>().size(), 43u); // SHA-256, Base64url without padding
    EXPECT_EQ(jsonOf(r[2].body), (Json::Value{{"email", "n@host.cn"}, {"token", "123456"}, {"type", "email"}}));
    EXPECT_EQ(jsonOf(r[3].body), (Json::Value{{"email", "n@host.cn"}}));
}

TEST_F(BackendTest, GetUserAsksWithTheGivenToken)
{
    server.route("GET", "/auth/v1/user", HttpResponse::json(200, R"({"id":"u-5","email":"five@host.cn"})"));
    AuthService auth(client);
    // Nobody is signed in, so the token in the header can only come from this argument.
    const User u = Testing::waitFor(auth.GetUser(QStringLiteral("other-token")));
    EXPECT_EQ(u.Id, QStringLiteral("u-5"));
    EXPECT_EQ(u.Email, QStringLiteral("five@host.cn"));
    EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer other-token");
}

TEST_F(BackendTest, RouteListIsTheWholeTableUnordered)
{
    server.route("GET", "/rest/v1/Trans_Route",
                 HttpResponse::json(200, R"([{"id":2,"RouteName":"b"},{"id":1,"RouteName":"a"}])"));
    AuthService auth(client);
    const auto routes = Testing::waitFor(auth.GetRouteList());
    ASSERT_EQ(routes.size(), 2);
    // Id 2 stays in front of id 1: rows keep the order of the answer, and the query below asks for
    // no sorting or filter.
    EXPECT_EQ(routes[0].Id, 2);
    EXPECT_EQ(onlyRequest().query, "select=*");
}

TEST_F(BackendTest, WriteToDBFilesAReportWithoutAUser)
{
    server.route("POST", "/rest/v1/User_Exception", HttpResponse::json(201, ""));
    AuthService auth(client);
    // One second of slack keeps rounding in the written timestamp from placing it before this
    // lower bound.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1000);
    auth.WriteToDB(std::runtime_error("盘满了"));
    // The report is sent in the background, so the request has to have arrived before it can be
    // read.
    ASSERT_TRUE(server.waitForRequests(1));
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.header("Prefer"), "return=minimal");
    const Json::Value row = jsonOf(r.body);
    // Collecting the names checks the order of the columns as well as their presence. The row
    // cannot be compared as a whole because created_at differs on every run.
    QStringList keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{"user_id", "created_at", "message", "stack_trace", "user_name", "app_version"}));
    // Without a session both user columns are still sent, with null as their value.
    EXPECT_TRUE(row["user_id"].is_null());
    EXPECT_TRUE(row["user_name"].is_null());
    EXPECT_EQ(row["message"], "盘满了");
    EXPECT_EQ(row["stack_trace"], "");
    EXPECT_EQ(row["app_version"], "Web");
    const QDateTime at =
        QDateTime::fromString(QString::fromStdString(row["created_at"].get<std::string>()), Qt::ISODateWithMs);
    // Qt reads an ISO time without a zone as local time, so this holds only if the text itself
    // marks UTC.
    EXPECT_EQ(at.timeSpec(), Qt::UTC);
    EXPECT_GE(at, before);
}

TEST_F(BackendTest, WriteToDBNamesTheSignedInUserAndSwallowsItsFailure)
{
    signIn(kUserId, QStringLiteral("me@host.cn"));
    server.route("POST", "/rest/v1/User_Exception", HttpResponse::json(500, R"({"message":"down"})"));
    QStringList lines;
    // The failed write is reported only through the log, so a sink collects the lines for the
    // checks below.
    const int sink =
        Log::addSink(std::make_shared<Log::FunctionSink>([&lines](Log::Level, const QString &l) { lines << l; }));
    // The service is a temporary that is gone at the end of this statement, so the report must not
    // depend on it staying alive.
    AuthService(client).WriteToDB(std::logic_error("boom"));
    ASSERT_TRUE(server.waitForRequests(1));
    // The failure is logged after the server has answered, so the arrival of the request alone is
    // not enough to wait for.
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 3; }));
    // The sink refers to the local list, so it must be removed before that list is destroyed.
    Log::removeSink(sink);
    const Json::Value row = jsonOf(onlyRequest().body);
    EXPECT_EQ(row["user_id"], kUserId.toStdString());
    EXPECT_EQ(row["user_name"], "me@host.cn");
    EXPECT_EQ(lines.value(0), QStringLiteral("WriteToDB"));
    EXPECT_TRUE(lines.value(1).contains(QStringLiteral("down")));
}

#include "tests/core/backend/BackendTestSupport.h"

using namespace Corvanti;
using namespace Corvanti::SupabaseClient;
using namespace Corvanti::SupabaseClient::Models;
using namespace Corvanti::SupabaseClient::Service::impl;
using namespace Corvanti::Testing;

namespace {
using Items = QList<QPair<QString, QString>>;
}

TEST_F(BackendTest, QuickReplyListConditions)
{
    server.route("GET", "/rest/v1/QuickReply", HttpResponse::json(200, "[]"));
    QuickReplyService service(client);
    struct Case {
        QString userId;
        bool isPublic;
        QString label, name;
        Items expected;
    };
    const QList<Case> cases = {
        // Public replies are everybody's: no owner condition even when a user is given.
        {"u-7", true, "", "", {{"select", "*"}, {"is_public", "eq.TRUE"}}},
        {"u-7",
         true,
         "售后",
         "退%",
         {{"select", "*"}, {"is_public", "eq.TRUE"}, {"label", "eq.售后"}, {"name", "like.*退\\%*"}}},
        {"u-7",
         false,
         "",
         "hi",
         {{"select", "*"}, {"is_public", "eq.FALSE"}, {"name", "like.*hi*"}, {"user_id", "eq.u-7"}}},
    };
    for (const Case &c : cases) {
        server.clearRequests();
        Testing::waitFor(service.GetQuickReplyList(c.userId, c.isPublic, c.label, c.name));
        EXPECT_EQ(onlyRequest().queryItems(), c.expected);
    }
}

TEST_F(BackendTest, PrivateRepliesWithoutAUserAreTheSignedInUsers)
{
    server.route(
        "GET", "/rest/v1/QuickReply",
        HttpResponse::json(200, R"([{"id":1,"user_id":"5b1c4a52-8f1e-4d7b-9a11-3f0a2c6d7e81","is_public":false}])"));
    QuickReplyService service(client);
    // Nobody signed in: nobody's private replies, and no request that would list everybody's.
    EXPECT_TRUE(Testing::waitFor(service.GetQuickReplyList(QString(), false, QString(), QString())).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    signIn();
    const auto rows = Testing::waitFor(service.GetQuickReplyList(QString(), false, QString(), QString()));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].user_id, QUuid::fromString(kUserId));
    EXPECT_EQ(onlyRequest().queryItem(QStringLiteral("user_id")), QStringLiteral("eq.") + kUserId);
}

TEST_F(BackendTest, QuickReplyLabelsAndWholeList)
{
    server.route("GET", "/rest/v1/QuickReply", HttpResponse::json(200, "[]"));
    QuickReplyService service(client);
    Testing::waitFor(service.GetQuickReplyLable(QStringLiteral("u-7"), false));
    Testing::waitFor(service.GetQuickReplyList());
    const auto r = server.requests();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].queryItems(), (Items{{"select", "*"}, {"is_public", "eq.FALSE"}, {"user_id", "eq.u-7"}}));
    EXPECT_EQ(r[1].query, "select=*");
}

TEST_F(BackendTest, InsertedQuickReplyOwner)
{
    server.route("POST", "/rest/v1/QuickReply", HttpResponse::json(201, R"([{"id":12,"name":"hello"}])"));
    QuickReplyService service(client);
    QuickReplyModel unowned;
    unowned.id = 3;
    unowned.name = QStringLiteral("hello");
    QuickReplyModel owned = unowned;
    owned.user_id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));

    const auto ownerSent = [&](const QuickReplyModel &m) {
        server.clearRequests();
        Testing::waitFor(service.Insert(m));
        const Json::Value row = jsonOf(onlyRequest().body);
        EXPECT_FALSE(row.contains("id"));
        return QString::fromStdString(row["user_id"].get<std::string>());
    };
    const QString zero = QStringLiteral("00000000-0000-0000-0000-000000000000");

    EXPECT_EQ(ownerSent(unowned), zero); // nobody signed in: the all-zero owner goes as it is
    signIn();
    EXPECT_EQ(ownerSent(unowned), kUserId);
    EXPECT_EQ(ownerSent(owned), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    const auto stored = Testing::waitFor(service.Insert(unowned));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, 12);

    // A signed-in id that is no UUID leaves the owner unset.
    LocalHttpServer other;
    other.start();
    other.route("POST", "/auth/v1/token",
                HttpResponse::json(200, sessionJson("t", "r", 3600, QStringLiteral("not-a-uuid"))));
    other.route("POST", "/rest/v1/QuickReply", HttpResponse::json(201, "[]"));
    BackendSettings s = settings();
    s.BaseAddress = other.url(QStringLiteral("/"));
    auto otherClient = CreateBackendClient(s);
    Testing::waitFor(otherClient->SignInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    Testing::waitFor(QuickReplyService(otherClient).Insert(unowned));
    ASSERT_EQ(other.requestCount(), 2);
    EXPECT_EQ(jsonOf(other.requests().last().body)["user_id"], zero.toStdString());
}

TEST_F(BackendTest, QuickReplyUpdateAndDelete)
{
    server.route("PATCH", "/rest/v1/QuickReply", HttpResponse::json(200, "[]"));
    server.route("DELETE", "/rest/v1/QuickReply", HttpResponse::json(404, R"({"message":"gone"})"));
    QuickReplyService service(client);
    QuickReplyModel m;
    m.id = 8;
    m.content = QStringLiteral("您好");
    EXPECT_TRUE(Testing::waitFor(service.UpdateQuickReply(m)));
    EXPECT_THROW(Testing::waitFor(service.DeleteQuickReply(8)), BackendException);
    const auto r = server.requests();
    EXPECT_EQ(r[0].query, "id=eq.8");
    EXPECT_FALSE(jsonOf(r[0].body).contains("id"));
    EXPECT_EQ(jsonOf(r[0].body)["content"], "您好");
    EXPECT_EQ(r[1].query, "id=eq.8");
}

TEST_F(BackendTest, NoticesAreThePublishedOnesNewestFirst)
{
    server.route("GET", "/rest/v1/promotion_notice", HttpResponse::json(200, "[]"));
    server.route(
        "GET", "/rest/v1/App_Version",
        HttpResponse::json(200, R"([{"id":2,"Version":"1.2.6","IsPub":true,"CreatedTime":"2024-02-01T10:00:00"}])"));
    PromotionNoticeService notices(client);
    EXPECT_TRUE(Testing::waitFor(notices.PromotionNoticeList()).isEmpty());
    AppVersionService versions(client);
    const auto v = Testing::waitFor(versions.AppVersionModelList());
    ASSERT_EQ(v.size(), 1);
    EXPECT_TRUE(v[0].IsPub);
    EXPECT_EQ(v[0].CreatedTime, QDateTime(QDate(2024, 2, 1), QTime(10, 0), QTimeZone::utc()));
    const auto r = server.requests();
    EXPECT_EQ(r[0].queryItems(),
              (Items{{"select", "*"}, {"is_published", "eq.true"}, {"order", "created_at.desc.nullsfirst"}}));
    EXPECT_EQ(r[1].queryItems(), (Items{{"select", "*"}, {"order", "CreatedTime.desc.nullsfirst"}}));
}

TEST_F(BackendTest, ChatHistoryIsAppendedInTheBackground)
{
    server.route("POST", "/rest/v1/Chat_History", HttpResponse::json(201, ""));
    ChatHistoryModel m;
    m.Id = 4;
    m.OriginalText = QStringLiteral("hola");
    m.OriginalTextCharCount = 4;
    ChatHistoryService(client).AddChatHistory(m);
    ASSERT_TRUE(server.waitForRequests(1));
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.header("Prefer"), "return=minimal");
    const Json::Value row = jsonOf(r.body);
    EXPECT_FALSE(row.contains("id"));
    EXPECT_EQ(row["original_text"], "hola");
    EXPECT_EQ(row["original_text_char_count"], 4);
}

TEST_F(BackendTest, ProfileInsertIsAnUpsertWithItsId)
{
    server.route("POST", "/rest/v1/User_Profiles", HttpResponse::json(201, R"([{"id":"u1","user_name":"bob"}])"));
    UserProfilesService service(client);
    UserProfilesModel p;
    p.Id = QStringLiteral("u1");
    p.userName = QStringLiteral("bob");
    const auto stored = Testing::waitFor(service.Insert(p));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userName, QStringLiteral("bob"));
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.header("Prefer"), "resolution=merge-duplicates,return=representation");
    const Json::Value row = jsonOf(r.body);
    EXPECT_EQ(row["id"], "u1");
    EXPECT_EQ(row["user_name"], "bob");
    EXPECT_EQ(row["Client_isOnline"], 0);
}

TEST_F(BackendTest, ProfileQueriesAndCounts)
{
    server.setHandler([](const HttpRequest &r) {
        if (r.method == "HEAD")
            return HttpResponse::json(200, "").header("Content-Range", "*/0");
        if (r.header("Accept") == "application/vnd.pgrst.object+json")
            return HttpResponse::json(406, R"({"code":"PGRST116"})");
        return HttpResponse::json(200, R"([{"id":"s1","parent":"u"},{"id":"s2","parent":"u"}])");
    });
    UserProfilesService service(client);
    EXPECT_EQ(Testing::waitFor(service.UserProfilesByParentId(QStringLiteral("u"))).size(), 2);
    EXPECT_FALSE(Testing::waitFor(service.UserProfilesModelById(QStringLiteral("nobody"))));
    EXPECT_EQ(Testing::waitFor(service.OnlineUser(QStringLiteral("u"))), 0);
    const auto r = server.requests();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].query, "select=*&parent=eq.u");
    EXPECT_EQ(r[1].query, "select=*&id=eq.nobody");
    EXPECT_EQ(r[2].method, "HEAD");
    EXPECT_EQ(r[2].query, "select=*&parent=eq.u&Client_isOnline=eq.1");
    EXPECT_EQ(r[2].header("Prefer"), "count=exact");
}

TEST_F(BackendTest, UpdateClientInfoWritesOnlyThreeColumns)
{
    server.route("PATCH", "/rest/v1/User_Profiles", HttpResponse::json(204, ""));
    UserProfilesService service(client);
    Testing::waitFor(service.UpdateClientInfo(QStringLiteral("u1"), QStringLiteral("1.2.6"), QStringLiteral("Linux"),
                                              QStringLiteral("203.0.113.5")));
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.query, "id=eq.u1");
    EXPECT_EQ(r.body, R"({"app_version":"1.2.6","operating_system":"Linux","registration_ip":"203.0.113.5"})");
}

TEST_F(BackendTest, ChangePasswordUpdatesTheSignedInUser)
{
    UserProfilesService service(client);
    service.ChangePassword(QStringLiteral("new-pw")); // nobody signed in: nothing is sent, nothing is thrown
    signIn();
    server.route("PUT", "/auth/v1/user",
                 HttpResponse::json(200, R"({"id":"5b1c4a52-8f1e-4d7b-9a11-3f0a2c6d7e81","email":"me@host.cn"})"));
    service.ChangePassword(QStringLiteral("new-pw"));
    ASSERT_TRUE(server.waitForRequests(1));
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.path, "/auth/v1/user");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r.body, R"({"password":"new-pw","data":{}})");
}

TEST_F(BackendTest, AwaitedPasswordChangeReportsARefusal)
{
    UserProfilesService service(client);
    EXPECT_THROW(Testing::waitFor(service.ChangePasswordAsync(QStringLiteral("new-pw"))), BackendException);
    signIn();
    server.route("PUT", "/auth/v1/user", HttpResponse::json(422, R"({"msg":"Password should be stronger"})"));
    EXPECT_THROW(Testing::waitFor(service.ChangePasswordAsync(QStringLiteral("new-pw"))), BackendException);
}

#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/core/store/StoreTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::Core::Service;
using Corvanti::Core::Store::DuplicateKeyException;
using Corvanti::Core::Store::ObjectId;

namespace {

struct AgentStore : Testing::StoreTest {
    OpenAiService service{store};

    OpenAiChatModel agent(const QString &name, const QString &userId, bool buildIn = false)
    {
        OpenAiChatModel a;
        a.Key = QStringLiteral("Brevanto");
        a.Name = name;
        a.UserId = userId;
        a.BuildIn = buildIn;
        a.Model = QStringLiteral("GPT-5 mini");
        a.Prompts = QStringLiteral("translate {{input}} into {{langTarget}}");
        return a;
    }
    static QStringList names(const QList<OpenAiChatModel> &agents)
    {
        QStringList out;
        for (const auto &a : agents)
            out << a.Name;
        return out;
    }
};

} // namespace

TEST_F(AgentStore, AddGivesAMissingIdentifierAndKeepsAGivenOne)
{
    OpenAiChatModel fresh = agent(QStringLiteral("A"), QStringLiteral("u1"));
    service.AddOpenAiChat(fresh);
    ASSERT_FALSE(fresh.ID.IsEmpty());
    EXPECT_EQ(fresh.GetID().size(), 24);
    const auto stored = service.GetOpenAiChat(fresh.ID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Name, QStringLiteral("A"));
    EXPECT_EQ(stored->Prompts, fresh.Prompts);

    OpenAiChatModel given = agent(QStringLiteral("B"), QString());
    const ObjectId id = ObjectId::NewObjectId();
    given.ID = id;
    service.AddOpenAiChat(given);
    EXPECT_EQ(given.ID, id);
    EXPECT_TRUE(service.GetOpenAiChat(id));
    EXPECT_THROW(service.AddOpenAiChat(given), DuplicateKeyException);
    EXPECT_FALSE(service.GetOpenAiChat(ObjectId::NewObjectId()));
    EXPECT_FALSE(service.GetOpenAiChat(ObjectId()));
}

TEST_F(AgentStore, ListShowsTheUsersAndOwnerlessAgentsInStoredOrder)
{
    for (auto [name, user] : {std::pair{"mine 1", "u1"}, {"shared", ""}, {"theirs", "u2"}, {"mine 2", "u1"}}) {
        OpenAiChatModel a = agent(QString::fromUtf8(name), QString::fromUtf8(user));
        service.AddOpenAiChat(a);
    }
    EXPECT_EQ(names(service.ListOpenAiChat(QStringLiteral("u1"))), (QStringList{"mine 1", "shared", "mine 2"}));
    EXPECT_EQ(names(service.ListOpenAiChat(QStringLiteral("u2"))), (QStringList{"shared", "theirs"}));
    EXPECT_EQ(names(service.ListOpenAiChat(QStringLiteral("nobody"))), QStringList{"shared"});
}

TEST_F(AgentStore, UpdateDeleteAndRemoveAllBuildIn)
{
    OpenAiChatModel user = agent(QStringLiteral("中文-法语"), QStringLiteral("u1"));
    service.AddOpenAiChat(user);
    QList<ObjectId> builtIn;
    for (int i = 0; i < 3; ++i) {
        OpenAiChatModel b = agent(QStringLiteral("preset %1").arg(i), QString(), true);
        service.AddOpenAiChat(b);
        builtIn << b.ID;
    }
    user.Description = QStringLiteral("edited");
    EXPECT_TRUE(service.UpdateOpenAiChat(user));
    EXPECT_EQ(service.GetOpenAiChat(user.ID)->Description, QStringLiteral("edited"));
    OpenAiChatModel unknown = agent(QStringLiteral("never stored"), QString());
    unknown.ID = ObjectId::NewObjectId();
    EXPECT_FALSE(service.UpdateOpenAiChat(unknown));

    service.DeleteOpenAiChat(ObjectId()); // nothing happens
    service.DeleteOpenAiChat(builtIn[0]);
    EXPECT_FALSE(service.GetOpenAiChat(builtIn[0]));
    EXPECT_EQ(service.ListOpenAiChat(QStringLiteral("u1")).size(), 3);

    OpenAiService::RemoveAllBuildIn(store);
    EXPECT_EQ(names(service.ListOpenAiChat(QStringLiteral("u1"))), QStringList{QStringLiteral("中文-法语")});
    OpenAiService::RemoveAllBuildIn(store); // nothing left to remove
    EXPECT_EQ(service.ListOpenAiChat(QStringLiteral("u1")).size(), 1);
}

TEST_F(AgentStore, TheSavedLoginServicesPingIsTheRouteProbe)
{
    const Testing::TestCertificate cert = Testing::TestCertificate::create();
    Testing::LocalHttpServer route;
    route.start(cert);
    route.route("POST", "/api/TransRoute", Testing::HttpResponse::text(200, "pong"));
    Core::Net::ServerSettings s;
    s.PinnedCertificateThumbprint = QString::fromLatin1(cert.sha1().toHex());
    Testing::ScopedServerSettings pinned(s);
    AccessTokenService logins(store);
    EXPECT_GE(Testing::waitFor(logins.Ping(route.url(QStringLiteral("/api/TransRoute")).toString())), 0);
    EXPECT_EQ(route.requestCount(), 1);
    s.PinnedCertificateThumbprint.clear();
    Testing::ScopedServerSettings unpinned(s);
    EXPECT_EQ(Testing::waitFor(logins.Ping(route.url(QStringLiteral("/api/TransRoute")).toString())), -1);
}

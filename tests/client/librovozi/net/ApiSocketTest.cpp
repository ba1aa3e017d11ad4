#include "client/librovozi/net/AuthenticatedApiSocket.h"
#include "client/librovozi/net/UnauthenticatedApiSocket.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::WebSocket;
namespace Testing = Corvanti::Testing;
using NetTesting::officialOptions;

namespace {

const QString Aci = QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001");

class ApiSockets : public NetTesting::NetTest {
protected:
    static long connects() { return FakeRovozi::CallCount("rovozi_authenticated_chat_connection_connect"); }
    static long destroys() { return FakeRovozi::CallCount("rovozi_authenticated_chat_connection_destroy"); }

    static void send(AuthenticatedApiSocket &socket)
    {
        Testing::waitFor(socket.SendAsync("GET", "/v1/accounts/whoami", std::nullopt, {}, {}));
    }
};

struct RequestBody {
    QString Name;
};

} // namespace

CORVANTI_JSON_RECORD(RequestBody, Name)

TEST_F(ApiSockets, TheSameCredentialsKeepTheConnectionAndAChangeDropsIt)
{
    AuthenticatedApiSocket socket(officialOptions());
    socket.SetCredentials(Aci, 2, QStringLiteral("secret"));
    send(socket);
    send(socket);
    EXPECT_EQ(connects(), 1);

    // The ACI in upper case is the same account.
    socket.SetCredentials(Aci.toUpper(), 2, QStringLiteral("secret"));
    send(socket);
    EXPECT_EQ(connects(), 1);
    EXPECT_EQ(destroys(), 0);

    // A changed password (case matters there) drops the connection; the next request logs in anew.
    socket.SetCredentials(Aci, 2, QStringLiteral("Secret"));
    ASSERT_TRUE(Testing::waitUntil([] { return destroys() == 1; }));
    send(socket);
    EXPECT_EQ(connects(), 2);
    EXPECT_EQ(FakeRovozi::ChatLogin(FakeRovozi::LatestChat()), Aci + ".2:Secret");
    Testing::waitFor(socket.DisposeAsync());
    EXPECT_EQ(destroys(), 2);
}

TEST_F(ApiSockets, SimultaneousFirstRequestsOpenOneConnection)
{
    AuthenticatedApiSocket socket(officialOptions());
    socket.SetCredentials(Aci, 1, QStringLiteral("pw"));
    FakeRovozi::NextAsync(FakeAsyncHold);
    auto first = socket.SendAsync("GET", "/a", std::nullopt, {}, {});
    auto second = socket.SendAsync("GET", "/b", std::nullopt, {}, {});
    NetTesting::settle();
    EXPECT_EQ(connects(), 1);
    FakeRovozi::ReleaseHeld();
    Testing::waitFor(std::move(first));
    Testing::waitFor(std::move(second));
    EXPECT_EQ(connects(), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_authenticated_chat_connection_send"), 2);
    Testing::waitFor(socket.DisposeAsync());
}

TEST_F(ApiSockets, WithoutCredentialsNothingIsSent)
{
    AuthenticatedApiSocket socket(officialOptions());
    socket.SetCredentials(Aci, 1, QStringLiteral("pw"));
    send(socket);
    socket.ClearCredentials();
    ASSERT_TRUE(Testing::waitUntil([] { return destroys() == 1; }));
    FakeRovozi::ResetCalls();
    for (const auto &[aci, password] : std::vector<std::pair<std::optional<QString>, std::optional<QString>>>{
             {std::nullopt, std::nullopt}, {Aci, QStringLiteral("  ")}, {QStringLiteral(""), QStringLiteral("pw")}}) {
        if (aci || password)
            socket.SetCredentials(aci, 1, password);
        try {
            send(socket);
            ADD_FAILURE() << "sent without credentials";
        } catch (const Corvanti::InvalidOperationException &e) {
            EXPECT_EQ(e.message(), "Device credentials are not set");
        }
    }
    EXPECT_TRUE(FakeRovozi::Calls().filter("chat_connection").isEmpty());
    Testing::waitFor(socket.DisposeAsync());
}

TEST_F(ApiSockets, AConnectionTheServiceInterruptedIsReplacedAtTheNextRequest)
{
    AuthenticatedApiSocket socket(officialOptions());
    socket.SetCredentials(Aci, 1, QStringLiteral("pw"));
    send(socket);
    FakeRovozi::PushInterrupted(FakeRovozi::LatestChat(), "idle timeout");
    NetTesting::settle();
    send(socket);
    EXPECT_EQ(connects(), 2);
    ASSERT_TRUE(Testing::waitUntil([] { return destroys() == 1; }));
    Testing::waitFor(socket.DisposeAsync());
}

TEST_F(ApiSockets, CredentialsChangedDuringAConnectAreNotUsedAfterIt)
{
    AuthenticatedApiSocket socket(officialOptions());
    socket.SetCredentials(Aci, 1, QStringLiteral("old"));
    FakeRovozi::NextAsync(FakeAsyncHold);
    auto sending = socket.SendAsync("GET", "/a", std::nullopt, {}, {});
    NetTesting::settle();
    socket.SetCredentials(Aci, 1, QStringLiteral("new"));
    FakeRovozi::ReleaseHeld();
    Testing::waitFor(std::move(sending));
    EXPECT_EQ(connects(), 2);
    EXPECT_EQ(FakeRovozi::ChatLogin(FakeRovozi::LatestChat()), Aci + ".1:new");
    EXPECT_EQ(FakeRovozi::LiveChats(), 1);
    Testing::waitFor(socket.DisposeAsync());
}

TEST_F(ApiSockets, AnonymousRequestsPutTheirAuthorizationFirst)
{
    UnauthenticatedApiSocket socket(officialOptions());
    const QString standard = QStringLiteral("|accept:application/json|user-agent:Quelvan-Test/1|"
                                            "x-rovozi-agent:Quelvan-Test/1");
    Testing::waitFor(socket.SendAsync("PUT", "v1/registration", QByteArray("{}"), QStringLiteral("Basic dTpw"), {},
                                      std::nullopt, {"x-one: 1", "x-two:2"}));
    EXPECT_EQ(FakeRovozi::LastSent(), "PUT /v1/registration body={}" + standard +
                                          "|content-type:application/json|authorization:Basic dTpw|x-one:1|x-two:2"
                                          "|timeout=60000");

    Testing::waitFor(
        socket.SendJsonAsync<RequestBody>("GET", "/v1/config", std::nullopt, Corvanti::Json::Options(), std::nullopt));
    EXPECT_EQ(FakeRovozi::LastSent(), "GET /v1/config" + standard + "|timeout=60000");
    Testing::waitFor(socket.SendJsonAsync<RequestBody>("POST", "/v1/named", RequestBody{QString::fromUtf8("名")},
                                                       Corvanti::Json::Options(), std::nullopt));
    EXPECT_EQ(FakeRovozi::LastSent(), QString::fromUtf8("POST /v1/named body={\"name\":\"名\"}") + standard +
                                          "|content-type:application/json|timeout=60000");
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_unauthenticated_chat_connection_connect"), 1);
    Testing::waitFor(socket.DisposeAsync());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_unauthenticated_chat_connection_destroy"), 1);
    EXPECT_THROW(Testing::waitFor(socket.SendAsync("GET", "/x", std::nullopt, std::nullopt, {}, std::nullopt, {})),
                 Corvanti::ObjectDisposedException);
}

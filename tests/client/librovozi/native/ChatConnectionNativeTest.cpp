#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "tests/client/librovozi/native/FakeLibrary.h"

#include <gtest/gtest.h>

using namespace Quelvan::LibRovozi::Native;
using Quelvan::Core::RovoziServerOptions;
using Quelvan::Core::RovoziServerProfile;
using Quelvan::Core::SystemProxyConfig;

namespace {

RovoziServerOptions options(RovoziServerProfile profile, const QString &userAgent,
                            std::optional<SystemProxyConfig> proxy = std::nullopt)
{
    RovoziServerOptions o;
    o.Profile = profile;
    o.UserAgent = userAgent;
    o.Proxy = std::move(proxy);
    return o;
}

class ChatNative : public FakeLibraryTest {
protected:
    void SetUp() override
    {
        // The shared manager outlives the test: made before the fixture counts what is live.
        if (LibRovoziNative::IsAvailable())
            ChatConnectionNative::EnsureConnectionManager(options(RovoziServerProfile::Official, "setup"));
        FakeLibraryTest::SetUp();
    }
};

} // namespace

TEST_F(ChatNative, ManagerIsReplacedForTheOtherEnvironmentOnly)
{
    const RovoziConstPointer staging =
        ChatConnectionNative::EnsureConnectionManager(options(RovoziServerProfile::Staging, "  "));
    EXPECT_EQ(FakeRovozi::Calls().filter("manager_new").size(), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 1);
    EXPECT_EQ(FakeRovozi::ManagerEnvironment(staging), ChatConnectionNative::EnvironmentStaging);
    EXPECT_EQ(FakeRovozi::ManagerUserAgent(staging), "Rovozi-Desktop/8.24.1");
    // The remote-configuration map lived only for the creation.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_bridged_string_map_destroy"), 1);

    // Another user agent, same environment: the manager and its first agent stay.
    FakeRovozi::ResetCalls();
    EXPECT_EQ(ChatConnectionNative::EnsureConnectionManager(options(RovoziServerProfile::Staging, "Other/1")).Raw,
              staging.Raw);
    EXPECT_EQ(FakeRovozi::Calls().filter("manager_new").size(), 0);
    EXPECT_EQ(FakeRovozi::ManagerUserAgent(staging), "Rovozi-Desktop/8.24.1");

    for (RovoziServerProfile profile : {RovoziServerProfile::Official, RovoziServerProfile::SelfHosted}) {
        FakeRovozi::ResetCalls();
        const RovoziConstPointer production =
            ChatConnectionNative::EnsureConnectionManager(options(profile, "Quelvan/9"));
        EXPECT_EQ(FakeRovozi::ManagerEnvironment(production), ChatConnectionNative::EnvironmentProduction);
        EXPECT_EQ(FakeRovozi::ManagerUserAgent(production), "Quelvan/9");
        // Official after staging replaces the manager; self-hosted then keeps the production one.
        EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"),
                  profile == RovoziServerProfile::Official ? 1 : 0);
    }
}

TEST_F(ChatNative, ProxyIsAppliedOnEveryCallAndNeverBypassed)
{
    struct Case {
        const char *name;
        std::optional<SystemProxyConfig> proxy;
        const char *failExport;
        int expectedState; // 0 none, 1 set, 2 marked invalid
        QString expectedProxy;
        long configsDestroyed;
        long markedInvalid;
        long cleared;
    };
    // In order: a failed clear leaves the state of the case before it.
    const std::vector<Case> cases{
        {"socks with credentials", SystemProxyConfig{"socks5", "proxy.example", 1080, "u", "p@ss"}, nullptr, 1,
         "socks5|proxy.example|1080|u|p@ss", 1, 0, 0},
        {"no credentials", SystemProxyConfig{"http", "h", 80}, nullptr, 1, "http|h|80||", 1, 0, 0},
        {"no proxy", std::nullopt, nullptr, 0, "", 0, 0, 1},
        {"unsupported scheme", SystemProxyConfig{"ftp", "h", 21}, nullptr, 2, "", 0, 1, 0},
        {"installing fails", SystemProxyConfig{"https", "h", 443}, "rovozi_connection_manager_set_proxy", 2, "", 1, 1,
         0},
        {"clearing fails", std::nullopt, "rovozi_connection_manager_clear_proxy", 2, "", 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRovozi::ResetCalls();
        if (c.failExport)
            FakeRovozi::FailNext(c.failExport);
        const RovoziConstPointer manager =
            ChatConnectionNative::EnsureConnectionManager(options(RovoziServerProfile::Official, "x", c.proxy));
        EXPECT_EQ(FakeRovozi::ManagerProxyState(manager), c.expectedState);
        EXPECT_EQ(FakeRovozi::ManagerProxy(manager), c.expectedProxy);
        EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_proxy_config_destroy"), c.configsDestroyed);
        EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_set_invalid_proxy"), c.markedInvalid);
        EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_clear_proxy"), c.cleared);
    }
}

TEST_F(ChatNative, FailedManagerCreationRaisesAndReleasesTheMap)
{
    FakeRovozi::FailNext("rovozi_connection_manager_new");
    EXPECT_THROW(ChatConnectionNative::EnsureConnectionManager(options(RovoziServerProfile::Staging, "x")),
                 LibRovoziException);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_bridged_string_map_destroy"), 1);
    // The next call tries again.
    FakeRovozi::ResetCalls();
    ChatConnectionNative::EnsureConnectionManager(options(RovoziServerProfile::Official, "x"));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 0);
    EXPECT_EQ(FakeRovozi::Calls().filter("manager_new").size(), 1);
}

TEST_F(ChatNative, RequestsCarryBodyAndHeaders)
{
    const RovoziMutPointer put = ChatConnectionNative::NewHttpRequest("PUT", "/v1/accounts/名", "{\"a\":1}");
    ChatConnectionNative::AddHeader(RovoziConstPointer::From(put), "content-type", "application/json");
    EXPECT_EQ(FakeRovozi::RequestText(RovoziConstPointer::From(put)),
              QString::fromUtf8("PUT /v1/accounts/名 body={\"a\":1}|content-type:application/json"));
    ChatConnectionNative::DestroyHttpRequest(put);

    const RovoziMutPointer get = ChatConnectionNative::NewHttpRequest("GET", "/v1/x", QByteArray());
    EXPECT_EQ(FakeRovozi::RequestText(RovoziConstPointer::From(get)), "GET /v1/x");
    FakeRovozi::FailNext("rovozi_http_request_add_header");
    EXPECT_THROW(ChatConnectionNative::AddHeader(RovoziConstPointer::From(get), "a", "b"), LibRovoziException);
    ChatConnectionNative::DestroyHttpRequest(get);

    EXPECT_EQ(FakeRovozi::CallCount("rovozi_http_request_new_with_body"), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_http_request_new_without_body"), 1);
    FakeRovozi::ResetCalls();
    ChatConnectionNative::DestroyHttpRequest(RovoziMutPointer{nullptr});
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(ChatNative, AlertsAreCutByTheirLengthsAndReleased)
{
    RovoziBytestringArray three = FakeRovozi::NewAlerts({"server update", QString::fromUtf8("名字"), ""});
    EXPECT_EQ(ChatConnectionNative::TakeAlerts(three), QStringList({"server update", QString::fromUtf8("名字"), ""}));
    EXPECT_EQ(three.Bytes.Base, nullptr);

    // Only empty alerts: no text, but the lengths the library handed over are released too.
    RovoziBytestringArray emptyOnes = FakeRovozi::NewAlerts({""});
    EXPECT_TRUE(ChatConnectionNative::TakeAlerts(emptyOnes).isEmpty());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_free_bytestring_array"), 2);

    RovoziBytestringArray nothing{{nullptr, 0}, {nullptr, 0}};
    EXPECT_TRUE(ChatConnectionNative::TakeAlerts(nothing).isEmpty());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_free_bytestring_array"), 2);

    // A length that runs past the bytes ends the reading there; the array is still released once.
    RovoziBytestringArray overrun = FakeRovozi::NewAlerts({"ab", "cd", "ef"});
    overrun.Lengths.Base[1] = 99;
    EXPECT_EQ(ChatConnectionNative::TakeAlerts(overrun), QStringList({"ab"}));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_free_bytestring_array"), 3);
}

TEST_F(ChatNative, AcknowledgementIsDestroyedAlsoWhenSendingFails)
{
    ChatConnectionNative::SendAck(FakeRovozi::NewAck());
    EXPECT_EQ(FakeRovozi::Calls(),
              QStringList({"rovozi_server_message_ack_send", "rovozi_server_message_ack_destroy"}));

    FakeRovozi::ResetCalls();
    FakeRovozi::FailNext("rovozi_server_message_ack_send");
    EXPECT_THROW(ChatConnectionNative::SendAck(FakeRovozi::NewAck()), LibRovoziException);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_server_message_ack_destroy"), 1);

    FakeRovozi::ResetCalls();
    ChatConnectionNative::SendAck(RovoziMutPointer{nullptr});
    ChatConnectionNative::Cancel(0);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST(ChatNativeText, Utf8ConversionsEndInOneZeroByte)
{
    EXPECT_EQ(ChatConnectionNative::Utf8Z(QString()), QByteArray(1, '\0'));
    EXPECT_EQ(ChatConnectionNative::Utf8Z(""), QByteArray(1, '\0'));
    EXPECT_EQ(ChatConnectionNative::Utf8Z("é"), QByteArray("\xc3\xa9\0", 3));
    ChatConnectionNative::WithUtf8(QString(), [](const char *text) { EXPECT_EQ(text, nullptr); });
    ChatConnectionNative::WithUtf8("", QString::fromUtf8("名"), [](const char *a, const char *b) {
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a, "");
        EXPECT_STREQ(b, "\xe5\x90\x8d");
    });
}

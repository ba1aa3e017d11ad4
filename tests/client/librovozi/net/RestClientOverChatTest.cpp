// The REST client of the official profiles over these chat connections and registration sessions.

#include "client/librovozi/net/AuthenticatedMessageSocket.h"
#include "client/librovozi/net/FfiChatApiTransports.h"
#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net;
namespace Testing = Corvanti::Testing;

namespace {

const QString Aci = QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001");

class RestOverChat : public NetTesting::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        FakeRovozi::SetRegistration({});
        FakeRovozi::RegistrationLog(); // reading it empties what earlier tests left
        m_options = NetTesting::officialOptions();
        m_options->ApiBaseUrl = QStringLiteral("https://chat.example.test");
        m_client =
            std::make_unique<Http::RovoziRestClient>(m_options, nullptr, std::make_shared<Ffi::FfiChatApiTransports>());
    }

    void TearDown() override
    {
        if (m_client)
            Testing::waitFor(m_client->DisposeAsync());
        m_client.reset();
        NetTest::TearDown();
    }

    Http::OptionsPtr m_options;
    std::unique_ptr<Http::RovoziRestClient> m_client;
};

} // namespace

TEST_F(RestOverChat, DeviceRequestsGoOverTheDeviceConnectionOrThePreferredMessageSocket)
{
    m_client->SetDeviceAuth(Aci, 2, QStringLiteral("pw"));
    FakeRovozi::SetResponse(200, "OK", "{\"uuid\":\"x\"}");
    EXPECT_EQ(Testing::waitFor(m_client->SendAuthenticatedAsync("GET", "v1/accounts/whoami")).Body, "{\"uuid\":\"x\"}");
    EXPECT_EQ(FakeRovozi::ChatLogin(FakeRovozi::LatestChat()), Aci + ".2:pw");
    EXPECT_TRUE(FakeRovozi::LastSent().startsWith("GET /v1/accounts/whoami|accept:application/json|"));

    auto messages = std::make_shared<Messaging::AuthenticatedMessageSocket>(m_options, Aci, 2, QStringLiteral("pw"));
    Testing::waitFor(messages->StartAsync());
    m_client->SetPreferredAuthTransport(messages);
    Testing::waitFor(m_client->SendAuthenticatedAsync("GET", "v1/devices"));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_authenticated_chat_connection_connect"), 2);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_authenticated_chat_connection_send"), 2);
    Testing::waitFor(messages->DisposeAsync());
}

TEST_F(RestOverChat, AVerificationSessionRunsThroughTheNativeRegistrationService)
{
    const Http::VerificationSessionResponse created =
        Testing::waitFor(m_client->CreateVerificationSessionAsync({QStringLiteral("+15551234567"), std::nullopt}));
    EXPECT_EQ(created.Id, "session-1");
    FakeRovozi::SetRegistration({"session-1", true, false, 30, 0xFFFFFFFFu, 0xFFFFFFFFu, QByteArray()});
    const Http::VerificationSessionResponse requested =
        Testing::waitFor(m_client->RequestVerificationCodeAsync("session-1", {}));
    EXPECT_EQ(requested.NextSms, std::optional<qint64>(30));
    const QStringList steps = FakeRovozi::RegistrationLog();
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0], "create number=+15551234567");
    EXPECT_EQ(steps[1], "resume session=session-1 number=+15551234567");
    EXPECT_TRUE(steps[2].startsWith("code transport=sms client=ios languages=[")) << steps[2].toStdString();
}

#include "client/librovozi/net/ProvisioningSocket.h"
#include "client/librovozi/native/LibRovoziException.h"
#include "common/Tasks.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::Provisioning;
namespace Testing = Corvanti::Testing;
using NetTesting::officialOptions;

namespace {

class Provisioning : public NetTesting::NetTest {
protected:
    // Until the connection's listener is in place, so that what is pushed reaches it.
    static const void *waitForListener()
    {
        EXPECT_TRUE(Testing::waitUntil(
            [] { return FakeRovozi::CallCount("rovozi_provisioning_chat_connection_init_listener") == 1; }));
        return FakeRovozi::LatestProvisioning();
    }
};

} // namespace

TEST_F(Provisioning, TheRunReturnsTheFirstAddressAndTheFirstEnvelope)
{
    ProvisioningSocket socket(officialOptions());
    QStringList shown;
    auto running = socket.RunAsync([&](QString address) -> QCoro::Task<void> {
        shown.append(address);
        co_return;
    });
    const void *connection = waitForListener();
    FakeRovozi::PushAddress(connection, "");      // not an address: ignored, the wait goes on
    FakeRovozi::PushAddress(connection, nullptr); // neither
    // The phone can be quicker than the caller: an early envelope waits for the address.
    FakeRovozi::PushProvisioningEnvelope(connection, QByteArray("\x0a\x21sealed", 8));
    FakeRovozi::PushAddress(connection, "prov-address-1");
    FakeRovozi::PushAddress(connection, "prov-address-2");
    const ProvisioningSessionResult result = Testing::waitFor(std::move(running));

    EXPECT_EQ(result.Address, "prov-address-1");
    EXPECT_EQ(result.EnvelopeBytes, QByteArray("\x0a\x21sealed", 8));
    EXPECT_EQ(shown, QStringList({"prov-address-1"}));
    NetTesting::settle();
    EXPECT_EQ(acks().sent, 5); // every callback is acknowledged, the ignored ones too
    Testing::waitFor(socket.DisposeAsync());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_provisioning_chat_connection_disconnect"), 1);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_provisioning_chat_connection_destroy"), 1);
}

TEST_F(Provisioning, CancellationAndDisposalEndAWaitingRun)
{
    {
        ProvisioningSocket socket(officialOptions());
        std::stop_source stop;
        auto running = socket.RunAsync({}, stop.get_token());
        waitForListener();
        stop.request_stop();
        EXPECT_THROW(Testing::waitFor(std::move(running)), Corvanti::OperationCanceled);
        Testing::waitFor(socket.DisposeAsync());
    }
    FakeRovozi::ResetCalls();
    {
        ProvisioningSocket socket(officialOptions());
        auto running = socket.RunAsync({});
        FakeRovozi::PushAddress(waitForListener(), "prov-address");
        NetTesting::settle();
        Testing::waitFor(socket.DisposeAsync());
        try {
            Testing::waitFor(std::move(running));
            ADD_FAILURE() << "the run outlived its socket";
        } catch (const Corvanti::InvalidOperationException &e) {
            EXPECT_EQ(e.message(), "The channel has been closed.");
        }
    }
    // Cancelled while the caller shows the address: the run stops short of the envelope.
    FakeRovozi::ResetCalls();
    ProvisioningSocket socket(officialOptions());
    std::stop_source stop;
    auto running = socket.RunAsync(
        [&](QString) -> QCoro::Task<void> {
            stop.request_stop();
            co_return;
        },
        stop.get_token());
    FakeRovozi::PushAddress(waitForListener(), "prov-address");
    try {
        Testing::waitFor(std::move(running));
        ADD_FAILURE() << "a cancelled run succeeded";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), "Provisioning incomplete: missing address or envelope");
    }
    Testing::waitFor(socket.DisposeAsync());
}

TEST_F(Provisioning, AConnectWithoutAHandleFailsAndANeverConnectedSocketDisposesQuietly)
{
    ProvisioningSocket socket(officialOptions());
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    try {
        Testing::waitFor(socket.RunAsync({}));
        ADD_FAILURE() << "ran without a connection";
    } catch (const Quelvan::LibRovozi::Native::LibRovoziException &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("librovozi 未返回配钥连接句柄。"));
        EXPECT_EQ(e.ErrorType(), 0u);
    }
    FakeRovozi::ResetCalls();
    Testing::waitFor(socket.DisposeAsync());
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(Provisioning, TheConnectionHoldsItsManagerAcrossASwitchOfEnvironmentUntilDisposal)
{
    using Quelvan::LibRovozi::Native::ChatConnectionNative;
    ProvisioningSocket socket(officialOptions());
    auto running = socket.RunAsync({});
    const void *connection = waitForListener();
    FakeRovozi::PushAddress(connection, "prov-address");
    FakeRovozi::PushProvisioningEnvelope(connection, QByteArray("sealed"));
    Testing::waitFor(std::move(running));

    // Another client instance asks for staging before this one has closed its connection.
    ChatConnectionNative::EnsureConnectionManager(*officialOptions(Quelvan::Core::RovoziServerProfile::Staging));
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 0);
    Testing::waitFor(socket.DisposeAsync());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 1);

    // Back to production for the next tests: the unused staging manager goes at once.
    ChatConnectionNative::EnsureConnectionManager(*officialOptions());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_connection_manager_destroy"), 2);
}

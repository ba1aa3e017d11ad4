// The receive loop over the protocol library's chat connection (the stand-in library).

#include "client/client/connection/MessageSocketHandler.h"
#include "tests/client/client/ClientTestSupport.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
using Quelvan::Client::Handlers::OpenNativeConnection;

namespace {

class NativeSocketLoop : public NetTesting::NetTest {
protected:
    Testing::TempDataDir temp;
    Testing::LocalHttpServer service;
    std::unique_ptr<Instance> instance;

    void SetUp() override
    {
        NetTesting::NetTest::SetUp();
        // A fatal failure in SetUp skips the test body, so without the native library nothing
        // below runs against a missing connection.
        ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
        // Anything the client asks over plain HTTP is refused, so the results have to come from
        // the chat connection.
        service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(503, "down"); });
        service.start();
        instance = std::make_unique<Instance>(temp, service);
        // Has to be in place before StartAsync, which opens the connection the test then finds
        // with LatestChat.
        instance->RealConnections = [](const Quelvan::Core::Models::AccountCredentials &account) {
            return OpenNativeConnection(NetTesting::officialOptions(), account);
        };
        Testing::waitFor(instance->store->InitializeAsync());
        instance->client->State().SetAccount(
            std::make_shared<const Quelvan::Core::Models::AccountCredentials>(MakeAccount()));
    }
    // The instance goes first so that its connection is let go, and settle runs before the base
    // class tears down.
    void TearDown() override
    {
        instance.reset();
        NetTesting::settle();
        NetTesting::NetTest::TearDown();
    }
    // Collects over several polls, since each poll takes what has arrived so far. On a timeout it
    // returns the shorter list, and the caller's comparison then shows what is missing.
    QList<SidecarEvent> events(int count)
    {
        QList<SidecarEvent> out;
        Testing::waitUntil([&] {
            out += instance->TakeEvents();
            return out.size() >= count;
        });
        return out;
    }
};

} // namespace

TEST_F(NativeSocketLoop, EnvelopesAreHandledInOrderAndOnlyTheHandledOnesAreAcknowledged)
{
    QList<quint64> handled;
    // The per-envelope hook alone, without the run path.
    instance->client->MessageSocket().DecryptRun = nullptr;
    instance->client->MessageSocket().HandleEnvelope = [&handled](const IncomingEnvelope &envelope,
                                                                  std::stop_token) -> QCoro::Task<void> {
        const quint64 timestamp = envelope.Envelope.clienttimestamp();
        if (timestamp == 2)
            throw Corvanti::FormatException(QStringLiteral("no valid content"));
        handled << timestamp;
        co_return;
    };
    instance->OnInstance([&] { return instance->client->MessageSocket().StartAsync(); });
    EXPECT_EQ(events(1), QList<SidecarEvent>{Link(true)});
    const void *chat = FakeRovozi::LatestChat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(FakeRovozi::ChatLogin(chat), SelfAci + QStringLiteral(".2:secret-password"));

    // Envelope 2 throws in the hook, so 1 and 3 are handled and acknowledged: a failure does not
    // stop the loop.
    for (quint64 t = 1; t <= 3; ++t)
        FakeRovozi::PushEnvelope(chat, NetTesting::envelopeBytes(t));
    ASSERT_TRUE(Testing::waitUntil([&] { return handled.size() == 2 && acks().sent == 2; }));
    EXPECT_EQ(handled, (QList<quint64>{1, 3}));
    EXPECT_EQ(events(1), (QList<SidecarEvent>{SidecarEvent::Error{QStringLiteral("DECRYPT_FAILED"),
                                                                  QStringLiteral("no valid content")}}));

    // The failed one goes back unanswered with the connection, for the service to deliver again.
    instance->Dispose();
    NetTesting::settle();
    // Three were pushed and two answered, which leaves one to be dropped along with the
    // connection.
    EXPECT_EQ(acks().sent, 2);
    EXPECT_EQ(acks().dropped, 1);
}

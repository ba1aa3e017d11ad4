#include "client/librovozi/native/LibRovoziException.h"
#include "client/librovozi/net/AuthenticatedMessageSocket.h"
#include "tests/client/librovozi/net/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::Messaging;
namespace Testing = Corvanti::Testing;
using NetTesting::envelopeBytes;
using NetTesting::officialOptions;

namespace {

class MessageSocket : public NetTesting::NetTest {
protected:
    static std::unique_ptr<AuthenticatedMessageSocket> socket()
    {
        return std::make_unique<AuthenticatedMessageSocket>(
            officialOptions(), QStringLiteral("a1b2c3d4-0000-4000-8000-000000000001"), 4, QStringLiteral("pw"));
    }

    // Reads until the queue ends.
    static QCoro::Task<std::vector<IncomingEnvelope>> readAll(AuthenticatedMessageSocket &socket)
    {
        std::vector<IncomingEnvelope> read;
        while (auto envelope = co_await socket.Envelopes().read())
            read.push_back(std::move(*envelope));
        co_return read;
    }
};

} // namespace

TEST_F(MessageSocket, RequestsNeedAStartedSocket)
{
    auto messages = socket();
    try {
        Testing::waitFor(messages->SendAsync("GET", "/v1/x", std::nullopt, {}, {}));
        ADD_FAILURE() << "sent without a connection";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), "Message chat connection not connected");
    }
    // Never started: disposal ends the queue and touches nothing native.
    Testing::waitFor(messages->DisposeAsync());
    EXPECT_TRUE(Testing::waitFor(readAll(*messages)).empty());
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
}

TEST_F(MessageSocket, AnInterruptionEndsTheQueueOnlyAfterEverythingReceivedBeforeIt)
{
    auto messages = socket();
    Testing::waitFor(messages->StartAsync());
    const void *chat = FakeRovozi::LatestChat();
    EXPECT_EQ(FakeRovozi::ChatLogin(chat), "a1b2c3d4-0000-4000-8000-000000000001.4:pw");
    Testing::waitFor(messages->SendAsync("PUT", "/v1/messages/x", QByteArray("{}"), {}, {}));
    EXPECT_TRUE(FakeRovozi::LastSent().contains("|content-type:application/json|"));

    // All of it reaches the listener before this thread forwards anything.
    for (quint64 t = 1; t <= 3; ++t)
        FakeRovozi::PushEnvelope(chat, envelopeBytes(t));
    FakeRovozi::PushInterrupted(chat, "connection lost");
    ASSERT_TRUE(FakeRovozi::WaitIdle());

    const std::vector<IncomingEnvelope> read = Testing::waitFor(readAll(*messages));
    ASSERT_EQ(read.size(), 3u);
    for (quint64 t = 1; t <= 3; ++t) {
        EXPECT_EQ(read[t - 1].Envelope.clienttimestamp(), t);
        EXPECT_EQ(read[t - 1].RawBytes, envelopeBytes(t));
    }
    // None is acknowledged until its receiver says so.
    EXPECT_EQ(acks().sent, 0);
    for (const IncomingEnvelope &envelope : read)
        envelope.Acknowledge();
    EXPECT_EQ(acks().sent, 3);

    // Requests still go out until disposal; the library answers them (here with success).
    Testing::waitFor(messages->SendAsync("GET", "/v1/y", std::nullopt, {}, {}));
    Testing::waitFor(messages->DisposeAsync());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_authenticated_chat_connection_destroy"), 1);
}

TEST_F(MessageSocket, AnInterruptionWhileConnectingIsNotMissed)
{
    auto messages = socket();
    FakeRovozi::InterruptAtListen();
    Testing::waitFor(messages->StartAsync());
    EXPECT_TRUE(Testing::waitFor(readAll(*messages), std::chrono::seconds(2)).empty());
    Testing::waitFor(messages->DisposeAsync());
}

TEST_F(MessageSocket, DisposalEndsTheQueueAndLeavesUnreadMessagesWithTheService)
{
    auto messages = socket();
    Testing::waitFor(messages->StartAsync());
    const void *chat = FakeRovozi::LatestChat();
    FakeRovozi::PushEnvelope(chat, envelopeBytes(1));
    FakeRovozi::PushEnvelope(chat, envelopeBytes(2));
    NetTesting::settle();
    EXPECT_EQ(messages->Envelopes().size(), 2u);

    Testing::waitFor(messages->DisposeAsync());
    NetTesting::settle();
    EXPECT_TRUE(messages->Envelopes().isClosed());
    EXPECT_THROW(Testing::waitFor(messages->SendAsync("GET", "/x", std::nullopt, {}, {})),
                 Corvanti::InvalidOperationException);
    // Never read, they go with the socket unacknowledged: the service delivers them again.
    messages.reset();
    NetTesting::settle();
    EXPECT_EQ(acks().sent, 0);
    EXPECT_EQ(acks().dropped, 2);
}

TEST_F(MessageSocket, AFailedStartLeavesTheQueueOpenUntilDisposal)
{
    auto messages = socket();
    FakeRovozi::NextAsync(FakeAsyncFail);
    EXPECT_THROW(Testing::waitFor(messages->StartAsync()), Quelvan::LibRovozi::Native::LibRovoziException);
    NetTesting::settle();
    EXPECT_FALSE(messages->Envelopes().isClosed());
    Testing::waitFor(messages->DisposeAsync());
    EXPECT_TRUE(Testing::waitFor(readAll(*messages)).empty());
}

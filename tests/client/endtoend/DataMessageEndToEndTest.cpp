// Two client instances on a self-hosted server with the managed protocol: data messages sent
// through the facade's pipeline reach the peer, with their rows and conversation on the sender.

#include "tests/client/endtoend/TwoFacades.h"
#include "tests/client/endtoend/client/TestClient.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/conversations/ConversationOperations.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include "RovoziService.pb.h"

#include <QDateTime>

#include <gtest/gtest.h>

using Corvanti::Testing::RovoziServiceStandIn;
namespace Testing = Corvanti::Testing;
namespace Http = Quelvan::Net::Http;
namespace Protocol = Quelvan::LibRovozi::Protocol;
using Quelvan::Client::RovoziClientOrchestrator;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::Testing::EndToEnd::FacadeInstance;

namespace {

const QString NumberA = QStringLiteral("+15550000031");
const QString NumberB = QStringLiteral("+15550000032");

// The strings are taken by value because the coroutine goes on after its caller returns, and a
// reference could dangle across a co_await. The client is a bare pointer and must live until the
// task ends.
QCoro::Task<ChatMessage> StampAndSendDataAsync(Quelvan::Client::RovoziClientOrchestrator *client, QString to,
                                               QString text)
{
    // The timestamp comes from the sender rather than straight from the clock, and it is fetched
    // first because the message itself has to carry it.
    auto stamping = client->DataSender().NextTimestampAsync(QDateTime::currentMSecsSinceEpoch(), {});
    const qint64 timestamp = co_await std::move(stamping);
    rovoziservice::DataMessage message;
    message.set_body(text.toStdString());
    message.set_timestamp(quint64(timestamp));
    // Has to come before the send, which takes the message as it stands.
    client->DataSender().AttachLocalProfileKey(message);
    // In a direct chat the peer's account id fills both leading arguments.
    auto sending = client->DataSender().SendDataMessageAsync(to, to, message, text, {});
    ChatMessage sent = co_await std::move(sending);
    co_return sent;
}

// Moves the work to the instance's thread. The lambda is no coroutine itself: it passes copies on
// to one, so nothing refers to its captures once it has returned.
QCoro::Task<ChatMessage> SendDataAsync(FacadeInstance &from, QString to, QString text)
{
    auto *client = from.client.get();
    return client->OnInstanceThread([client, to, text] { return StampAndSendDataAsync(client, to, text); });
}

class DataMessagesBetweenTwoClients : public Quelvan::Testing::EndToEnd::TwoFacadesTest {
protected:
    void SetUp() override
    {
        Register(NumberA, NumberB);
        Connect();
    }
};

} // namespace

TEST_F(DataMessagesBetweenTwoClients, ATextReachesThePeerAndIsStoredOnTheSender)
{
    const ChatMessage sent = Testing::waitFor(SendDataAsync(*a, aciB, QStringLiteral("hello B")));
    // The message crosses the server and B's receive loop, so its arrival is waited for; the
    // sender's rows are read directly afterwards.
    ASSERT_TRUE(service.WaitFor([&] { return b->ReceivedBodies().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(b->ReceivedBodies(), QStringList{QStringLiteral("hello B")});
    const auto stored = Testing::waitFor(a->store->GetMessagesAsync(aciB, 10));
    ASSERT_EQ(stored.size(), 1);
    // The message returned to the caller and the stored row must be the same one, not two records
    // of one send.
    EXPECT_EQ(stored[0].Id, sent.Id);
    EXPECT_TRUE(stored[0].IsOutgoing);
    const auto conversation = Testing::waitFor(a->store->GetConversationAsync(aciB));
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->LastMessagePreview, QStringLiteral("hello B"));

    // Note to Self goes to nobody else and is still stored.
    Testing::waitFor(SendDataAsync(*a, aciA, QStringLiteral("memo")));
    // Rows are read by conversation, so the memo stands alone under A's own id while "hello B"
    // stays in the chat with B.
    EXPECT_EQ(Testing::waitFor(a->store->GetMessagesAsync(aciA, 10)).size(), 1);
    EXPECT_EQ(b->ReceivedBodies().size(), 1);
}

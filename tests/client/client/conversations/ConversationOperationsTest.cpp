// The conversation operations over a real message store; the own-device sends are recorded.

#include "client/client/conversations/ConversationOperations.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/NullProtocol.h"

#include "RovoziService.pb.h"

#include <gtest/gtest.h>

namespace {

using namespace Quelvan;
using Client::Conversations::ConversationOperations;
using Client::Handlers::ClientState;
using Core::Models::Conversation;
using Core::Models::SidecarEvent;
namespace Testing = Corvanti::Testing;

// The account id that SetUp stores as Aci, so a send addressed to Self is one to the account's own
// devices.
const QString Self = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString Peer = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

// Stands in for the encrypted send and ends each call with an exception. The accept and block
// tests wait on operations that reach it and still pass, so a failed send to the own devices must
// not fail the operation itself.
class OwnDeviceSends final : public Client::Sending::IEncryptedSend {
public:
    // Borrowed from the fixture, which must set it before the first send, since it is dereferenced
    // unchecked. Sharing one list with the push callback is what makes the order of pushes and
    // responses visible.
    QStringList *Journal = nullptr;
    QList<rovoziservice::Content> Sent;
    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<bool> SendEncryptedContentAsync(ClientState::ProtocolPtr, QString destination, QByteArray plaintext,
                                                QByteArray, std::optional<qint32> skip, qint64, QString,
                                                std::stop_token, bool, bool) override
    {
        rovoziservice::Content content;
        content.ParseFromArray(plaintext.constData(), int(plaintext.size()));
        // Recorded ahead of the throw, so Sent and the journal show the attempt although the call
        // fails. A missing skip is written as -1, while "skip 1" is the DeviceId given in SetUp.
        Sent << content;
        *Journal << QStringLiteral("response %1 to %2 skip %3")
                        .arg(content.syncmessage().messagerequestresponse().type())
                        .arg(destination)
                        .arg(skip.value_or(-1));
        // The account has no other device.
        throw Corvanti::InvalidOperationException(QStringLiteral("没有可同步的其他设备"));
    }
};

class ConversationOperationsTest : public Corvanti::Testing::TempDataDirTest {
protected:
    std::shared_ptr<Storage::SqliteMessageStore> store =
        std::make_shared<Storage::SqliteMessageStore>(temp.file(QStringLiteral("data")));
    ClientState state;
    QStringList journal;
    std::shared_ptr<OwnDeviceSends> sends = std::make_shared<OwnDeviceSends>();
    // Declared last and so destroyed first, before the store, state and sends it was built with.
    std::unique_ptr<ConversationOperations> ops;

    void TearDown() override { Testing::waitFor(store->DisposeAsync()); }
    void SetUp() override
    {
        // The store has to be initialised before any test writes to it, and the account is in
        // place before the operations are built.
        Testing::waitFor(store->InitializeAsync());
        auto account = std::make_shared<Core::Models::AccountCredentials>();
        account->Aci = Self;
        account->DeviceId = 1;
        state.SetAccountAndProtocol(account, std::make_shared<Testing::NullProtocol>());
        sends->Journal = &journal;
        ops = std::make_unique<ConversationOperations>(store, state, sends,
                                                       [this](QString id, std::stop_token) -> QCoro::Task<void> {
                                                           // Reads the store at the moment of the push, so the
                                                           // journal line shows what was already saved by then
                                                           // and not just that a push took place. The flags
                                                           // print as 0 or 1, and a conversation that is gone
                                                           // prints request=0.
                                                           auto reading = store->GetConversationAsync(id);
                                                           const auto c = co_await std::move(reading);
                                                           auto looking = store->GetContactAsync(id);
                                                           const auto contact = co_await std::move(looking);
                                                           journal << QStringLiteral("push (request=%1 contact=%2)")
                                                                          .arg(c && c->IsMessageRequest)
                                                                          .arg(contact.has_value());
                                                       });
    }
    // Writes straight to the store, bypassing the operations, so this setup adds no event or
    // journal line of its own.
    void Add(const QString &id, qint64 at, bool group = false)
    {
        Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.Title = id;
        c.LastMessageAtMs = at;
        c.IsGroup = group;
        Testing::waitFor(store->UpsertConversationAsync(c));
    }
    int Updates()
    {
        // Drains the queue: events of other kinds are dropped without being counted, and a second
        // call sees only what was raised since.
        int n = 0;
        while (auto next = state.Events().tryRead())
            n += next->As<SidecarEvent::ConversationUpdated>() != nullptr;
        return n;
    }
};

TEST_F(ConversationOperationsTest, TheListIsCutToItsLimitAndKeepsNoteToSelf)
{
    // The counter is padded to twelve digits to fill the last UUID group: 7 gives 000000000007
    // with the time 1007. Fifteen chats exceed the limit of 10.
    for (int i = 0; i < 15; ++i)
        Add(QStringLiteral("cccccccc-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')), 1000 + i);
    EXPECT_EQ(Testing::waitFor(ops->ListConversationsAsync(10)).size(), 10);

    // With the row removed, a listing limited to 0 returns nothing and yet brings the row back, so
    // keeping it does not depend on the limit.
    Testing::waitFor(store->DeleteConversationAsync(Self));
    EXPECT_TRUE(Testing::waitFor(ops->ListConversationsAsync(0)).isEmpty());
    const auto note = Testing::waitFor(store->GetConversationAsync(Self));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->ServiceId, Self);
    EXPECT_EQ(note->Title, QStringLiteral("Note to Self"));
}

TEST_F(ConversationOperationsTest, MarkingUnreadRaisesOnlyAZeroCount)
{
    Add(Peer, 1);
    Testing::waitFor(ops->SetConversationMarkedUnreadAsync(Peer, true));
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->UnreadCount, 1);
    // Set directly in the store to get a count above 1. Marking unread must then leave 3 alone and
    // not lower it to 1, and unmarking does not clear it either.
    Testing::waitFor(store->SetConversationUnreadAsync(Peer, 3));
    Testing::waitFor(ops->SetConversationMarkedUnreadAsync(Peer, true));
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->UnreadCount, 3);
    Testing::waitFor(ops->SetConversationMarkedUnreadAsync(Peer, false));
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->UnreadCount, 3);
    // One event for each of the three calls through ops, though two of them left the count at 3.
    // The direct store write adds none.
    EXPECT_EQ(Updates(), 3);
}

TEST_F(ConversationOperationsTest, AcceptingARequestRunsItsStepsInOrder)
{
    Add(Peer, 1);
    Testing::waitFor(store->SetConversationMessageRequestAsync(Peer, true));
    Testing::waitFor(ops->SetConversationMessageRequestAsync(Peer, false));
    // The push line already shows the request cleared and a contact present, so both are saved
    // before the push, and the answer to the own devices follows it.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("push (request=0 contact=1)"),
                                    QStringLiteral("response 1 to %1 skip 1").arg(Self)}));
    ASSERT_EQ(sends->Sent.size(), 1);
    const auto &response = sends->Sent[0].syncmessage().messagerequestresponse();
    EXPECT_EQ(response.threadaci(), Peer.toStdString());
    // The binary id is the 16 bytes of the UUID in the order they are written: Peer without its
    // dashes, two hex digits to a byte.
    EXPECT_EQ(QByteArray::fromStdString(response.threadacibinary()).toHex(),
              QByteArray("bbbbbbbb000040008000000000000002"));

    // Accepting what was no request pushes and answers nothing.
    journal.clear();
    Testing::waitFor(ops->SetConversationMessageRequestAsync(Peer, false));
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(ConversationOperationsTest, BlockingAnswersOnlyForOneToOneChats)
{
    Add(Peer, 1);
    Testing::waitFor(ops->SetConversationBlockedAsync(Peer, true));
    // Only the last line is compared, because a push line may stand before the response.
    EXPECT_EQ(journal.last(), QStringLiteral("response 3 to %1 skip 1").arg(Self));
    const QString group = Core::Util::GroupConversationIds::FromMasterKey(QByteArray(32, '\x01'));
    Add(group, 1, true);
    journal.clear();
    Testing::waitFor(ops->SetConversationBlockedAsync(group, true));
    // The whole journal is compared here: a group block is still pushed once, but no response line
    // follows and no contact exists for the group id.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("push (request=0 contact=0)")}));
    EXPECT_TRUE(Testing::waitFor(store->GetConversationAsync(group))->IsBlocked);
}

TEST_F(ConversationOperationsTest, DeletingAnnouncesABlankRecord)
{
    Add(Peer, 1);
    Testing::waitFor(ops->DeleteConversationAsync(Peer));
    // Add raised nothing, so the first event in the queue comes from the deletion.
    auto event = state.Events().tryRead();
    ASSERT_TRUE(event);
    const auto *updated = event->As<SidecarEvent::ConversationUpdated>();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->Conversation.Id, Peer);
    // A null and an empty QString compare equal, so either passes. The id is what still tells a
    // listener which conversation is meant.
    EXPECT_EQ(updated->Conversation.Title, QString());
    EXPECT_FALSE(updated->Conversation.ServiceId);
    EXPECT_FALSE(Testing::waitFor(store->GetConversationAsync(Peer)));
}

} // namespace

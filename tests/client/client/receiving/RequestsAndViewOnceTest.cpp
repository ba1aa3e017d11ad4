// The account's decisions from its other devices: view-once opens and message-request answers.

#include "tests/client/client/receiving/ReceiveFixture.h"

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;
using Response = rovoziservice::SyncMessage_MessageRequestResponse;

namespace {

class RequestsAndViewOnce : public ReceiveTest {
protected:
    // Calls the response handler directly, past the envelope and sync steps. An empty groupId
    // leaves the field unset, so the response is about a one-to-one thread.
    void Respond(const QString &thread, Response::Type type, const QByteArray &groupId = {})
    {
        Response response;
        response.set_threadaci(thread.toStdString());
        response.set_type(type);
        if (!groupId.isEmpty())
            response.set_groupid(groupId.toStdString());
        instance->OnInstance([&] { return handler().HandleMessageRequestResponseAsync(response, MakeAccount()); });
    }
    // Gives no value when no row exists, which some tests expect as their result.
    std::optional<Models::Conversation> Stored(const QString &id)
    {
        return Corvanti::Testing::waitFor(store().GetConversationAsync(id));
    }
};

} // namespace

TEST_F(RequestsAndViewOnce, AViewOnceOpenedElsewhereIsConsumedOnce)
{
    Models::ChatMessage message;
    message.Id = QStringLiteral("v1");
    message.ConversationId = OtherAci;
    message.SenderServiceId = OtherAci;
    message.SentAtMs = 700;
    message.IsViewOnce = true;
    Models::AttachmentInfo photo;
    photo.Id = QStringLiteral("a1");
    photo.MessageId = message.Id;
    photo.ContentType = QStringLiteral("image/jpeg");
    // The attachment is there to be removed: opening the message elsewhere has to take its photo
    // away here as well.
    message.Attachments = {photo};
    Corvanti::Testing::waitFor(store().AddMessageAsync(message));

    rovoziservice::SyncMessage_ViewOnceOpen open;
    // The sender is given in binary alone. Dropping the hyphens leaves 32 hex digits, which become
    // 16 bytes, and the handler has to turn them back into the text id to find the message.
    open.set_senderacibinary(QByteArray::fromHex(OtherAci.toLatin1().replace('-', "")).toStdString());
    open.set_timestamp(700);
    instance->OnInstance([&] { return handler().HandleViewOnceOpenAsync(open); });
    // The same open is delivered a second time to show that repeating it has no further effect.
    instance->OnInstance([&] { return handler().HandleViewOnceOpenAsync(open); });
    const auto stored = *Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("v1")));
    EXPECT_TRUE(stored.IsViewOnceOpened);
    EXPECT_TRUE(stored.Attachments.isEmpty());
    const auto updated = OfKind<SidecarEvent::MessageUpdated>(Events());
    // Two opens, one update: the second found the message already opened. The announced copy must
    // also come without attachments.
    ASSERT_EQ(updated.size(), 1);
    EXPECT_TRUE(updated[0].Message.Attachments.isEmpty());
}

TEST_F(RequestsAndViewOnce, AcceptCreatesTheChatAndContactAndBlockAndDeleteKeepsTheBlock)
{
    // The thread is sent in upper case while the row is looked up under OtherAci as it stands, so
    // the handler must normalize the id or a second chat would appear.
    const QString thread = OtherAci.toUpper();
    Respond(thread, Response::ACCEPT);
    auto conversation = Stored(OtherAci);
    ASSERT_TRUE(conversation);
    EXPECT_FALSE(conversation->IsMessageRequest);
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().GetContactAsync(OtherAci)));
    // Reading the events here also removes them, so the count after the block covers that step
    // alone.
    EXPECT_EQ(OfKind<SidecarEvent::ConversationUpdated>(Events()).size(), 1);

    // Gives the deletion something to remove. Without a message the empty list below would prove
    // nothing.
    Corvanti::Testing::waitFor(store().AddMessageAsync([&] {
        Models::ChatMessage m;
        m.Id = QStringLiteral("m1");
        m.ConversationId = OtherAci;
        m.SenderServiceId = OtherAci;
        m.SentAtMs = 5;
        m.Body = QStringLiteral("hi");
        return m;
    }()));
    Respond(OtherAci, Response::BLOCK_AND_DELETE);
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().GetMessagesAsync(OtherAci, -1)).isEmpty());
    const auto announced = OfKind<SidecarEvent::ConversationUpdated>(Events());
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0].Conversation.Id, OtherAci);
    // The announcement carries the id without a service id or a title, although the row itself
    // stays in the store.
    EXPECT_FALSE(announced[0].Conversation.ServiceId);
    EXPECT_TRUE(announced[0].Conversation.Title.isEmpty());
    // The row has to outlive the deletion because it holds the block. Hiding it takes the chat out
    // of view instead.
    conversation = Stored(OtherAci);
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->IsBlocked);
    EXPECT_TRUE(conversation->IsHidden);
}

TEST_F(RequestsAndViewOnce, ResponsesForGroupsTheAccountOrAPniChangeNothing)
{
    // A group id makes this a group's answer even though a thread is named as well, so no chat
    // with OtherAci may be created.
    Respond(OtherAci, Response::ACCEPT, QByteArray(32, 'g'));
    Respond(SelfAci, Response::ACCEPT);
    Respond(QStringLiteral("PNI:") + OtherAci, Response::ACCEPT);
    Respond(OtherAci, Response::BLOCK); // nothing stored to block
    // One check covers three of the answers: the group's, the one with the PNI prefix and the
    // block without a row.
    EXPECT_FALSE(Stored(OtherAci));
    EXPECT_FALSE(Stored(SelfAci));
    EXPECT_TRUE(Events().isEmpty());
}

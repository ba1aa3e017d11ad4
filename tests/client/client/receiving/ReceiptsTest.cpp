// Receipts raise only the statuses of messages their sender may speak for, and receipts and typing
// messages go out through the send hook.

#include "tests/client/client/receiving/ReceiveFixture.h"

using namespace Quelvan::Testing::Client;
using Quelvan::Core::Models::MessageStatus;
namespace Models = Quelvan::Core::Models;

namespace {

// The id is the prefix followed by 64 hex digits, the length that 32 bytes take in hex.
const QString GroupA = QStringLiteral("group:") + QStringLiteral("aa").repeated(32);
const QString ThirdAci = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

class Receipts : public ReceiveTest {
protected:
    // Writes the outgoing row straight into the store, without the send path, and waits for it, so
    // the row exists before a receipt arrives. The sentAt value is what a receipt has to name to
    // reach the message.
    void SentMessage(const QString &id, const QString &conversationId, qint64 sentAt, MessageStatus status,
                     bool viewOnce = false)
    {
        Models::ChatMessage message;
        message.Id = id;
        message.ConversationId = conversationId;
        message.SenderServiceId = SelfAci;
        message.Body = QStringLiteral("mine");
        message.SentAtMs = sentAt;
        message.IsOutgoing = true;
        message.Status = status;
        message.IsViewOnce = viewOnce;
        Corvanti::Testing::waitFor(store().AddMessageAsync(message));
    }
    // Builds a receipt naming a single time and runs it through the envelope handler. The
    // envelope's story flag stays unset, so it counts as a receipt for chat messages.
    void Receipt(const QString &from, rovoziservice::ReceiptMessage_Type type, quint64 sentAt)
    {
        rovoziservice::Content content;
        content.mutable_receiptmessage()->set_type(type);
        content.mutable_receiptmessage()->add_timestamp(sentAt);
        Handle(Envelope(content, from));
    }
    // Dereferences the stored message without a check, so the id must belong to a row that was
    // added before.
    MessageStatus StatusOf(const QString &id)
    {
        return Corvanti::Testing::waitFor(store().GetMessageAsync(id))->Status;
    }
};

} // namespace

TEST_F(Receipts, ReadOnAReadMessageEmitsNothingAndDeliveryNeverLowersIt)
{
    StoreConversation(OtherAci, false);
    SentMessage(QStringLiteral("m1"), OtherAci, 100, MessageStatus::Read);
    // The message is already Read, so this receipt has nothing to raise and must not announce a
    // change.
    Receipt(OtherAci, rovoziservice::ReceiptMessage_Type_READ, 100);
    // Delivery ranks below Read. Applying it blindly would take the status back and emit an event,
    // which the two checks below would show.
    Receipt(OtherAci, rovoziservice::ReceiptMessage_Type_DELIVERY, 100);
    EXPECT_TRUE(OfKind<SidecarEvent::MessageStatusChanged>(Events()).isEmpty());
    EXPECT_EQ(StatusOf(QStringLiteral("m1")), MessageStatus::Read);
}

TEST_F(Receipts, AGroupMembersReceiptFindsTheGroupMessageAnOutsidersDoesNot)
{
    StoreConversation(GroupA, true);
    // OtherAci's id differs from the group's id, so the stored member list is what ties this
    // sender to messages in the group.
    Corvanti::Testing::waitFor(store().ReplaceGroupMembersAsync(GroupA, QStringList{SelfAci, OtherAci}, 1));
    SentMessage(QStringLiteral("g1"), GroupA, 200, MessageStatus::Sent);
    StoreConversation(ThirdAci, false);
    // Both messages share the time 200, so a lookup by time alone would hit the wrong chat as
    // well.
    SentMessage(QStringLiteral("t1"), ThirdAci, 200, MessageStatus::Sent);

    // An outsider guessing the time reaches neither the group nor another chat.
    Receipt(QStringLiteral("dddddddd-0000-4000-8000-000000000004"), rovoziservice::ReceiptMessage_Type_READ, 200);
    EXPECT_EQ(StatusOf(QStringLiteral("g1")), MessageStatus::Sent);
    EXPECT_EQ(StatusOf(QStringLiteral("t1")), MessageStatus::Sent);

    Receipt(OtherAci, rovoziservice::ReceiptMessage_Type_DELIVERY, 200);
    EXPECT_EQ(StatusOf(QStringLiteral("g1")), MessageStatus::Delivered);
    EXPECT_EQ(StatusOf(QStringLiteral("t1")), MessageStatus::Sent);
    // Comparing the whole list also proves that the outsider's receipt and the untouched message
    // t1 emitted nothing.
    EXPECT_EQ(OfKind<SidecarEvent::MessageStatusChanged>(Events()),
              (QList<SidecarEvent::MessageStatusChanged>{{GroupA, QStringLiteral("g1"), MessageStatus::Delivered}}));
}

TEST_F(Receipts, ViewedMarksReadAndConsumesTheOwnViewOnceCopyOfThatChatOnly)
{
    StoreConversation(OtherAci, false);
    SentMessage(QStringLiteral("v1"), OtherAci, 300, MessageStatus::Delivered, true);
    StoreConversation(ThirdAci, false);
    // Same time, status and view-once flag as v1. The chat is the difference that must keep
    // OtherAci's receipt away from it.
    SentMessage(QStringLiteral("v2"), ThirdAci, 300, MessageStatus::Delivered, true);

    Receipt(OtherAci, rovoziservice::ReceiptMessage_Type_VIEWED, 300);

    const auto mine = Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("v1")));
    // One VIEWED receipt does two things here: it lifts Delivered to Read and marks the view-once
    // message as opened.
    EXPECT_EQ(mine->Status, MessageStatus::Read);
    EXPECT_TRUE(mine->IsViewOnceOpened);
    const auto other = Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("v2")));
    EXPECT_FALSE(other->IsViewOnceOpened);
    EXPECT_EQ(other->Status, MessageStatus::Delivered);
    // Consuming the message is announced as an update carrying the message, and a single one shows
    // that v2 was left out.
    const auto updated = OfKind<SidecarEvent::MessageUpdated>(Events());
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].Message.Id, QStringLiteral("v1"));
}

TEST_F(Receipts, AStoryReceiptNeverTouchesChatMessages)
{
    StoreConversation(OtherAci, false);
    SentMessage(QStringLiteral("m1"), OtherAci, 400, MessageStatus::Sent);
    rovoziservice::Content content;
    content.mutable_receiptmessage()->set_type(rovoziservice::ReceiptMessage_Type_READ);
    content.mutable_receiptmessage()->add_timestamp(400);
    rovoziservice::Envelope envelope = Envelope(content, OtherAci);
    // The flag is set by hand because Receipt() leaves it unset. Sender and time match m1, so the
    // flag is what keeps the status at Sent.
    envelope.set_story(true);
    Handle(envelope);
    EXPECT_EQ(StatusOf(QStringLiteral("m1")), MessageStatus::Sent);
}

TEST_F(Receipts, SendersPassUrgencyAndNeverFail)
{
    instance->OnInstance([&] {
        return handler().SendReceiptSafeAsync(OtherAci, rovoziservice::ReceiptMessage_Type_READ, {1, 2});
    });
    // An empty list of times must send nothing at all, which the count of two below relies on.
    instance->OnInstance(
        [&] { return handler().SendReceiptSafeAsync(OtherAci, rovoziservice::ReceiptMessage_Type_READ, {}); });
    // The 16-byte group id is passed on purpose: the typing message still has to go out, but
    // without a group id field.
    instance->OnInstance([&] { return handler().SendTypingSafeAsync(OtherAci, true, {}, QByteArray(16, 'g')); });
    auto sent = Sent();
    // Three calls give two sends: the receipt with two times in one message, then the typing
    // message.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].Urgent);
    EXPECT_EQ(sent[0].Content.receiptmessage().timestamp_size(), 2);
    EXPECT_TRUE(sent[1].Online);
    EXPECT_FALSE(sent[1].Content.typingmessage().has_groupid());

    // The co_return after the throw makes the lambda a coroutine, so the exception is carried by
    // the returned task and surfaces when it is awaited. Without it the call itself would throw.
    handler().SendEncryptedContent = [](QString, QByteArray, bool, bool, std::stop_token) -> QCoro::Task<void> {
        throw Corvanti::InvalidOperationException(QStringLiteral("对方没有可用设备"));
        co_return;
    };
    instance->OnInstance(
        [&] { return handler().SendReceiptSafeAsync(OtherAci, rovoziservice::ReceiptMessage_Type_DELIVERY, {1}); });
    // The failure must end in the log and not reach the caller. The line joins the recipient and
    // the exception's text.
    EXPECT_TRUE(
        Log().contains(QStringLiteral("receipt-send-fail to=") + OtherAci + QStringLiteral(": 对方没有可用设备")));
}

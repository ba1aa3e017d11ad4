// One envelope through the handler: sender ids, the server's receipts, decryption and parse
// failures, the receive log and the dispatch to exactly one content handler.

#include "tests/client/client/receiving/ReceiveFixture.h"

#include "client/client/connection/MessageSocketHandler.h"

using namespace Quelvan::Testing::Client;
using Quelvan::Core::Models::MessageStatus;
namespace Models = Quelvan::Core::Models;

namespace {

// Thirty-two hex digits give 16 bytes in the same order as the text form, so 01 23 45 67 becomes
// the leading group "01234567". The tests below spell out that text form by hand, so a changed
// byte here has to be changed there as well.
QByteArray uuidBytes()
{
    return QByteArray::fromHex("0123456789ABCDEF0011223344556677");
}

// Starts at Sent, which leaves a receipt a status to raise. The receipt test finds this message
// again through sentAt, so both sides must use the same number.
Models::ChatMessage Outgoing(const QString &id, const QString &conversationId, qint64 sentAt)
{
    Models::ChatMessage message;
    message.Id = id;
    message.ConversationId = conversationId;
    message.SenderServiceId = SelfAci;
    message.Body = QStringLiteral("hi");
    message.SentAtMs = sentAt;
    message.IsOutgoing = true;
    message.Status = MessageStatus::Sent;
    return message;
}

using Dispatch = ReceiveTest;

} // namespace

TEST(ServiceIdBinary, SixteenSeventeenAndOtherLengths)
{
    // Sixteen bytes are a bare UUID. With seventeen, the first byte picks the kind: 0x01 puts
    // "PNI:" in front, 0x00 gives the same text as the bare form.
    const QByteArray uuid = uuidBytes();
    EXPECT_EQ(EnvelopeHandler::ParseServiceIdBinary(uuid), QStringLiteral("01234567-89ab-cdef-0011-223344556677"));
    EXPECT_EQ(EnvelopeHandler::ParseServiceIdBinary(QByteArray(1, '\x01') + uuid),
              QStringLiteral("PNI:01234567-89ab-cdef-0011-223344556677"));
    // The size-and-fill constructor is needed for the zero byte: a "\x00" string literal would end
    // at once and leave the prefix out.
    EXPECT_EQ(EnvelopeHandler::ParseServiceIdBinary(QByteArray(1, '\x00') + uuid),
              QStringLiteral("01234567-89ab-cdef-0011-223344556677"));
    // Any other length comes back as plain lower-case hex, not as an empty result, so a non-empty
    // return value does not prove that the id was well formed.
    EXPECT_EQ(EnvelopeHandler::ParseServiceIdBinary(QByteArray::fromHex("0A0B0C0D0E")), QStringLiteral("0a0b0c0d0e"));
    // The text id wins over the binary one and is trimmed first, so "  abc " yields "abc" although
    // valid bytes are supplied. Blank text counts as absent, and with no bytes either there is no
    // id at all.
    EXPECT_EQ(EnvelopeHandler::ResolveServiceId(QStringLiteral("  abc "), uuid), QStringLiteral("abc"));
    EXPECT_EQ(EnvelopeHandler::ResolveServiceId(QStringLiteral(" "), {}), std::nullopt);
    // One byte decides here: 31 bytes give no conversation, while 32 bytes of 0x01 give "group:"
    // followed by 64 hex digits.
    EXPECT_EQ(EnvelopeHandler::TryConversationIdFromGroupId(QByteArray(31, 'x')), std::nullopt);
    EXPECT_EQ(EnvelopeHandler::TryConversationIdFromGroupId(QByteArray(32, '\x01')),
              QStringLiteral("group:") + QStringLiteral("01").repeated(32));
}

TEST_F(Dispatch, ServerReceiptWithOnlyTheBinarySourceRaisesASentMessageToDelivered)
{
    // This must be the text form of uuidBytes(), because the handler derives the conversation from
    // the receipt's binary sender.
    const QString peer = QStringLiteral("01234567-89ab-cdef-0011-223344556677");
    StoreConversation(peer, false);
    Corvanti::Testing::waitFor(store().AddMessageAsync(Outgoing(QStringLiteral("m1"), peer, 5000)));

    rovoziservice::Envelope receipt;
    receipt.set_type(5);
    receipt.set_sourceserviceidbinary(uuidBytes().toStdString());
    // The receipt has no content and names no message id. Its client timestamp 5000 equals the
    // SentAtMs of m1, and that match is how the message is found.
    receipt.set_clienttimestamp(5000);
    Handle(receipt);

    // value(0) yields a default message when the list is empty, so a missing row does not lead to
    // a read out of range.
    EXPECT_EQ(Messages(peer).value(0).Status, MessageStatus::Delivered);
    EXPECT_EQ(OfKind<SidecarEvent::MessageStatusChanged>(Events()),
              (QList<SidecarEvent::MessageStatusChanged>{{peer, QStringLiteral("m1"), MessageStatus::Delivered}}));
}

TEST_F(Dispatch, MalformedBinarySenderIsDroppedAndLogged)
{
    rovoziservice::Envelope envelope = Envelope(Text(QStringLiteral("x"), 10), QString());
    // Five bytes would still parse to the hex text "6161616161". The handler therefore has to
    // judge the length itself, and the empty call list shows that it stops before decryption.
    envelope.set_sourceserviceidbinary(std::string(5, 'a'));
    Handle(envelope);
    EXPECT_TRUE(protocol->Calls.isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("skip: malformed sender id type=1 len=5")));
}

TEST_F(Dispatch, SyncWithDataFromAnotherAccountIsDroppedAndStoresNothing)
{
    rovoziservice::Content content = Text(QStringLiteral("forged"), 100);
    // The content now carries a data message and a sync message together. The foreign sync part
    // makes the handler drop the whole content, so the text beside it must not be stored either.
    content.mutable_syncmessage()->mutable_sent()->set_timestamp(100);
    Handle(Envelope(content, OtherAci));
    EXPECT_TRUE(Messages(OtherAci).isEmpty());
    // The conversation list is checked too, since a dropped envelope must not leave an empty chat
    // behind.
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().ListConversationsAsync(50)).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("drop: sync message from non-own sender=") + OtherAci));
}

TEST_F(Dispatch, ReceiveLogLineOfASealedEnvelopeWithoutSource)
{
    // The envelope names no sender, so the protocol double supplies this one on decryption. The
    // message must end up in this account's chat.
    protocol->SealedSender = OtherAci;
    rovoziservice::Content content = Text(QStringLiteral("hello"), 100);
    rovoziservice::Envelope envelope = Envelope(content, QString(), 6);
    // With the field cleared, the log line shows the raw value 0, whereas decryption falls back to
    // device 1. The recorded call "/1/6" reads as empty sender, device 1, type 6.
    envelope.clear_sourcedeviceid();
    Handle(envelope);

    // Decrypted with no sender and device 1; the sender comes from inside.
    EXPECT_EQ(protocol->Calls, QStringList{QStringLiteral("/1/6")});
    QFile file(QDir(dataDir()).filePath(QStringLiteral("logs/receive.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Log lines end in CR LF. Splitting at the LF leaves the CR on each line, which is why the
    // expected text ends in "\r".
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The size is computed, not written out, so the test keeps working when the text or the
    // message fields change.
    const QByteArray expected =
        "recv type=6 src=- dev=0 content=" + QByteArray::number(content.ByteSizeLong()) + "b ffi=False\r";
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].endsWith(expected)) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d recv "))
                    .match(QString::fromUtf8(lines[0]))
                    .hasMatch());
    EXPECT_EQ(Messages(OtherAci).size(), 1);
}

TEST_F(Dispatch, DecryptAndParseFailuresAreReportedAsEvents)
{
    // Built by hand because the Envelope helper takes a parsed Content, and neither payload here
    // is meant to be one.
    rovoziservice::Envelope bad;
    bad.set_type(1);
    bad.set_sourceserviceid(OtherAci.toStdString());
    bad.set_content("undecryptable");
    Handle(bad);
    rovoziservice::Envelope garbage = bad;
    // These bytes pass decryption but cannot be parsed: in a protobuf varint a set top bit
    // announces another byte, so four times 0xff is a field tag that never ends.
    garbage.set_content("\xff\xff\xff\xff");
    Handle(garbage);

    const auto errors = OfKind<SidecarEvent::Error>(Events());
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].Code, QStringLiteral("DECRYPT_FAILED"));
    EXPECT_EQ(errors[0].Message, QStringLiteral("type=1 from=") + OtherAci + QStringLiteral(": bad mac"));
    EXPECT_EQ(errors[1].Code, QStringLiteral("PARSE_FAILED"));
    // Just the start is compared; the text after the colon is left open, unlike the "bad mac"
    // above.
    EXPECT_TRUE(errors[1].Message.startsWith(QStringLiteral("type=1 from=") + OtherAci + QStringLiteral(": ")));
    EXPECT_TRUE(Log().contains(QStringLiteral("decrypt-fail type=1 from=") + OtherAci));
}

TEST_F(Dispatch, TypingFromABlockedChatEmitsNothingAndA31ByteGroupIdIsOneToOne)
{
    rovoziservice::Content typing;
    typing.mutable_typingmessage()->set_action(0);
    // A 31-byte id is no group id, so the typing is booked on the one-to-one chat and the event
    // names OtherAci both as chat and as typist. Action 0 is reported as true.
    typing.mutable_typingmessage()->set_groupid(std::string(31, 'g'));
    Handle(Envelope(typing, OtherAci));
    EXPECT_EQ(OfKind<SidecarEvent::TypingChanged>(Events()),
              (QList<SidecarEvent::TypingChanged>{{OtherAci, true, OtherAci}}));

    // The same envelope is sent again, now with the chat stored as blocked. Events() hands over
    // what has gathered and starts afresh, so the event of the first half does not show up in the
    // second check.
    StoreConversation(OtherAci, false, true);
    Handle(Envelope(typing, OtherAci));
    EXPECT_TRUE(OfKind<SidecarEvent::TypingChanged>(Events()).isEmpty());
}

TEST_F(Dispatch, GroupTypingCountsOnlyFromAMember)
{
    // "ab" repeated 32 times is the hex form of the 32 bytes of 0xab set as group id below; both
    // have to name the same group.
    const QString group = QStringLiteral("group:") + QStringLiteral("ab").repeated(32);
    StoreConversation(group, true);
    Corvanti::Testing::waitFor(store().ReplaceGroupMembersAsync(group, QStringList{SelfAci, OtherAci}, 1));
    rovoziservice::Content typing;
    typing.mutable_typingmessage()->set_action(0);
    typing.mutable_typingmessage()->set_groupid(QByteArray(32, '\xab').toStdString());
    const QString outsider = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
    // Both envelopes carry the same content and differ in the sender alone. A list with exactly
    // one event therefore proves that membership made the difference.
    Handle(Envelope(typing, outsider));
    Handle(Envelope(typing, OtherAci));
    EXPECT_EQ(OfKind<SidecarEvent::TypingChanged>(Events()),
              (QList<SidecarEvent::TypingChanged>{{group, true, OtherAci}}));
    EXPECT_TRUE(Log().contains(QStringLiteral("drop: group typing from non-member from=") + outsider));
}

TEST_F(Dispatch, CallMessageReachesTheHookWithItsAge)
{
    QList<Quelvan::Client::Handlers::InboundCallEnvelope> calls;
    // The closure holds the list by reference, so the list has to outlive every call of the hook.
    handler().HandleCallMessage = [&](Quelvan::Client::Handlers::InboundCallEnvelope call,
                                      std::stop_token) -> QCoro::Task<void> {
        calls << call;
        co_return;
    };
    rovoziservice::Content content;
    content.mutable_callmessage()->mutable_offer()->set_id(9);
    // 90'000 ms before the fixture's now gives an age of 90 s. A timestamp of 0 means unknown and
    // gives age 0, not the time since 1970.
    Handle(Envelope(content, OtherAci, 1, quint64(now - 90'000)));
    Handle(Envelope(content, OtherAci, 1, 0));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].AgeSec, 90u);
    EXPECT_EQ(calls[0].SenderDeviceId, 1);
    EXPECT_EQ(calls[1].AgeSec, 0u);
}

TEST_F(Dispatch, SenderKeyOnlyContentIsLogged)
{
    rovoziservice::Content content;
    content.set_senderkeydistributionmessage("skdm");
    Handle(Envelope(content, OtherAci));
    EXPECT_TRUE(Log().contains(QStringLiteral("processed SKDM-only")));
}

TEST_F(Dispatch, TheFacadeBindsTheHandlerIntoTheReceiveLoop)
{
    // The test binds nothing itself: the hook must already be set once the client exists.
    auto &loop = instance->client->MessageSocket();
    ASSERT_TRUE(bool(loop.HandleEnvelope));
    Quelvan::Net::Messaging::IncomingEnvelope incoming;
    incoming.Envelope = Envelope(Text(QStringLiteral("via loop"), 77), OtherAci);
    // Calls the bound hook directly, before the loop is started, so this half checks the binding
    // without any connection.
    instance->OnInstance([&] { return loop.HandleEnvelope(incoming, {}); });
    EXPECT_EQ(Messages(OtherAci).value(0).Body, QStringLiteral("via loop"));

    // Through the running loop: decrypted on the instance's thread and acknowledged once taken over.
    instance->OnInstance([&] { return loop.StartAsync(); });
    // The connection appears some time after the start, and Live is dereferenced below, so a null
    // pointer must be ruled out first.
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return instance->net->Live.load() != nullptr; }, std::chrono::seconds(5)));
    // The direct call above has already recorded a thread. Without this reset, the check below
    // could pass on that old value.
    protocol->DecryptThread = nullptr;
    instance->net->Live.load()->PushEnvelope(Envelope(Text(QStringLiteral("pushed"), 78), OtherAci),
                                             QStringLiteral("g1"));
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return instance->net->Acknowledged.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(protocol->DecryptThread.load(), instance->client->InstanceThread());
    EXPECT_EQ(instance->net->Acknowledged, QStringList{QStringLiteral("g1")});
    // Acknowledged once taken over; stored right after.
    QStringList bodies;
    // The result of the wait is not used: on a timeout the expectation below fails instead. The
    // list is cleared on each attempt because every attempt reads all messages anew.
    Corvanti::Testing::waitUntil(
        [&] {
            bodies.clear();
            for (const auto &message : Messages(OtherAci))
                bodies << message.Body;
            return bodies.contains(QStringLiteral("pushed"));
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(bodies.contains(QStringLiteral("pushed")));
}

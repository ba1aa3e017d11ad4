/*
 * Checks the translation between local call records and the protobuf messages that sync them, in
 * both directions. Sessions and history rows go through CallEventWire and CallLogEventWire and
 * come out as optional messages; received events come back as history items. A refused input gives
 * an empty optional, so has_value is checked before a result is read. The conversation id changes
 * form on the way: a direct peer is 16 raw UUID bytes, a group or call link 32 bytes, and the text
 * form adds a prefix. Two messages are also compared byte for byte with encodings made by hand.
 */
#include "client/core/calls/CallEventWire.h"
#include "client/core/calls/CallLinkUrl.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Models;
using namespace Quelvan::Core::Util;
using CallEvent = rovoziservice::SyncMessage::CallEvent;
using CallLogEvent = rovoziservice::SyncMessage::CallLogEvent;

namespace {

const QString Peer = QStringLiteral("7d0c2b4e-1f2a-4b3c-8d9e-0a1b2c3d4e5f");
// The bytes of Peer in the order its text shows them, without the hyphens. The two constants must
// be changed together.
const QByteArray PeerBytes = QByteArray::fromHex("7d0c2b4e1f2a4b3c8d9e0a1b2c3d4e5f");
// 32 bytes, twice the length of a UUID. That length separates the group and call-link cases from
// the direct ones.
const QByteArray GroupId = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// The length is passed explicitly because the ids are binary: GroupId starts with a zero byte, and
// a conversion that treats it as a C string would stop there.
QByteArray bytesOf(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// A session that passes all the checks in TryCreate once the call was answered or declined. Media
// keeps its default, which the tests expect to be sent as an audio call. The call id and start
// time must be non-zero; the refusal cases below set them to 0 one at a time.
DirectCallSession direct(bool outgoing)
{
    DirectCallSession s;
    s.CallId = 42;
    s.ConversationId = Peer;
    s.PeerServiceId = Peer;
    s.IsOutgoing = outgoing;
    s.StartedAtMs = 1700000000000;
    return s;
}

// The same text goes into both id fields, so it does not matter which of them a lookup reads
// first. IsOutgoing and Accepted keep their defaults, and tests that need them set them on the
// returned row.
CallHistoryItem item(const QString &conversation, DirectCallMediaKind media = DirectCallMediaKind::Audio)
{
    CallHistoryItem i;
    i.CallId = 42;
    i.ConversationId = conversation;
    i.PeerServiceId = conversation;
    i.Media = media;
    i.TimestampMs = 1700000000000;
    return i;
}

// Sets every field that TryHistory needs, so a test can clear one and know that its absence caused
// the refusal. The direction defaults to outgoing, which also lets the call-link case show that it
// is ignored there.
CallEvent received(CallEvent::Type type, const QByteArray &conversation, CallEvent::Event kind,
                   CallEvent::Direction direction = CallEvent::OUTGOING)
{
    CallEvent ev;
    ev.set_conversationid(conversation.toStdString());
    ev.set_callid(9);
    ev.set_timestamp(5000);
    ev.set_type(type);
    ev.set_direction(direction);
    ev.set_event(kind);
    return ev;
}

} // namespace

TEST(CallEventWire, EndedCallsThatWereAnsweredOrDeclined)
{
    // The second argument says whether the call was answered. Unanswered and declined is the one
    // such ending here that still produces an event.
    const auto declined = CallEventWire::TryCreate(direct(false), false, DirectCallEndReason::Declined);
    ASSERT_TRUE(declined.has_value());
    EXPECT_EQ(declined->event(), CallEvent::NOT_ACCEPTED);
    EXPECT_EQ(declined->direction(), CallEvent::INCOMING);
    EXPECT_EQ(declined->type(), CallEvent::AUDIO_CALL);
    EXPECT_EQ(bytesOf(declined->conversationid()), PeerBytes);
    // As a varint this time is 80 d0 95 ff bc 31, the run of bytes after tag 18 in the encoded
    // text below.
    EXPECT_EQ(declined->timestamp(), 1700000000000u);
    // Every scalar written as present, in field order (encoded by hand: 0a 10 <uuid> 10 2a 18 <time> 20 01 28 01 30
    // 02).
    EXPECT_EQ(bytesOf(declined->SerializeAsString()),
              QByteArray::fromHex("0a10") + PeerBytes + QByteArray::fromHex("102a1880d095ffbc31200128013002"));

    // None of these endings of an unanswered call is announced, so the result depends on the
    // reason and not just on the answered flag.
    for (const auto reason : {DirectCallEndReason::Missed, DirectCallEndReason::Busy, DirectCallEndReason::Failed,
                              DirectCallEndReason::RemoteHangup})
        EXPECT_FALSE(CallEventWire::TryCreate(direct(false), false, reason).has_value()) << int(reason);

    DirectCallSession video = direct(true);
    video.Media = DirectCallMediaKind::Video;
    // Once the call was answered the event is ACCEPTED, whatever the hang-up that ended it.
    const auto accepted = CallEventWire::TrySync(video, true, DirectCallEndReason::LocalHangup);
    ASSERT_TRUE(accepted.has_value());
    // This refers into the message held by the optional, which must stay alive as long as it is
    // used.
    const CallEvent &ev = accepted->syncmessage().callevent();
    EXPECT_EQ(ev.event(), CallEvent::ACCEPTED);
    EXPECT_EQ(ev.direction(), CallEvent::OUTGOING);
    EXPECT_EQ(ev.type(), CallEvent::VIDEO_CALL);

    // A call link the user started still goes out as incoming, keyed by its room id.
    const QByteArray rootKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    DirectCallSession link = direct(true);
    // Both flags are set, as is the group media kind. The call-link flag has to win, or the event
    // would go out as a group call.
    link.IsGroup = true;
    link.IsCallLink = true;
    link.Media = DirectCallMediaKind::Group;
    link.ConversationId = link.PeerServiceId = *CallLinkUrl::TryConversationId(rootKey);
    const auto linkEvent = CallEventWire::TryCreate(link, true, DirectCallEndReason::LocalHangup);
    ASSERT_TRUE(linkEvent.has_value());
    EXPECT_EQ(linkEvent->type(), CallEvent::AD_HOC_CALL);
    EXPECT_EQ(linkEvent->direction(), CallEvent::INCOMING);
    // The wire carries the 32-byte room id derived from the root key, not the 16-byte root key
    // itself.
    EXPECT_EQ(bytesOf(linkEvent->conversationid()), *CallLinkUrl::TryDeriveRoomId(rootKey));

    // Each of these three sessions departs in one field from one that would be sent, and all are
    // passed as answered. So waiting for approval, a start time of 0 and a call id of 0 are each
    // enough to refuse.
    DirectCallSession waiting = link;
    waiting.WaitingForApproval = true;
    DirectCallSession unstarted = direct(false);
    unstarted.StartedAtMs = 0;
    DirectCallSession noId = direct(false);
    noId.CallId = 0;
    for (const DirectCallSession &s : {waiting, unstarted, noId})
        EXPECT_FALSE(CallEventWire::TryCreate(s, true, DirectCallEndReason::LocalHangup).has_value());
}

TEST(CallEventWire, ConversationBytesOfHistoryRows)
{
    const QString hex = QString::fromLatin1(GroupId.toHex());
    // Type and bytes are judged separately: the prefix decides the type even when the rest can't
    // be turned into bytes. "group:" and "calllink:" match in either case and need 64 hexadecimal
    // digits, which make 32 bytes; the "zz" row keeps the length of 64 but is not hexadecimal.
    // "group:mk:" and "gvmk:" rows count as groups without a usable id.
    struct Case {
        QString conversation;
        CallEvent::Type type;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {Peer, CallEvent::AUDIO_CALL, PeerBytes},
        {Peer.toUpper(), CallEvent::AUDIO_CALL, PeerBytes},
        {QStringLiteral("group:") + hex, CallEvent::GROUP_CALL, GroupId},
        {QStringLiteral("GROUP:") + hex.toUpper(), CallEvent::GROUP_CALL, GroupId},
        {QStringLiteral("group:mk:") + hex, CallEvent::GROUP_CALL, std::nullopt},
        {QStringLiteral("gvmk:") + hex, CallEvent::GROUP_CALL, std::nullopt},
        {QStringLiteral("group:") + hex.left(62) + QStringLiteral("zz"), CallEvent::GROUP_CALL, std::nullopt},
        {QStringLiteral("calllink:") + hex, CallEvent::AD_HOC_CALL, GroupId},
        {QStringLiteral("calllink:") + QString(64, u'x'), CallEvent::AD_HOC_CALL, std::nullopt},
        {QStringLiteral("PNI:") + Peer, CallEvent::AUDIO_CALL, std::nullopt},
        {QStringLiteral("not-a-uuid"), CallEvent::AUDIO_CALL, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conversation.toStdString());
        // The media stays audio on every row, so the group and call-link types can come only from
        // the conversation text.
        const CallHistoryItem row = item(c.conversation);
        EXPECT_EQ(CallEventWire::TypeOf(row), c.type);
        EXPECT_EQ(CallEventWire::TryPeerIdBytes(row), c.bytes);
        // Without bytes no delete, clear or read event is built.
        EXPECT_EQ(CallEventWire::TryDelete(row).has_value(), c.bytes.has_value());
        EXPECT_EQ(CallLogEventWire::TryClear(row).has_value(), c.bytes.has_value());
        EXPECT_EQ(CallLogEventWire::TryMarkedAsReadSync(row).has_value(), c.bytes.has_value());
        // An observed event needs both conditions: the row belongs to a call link and its room id
        // can be read.
        EXPECT_EQ(CallEventWire::TryObserved(row).has_value(), c.type == CallEvent::AD_HOC_CALL && c.bytes);
    }

    // A PNI peer id is skipped in favour of the conversation id.
    EXPECT_EQ(CallEventWire::TryDirectUuid(QStringLiteral("pni:") + Peer, Peer), PeerBytes);
    // Text that is not a UUID is passed over in the same way. With a group id first and a null
    // text second there is nothing left to use, so the result is empty.
    EXPECT_EQ(CallEventWire::TryDirectUuid(QStringLiteral("garbage"), Peer), PeerBytes);
    EXPECT_FALSE(CallEventWire::TryDirectUuid(QStringLiteral("group:") + hex, QString()).has_value());

    // The row was never accepted, yet it can be deleted: the delete event takes type and direction
    // from the row and does not depend on how the call ended.
    CallHistoryItem video = item(Peer, DirectCallMediaKind::Video);
    video.IsOutgoing = true;
    const auto deleted = CallEventWire::TryDeleteSync(video);
    ASSERT_TRUE(deleted.has_value());
    const CallEvent &ev = deleted->syncmessage().callevent();
    EXPECT_EQ(ev.type(), CallEvent::VIDEO_CALL);
    EXPECT_EQ(ev.direction(), CallEvent::OUTGOING);
    EXPECT_EQ(ev.event(), CallEvent::DELETE);

    CallHistoryItem link = item(QStringLiteral("calllink:") + hex, DirectCallMediaKind::Group);
    // Here only the Accepted flag is missing. The same row passes once it is set, so the refusal
    // is not due to the id or the time.
    EXPECT_FALSE(CallEventWire::TryAccepted(link).has_value());
    link.Accepted = true;
    const auto acceptedLink = CallEventWire::TryAccepted(link);
    ASSERT_TRUE(acceptedLink.has_value());
    EXPECT_EQ(acceptedLink->event(), CallEvent::ACCEPTED);
    EXPECT_EQ(acceptedLink->direction(), CallEvent::INCOMING);

    // The peer id is still valid, so the refusal comes from the time of 0 alone.
    CallHistoryItem untimed = item(Peer);
    untimed.TimestampMs = 0;
    EXPECT_FALSE(CallEventWire::TryDelete(untimed).has_value());
    EXPECT_FALSE(CallLogEventWire::TryMarkedAsRead(untimed).has_value());
}

TEST(CallEventWire, ReceivedEventsBecomeHistory)
{
    const QString hex = QString::fromLatin1(GroupId.toHex());
    // An empty conversation means the event must be refused, and the remaining columns are then
    // unused. The id length has to fit the type: 32 bytes for an audio call and 16 bytes for a
    // group call are both turned down.
    struct Case {
        CallEvent ev;
        std::optional<QString> conversation;
        bool outgoing;
        DirectCallMediaKind media;
        bool accepted;
        // The event doesn't say who hung up, so the reason follows from its kind: NOT_ACCEPTED
        // becomes Missed even for an outgoing call, ACCEPTED becomes RemoteHangup, and OBSERVED
        // becomes LocalHangup with Accepted left false.
        DirectCallEndReason reason;
    } cases[] = {
        {received(CallEvent::AUDIO_CALL, PeerBytes, CallEvent::NOT_ACCEPTED), Peer, true, DirectCallMediaKind::Audio,
         false, DirectCallEndReason::Missed},
        {received(CallEvent::VIDEO_CALL, PeerBytes, CallEvent::ACCEPTED, CallEvent::INCOMING), Peer, false,
         DirectCallMediaKind::Video, true, DirectCallEndReason::RemoteHangup},
        {received(CallEvent::GROUP_CALL, GroupId, CallEvent::ACCEPTED), QStringLiteral("group:") + hex, true,
         DirectCallMediaKind::Group, true, DirectCallEndReason::RemoteHangup},
        // A call link is never outgoing; observed is taken for call links only.
        {received(CallEvent::AD_HOC_CALL, GroupId, CallEvent::OBSERVED), QStringLiteral("calllink:") + hex, false,
         DirectCallMediaKind::Group, false, DirectCallEndReason::LocalHangup},
        {received(CallEvent::AUDIO_CALL, PeerBytes, CallEvent::OBSERVED), std::nullopt, false, {}, false, {}},
        {received(CallEvent::AUDIO_CALL, PeerBytes, CallEvent::DELETE), std::nullopt, false, {}, false, {}},
        {received(CallEvent::AUDIO_CALL, PeerBytes, CallEvent::UNKNOWN_EVENT), std::nullopt, false, {}, false, {}},
        {received(CallEvent::AUDIO_CALL, GroupId, CallEvent::ACCEPTED), std::nullopt, false, {}, false, {}},
        {received(CallEvent::GROUP_CALL, PeerBytes, CallEvent::ACCEPTED), std::nullopt, false, {}, false, {}},
        {received(CallEvent::UNKNOWN_TYPE, PeerBytes, CallEvent::ACCEPTED), std::nullopt, false, {}, false, {}},
        {received(CallEvent::Type(5), GroupId, CallEvent::ACCEPTED), std::nullopt, false, {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ev.ShortDebugString());
        const std::optional<CallHistoryItem> history = CallEventWire::TryHistory(c.ev);
        // An ASSERT rather than an EXPECT: past this point both optionals are filled or both are
        // empty, which makes the single check below enough for the two dereferences.
        ASSERT_EQ(history.has_value(), c.conversation.has_value());
        if (!history)
            continue;
        // Call id 9 and time 5000 are the values set by received(), and they must arrive
        // unchanged.
        CallHistoryItem expected;
        expected.CallId = 9;
        expected.ConversationId = expected.PeerServiceId = *c.conversation;
        expected.IsOutgoing = c.outgoing;
        expected.Media = c.media;
        expected.Accepted = c.accepted;
        expected.EndReason = c.reason;
        expected.TimestampMs = 5000;
        EXPECT_EQ(*history, expected);
    }

    CallEvent noTime = received(CallEvent::AUDIO_CALL, PeerBytes, CallEvent::ACCEPTED);
    // Clearing removes the field's presence instead of setting it to some value. The third event
    // does carry a conversation id, but an empty one.
    noTime.clear_timestamp();
    CallEvent noId = received(CallEvent::AUDIO_CALL, PeerBytes, CallEvent::ACCEPTED);
    noId.clear_callid();
    CallEvent noConversation = received(CallEvent::AUDIO_CALL, QByteArray(), CallEvent::ACCEPTED);
    for (const CallEvent &ev : {noTime, noId, noConversation})
        EXPECT_FALSE(CallEventWire::TryHistory(ev).has_value()) << ev.ShortDebugString();
}

TEST(CallEventWire, CallLogEvents)
{
    const QString hex = QString::fromLatin1(GroupId.toHex());
    // 32 bytes may be a group or a call link, and nothing in them tells which. Both texts are
    // returned, the group first, and the list comparison checks that order.
    EXPECT_EQ(CallLogEventWire::TryConversationIds(GroupId),
              (QStringList{QStringLiteral("group:") + hex, QStringLiteral("calllink:") + hex}));
    EXPECT_EQ(CallLogEventWire::TryConversationIds(PeerBytes), QStringList{Peer});
    // 20 bytes fit neither length; empty and absent bytes give an empty list as well.
    for (const std::optional<QByteArray> &bytes :
         {std::optional<QByteArray>(QByteArray(20, 'x')), std::optional<QByteArray>(QByteArray()),
          std::optional<QByteArray>()})
        EXPECT_TRUE(CallLogEventWire::TryConversationIds(bytes).isEmpty());

    // An event without a type reads as CLEAR, the enum's value 0, so it counts as a clear once it
    // has a timestamp. Without a timestamp it is ignored, which keeps an empty message from wiping
    // the log.
    CallLogEvent untyped;
    untyped.set_timestamp(7);
    EXPECT_TRUE(CallLogEventWire::IsClear(untyped));
    EXPECT_FALSE(CallLogEventWire::IsMarkedAsRead(untyped));
    CallLogEvent untimed;
    EXPECT_FALSE(CallLogEventWire::IsClear(untimed));

    CallLogEvent inConversation;
    inConversation.set_type(CallLogEvent::MARKED_AS_READ_IN_CONVERSATION);
    inConversation.set_timestamp(7);
    // The type and time are in place, but an in-conversation event also has to say which
    // conversation it means.
    EXPECT_FALSE(CallLogEventWire::IsMarkedAsReadInConversation(inConversation));
    inConversation.set_conversationid(PeerBytes.toStdString());
    EXPECT_TRUE(CallLogEventWire::IsMarkedAsReadInConversation(inConversation));
    CallLogEvent clearIn = inConversation;
    clearIn.set_type(CallLogEvent::CLEAR_IN_CONVERSATION);
    // A clear limited to one conversation must not be taken for a clear of the whole log, nor for
    // either kind of read mark.
    EXPECT_FALSE(CallLogEventWire::IsClear(clearIn) || CallLogEventWire::IsMarkedAsRead(clearIn) ||
                 CallLogEventWire::IsMarkedAsReadInConversation(clearIn));

    const auto marked = CallLogEventWire::TryMarkedAsReadInConversationSync(item(Peer));
    ASSERT_TRUE(marked.has_value());
    const CallLogEvent &ev = marked->syncmessage().calllogevent();
    // Presence is checked apart from the values, because an absent protobuf field reads as its
    // default and could go unnoticed.
    EXPECT_TRUE(ev.has_type() && ev.has_timestamp() && ev.has_conversationid() && ev.has_callid());
    EXPECT_EQ(ev.type(), CallLogEvent::MARKED_AS_READ_IN_CONVERSATION);
    EXPECT_EQ(bytesOf(ev.conversationid()), PeerBytes);
    EXPECT_EQ(ev.callid(), 42u);
    // Encoded by hand: type 2, timestamp, the 16 UUID bytes, call id 42, in field order.
    EXPECT_EQ(bytesOf(ev.SerializeAsString()),
              QByteArray::fromHex("08021080d095ffbc311a10") + PeerBytes + QByteArray::fromHex("202a"));
    // The expected bytes differ from those of the read mark in the second byte alone, 00 in place
    // of 02.
    const auto cleared = CallLogEventWire::TryClearSync(item(Peer));
    ASSERT_TRUE(cleared.has_value());
    // CLEAR (0) written as present.
    EXPECT_EQ(bytesOf(cleared->syncmessage().calllogevent().SerializeAsString()),
              QByteArray::fromHex("08001080d095ffbc311a10") + PeerBytes + QByteArray::fromHex("202a"));
}

// The facade's calling side: what the receiving side hands over reaches the calling handler, and
// disposal ends the current call before it closes the stores.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/calls/CallEventWire.h"
#include "client/core/calls/CallLinkUrl.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
namespace Models = Quelvan::Core::Models;
using Quelvan::Core::Util::CallEventWire;
using Quelvan::Core::Util::CallLogEventWire;

namespace {

using FacadeCalls = ReceiveTest;

Models::CallHistoryItem DirectRow(quint64 callId, qint64 timestampMs)
{
    // A finished, accepted call with OtherAci, whose id is both the conversation and the peer.
    // Only the call id and the time vary.
    Models::CallHistoryItem item;
    item.CallId = callId;
    item.ConversationId = OtherAci;
    item.PeerServiceId = OtherAci;
    item.Accepted = true;
    item.EndReason = Models::DirectCallEndReason::LocalHangup;
    item.TimestampMs = timestampMs;
    return item;
}

bool HasRinging(const QList<SidecarEvent> &events)
{
    // An event may carry no session, so that is checked before its fields are read. 42 is the id
    // that the offers in this file use.
    for (const auto &session : OfKind<SidecarEvent::CallSessionChanged>(events))
        if (session.Session && session.Session->Phase == Models::DirectCallPhase::IncomingRinging &&
            session.Session->CallId == 42)
            return true;
    return false;
}

} // namespace

TEST_F(FacadeCalls, WhatTheReceivingSideHandsOverReachesTheCallingHandler)
{
    // A peer's offer rings.
    rovoziservice::Content offer;
    offer.mutable_callmessage()->mutable_offer()->set_id(42);
    offer.mutable_callmessage()->mutable_offer()->set_type(rovoziservice::CallMessage_Offer_Type_OFFER_VIDEO_CALL);
    // Sent as OtherAci, which makes it a peer's call; the sync messages further down come from
    // SelfAci, the account's own id.
    Handle(Envelope(offer, OtherAci, 1, quint64(now)));
    EXPECT_TRUE(HasRinging(Events()));

    // The account's other device tells of a call it had; then it clears the history up to it.
    const Models::CallHistoryItem answered = DirectRow(77, now - 1000);
    // Takes its id and start time from the history row, so the sync message here and the clear
    // message later speak of the same call.
    Models::DirectCallSession ended;
    ended.CallId = answered.CallId;
    ended.ConversationId = OtherAci;
    ended.PeerServiceId = OtherAci;
    ended.StartedAtMs = answered.TimestampMs;
    // The result is optional, so it is asserted before use.
    const auto event = CallEventWire::TrySync(ended, true, Models::DirectCallEndReason::LocalHangup);
    ASSERT_TRUE(event);
    Handle(Envelope(*event, SelfAci));
    // Reads the store itself, so the row must have gone through the calling handler and been
    // saved, not just announced.
    const auto listed = Testing::waitFor(store().ListCallHistoryAsync(10));
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const auto &item) { return item.CallId == 77; }))
        << ::testing::PrintToString(listed) << Log().toStdString();
    // The row passed in marks the end of the cleared range and is part of it: call 77, listed a
    // moment ago, must be gone.
    const auto clear = CallLogEventWire::TryClearSync(answered);
    ASSERT_TRUE(clear);
    Handle(Envelope(*clear, SelfAci));
    const auto cleared = Testing::waitFor(store().ListCallHistoryAsync(10));
    EXPECT_FALSE(std::any_of(cleared.begin(), cleared.end(), [](const auto &item) { return item.CallId == 77; }));

    // A call link it made or joined is stored here.
    const QByteArray rootKey(16, '\x21');
    rovoziservice::Content link;
    link.mutable_syncmessage()->mutable_calllinkupdate()->set_rootkey(rootKey.toStdString());
    link.mutable_syncmessage()->mutable_calllinkupdate()->set_type(
        rovoziservice::SyncMessage_CallLinkUpdate_Type_UPDATE);
    Handle(Envelope(link, SelfAci));
    // Looked up by the same 16-byte root key that the message carried, as no other id of the link
    // is known here.
    EXPECT_TRUE(Testing::waitFor(store().GetCallLinkByRootKeyAsync(rootKey)).has_value());
}

TEST_F(FacadeCalls, DisposalEndsTheCurrentCallBeforeItClosesTheStore)
{
    rovoziservice::Content offer;
    offer.mutable_callmessage()->mutable_offer()->set_id(42);
    Handle(Envelope(offer, OtherAci, 1, quint64(now)));
    // The call must be ringing before disposal, or the checks below would hold without any call to
    // end.
    ASSERT_TRUE(HasRinging(Events()));
    // The ring timer is one of the instance's tasks; disposal stops it and drops the handler.
    EXPECT_GT(instance->client->BackgroundTasks(), 0);
    // Disposing through the Instance sets its flag, so its destructor does not dispose again. The
    // facade is not freed, which is why it can still be asked below.
    instance->Dispose();
    EXPECT_EQ(instance->client->Calling(), nullptr);
    EXPECT_EQ(instance->client->BackgroundTasks(), 0);
    EXPECT_FALSE(instance->client->CanEstablishCalls());
    // A call request after disposal must fail with an exception when awaited, not hang or pass
    // quietly.
    EXPECT_THROW(Testing::waitFor(instance->client->HangupCallAsync()), Corvanti::ObjectDisposedException);
}

TEST_F(FacadeCalls, AGroupCallNoticeFromAMemberRingsThroughTheEnvelopeHandler)
{
    // The group's id is derived from this key by the envelope handler's own function, so the
    // conversation stored below has the id that the incoming message leads to.
    const QByteArray masterKey(32, '\x42');
    rovoziservice::Content update;
    update.mutable_datamessage()->mutable_groupv2()->set_masterkey(masterKey.toStdString());
    update.mutable_datamessage()->mutable_groupcallupdate()->set_eraid("era-7");
    update.mutable_datamessage()->set_timestamp(quint64(now));
    const QString groupId =
        Quelvan::Client::Handlers::EnvelopeHandler::TryConversationIdFromGroupV2(update.datamessage()).value();
    Models::Conversation group;
    group.Id = groupId;
    group.ServiceId = groupId;
    group.Title = QStringLiteral("Team");
    group.IsGroup = true;
    // The group and its members must be stored before the message is handled, because the sender,
    // OtherAci, has to be a known member.
    Testing::waitFor(store().UpsertConversationAsync(group));
    Testing::waitFor(store().ReplaceGroupMembersAsync(groupId, QStringList{OtherAci, SelfAci}, 1));

    Handle(Envelope(update, OtherAci, 1, quint64(now)));
    // Taken once and used for both checks, the ringing session and the notification.
    const auto events = Events();
    bool rang = false;
    // One matching session is enough: a group session that is ringing and belongs to this group's
    // conversation.
    for (const auto &session : OfKind<SidecarEvent::CallSessionChanged>(events))
        rang |= session.Session && session.Session->IsGroup &&
                session.Session->Phase == Models::DirectCallPhase::IncomingRinging &&
                session.Session->ConversationId == groupId;
    EXPECT_TRUE(rang) << Log().toStdString();
    const auto notices = OfKind<SidecarEvent::DesktopNotification>(events);
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const auto &n) {
        // The title is the group's, not the caller's, and the body reads "Incoming call: group
        // call".
        return n.Title == QStringLiteral("Team") && n.Body == QStringLiteral("来电：群通话");
    }));
}

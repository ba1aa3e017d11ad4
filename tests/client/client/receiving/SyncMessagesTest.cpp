// What the account's other devices report: sent copies, keys, reads, view-once opens and
// message-request answers, each fed through the envelope path as the account's own content.

#include "client/client/connection/MessageSocketHandler.h"
#include "client/net/crypto/primitives/AccountEntropyPool.h"
#include "client/storage/messages/PendingEnvelope.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

#include <QDateTime>

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;
namespace Code = Quelvan::Core::Models::SidecarErrorCode;

namespace {

// Keeps the keys it is called with and finishes at once, so a test can see whether and with which
// key a contacts sync was started, without any storage service.
struct RecordingStorage final : Quelvan::Client::Handlers::IStorageContactsSync {
    QList<QByteArray> Keys;
    QCoro::Task<void> SyncContactsAsync(QByteArray masterKey, std::stop_token) override
    {
        Keys << masterKey;
        co_return;
    }
};

// Most of these tests go through Sync, so a message passes the sender check and the store as it
// would from another device of the account.
class SyncMessages : public ReceiveTest {
protected:
    std::shared_ptr<RecordingStorage> storage = std::make_shared<RecordingStorage>();

    void SetUp() override
    {
        // The base creates the instance, so the next line would have no client to work on without
        // this call.
        ReceiveTest::SetUp();
        instance->client->MessageSocket().StorageSync = storage;
    }
    // The sender defaults to the account itself. Naming another one lets a test show that foreign
    // sync messages are refused.
    void Sync(const rovoziservice::SyncMessage &sync, const QString &from = SelfAci)
    {
        rovoziservice::Content content;
        *content.mutable_syncmessage() = sync;
        Handle(Envelope(content, from));
    }
    // Writes the same time into the sent part and the inner message. An empty destination leaves
    // the field unset, so a test can name the chat another way or not at all.
    static rovoziservice::SyncMessage SentText(const QString &destination, const QString &body, quint64 at)
    {
        rovoziservice::SyncMessage sync;
        auto *sent = sync.mutable_sent();
        if (!destination.isEmpty())
            sent->set_destinationserviceid(destination.toStdString());
        sent->set_timestamp(at);
        sent->mutable_message()->set_body(body.toStdString());
        sent->mutable_message()->set_timestamp(at);
        return sync;
    }
    // Uses the conversation id as the sender, which fits one-to-one chats. Delivered leaves the
    // message unread, so a later read has something to raise.
    void StoreIncoming(const QString &id, const QString &conversationId, qint64 sentAt)
    {
        Models::ChatMessage message;
        message.Id = id;
        message.ConversationId = conversationId;
        message.SenderServiceId = conversationId;
        message.Body = QStringLiteral("hello");
        message.SentAtMs = sentAt;
        message.Status = Models::MessageStatus::Delivered;
        Corvanti::Testing::waitFor(store().AddMessageAsync(message));
    }
    // Notices for the user travel as the same event kind as failures, so this list can hold
    // entries with the code NOTIFICATION too.
    QList<SidecarEvent::Error> Errors(const QList<SidecarEvent> &events) { return OfKind<SidecarEvent::Error>(events); }
};

} // namespace

TEST_F(SyncMessages, ReadsApplyFirstThenTheSentCopyIsStoredOutgoingAndEndsTheRequest)
{
    StoreConversation(OtherAci, false);
    // The chat starts as an open request, so the cleared flag further down can be credited to the
    // sent copy.
    Corvanti::Testing::waitFor(store().SetConversationMessageRequestAsync(OtherAci, true));
    StoreIncoming(QStringLiteral("in1"), OtherAci, 50);

    // One sync message carries both a sent copy and reads, which makes the order of handling
    // visible in the events.
    rovoziservice::SyncMessage sync = SentText(OtherAci, QStringLiteral("on my phone"), 900);
    auto *read = sync.add_read();
    // Sender and time 50 together point to in1, the message stored above.
    read->set_senderaci(OtherAci.toStdString());
    read->set_timestamp(50);
    auto *skipped = sync.add_read(); // no time: skipped without error
    skipped->set_senderaci(OtherAci.toStdString());
    Sync(sync);

    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("in1")))->Status,
              Models::MessageStatus::Read);
    const auto messages = Messages(OtherAci);
    // The chat also holds in1, so the copy is picked out by its body.
    const auto copy = std::find_if(messages.cbegin(), messages.cend(), [](const Models::ChatMessage &m) {
        return m.Body == QStringLiteral("on my phone");
    });
    ASSERT_NE(copy, messages.cend()) << Log().toStdString();
    EXPECT_TRUE(copy->IsOutgoing);
    EXPECT_EQ(copy->Status, Models::MessageStatus::Sent);
    EXPECT_EQ(copy->SenderServiceId, SelfAci);
    // The time comes from the sync message, not from the moment of arrival, so the copy sorts
    // where the phone sent it.
    EXPECT_EQ(copy->SentAtMs, 900);
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
    ASSERT_TRUE(conversation);
    EXPECT_FALSE(conversation->IsMessageRequest);
    // The read brought the count down, and the outgoing copy must not raise it again.
    EXPECT_EQ(conversation->UnreadCount, 0);

    const auto events = Events();
    const auto changed = OfKind<SidecarEvent::MessageStatusChanged>(events);
    // Two read entries were sent, but the one without a time changes nothing.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(OfKind<SidecarEvent::MessageReceived>(events).size(), 1);
    EXPECT_EQ(OfKind<SidecarEvent::ConversationUpdated>(events).size(), 1);
    // The read came first.
    qsizetype statusAt = -1, receivedAt = -1;
    // Notes the position of each kind. Each occurs once, as counted above, so the last match is
    // also the first, and a missing one would leave -1.
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].As<SidecarEvent::MessageStatusChanged>())
            statusAt = i;
        if (events[i].As<SidecarEvent::MessageReceived>())
            receivedAt = i;
    }
    EXPECT_LT(statusAt, receivedAt);
    // The body "on my phone" has 11 characters, counting the two spaces.
    EXPECT_TRUE(Log().contains(QStringLiteral("stored sync.Sent dest=%1 group=False bodyLen=11 atts=0").arg(OtherAci)));
}

TEST_F(SyncMessages, AnEditWithAMessageIsOnlyAnEdit)
{
    StoreConversation(OtherAci, false);
    Models::ChatMessage mine;
    mine.Id = QStringLiteral("out1");
    mine.ConversationId = OtherAci;
    mine.SenderServiceId = SelfAci;
    mine.Body = QStringLiteral("typo");
    // The time 100 is what the edit below has to name as its target.
    mine.SentAtMs = 100;
    mine.IsOutgoing = true;
    mine.Status = Models::MessageStatus::Sent;
    Corvanti::Testing::waitFor(store().AddMessageAsync(mine));

    // The sent part is given a full message in addition to the edit. If both were handled, the
    // chat would gain a second row.
    rovoziservice::SyncMessage sync = SentText(OtherAci, QStringLiteral("a new message"), 200);
    auto *edit = sync.mutable_sent()->mutable_editmessage();
    // The target is the original's time, 100, while the edit itself was made at 200.
    edit->set_targetsenttimestamp(100);
    edit->mutable_datamessage()->set_body("fixed");
    edit->mutable_datamessage()->set_timestamp(200);
    Sync(sync);

    const auto messages = Messages(OtherAci);
    // Still one row: the edit replaced the body, and the text "a new message" was not stored.
    ASSERT_EQ(messages.size(), 1) << Log().toStdString();
    EXPECT_EQ(messages[0].Body, QStringLiteral("fixed"));
}

TEST_F(SyncMessages, APhoneOnlyDestinationNamesTheChatAndAMissingTargetIsReported)
{
    rovoziservice::SyncMessage sync = SentText(QString(), QStringLiteral("sms-like"), 300);
    // With no service id given, the phone number is the sole destination, so it becomes the id of
    // the chat.
    sync.mutable_sent()->set_destinatione164("+15550001234");
    Sync(sync);
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(QStringLiteral("+15550001234")));
    ASSERT_TRUE(conversation) << Log().toStdString();
    // A phone number is not a service id, so the field has to stay empty instead of holding the
    // number.
    EXPECT_FALSE(conversation->ServiceId);
    EXPECT_EQ(Messages(QStringLiteral("+15550001234")).size(), 1);
    // Clears the events of the first copy, so the error count below belongs to the next one.
    Events();

    // No destination field is set here. Storing the copy would need a guessed chat, so it is
    // dropped and reported to the user and in the log.
    Sync(SentText(QString(), QStringLiteral("nowhere"), 400));
    const auto errors = Errors(Events());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], (SidecarEvent::Error{QStringLiteral("SYNC_SENT"),
                                              QStringLiteral("收到手机已发送同步，但缺少会话目标 ID")}));
    EXPECT_TRUE(Log().contains(QStringLiteral("sync.Sent dropped: missing destinationServiceId/binary/e164")));
}

TEST_F(SyncMessages, AValidPoolOnlyDerivesAndSavesTheKeyAndStartsTheStorageSync)
{
    namespace Crypto = Quelvan::Protocol::Crypto;
    // The pool is random on each run, so the expected key is derived from it instead of being
    // written down.
    const QString pool = Crypto::AccountEntropyPool::Generate();
    rovoziservice::SyncMessage sync;
    // No master key is sent, which forces the handler to derive it from the pool.
    sync.mutable_keys()->set_accountentropypool(pool.toStdString());
    Sync(sync);

    const QByteArray expected = Crypto::AccountEntropyPool::DeriveMasterKey(pool);
    ASSERT_EQ(expected.size(), 32);
    // Reads the saved credentials, which shows that the key was written out and is not just held
    // in memory.
    const auto saved = Corvanti::Testing::waitFor(instance->credentials->LoadAsync());
    ASSERT_TRUE(saved);
    Models::AccountCredentials before = MakeAccount();
    before.MasterKey = expected;
    before.AccountEntropyPool = pool;
    EXPECT_EQ(saved->MasterKey, expected);
    EXPECT_EQ(saved->AccountEntropyPool, pool);
    // The sync message brought no media key, so the account's earlier value must survive the save.
    EXPECT_EQ(saved->MediaRootBackupKey, before.MediaRootBackupKey);
    // The running state must change together with the saved copy, or later work in this session
    // would still lack the key.
    EXPECT_EQ(instance->client->State().Account()->MasterKey, expected);
    const auto errors = Errors(Events());
    ASSERT_EQ(errors.size(), 1);
    // This is a progress notice sent as an Error event with the code NOTIFICATION, not a failure.
    EXPECT_EQ(errors[0],
              (SidecarEvent::Error{QStringLiteral("NOTIFICATION"), QStringLiteral("已收到同步密钥，正在拉取通讯录…")}));
    // The full list shows that the contacts sync was started once, with the derived key.
    EXPECT_EQ(storage->Keys, QList<QByteArray>{expected});
}

TEST_F(SyncMessages, AShortKeyWithABlankPoolChangesNothing)
{
    rovoziservice::SyncMessage sync;
    // At 31 bytes the key is one short of the 32 that a master key has.
    sync.mutable_keys()->set_master(std::string(31, 'k'));
    // Spaces alone must count as no pool, or a key would be derived from blank text.
    sync.mutable_keys()->set_accountentropypool("   ");
    Sync(sync);
    // SetUp puts the account into the state without saving it, so finding no credentials here
    // proves that the handler wrote nothing.
    EXPECT_FALSE(Corvanti::Testing::waitFor(instance->credentials->LoadAsync()));
    EXPECT_FALSE(instance->client->State().Account()->MasterKey);
    EXPECT_TRUE(Events().isEmpty());
    // With no usable key there must be no contacts sync either.
    EXPECT_TRUE(storage->Keys.isEmpty());

    // A media key alone is kept, and the missing master key is said.
    rovoziservice::SyncMessage media;
    media.mutable_keys()->set_mediarootbackupkey(std::string(32, 'm'));
    Sync(media);
    const auto errors = Errors(Events());
    // The first sync left no events, so both notices come from the media key. The second one says
    // that the master key is still missing.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[1].Message, QStringLiteral("已收到 AccountEntropyPool，但仍缺 MasterKey。请取消链接后重新扫码。"));
    // The media key is saved even though the master key is absent, so one does not wait for the
    // other.
    EXPECT_EQ(Corvanti::Testing::waitFor(instance->credentials->LoadAsync())->MediaRootBackupKey, QByteArray(32, 'm'));
}

TEST_F(SyncMessages, ViewOnceOpensAndRequestAnswersArriveThroughTheSyncPath)
{
    Models::ChatMessage message;
    message.Id = QStringLiteral("v1");
    message.ConversationId = OtherAci;
    message.SenderServiceId = OtherAci;
    message.SentAtMs = 700;
    message.IsViewOnce = true;
    Corvanti::Testing::waitFor(store().AddMessageAsync(message));

    rovoziservice::SyncMessage sync;
    sync.mutable_viewonceopen()->set_senderaci(OtherAci.toStdString());
    sync.mutable_viewonceopen()->set_timestamp(700);
    // From anybody but the account itself it is dropped.
    Sync(sync, OtherAci);
    // The message is still closed although sender and time in the request were right, so the
    // refusal rests on who sent the envelope.
    EXPECT_FALSE(Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("v1")))->IsViewOnceOpened);
    // The same content from the account itself is accepted, which shows that the content was valid
    // all along.
    Sync(sync);
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("v1")))->IsViewOnceOpened);
    // Both attempts are covered by this count, so the refused one announced nothing.
    EXPECT_EQ(OfKind<SidecarEvent::MessageUpdated>(Events()).size(), 1);

    rovoziservice::SyncMessage answer;
    answer.mutable_messagerequestresponse()->set_threadaci(OtherAci.toStdString());
    answer.mutable_messagerequestresponse()->set_type(rovoziservice::SyncMessage_MessageRequestResponse_Type_ACCEPT);
    // The answer passes the envelope and sync steps first, which a direct call of the response
    // handler would skip.
    Sync(answer);
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
    ASSERT_TRUE(conversation);
    EXPECT_FALSE(conversation->IsMessageRequest);
    // Accepting a request also adds the other side as a contact, not just the chat.
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().GetContactAsync(OtherAci)));
}

TEST_F(SyncMessages, AnOwnReactionCopyStoresNothingButTheReaction)
{
    StoreConversation(OtherAci, false);
    StoreIncoming(QStringLiteral("in1"), OtherAci, 50);
    rovoziservice::SyncMessage sync;
    sync.mutable_sent()->set_destinationserviceid(OtherAci.toStdString());
    // The reaction was made at 60 and its target was sent at 50, so mixing up the two times would
    // miss the message.
    sync.mutable_sent()->set_timestamp(60);
    // The inner message has a reaction and no body. Stored as a normal message it would show up as
    // an empty row.
    auto *reaction = sync.mutable_sent()->mutable_message()->mutable_reaction();
    reaction->set_emoji("👍");
    reaction->set_targetauthoraci(OtherAci.toStdString());
    reaction->set_targetsenttimestamp(50);
    Sync(sync);
    const auto messages = Messages(OtherAci);
    // The chat holds in1 alone, so the copy added no row of its own.
    ASSERT_EQ(messages.size(), 1);
    ASSERT_EQ(messages[0].Reactions.size(), 1);
    // The author is the account that reacted, not the author of the target message.
    EXPECT_EQ(messages[0].Reactions[0].AuthorServiceId, SelfAci);
}

TEST_F(SyncMessages, AReadInAGroupRaisesOnlyThatSendersMessageThere)
{
    const QString group = QStringLiteral("group:") + QString(64, QLatin1Char('a'));
    StoreConversation(group, true);
    const QString stranger = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    // Both messages lie in the same group at the same time, 70, and differ in their sender, so a
    // match by time alone would mark both.
    for (const auto &[id, sender] :
         {std::pair{QStringLiteral("g1"), OtherAci}, std::pair{QStringLiteral("g2"), stranger}}) {
        Models::ChatMessage message;
        message.Id = id;
        message.ConversationId = group;
        message.SenderServiceId = sender;
        message.Body = QStringLiteral("hi all");
        message.SentAtMs = 70;
        message.Status = Models::MessageStatus::Delivered;
        Corvanti::Testing::waitFor(store().AddMessageAsync(message));
    }
    rovoziservice::SyncMessage sync;
    auto *read = sync.add_read();
    // A read entry names a sender and a time but no chat, so the group message has to be found
    // from these two.
    read->set_senderaci(OtherAci.toStdString());
    read->set_timestamp(70);
    Sync(sync);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("g1")))->Status,
              Models::MessageStatus::Read);
    // The message of the other member stays Delivered, which a read applied to everything at time
    // 70 would have changed.
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("g2")))->Status,
              Models::MessageStatus::Delivered);
}

// A disappearing message read on another of the account's devices starts its timer when that
// read arrives here, in a one-to-one chat and in a group, and the open thread is given the message.
TEST_F(SyncMessages, AReadFromAnotherDeviceStartsTheDisappearingTimerThen)
{
    const QString group = QStringLiteral("group:") + QString(64, QLatin1Char('c'));
    StoreConversation(OtherAci, false);
    StoreConversation(group, true);
    for (const auto &[id, conversation] : {std::pair{QStringLiteral("d1"), OtherAci}, std::pair{QStringLiteral("g1"), group}}) {
        Models::ChatMessage message;
        message.Id = id;
        message.ConversationId = conversation;
        message.SenderServiceId = OtherAci;
        message.Body = QStringLiteral("gone soon");
        // Both messages have the same sender, so different times, 90 and 91, let each read entry
        // below point to one of them.
        message.SentAtMs = id == QStringLiteral("d1") ? 90 : 91;
        message.Status = Models::MessageStatus::Delivered;
        // The timer length is stored without an end time, because the countdown has not begun.
        message.ExpireTimerSeconds = 30;
        Corvanti::Testing::waitFor(store().AddMessageAsync(message));
    }
    // Being stored does not start the countdown, so an end time found later must come from the
    // read.
    EXPECT_FALSE(Corvanti::Testing::waitFor(store().GetMessageAsync(QStringLiteral("d1")))->ExpiresAtMs);
    rovoziservice::SyncMessage sync;
    for (const quint64 at : {90u, 91u}) {
        auto *read = sync.add_read();
        read->set_senderaci(OtherAci.toStdString());
        read->set_timestamp(at);
    }
    // The limits are taken from the system clock and not from the fixture's frozen now, because
    // this end time is set from the real time of the read.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    Sync(sync);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const auto updated = OfKind<SidecarEvent::MessageUpdated>(Events());
    QStringList announced;
    for (const auto &u : updated)
        announced << u.Message.Id;
    // One update per message, in the order of the read entries, so an open thread learns the new
    // end time of both.
    EXPECT_EQ(announced, (QStringList{"d1", "g1"}));
    for (const QString id : {QStringLiteral("d1"), QStringLiteral("g1")}) {
        const auto stored = Corvanti::Testing::waitFor(store().GetMessageAsync(id));
        ASSERT_TRUE(stored && stored->ExpiresAtMs) << id.toStdString();
        // The timer of 30 seconds is 30,000 ms and runs from the moment the read is applied. That
        // lies between the two clock readings, so the end time lies between both readings plus
        // 30,000.
        EXPECT_GE(*stored->ExpiresAtMs, before + 30'000);
        EXPECT_LE(*stored->ExpiresAtMs, after + 30'000);
    }
}

TEST_F(SyncMessages, AnOwnTimerChangeInAGroupSetsTheGroupsTimerAndStoresNothing)
{
    rovoziservice::DataMessage probe;
    probe.mutable_groupv2()->set_masterkey(std::string(32, '\x42'));
    // The handler's own function derives the id from the master key, so the stored chat is the one
    // the sync message will resolve to. The value() call throws if no id comes out.
    const QString group = EnvelopeHandler::TryConversationIdFromGroupV2(probe).value();
    StoreConversation(group, true);

    rovoziservice::SyncMessage sync;
    // No destination is set: the group inside the message names the chat.
    sync.mutable_sent()->set_timestamp(80);
    auto *data = sync.mutable_sent()->mutable_message();
    *data->mutable_groupv2() = probe.groupv2();
    // The flag marks the message as a timer change, and the 60 seconds are the new setting for the
    // chat, not the lifetime of a message.
    data->set_flags(rovoziservice::DataMessage_Flags_EXPIRATION_TIMER_UPDATE);
    data->set_expiretimer(60);
    data->set_timestamp(80);
    Sync(sync);

    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(group))->ExpireTimerSeconds, 60)
        << Log().toStdString();
    // The change is applied to the conversation row, and no message may appear for it.
    EXPECT_TRUE(Messages(group).isEmpty());
}

TEST_F(SyncMessages, AReceivedMessageAndASealedOwnCopyKeepTheirOwnOriginAndTimer)
{
    // Type 6 with an empty source gives the handler no sender on the envelope, so the one set here
    // is what it learns from decryption.
    protocol->SealedSender = OtherAci;
    Handle(Envelope(Text(QStringLiteral("from them"), 100), QString(), 6));
    // EchoProtocol reads this field while decrypting, so it must change after the first envelope
    // has been handled and before the second.
    protocol->SealedSender = SelfAci;
    rovoziservice::SyncMessage sync = SentText(OtherAci, QStringLiteral("from me"), 200);
    // Only the copy gets a timer, so a value that leaked from one message to the other would show.
    sync.mutable_sent()->mutable_message()->set_expiretimer(30);
    rovoziservice::Content content;
    *content.mutable_syncmessage() = sync;
    Handle(Envelope(content, QString(), 6));

    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 2) << Log().toStdString();
    std::optional<Models::ChatMessage> received;
    std::optional<Models::ChatMessage> copy;
    // The conditional picks which of the two variables is assigned: the body "from me" goes to
    // copy, and any other body goes to received.
    for (const Models::ChatMessage &m : messages)
        (m.Body == QStringLiteral("from me") ? copy : received) = m;
    ASSERT_TRUE(received && copy);
    EXPECT_FALSE(received->IsOutgoing);
    EXPECT_EQ(received->Status, Models::MessageStatus::Delivered);
    EXPECT_EQ(received->SenderServiceId, OtherAci);
    // The mark belongs to the message from the other side. The account's own copy also came in a
    // sealed envelope but must not carry it.
    EXPECT_TRUE(received->IsSealedSender);
    EXPECT_EQ(received->ExpiresAtMs, std::nullopt);
    EXPECT_TRUE(copy->IsOutgoing);
    EXPECT_EQ(copy->Status, Models::MessageStatus::Sent);
    EXPECT_EQ(copy->SenderServiceId, SelfAci);
    EXPECT_FALSE(copy->IsSealedSender);
    EXPECT_EQ(copy->ExpireTimerSeconds, 30);
    // For a message the account sent itself the timer runs at once, so the end is the frozen clock
    // plus 30,000 ms exactly. No read is needed.
    EXPECT_EQ(copy->ExpiresAtMs, now + 30'000);
}

TEST_F(SyncMessages, ASentCopyTakenAgainIsStoredOnceAndALeftRowAnnouncesItAgain)
{
    const rovoziservice::SyncMessage sync = SentText(OtherAci, QStringLiteral("once from the phone"), 1200);
    // Counts by body and not by id, so a second row under a new id would be noticed.
    const auto copies = [&] {
        const auto messages = Messages(OtherAci);
        return std::count_if(messages.cbegin(), messages.cend(),
                             [](const Models::ChatMessage &m) { return m.Body == u"once from the phone"; });
    };
    Sync(sync);
    ASSERT_EQ(copies(), 1) << Log().toStdString();
    EXPECT_EQ(OfKind<SidecarEvent::MessageReceived>(Events()).size(), 1);

    // Offered again (its acknowledgement lost): dropped quietly.
    Sync(sync);
    EXPECT_EQ(copies(), 1);
    // Taken into a variable because Events() empties the list and two checks need the same events.
    auto events = Events();
    EXPECT_TRUE(OfKind<SidecarEvent::MessageReceived>(events).isEmpty());
    EXPECT_TRUE(Errors(events).isEmpty());

    // A process stopped after storing it and before its row was marked: the next start completes the
    // row, announcing the copy again without storing it twice.
    rovoziservice::Content content;
    *content.mutable_syncmessage() = sync;
    rovoziservice::Envelope envelope = Envelope(content, SelfAci);
    // The content is removed from the envelope and kept in the row's own field below, so the row
    // holds it already decrypted.
    envelope.clear_content();
    Quelvan::Storage::PendingEnvelope row;
    row.Key = QStringLiteral("left-by-a-stopped-process");
    // The sender is stored beside the envelope, so that finishing the row does not depend on a new
    // decryption.
    row.SenderServiceId = SelfAci;
    row.SenderDeviceId = 2;
    row.Envelope = QByteArray::fromStdString(envelope.SerializeAsString());
    row.Content = QByteArray::fromStdString(content.SerializeAsString());
    // Writes the row directly, which produces the state after a stop without having to stop a
    // process.
    Corvanti::Testing::waitFor(store().CommitReceivedEnvelopesAsync({}, {row}));
    // Runs the handling of leftover rows, the step that a new start would take.
    instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    EXPECT_EQ(copies(), 1) << Log().toStdString();
    events = Events();
    // The copy is announced although it was stored before, since the stopped process may not have
    // got that far. The count above shows that no second row was made.
    EXPECT_EQ(OfKind<SidecarEvent::MessageReceived>(events).size(), 1);
    EXPECT_TRUE(Errors(events).isEmpty());
    // The finished row must be gone, or each later start would announce the copy once more.
    EXPECT_TRUE(Corvanti::Testing::waitFor(store().ListPendingEnvelopesAsync(-1)).isEmpty());
}

// Received data messages: what is stored, announced, notified and acknowledged, and what is not.

#include "tests/client/client/receiving/ReceiveFixture.h"

#include "client/client/receiving/GroupServices.h"
#include "client/librovozi/zk/GroupV2Native.h"

#include <QFile>
#include <QHash>
#include <QMap>

#include <algorithm>

using namespace Quelvan::Testing::Client;
using Quelvan::Core::Models::MessageStatus;
namespace Models = Quelvan::Core::Models;

namespace {

using Intake = ReceiveTest;

// One fixed key, so that all group texts in these tests belong to the same group.
QByteArray MasterKey()
{
    return QByteArray(32, '\x42');
}

rovoziservice::Content GroupText(const QString &body, quint64 timestamp)
{
    rovoziservice::Content content = ReceiveTest::Text(body, timestamp);
    content.mutable_datamessage()->mutable_groupv2()->set_masterkey(MasterKey().toStdString());
    return content;
}

// Asks the intake's own code for the id, so a chat that a test stores beforehand is the very one
// the intake looks up.
QString GroupId()
{
    rovoziservice::DataMessage data;
    data.mutable_groupv2()->set_masterkey(MasterKey().toStdString());
    return EnvelopeHandler::TryConversationIdFromGroupV2(data).value();
}

// Which kinds were emitted, in order, of the three the intake announces.
QStringList Announced(const QList<SidecarEvent> &events)
{
    QStringList out;
    for (const SidecarEvent &event : events) {
        if (event.Is<SidecarEvent::MessageReceived>())
            out << QStringLiteral("received");
        else if (event.Is<SidecarEvent::ConversationUpdated>())
            out << QStringLiteral("conversation");
        else if (event.Is<SidecarEvent::DesktopNotification>())
            out << QStringLiteral("notification");
    }
    return out;
}

// The groups service as the refresh sees it: a group can be fetched only with its master key, and
// the fetch stores the group with the members the service names.
struct GroupsService final : Quelvan::Client::Handlers::IGroupRefresh {
    Quelvan::Storage::SqliteMessageStore &Store;
    QStringList Members;
    bool Fail = false;
    // Holds every id asked for, including those whose fetch then fails, because it is written
    // before the failure is raised.
    QStringList Asked;
    GroupsService(Quelvan::Storage::SqliteMessageStore &store, QStringList members)
        : Store(store), Members(std::move(members))
    {}
    QCoro::Task<void> RefreshAsync(QString id, bool, std::stop_token) override
    {
        Asked << id;
        if (Fail)
            throw Corvanti::InvalidOperationException(QStringLiteral("groups service down"));
        // An id that holds no master key stores nothing and raises nothing. If the intake asked by
        // the plain group id, the group would stay unknown and the message would be dropped.
        QByteArray key;
        if (!Quelvan::LibRovozi::Native::GroupV2Native::TryParseMasterKey(id, key))
            co_return;
        Models::Conversation group;
        // The chat is filed under the id derived from the key, while its service id keeps the form
        // with the key in it, from which the group can be fetched again.
        group.Id = Quelvan::LibRovozi::Native::GroupV2Native::FromMasterKey(key);
        group.ServiceId = id;
        group.IsGroup = true;
        auto upserting = Store.UpsertConversationAsync(group);
        co_await std::move(upserting);
        // The members matter as much as the chat: content from a sender who is not among them is
        // dropped.
        auto replacing = Store.ReplaceGroupMembersAsync(group.Id, Members, 1);
        co_await std::move(replacing);
    }
    QCoro::Task<void> RefreshAllAsync(std::stop_token) override { co_return; }
};

} // namespace

TEST_F(Intake, OneToOneTextIsStoredAnnouncedNotifiedAndAcknowledged)
{
    // The envelope below names no sender. Who sent it is known only from decryption, and the
    // message has to be filed under that id.
    protocol->SealedSender = OtherAci;
    Handle(Envelope(Text(QStringLiteral("hello"), 1234), QString(), 6));

    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 1);
    const Models::ChatMessage &m = messages[0];
    EXPECT_EQ(m.Status, MessageStatus::Delivered);
    // 32 lowercase hex digits without dashes. The id also goes into the file name of a preview
    // image.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(m.Id).hasMatch()) << m.Id.toStdString();
    EXPECT_TRUE(m.IsSealedSender);
    // Two clocks: the sent time is the sender's own, the received time is this device's.
    EXPECT_EQ(m.SentAtMs, 1234);
    EXPECT_EQ(m.ReceivedAtMs, now);
    EXPECT_FALSE(m.IsOutgoing);

    const auto events = Events();
    // The order counts: the message comes first, then the chat that shows it, and the desktop
    // notification last.
    EXPECT_EQ(Announced(events), (QStringList{QStringLiteral("received"), QStringLiteral("conversation"),
                                              QStringLiteral("notification")}));
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
    ASSERT_TRUE(conversation);
    // The sender had no stored chat, so the one made for this text starts as a request.
    EXPECT_TRUE(conversation->IsMessageRequest);
    EXPECT_EQ(conversation->LastMessagePreview, QStringLiteral("hello"));

    // The receipt is awaited rather than read at once, as it goes out apart from the storing of
    // the message.
    const auto sent = SentAfterWork(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Destination, OtherAci);
    EXPECT_EQ(sent[0].Content.receiptmessage().type(), rovoziservice::ReceiptMessage_Type_DELIVERY);
    // A receipt names a message by the sender's time, 1234, and not by the time it was received
    // here.
    EXPECT_EQ(std::vector<quint64>(sent[0].Content.receiptmessage().timestamp().begin(),
                                   sent[0].Content.receiptmessage().timestamp().end()),
              std::vector<quint64>{1234});
    EXPECT_FALSE(sent[0].Urgent);
}

TEST_F(Intake, BlockedChatStoresAndAnnouncesButNeitherNotifiesNorAcknowledges)
{
    // The last argument blocks the chat. The text is still stored and shown, but the sender must
    // not learn from a receipt that it arrived.
    StoreConversation(OtherAci, false, true);
    Handle(Envelope(Text(QStringLiteral("hello"), 1234), OtherAci));
    EXPECT_EQ(Messages(OtherAci).size(), 1);
    EXPECT_EQ(Announced(Events()), (QStringList{QStringLiteral("received"), QStringLiteral("conversation")}));
    // A text handled after it: its receipt is the only one.
    Handle(Envelope(Text(QStringLiteral("other"), 99), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002")));
    const auto sent = SentAfterWork(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Destination, QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));
}

TEST_F(Intake, TheSameEnvelopeOfferedTwiceIsStoredOnce)
{
    // The protocol is not told to refuse the second offer, so it decrypts twice and the storing
    // has to notice the duplicate.
    const auto envelope = Envelope(Text(QStringLiteral("once"), 555), OtherAci);
    Handle(envelope);
    Handle(envelope);
    EXPECT_EQ(Messages(OtherAci).size(), 1);
}

TEST_F(Intake, PayloadsWithoutChatContentAreNotStored)
{
    rovoziservice::Content profileKey = Text(QString(), 10);
    // Here the body is absent, while the end-session message below keeps an empty one. Neither
    // counts as chat content.
    profileKey.mutable_datamessage()->clear_body();
    profileKey.mutable_datamessage()->set_profilekey(std::string(32, 'k'));
    profileKey.mutable_datamessage()->set_flags(rovoziservice::DataMessage_Flags_PROFILE_KEY_UPDATE);
    rovoziservice::Content endSession = Text(QString(), 11);
    endSession.mutable_datamessage()->set_flags(rovoziservice::DataMessage_Flags_END_SESSION);
    Handle(Envelope(profileKey, OtherAci));
    Handle(Envelope(endSession, OtherAci));
    EXPECT_TRUE(Messages(OtherAci).isEmpty());
    // Not even an empty chat may appear, or a mere key update would open a conversation in the
    // list.
    EXPECT_FALSE(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci)));
    // The profile key itself is kept.
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] {
        const auto contact = Corvanti::Testing::waitFor(store().GetContactAsync(OtherAci));
        return contact && contact->ProfileKey == QByteArray(32, 'k');
    }));
}

TEST_F(Intake, EmptyTimerUpdateSetsTheTimerOfAStoredChatOnly)
{
    StoreConversation(OtherAci, false);
    rovoziservice::Content timer = Text(QString(), 10);
    timer.mutable_datamessage()->set_expiretimer(0);
    timer.mutable_datamessage()->set_flags(rovoziservice::DataMessage_Flags_EXPIRATION_TIMER_UPDATE);
    // The timer is on before the update, so that the 0 found afterwards shows a change and not the
    // default.
    Corvanti::Testing::waitFor(store().SetConversationExpireTimerAsync(OtherAci, 60));
    Handle(Envelope(timer, OtherAci));
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci))->ExpireTimerSeconds, 0);
    // Only the setting changes; the update leaves no message in the chat.
    EXPECT_TRUE(Messages(OtherAci).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("expire-timer-update from=%1 conv=%1 seconds=0").arg(OtherAci)));
}

TEST_F(Intake, GroupContentFromANonMemberIsDropped)
{
    StoreConversation(GroupId(), true);
    // The group is known and its member list does not hold the sender. That list decides, not the
    // key the message carries, though the sender evidently has it.
    Corvanti::Testing::waitFor(store().ReplaceGroupMembersAsync(GroupId(), QStringList{SelfAci}, 1));
    Handle(Envelope(GroupText(QStringLiteral("let me in"), 10), OtherAci));
    EXPECT_TRUE(Messages(GroupId()).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("drop: group content from non-member from=") + OtherAci));
}

TEST_F(Intake, TheFirstMessageOfAnUnknownGroupFetchesItByItsMasterKeyAndIsKept)
{
    const auto groups = std::make_shared<GroupsService>(store(), QStringList{SelfAci, OtherAci});
    // Stands in for the groups service, so the test decides whether a fetch works and which
    // members it brings.
    instance->client->MessageSocket().Groups = groups;
    const QString keyHex = QString::fromLatin1(MasterKey().toHex());

    // A failed fetch drops the message and keeps the key out of the receive log.
    groups->Fail = true;
    Handle(Envelope(GroupText(QStringLiteral("first"), 10), OtherAci));
    // Without the group its members are unknown, so the sender can't be checked and the text is
    // not kept.
    EXPECT_TRUE(Messages(GroupId()).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("group-refresh-fail gkh:"))) << Log().toStdString();
    // Whoever holds the master key can open the group's data, so it must not reach the log in
    // either letter case. The log names the group by its gkh: form instead.
    EXPECT_FALSE(Log().contains(keyHex, Qt::CaseInsensitive));

    groups->Fail = false;
    Handle(Envelope(GroupText(QStringLiteral("first"), 11), OtherAci));
    // Entry 0 is the failed fetch, entry 1 this one. The intake has to ask by key, as the id
    // derived from it can't be turned back into one.
    EXPECT_EQ(groups->Asked.value(1), QStringLiteral("gvmk:") + keyHex);
    const auto messages = Messages(GroupId());
    // One message, not two: the text dropped at time 10 is not recovered when a later fetch
    // succeeds.
    ASSERT_EQ(messages.size(), 1) << Log().toStdString();
    EXPECT_EQ(messages[0].Body, QStringLiteral("first"));
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(GroupId()));
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->IsGroup);
    EXPECT_EQ(conversation->ServiceId, QStringLiteral("gvmk:") + keyHex);
}

TEST_F(Intake, GroupMessageTakesTheGroupsTimerAndPreviewsTheSenderName)
{
    StoreConversation(GroupId(), true);
    // The group says 3600 and the message will say 5, so the stored value tells which of the two
    // was used.
    Corvanti::Testing::waitFor(store().SetConversationExpireTimerAsync(GroupId(), 3600));
    Corvanti::Testing::waitFor(store().ReplaceGroupMembersAsync(GroupId(), QStringList{SelfAci, OtherAci}, 1));
    Quelvan::Storage::ContactRecord contact;
    contact.ServiceId = OtherAci;
    // Used for the preview, which in a group puts the sender's name before the text. A one-to-one
    // chat shows the text alone.
    contact.ProfileName = QStringLiteral("Ann");
    Corvanti::Testing::waitFor(store().UpsertContactAsync(contact));

    rovoziservice::Content content = GroupText(QStringLiteral("hi all"), 10);
    content.mutable_datamessage()->set_expiretimer(5); // a member cannot change the group's timer this way
    Handle(Envelope(content, OtherAci));

    const auto messages = Messages(GroupId());
    ASSERT_EQ(messages.size(), 1) << Log().toStdString();
    EXPECT_EQ(messages[0].ExpireTimerSeconds, 3600);
    // Unread, its timer has not started: it runs from the first read.
    EXPECT_EQ(messages[0].ExpiresAtMs, std::nullopt);
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(GroupId()));
    EXPECT_EQ(conversation->ExpireTimerSeconds, 3600);
    EXPECT_EQ(conversation->LastMessagePreview, QStringLiteral("Ann: hi all"));
}

TEST_F(Intake, ViewOnceVideoPreview)
{
    rovoziservice::Content content = Text(QString(), 10);
    // The preview must not give the content away, so it names the kind only. It speaks of a video
    // although a photo is attached behind it.
    content.mutable_datamessage()->set_isviewonce(true);
    auto *video = content.mutable_datamessage()->add_attachments();
    *video = Upload("mp4 bytes", "vid");
    video->set_contenttype("video/mp4");
    auto *photo = content.mutable_datamessage()->add_attachments();
    *photo = Upload("jpg bytes", "pic");
    photo->set_contenttype("image/jpeg");
    Handle(Envelope(content, OtherAci));
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci))->LastMessagePreview,
              QStringLiteral("阅后即焚视频"));
}

TEST_F(Intake, AQuoteThumbnailThatCannotBeFetchedCostsOnlyTheThumbnail)
{
    rovoziservice::Content content = Text(QStringLiteral("reply"), 10);
    auto *quote = content.mutable_datamessage()->mutable_quote();
    quote->set_id(5);
    quote->set_authoraci(SelfAci.toStdString());
    quote->set_text("original");
    auto *quoted = quote->add_attachments();
    quoted->set_contenttype("image/jpeg");
    *quoted->mutable_thumbnail() = Upload("thumb", "gone");
    // Uploaded first and removed afterwards, so the pointer in the quote is well formed and only
    // the bytes are missing.
    blobs.remove("gone"); // the CDN answers 404
    Handle(Envelope(content, OtherAci));

    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 1);
    ASSERT_TRUE(messages[0].Quote);
    EXPECT_EQ(messages[0].Quote->Text, QStringLiteral("original"));
    // The quote's text came inside the message and needs no download, so it stays while the path
    // is left empty.
    EXPECT_EQ(messages[0].Quote->ThumbnailPath, std::nullopt);
    // The receipt still goes out: a lost thumbnail is no reason to treat the message as not
    // received.
    EXPECT_EQ(SentAfterWork(1).size(), 1);
}

TEST_F(Intake, TheFirstLinkPreviewWithAnAddressIsKeptAsText)
{
    rovoziservice::Content content = Text(QStringLiteral("see https://example.org/a"), 10);
    // This preview has a title but no address and must be passed over, not end the search.
    content.mutable_datamessage()->add_preview()->set_title("no address");
    rovoziservice::Preview *preview = content.mutable_datamessage()->add_preview();
    preview->set_url("https://example.org/a");
    preview->set_title("Example");
    // A description of spaces alone counts as none, which is why the expected value below has no
    // description.
    preview->set_description(" ");
    Handle(Envelope(content, OtherAci));
    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].LinkPreview, (Models::LinkPreview{QStringLiteral("https://example.org/a"),
                                                            QStringLiteral("Example"), std::nullopt, std::nullopt}));
}

TEST_F(Intake, ALinkPreviewImageIsStoredByTheMessageAndAFailedDownloadKeepsTheText)
{
    // Building the message also uploads its image under the given key.
    const auto withPreview = [&](quint64 timestamp, const QByteArray &cdnKey) {
        rovoziservice::Content content = Text(QStringLiteral("see https://example.org/a"), timestamp);
        rovoziservice::Preview *preview = content.mutable_datamessage()->add_preview();
        preview->set_url("https://example.org/a");
        preview->set_title("Example");
        *preview->mutable_image() = Upload("png bytes", cdnKey);
        preview->mutable_image()->set_contenttype("image/png");
        return content;
    };
    Handle(Envelope(withPreview(10, "card"), OtherAci));
    // Built before the blob is removed. Built after it, the upload inside would put the image back
    // and the download would succeed.
    const rovoziservice::Content failing = withPreview(11, "gone");
    {
        // The map is shared with the side that serves the downloads, so it is changed under its
        // lock.
        QMutexLocker lock(&blobGate);
        blobs.remove("gone"); // the CDN answers 404
    }
    Handle(Envelope(failing, OtherAci));

    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 2);
    // Looked up by sent time, so the checks don't depend on the order in which the store lists the
    // two.
    QHash<qint64, Models::ChatMessage> bySentAt;
    for (const Models::ChatMessage &message : messages)
        bySentAt.insert(message.SentAtMs, message);

    const Models::ChatMessage served = bySentAt.value(10);
    ASSERT_TRUE(served.LinkPreview);
    EXPECT_EQ(served.LinkPreview->Title, QStringLiteral("Example"));
    // The name is made of the message's own id and an extension that follows from the content
    // type, image/png here. Two messages with the same preview therefore never share a file.
    const QString path = QDir(dataDir()).filePath(QStringLiteral("attachments/preview-") + served.Id + ".png");
    EXPECT_EQ(served.LinkPreview->ImagePath, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the plain bytes that were given to the upload.
    EXPECT_EQ(file.readAll(), QByteArray("png bytes"));

    const Models::ChatMessage kept = bySentAt.value(11);
    ASSERT_TRUE(kept.LinkPreview);
    EXPECT_EQ(kept.LinkPreview->Url, QStringLiteral("https://example.org/a"));
    EXPECT_EQ(kept.LinkPreview->Title, QStringLiteral("Example"));
    // Only the image is lost. Address and title came with the message and stay.
    EXPECT_EQ(kept.LinkPreview->ImagePath, std::nullopt);
    EXPECT_EQ(SentAfterWork(2).size(), 2); // both are acknowledged
}

TEST(ExpireTimerText, Units)
{
    // The largest unit that fits is taken and the rest is cut off, not rounded: 90 seconds give 90
    // / 60 = 1 minute. 604799 is one second short of a week and so gives 6 days, while 604800
    // gives 1 week.
    const QList<std::pair<qint32, QString>> cases = {
        {0, QStringLiteral("关闭")},      {59, QStringLiteral("59 秒")},   {90, QStringLiteral("1 分钟")},
        {3600, QStringLiteral("1 小时")}, {86400, QStringLiteral("1 天")}, {604799, QStringLiteral("6 天")},
        {604800, QStringLiteral("1 周")},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(EnvelopeHandler::FormatExpireTimer(seconds), text) << seconds;
    EXPECT_EQ(EnvelopeHandler::ExpirePreview(0), QStringLiteral("已关闭限时消息"));
    EXPECT_EQ(EnvelopeHandler::ExpirePreview(60), QStringLiteral("限时消息：1 分钟"));
    // The start is in milliseconds and the timer in seconds: 1000 + 2 * 1000 = 3000. A timer of 0
    // means no expiry, not expiry at the start.
    EXPECT_EQ(EnvelopeHandler::ExpireAt(1000, 0), std::nullopt);
    EXPECT_EQ(EnvelopeHandler::ExpireAt(1000, 2), 3000);
}

TEST(MentionNames, ContactNameNumberOrShortAci)
{
    Quelvan::Storage::ContactRecord uuidNamed;
    uuidNamed.ServiceId = OtherAci;
    // A profile name that is itself a UUID tells a reader nothing, so it is passed over for the
    // number.
    uuidNamed.ProfileName = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    uuidNamed.Number = QStringLiteral("+15550001");
    const QList<Quelvan::Storage::ContactRecord> contacts{uuidNamed};
    // Asked for in capitals while the contact is stored in lowercase: letter case must not hide a
    // known contact.
    EXPECT_EQ(EnvelopeHandler::MentionName(contacts, OtherAci.toUpper()), QStringLiteral("+15550001"));
    // There is no contact for this id, so its first eight characters have to do.
    EXPECT_EQ(EnvelopeHandler::MentionName(contacts, SelfAci), SelfAci.left(8));
    EXPECT_TRUE(EnvelopeHandler::MentionsSelf({{0, 1, SelfAci.toUpper()}}, SelfAci));
    // With no id of its own known yet, the account is mentioned by nobody; an empty id must not
    // match.
    EXPECT_FALSE(EnvelopeHandler::MentionsSelf({{0, 1, OtherAci}}, QString()));
}

// A pending row handled again after a stop (its message stored, its state not yet moved on) is
// completed, not stored again, and not counted unread again once the user has read the chat.
TEST_F(Intake, APendingRowHandledAgainAfterAStopIsNotCountedUnreadAgain)
{
    const rovoziservice::Envelope envelope = Envelope(Text(QStringLiteral("back"), quint64(now)), OtherAci);
    // Builds a row as the receive loop keeps one: the envelope without its content, and the
    // decrypted content in a field of its own. The test protocol hands content through unchanged,
    // so the envelope's content can serve as the decrypted bytes.
    auto pendingRow = [&](const QString &key) {
        Quelvan::Storage::PendingEnvelope row;
        row.Key = key;
        row.SenderServiceId = OtherAci;
        row.SenderDeviceId = 1;
        rovoziservice::Envelope kept = envelope;
        kept.clear_content();
        row.Envelope = QByteArray::fromStdString(kept.SerializeAsString());
        row.Content = QByteArray::fromStdString(envelope.content());
        row.ServerTimestampMs = now;
        return row;
    };
    // Puts the row in the store directly, without the loop, and runs one handling pass, as a start
    // after a stop would.
    auto handlePending = [&](const QString &key) {
        Corvanti::Testing::waitFor(store().CommitReceivedEnvelopesAsync({}, {pendingRow(key)}));
        instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    };
    handlePending(QStringLiteral("first"));
    ASSERT_EQ(Messages(OtherAci).size(), 1);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci)).value().UnreadCount, 1);
    // The user reads the chat between the two passes. Counting the text again would mark a chat
    // already read as unread.
    Corvanti::Testing::waitFor(store().SetConversationUnreadAsync(OtherAci, 0));
    // Clears the events of the first pass, so the count at the end is that of the second alone.
    Events();

    // The same row as a stopped process leaves it: handled again from the start.
    handlePending(QStringLiteral("again"));
    EXPECT_EQ(Messages(OtherAci).size(), 1);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci)).value().UnreadCount, 0);
    // It may be announced again (the interface may not have been told before the stop).
    const QStringList announced = Announced(Events());
    EXPECT_LE(announced.count(QStringLiteral("received")), 1) << announced.join(u',').toStdString();
}

namespace {

// Two ways texts reach the intake: each envelope handled whole as it comes, or a run taken by the
// receive loop and its pending rows handled afterwards (where plain texts are stored together).
enum class Path { Whole, Run };

// Runs each test on both paths with the same expectations, so a rule kept on one path and lost on
// the other shows as a failure of that path alone.
class IntakePaths : public ReceiveTest, public ::testing::WithParamInterface<Path> {
protected:
    // Goes on counting over all calls within a test. The guid becomes the key of the pending row,
    // so a repeated one would not make a row of its own.
    int guid = 0;
    void Receive(const QList<rovoziservice::Envelope> &envelopes)
    {
        if (GetParam() == Path::Whole) {
            for (const rovoziservice::Envelope &envelope : envelopes)
                Handle(envelope);
            return;
        }
        QList<Quelvan::Net::Messaging::IncomingEnvelope> run;
        // Copied on purpose: the guid is set on the copy and the caller's envelope stays as it
        // was.
        for (rovoziservice::Envelope envelope : envelopes) {
            envelope.set_serverguid(QStringLiteral("guid-%1").arg(++guid).toStdString());
            run << Quelvan::Net::Messaging::IncomingEnvelope{envelope, {}, {}};
        }
        // The order is fixed: the first call decrypts the run and leaves pending rows, and only
        // the second turns these into messages, events and receipts.
        instance->OnInstance([&] { return handler().DecryptRunAsync(run); });
        instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    }
    Models::Conversation Chat(const QString &id)
    {
        // A chat that is missing makes value() throw, so the test fails there instead of checking
        // the fields of an empty one.
        return Corvanti::Testing::waitFor(store().GetConversationAsync(id)).value();
    }
    // The times of the delivery receipts sent to each destination, sorted.
    QMap<QString, QList<quint64>> ReceiptTimes(int expected)
    {
        QMap<QString, QList<quint64>> out;
        // Starts from an empty map on each poll. Added to the last result, the same receipts would
        // be counted again and the wait would end too early.
        auto count = [&] {
            out.clear();
            int n = 0;
            for (const SentContent &s : Sent()) {
                // Counts the times and not the receipts, because one receipt may carry several.
                // The result is then the same whether texts were answered one by one or together.
                for (quint64 t : s.Content.receiptmessage().timestamp()) {
                    out[s.Destination] << t;
                    ++n;
                }
            }
            for (auto &times : out)
                std::sort(times.begin(), times.end());
            return n;
        };
        Corvanti::Testing::waitUntil([&] { return count() >= expected; }, std::chrono::seconds(5));
        // Counts once more after the wait, so the map shows what has been sent by now even if the
        // wait ran out.
        count();
        return out;
    }
};

// Each id is named after the state that its chat is put in before the texts arrive.
const QString Named = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString Archived = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
const QString MutedArchived = QStringLiteral("eeeeeeee-0000-4000-8000-000000000005");
const QString Blocked = QStringLiteral("ffffffff-0000-4000-8000-000000000006");

} // namespace

// Two texts received while the chat is closed count two, and one arriving late neither moves the
// chat's line back nor goes uncounted; a row handled again after a stop moves nothing back either.
TEST_P(IntakePaths, EveryUnreadMessageCountsOnceAndTheChatShowsItsNewest)
{
    Receive({Envelope(Text(QStringLiteral("one"), 1100), OtherAci), Envelope(Text(QStringLiteral("two"), 1200), OtherAci)});
    Models::Conversation chat = Chat(OtherAci);
    EXPECT_EQ(chat.UnreadCount, 2);
    EXPECT_EQ(chat.LastMessagePreview, QStringLiteral("two"));
    EXPECT_EQ(chat.LastMessageAtMs, 1200);

    // Sent between the other two and received last. It adds one to the unread count, but the
    // chat's line follows the sent time: 1150 is below 1200, so "two" stays.
    Receive({Envelope(Text(QStringLiteral("late"), 1150), OtherAci)});
    chat = Chat(OtherAci);
    EXPECT_EQ(chat.UnreadCount, 3);
    EXPECT_EQ(chat.LastMessagePreview, QStringLiteral("two"));
    EXPECT_EQ(chat.LastMessageAtMs, 1200);

    // The first text's row as a stopped process leaves it.
    const rovoziservice::Envelope first = Envelope(Text(QStringLiteral("one"), 1100), OtherAci);
    Quelvan::Storage::PendingEnvelope row;
    // A key not used before, so the row is taken in and handled, although its text has long been
    // stored.
    row.Key = QStringLiteral("left-by-a-stop");
    row.SenderServiceId = OtherAci;
    row.SenderDeviceId = 1;
    rovoziservice::Envelope kept = first;
    kept.clear_content();
    row.Envelope = QByteArray::fromStdString(kept.SerializeAsString());
    row.Content = QByteArray::fromStdString(first.content());
    Corvanti::Testing::waitFor(store().CommitReceivedEnvelopesAsync({}, {row}));
    instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    chat = Chat(OtherAci);
    EXPECT_EQ(Messages(OtherAci).size(), 3);
    // Nobody has read the chat here, so a second count would show as 4. The older text, sent at
    // 1100, must not become the preview either.
    EXPECT_EQ(chat.UnreadCount, 3);
    EXPECT_EQ(chat.LastMessagePreview, QStringLiteral("two"));
    EXPECT_EQ(chat.LastMessageAtMs, 1200);
}

// The rules of a received text hold the same on both paths: titles, requests, hidden and archived
// chats, muted and blocked ones, duplicates, notifications, receipts and unread counts.
TEST_P(IntakePaths, TextsFromSeveralSendersKeepEveryRuleOfTheChat)
{
    // The chat stored below has another title. The contact's name is expected to replace it when a
    // text arrives.
    Quelvan::Storage::ContactRecord bea;
    bea.ServiceId = Named;
    bea.ProfileName = QStringLiteral("Bea");
    Corvanti::Testing::waitFor(store().UpsertContactAsync(bea));
    StoreConversation(Named, false);
    // A hidden chat has to come back into the list with a new text.
    Corvanti::Testing::waitFor(store().SetConversationHiddenAsync(Named, true));
    StoreConversation(Archived, false);
    Corvanti::Testing::waitFor(store().SetConversationArchivedAsync(Archived, true));
    StoreConversation(MutedArchived, false);
    // Archived and muted for an hour. Together with the account setting below, this keeps the chat
    // in the archive where the chat that is only archived comes out.
    Corvanti::Testing::waitFor(store().SetConversationArchivedAsync(MutedArchived, true));
    Corvanti::Testing::waitFor(store().SetConversationMutedUntilAsync(MutedArchived, now + 3600000));
    StoreConversation(Blocked, false, true);
    auto account = MakeAccount();
    account.KeepMutedChatsArchived = true;
    // The state holds the account as a constant object, so the changed setting goes in as a new
    // one, together with the same protocol.
    instance->client->State().SetAccountAndProtocol(std::make_shared<const Models::AccountCredentials>(account),
                                                    protocol);
    // Drops the events that the preparation may have caused; the counts below are exact.
    Events();

    // Nine envelopes with eight different texts. Three are for the unknown sender, two for the
    // named chat and one each for the other three. The senders are mixed so that texts stored
    // together still have to be sorted to their chats.
    Receive({Envelope(Text(QStringLiteral("a1"), 1001), OtherAci),
             Envelope(Text(QStringLiteral("b1"), 1002), Named),
             Envelope(Text(QStringLiteral("a2"), 1003), OtherAci),
             Envelope(Text(QStringLiteral("d1"), 1004), Archived),
             Envelope(Text(QStringLiteral("e1"), 1005), MutedArchived),
             Envelope(Text(QStringLiteral("f1"), 1006), Blocked),
             Envelope(Text(QStringLiteral("b2"), 1007), Named),
             // Offered again under another envelope: stored once.
             Envelope(Text(QStringLiteral("a2"), 1003), OtherAci),
             Envelope(Text(QStringLiteral("a0"), 900), OtherAci)});

    EXPECT_EQ(Messages(OtherAci).size(), 3);
    const Models::Conversation other = Chat(OtherAci);
    // This sender had no chat and becomes a request. The named chat was stored already and stays
    // an accepted one.
    EXPECT_TRUE(other.IsMessageRequest);
    // a1, a2 and a0. The repeated a2 adds nothing, and a0 counts although its time, 900, is older
    // than the line shown.
    EXPECT_EQ(other.UnreadCount, 3);
    EXPECT_EQ(other.LastMessagePreview, QStringLiteral("a2"));
    const Models::Conversation named = Chat(Named);
    EXPECT_EQ(named.Title, QStringLiteral("Bea"));
    EXPECT_FALSE(named.IsHidden);
    EXPECT_FALSE(named.IsMessageRequest);
    EXPECT_EQ(named.UnreadCount, 2);
    EXPECT_EQ(named.LastMessagePreview, QStringLiteral("b2"));
    EXPECT_FALSE(Chat(Archived).IsArchived);
    EXPECT_TRUE(Chat(MutedArchived).IsArchived);
    EXPECT_EQ(Messages(Blocked).size(), 1);

    const QList<SidecarEvent> events = Events();
    // One for each stored text, 3 + 2 + 1 + 1 + 1 = 8. The blocked and the muted chat are
    // included, as this event only keeps the interface up to date.
    EXPECT_EQ(OfKind<SidecarEvent::MessageReceived>(events).size(), 8);
    QStringList noted;
    for (const auto &note : OfKind<SidecarEvent::DesktopNotification>(events))
        noted << note.ConversationId;
    // In order of arrival: a1, b1, a2, d1, b2, a0. The texts of the muted and the blocked chat are
    // missing, and the repeated a2 doesn't notify twice.
    EXPECT_EQ(noted, (QStringList{OtherAci, Named, OtherAci, Archived, Named, OtherAci}));
    const auto notes = OfKind<SidecarEvent::DesktopNotification>(events);
    ASSERT_EQ(notes.size(), 6);
    EXPECT_EQ(notes[1].Title, QStringLiteral("Bea"));
    EXPECT_EQ(notes[1].Body, QStringLiteral("b1"));
    // The archived chat is announced as it was, then out of the archive; the last of its updates
    // shows it out.
    QList<bool> archivedStates;
    for (const auto &update : OfKind<SidecarEvent::ConversationUpdated>(events))
        if (update.Conversation.Id == Archived)
            archivedStates << update.Conversation.IsArchived;
    EXPECT_EQ(archivedStates, (QList<bool>{true, false}));

    // Eight texts less the blocked one. The wait is for all seven, so that a blocked receipt sent
    // among them would be seen below.
    const QMap<QString, QList<quint64>> receipts = ReceiptTimes(7);
    // 1003 stands here once, although that text was offered twice.
    EXPECT_EQ(receipts.value(OtherAci), (QList<quint64>{900, 1001, 1003}));
    EXPECT_EQ(receipts.value(Named), (QList<quint64>{1002, 1007}));
    EXPECT_EQ(receipts.value(Archived), (QList<quint64>{1004}));
    // Muting silences the notification only; the sender still gets the receipt.
    EXPECT_EQ(receipts.value(MutedArchived), (QList<quint64>{1005}));
    EXPECT_FALSE(receipts.contains(Blocked));
}

// The path becomes part of each test's name, so a failure tells at once which of the two broke.
INSTANTIATE_TEST_SUITE_P(Paths, IntakePaths, ::testing::Values(Path::Whole, Path::Run),
                         [](const auto &info) { return info.param == Path::Whole ? "Whole" : "Run"; });

// The delivery receipts of one batch of texts from several senders: the rows of those sent are
// marked handled together; a receipt that could not be sent leaves its rows owed, and the next pass
// sends it, and it alone, again.
TEST_F(Intake, ABatchsReceiptThatFailsStaysOwedWhileTheOthersAreMarkedHandled)
{
    const QString refusing = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    // Atomic, because the test changes it while the handler's sending reads it, possibly on
    // another thread.
    std::atomic<bool> refuse{true};
    // Takes the place of the fixture's own sender, so it has to record what it sends itself, or
    // Sent() would stay empty.
    handler().SendEncryptedContent = [this, refusing, &refuse](QString destination, QByteArray content, bool urgent,
                                                               bool online, std::stop_token) -> QCoro::Task<void> {
        // Thrown inside a coroutine, the error reaches the handler when it awaits the task, just
        // as a failed send would.
        if (refuse && destination == refusing)
            throw std::runtime_error("refused by the test");
        SentContent entry{destination, {}, urgent, online};
        entry.Content.ParseFromArray(content.constData(), int(content.size()));
        // The list is also read by the test while it polls. Nothing is awaited while the lock is
        // held.
        QMutexLocker lock(&sentGate);
        sent << entry;
        co_return;
    };
    QList<Quelvan::Net::Messaging::IncomingEnvelope> run;
    // Two senders in turn, two texts each, so the batch has to be split by sender and not by
    // position.
    const QList<std::pair<QString, quint64>> texts = {
        {OtherAci, 1001}, {refusing, 1002}, {OtherAci, 1003}, {refusing, 1004}};
    for (const auto &[from, at] : texts) {
        rovoziservice::Envelope envelope = Envelope(Text(QStringLiteral("t%1").arg(at), at), from);
        // Made from the sent time, so the row keys expected below can be read back to their texts.
        envelope.set_serverguid(QStringLiteral("guid-%1").arg(at).toStdString());
        run << Quelvan::Net::Messaging::IncomingEnvelope{envelope, {}, {}};
    }
    instance->OnInstance([&] { return handler().DecryptRunAsync(run); });
    instance->OnInstance([&] { return handler().HandlePendingAsync(); });

    // What is left to handle once the round is answered: the refused receipt's rows, still owed.
    auto left = [this] {
        QStringList keys;
        for (const Quelvan::Storage::PendingEnvelope &row :
             Corvanti::Testing::waitFor(store().ListPendingEnvelopesAsync(-1)))
            keys << QStringLiteral("%1:%2").arg(row.Key).arg(int(row.State));
        return keys;
    };
    const QString owed = QString::number(int(Quelvan::Storage::PendingEnvelopeState::ReceiptOwed));
    const QStringList refusedRows = {QStringLiteral("guid-1002:") + owed, QStringLiteral("guid-1004:") + owed};
    // Both rows of the refused sender stay, and in the state in which only the receipt is missing.
    // Their texts are not to be handled again.
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return left() == refusedRows; }, std::chrono::seconds(5)))
        << left().join(u',').toStdString();
    // The two texts of the other sender went out in a single receipt, and the refusal next to it
    // did not hold that back.
    ASSERT_EQ(Sent().size(), 1);
    EXPECT_EQ(Sent()[0].Destination, OtherAci);

    refuse = false;
    instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return left().isEmpty(); }, std::chrono::seconds(5)))
        << left().join(u',').toStdString();
    const QList<SentContent> all = Sent();
    // Two sends in all: the receipt that went through the first time is not repeated.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].Destination, refusing);
    // The second attempt again covers both texts in one receipt, so none of the owed times is
    // lost.
    EXPECT_EQ(std::vector<quint64>(all[1].Content.receiptmessage().timestamp().begin(),
                                   all[1].Content.receiptmessage().timestamp().end()),
              (std::vector<quint64>{1002, 1004}));
}

// The profile key texts of a run carry is kept whatever the contact held before: nothing, the same
// key, or an older one.
TEST_F(Intake, ARunsTextsLeaveEachSendersNewestProfileKey)
{
    struct Case {
        QString Sender;
        // Without a value no contact is stored at all, so the run itself has to create one to hold
        // the key.
        std::optional<QByteArray> Before;
    };
    const QByteArray key(32, 'n');
    // The three starting points in turn: no contact, a contact with the same key, and one with an
    // older key that must be replaced.
    const QList<Case> cases = {{OtherAci, std::nullopt},
                               {QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"), key},
                               {QStringLiteral("cccccccc-0000-4000-8000-000000000003"), QByteArray(32, 'o')}};
    QList<Quelvan::Net::Messaging::IncomingEnvelope> run;
    quint64 at = 2000;
    for (const Case &c : cases) {
        if (c.Before) {
            Quelvan::Storage::ContactRecord contact;
            contact.ServiceId = c.Sender;
            contact.ProfileKey = c.Before;
            Corvanti::Testing::waitFor(store().UpsertContactAsync(contact));
        }
        // Counts up from 2001, giving each text its own time and, through it, its own guid.
        rovoziservice::Content text = Text(QStringLiteral("k"), ++at);
        text.mutable_datamessage()->set_profilekey(key.toStdString());
        rovoziservice::Envelope envelope = Envelope(text, c.Sender);
        envelope.set_serverguid(QStringLiteral("guid-%1").arg(at).toStdString());
        run << Quelvan::Net::Messaging::IncomingEnvelope{envelope, {}, {}};
    }
    instance->OnInstance([&] { return handler().DecryptRunAsync(run); });
    instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    for (const Case &c : cases) {
        // Polled, because the key may be stored after the pass that stores the text has returned.
        EXPECT_TRUE(Corvanti::Testing::waitUntil(
            [&] {
                const auto contact = Corvanti::Testing::waitFor(store().GetContactAsync(c.Sender));
                return contact && contact->ProfileKey == key;
            },
            std::chrono::seconds(5)))
            << c.Sender.toStdString();
        // Keeping the key must neither cost the text nor store it twice.
        EXPECT_EQ(Messages(c.Sender).size(), 1) << c.Sender.toStdString();
    }
}

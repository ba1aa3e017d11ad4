// Received data messages: what is stored, announced, notified and acknowledged, and what is not.

#include "tests/client/client/receiving/ReceiveFixture.h"

#include "client/client/receiving/GroupServices.h"
#include "client/librovozi/zk/GroupV2Native.h"

#include <QFile>
#include <QHash>

using namespace Quelvan::Testing::Client;
using Quelvan::Core::Models::MessageStatus;
namespace Models = Quelvan::Core::Models;

namespace {

using Intake = ReceiveTest;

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
    QStringList Asked;
    GroupsService(Quelvan::Storage::SqliteMessageStore &store, QStringList members)
        : Store(store), Members(std::move(members))
    {}
    QCoro::Task<void> RefreshAsync(QString id, bool, std::stop_token) override
    {
        Asked << id;
        if (Fail)
            throw Corvanti::InvalidOperationException(QStringLiteral("groups service down"));
        QByteArray key;
        if (!Quelvan::LibRovozi::Native::GroupV2Native::TryParseMasterKey(id, key))
            co_return;
        Models::Conversation group;
        group.Id = Quelvan::LibRovozi::Native::GroupV2Native::FromMasterKey(key);
        group.ServiceId = id;
        group.IsGroup = true;
        auto upserting = Store.UpsertConversationAsync(group);
        co_await std::move(upserting);
        auto replacing = Store.ReplaceGroupMembersAsync(group.Id, Members, 1);
        co_await std::move(replacing);
    }
    QCoro::Task<void> RefreshAllAsync(std::stop_token) override { co_return; }
};

} // namespace

TEST_F(Intake, OneToOneTextIsStoredAnnouncedNotifiedAndAcknowledged)
{
    protocol->SealedSender = OtherAci;
    Handle(Envelope(Text(QStringLiteral("hello"), 1234), QString(), 6));

    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 1);
    const Models::ChatMessage &m = messages[0];
    EXPECT_EQ(m.Status, MessageStatus::Delivered);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(m.Id).hasMatch()) << m.Id.toStdString();
    EXPECT_TRUE(m.IsSealedSender);
    EXPECT_EQ(m.SentAtMs, 1234);
    EXPECT_EQ(m.ReceivedAtMs, now);
    EXPECT_FALSE(m.IsOutgoing);

    const auto events = Events();
    EXPECT_EQ(Announced(events), (QStringList{QStringLiteral("received"), QStringLiteral("conversation"),
                                              QStringLiteral("notification")}));
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci));
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->IsMessageRequest);
    EXPECT_EQ(conversation->LastMessagePreview, QStringLiteral("hello"));

    const auto sent = SentAfterWork(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Destination, OtherAci);
    EXPECT_EQ(sent[0].Content.receiptmessage().type(), rovoziservice::ReceiptMessage_Type_DELIVERY);
    EXPECT_EQ(std::vector<quint64>(sent[0].Content.receiptmessage().timestamp().begin(),
                                   sent[0].Content.receiptmessage().timestamp().end()),
              std::vector<quint64>{1234});
    EXPECT_FALSE(sent[0].Urgent);
}

TEST_F(Intake, BlockedChatStoresAndAnnouncesButNeitherNotifiesNorAcknowledges)
{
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
    const auto envelope = Envelope(Text(QStringLiteral("once"), 555), OtherAci);
    Handle(envelope);
    Handle(envelope);
    EXPECT_EQ(Messages(OtherAci).size(), 1);
}

TEST_F(Intake, PayloadsWithoutChatContentAreNotStored)
{
    rovoziservice::Content profileKey = Text(QString(), 10);
    profileKey.mutable_datamessage()->clear_body();
    profileKey.mutable_datamessage()->set_profilekey(std::string(32, 'k'));
    profileKey.mutable_datamessage()->set_flags(rovoziservice::DataMessage_Flags_PROFILE_KEY_UPDATE);
    rovoziservice::Content endSession = Text(QString(), 11);
    endSession.mutable_datamessage()->set_flags(rovoziservice::DataMessage_Flags_END_SESSION);
    Handle(Envelope(profileKey, OtherAci));
    Handle(Envelope(endSession, OtherAci));
    EXPECT_TRUE(Messages(OtherAci).isEmpty());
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
    Corvanti::Testing::waitFor(store().SetConversationExpireTimerAsync(OtherAci, 60));
    Handle(Envelope(timer, OtherAci));
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci))->ExpireTimerSeconds, 0);
    EXPECT_TRUE(Messages(OtherAci).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("expire-timer-update from=%1 conv=%1 seconds=0").arg(OtherAci)));
}

TEST_F(Intake, GroupContentFromANonMemberIsDropped)
{
    StoreConversation(GroupId(), true);
    Corvanti::Testing::waitFor(store().ReplaceGroupMembersAsync(GroupId(), QStringList{SelfAci}, 1));
    Handle(Envelope(GroupText(QStringLiteral("let me in"), 10), OtherAci));
    EXPECT_TRUE(Messages(GroupId()).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("drop: group content from non-member from=") + OtherAci));
}

TEST_F(Intake, TheFirstMessageOfAnUnknownGroupFetchesItByItsMasterKeyAndIsKept)
{
    const auto groups = std::make_shared<GroupsService>(store(), QStringList{SelfAci, OtherAci});
    instance->client->MessageSocket().Groups = groups;
    const QString keyHex = QString::fromLatin1(MasterKey().toHex());

    // A failed fetch drops the message and keeps the key out of the receive log.
    groups->Fail = true;
    Handle(Envelope(GroupText(QStringLiteral("first"), 10), OtherAci));
    EXPECT_TRUE(Messages(GroupId()).isEmpty());
    EXPECT_TRUE(Log().contains(QStringLiteral("group-refresh-fail gkh:"))) << Log().toStdString();
    EXPECT_FALSE(Log().contains(keyHex, Qt::CaseInsensitive));

    groups->Fail = false;
    Handle(Envelope(GroupText(QStringLiteral("first"), 11), OtherAci));
    EXPECT_EQ(groups->Asked.value(1), QStringLiteral("gvmk:") + keyHex);
    const auto messages = Messages(GroupId());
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
    Corvanti::Testing::waitFor(store().SetConversationExpireTimerAsync(GroupId(), 3600));
    Corvanti::Testing::waitFor(store().ReplaceGroupMembersAsync(GroupId(), QStringList{SelfAci, OtherAci}, 1));
    Quelvan::Storage::ContactRecord contact;
    contact.ServiceId = OtherAci;
    contact.ProfileName = QStringLiteral("Ann");
    Corvanti::Testing::waitFor(store().UpsertContactAsync(contact));

    rovoziservice::Content content = GroupText(QStringLiteral("hi all"), 10);
    content.mutable_datamessage()->set_expiretimer(5); // a member cannot change the group's timer this way
    Handle(Envelope(content, OtherAci));

    const auto messages = Messages(GroupId());
    ASSERT_EQ(messages.size(), 1) << Log().toStdString();
    EXPECT_EQ(messages[0].ExpireTimerSeconds, 3600);
    EXPECT_EQ(messages[0].ExpiresAtMs, now + 3'600'000);
    const auto conversation = Corvanti::Testing::waitFor(store().GetConversationAsync(GroupId()));
    EXPECT_EQ(conversation->ExpireTimerSeconds, 3600);
    EXPECT_EQ(conversation->LastMessagePreview, QStringLiteral("Ann: hi all"));
}

TEST_F(Intake, ViewOnceVideoPreview)
{
    rovoziservice::Content content = Text(QString(), 10);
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
    blobs.remove("gone"); // the CDN answers 404
    Handle(Envelope(content, OtherAci));

    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 1);
    ASSERT_TRUE(messages[0].Quote);
    EXPECT_EQ(messages[0].Quote->Text, QStringLiteral("original"));
    EXPECT_EQ(messages[0].Quote->ThumbnailPath, std::nullopt);
    EXPECT_EQ(SentAfterWork(1).size(), 1);
}

TEST_F(Intake, TheFirstLinkPreviewWithAnAddressIsKeptAsText)
{
    rovoziservice::Content content = Text(QStringLiteral("see https://example.org/a"), 10);
    content.mutable_datamessage()->add_preview()->set_title("no address");
    rovoziservice::Preview *preview = content.mutable_datamessage()->add_preview();
    preview->set_url("https://example.org/a");
    preview->set_title("Example");
    preview->set_description(" ");
    Handle(Envelope(content, OtherAci));
    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].LinkPreview, (Models::LinkPreview{QStringLiteral("https://example.org/a"),
                                                            QStringLiteral("Example"), std::nullopt, std::nullopt}));
}

TEST_F(Intake, ALinkPreviewImageIsStoredByTheMessageAndAFailedDownloadKeepsTheText)
{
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
    const rovoziservice::Content failing = withPreview(11, "gone");
    {
        QMutexLocker lock(&blobGate);
        blobs.remove("gone"); // the CDN answers 404
    }
    Handle(Envelope(failing, OtherAci));

    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 2);
    QHash<qint64, Models::ChatMessage> bySentAt;
    for (const Models::ChatMessage &message : messages)
        bySentAt.insert(message.SentAtMs, message);

    const Models::ChatMessage served = bySentAt.value(10);
    ASSERT_TRUE(served.LinkPreview);
    EXPECT_EQ(served.LinkPreview->Title, QStringLiteral("Example"));
    const QString path = QDir(dataDir()).filePath(QStringLiteral("attachments/preview-") + served.Id + ".png");
    EXPECT_EQ(served.LinkPreview->ImagePath, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("png bytes"));

    const Models::ChatMessage kept = bySentAt.value(11);
    ASSERT_TRUE(kept.LinkPreview);
    EXPECT_EQ(kept.LinkPreview->Url, QStringLiteral("https://example.org/a"));
    EXPECT_EQ(kept.LinkPreview->Title, QStringLiteral("Example"));
    EXPECT_EQ(kept.LinkPreview->ImagePath, std::nullopt);
    EXPECT_EQ(SentAfterWork(2).size(), 2); // both are acknowledged
}

TEST(ExpireTimerText, Units)
{
    const QList<std::pair<qint32, QString>> cases = {
        {0, QStringLiteral("关闭")},      {59, QStringLiteral("59 秒")},   {90, QStringLiteral("1 分钟")},
        {3600, QStringLiteral("1 小时")}, {86400, QStringLiteral("1 天")}, {604799, QStringLiteral("6 天")},
        {604800, QStringLiteral("1 周")},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(EnvelopeHandler::FormatExpireTimer(seconds), text) << seconds;
    EXPECT_EQ(EnvelopeHandler::ExpirePreview(0), QStringLiteral("已关闭限时消息"));
    EXPECT_EQ(EnvelopeHandler::ExpirePreview(60), QStringLiteral("限时消息：1 分钟"));
    EXPECT_EQ(EnvelopeHandler::ExpireAt(1000, 0), std::nullopt);
    EXPECT_EQ(EnvelopeHandler::ExpireAt(1000, 2), 3000);
}

TEST(MentionNames, ContactNameNumberOrShortAci)
{
    Quelvan::Storage::ContactRecord uuidNamed;
    uuidNamed.ServiceId = OtherAci;
    uuidNamed.ProfileName = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    uuidNamed.Number = QStringLiteral("+15550001");
    const QList<Quelvan::Storage::ContactRecord> contacts{uuidNamed};
    EXPECT_EQ(EnvelopeHandler::MentionName(contacts, OtherAci.toUpper()), QStringLiteral("+15550001"));
    EXPECT_EQ(EnvelopeHandler::MentionName(contacts, SelfAci), SelfAci.left(8));
    EXPECT_TRUE(EnvelopeHandler::MentionsSelf({{0, 1, SelfAci.toUpper()}}, SelfAci));
    EXPECT_FALSE(EnvelopeHandler::MentionsSelf({{0, 1, OtherAci}}, QString()));
}

// A pending row handled again after a stop (its message stored, its state not yet moved on) is
// completed, not stored again, and not counted unread again once the user has read the chat.
TEST_F(Intake, APendingRowHandledAgainAfterAStopIsNotCountedUnreadAgain)
{
    const rovoziservice::Envelope envelope = Envelope(Text(QStringLiteral("back"), quint64(now)), OtherAci);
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
    auto handlePending = [&](const QString &key) {
        Corvanti::Testing::waitFor(store().CommitReceivedEnvelopesAsync({}, {pendingRow(key)}));
        instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    };
    handlePending(QStringLiteral("first"));
    ASSERT_EQ(Messages(OtherAci).size(), 1);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci)).value().UnreadCount, 1);
    Corvanti::Testing::waitFor(store().SetConversationUnreadAsync(OtherAci, 0));
    Events();

    // The same row as a stopped process leaves it: handled again from the start.
    handlePending(QStringLiteral("again"));
    EXPECT_EQ(Messages(OtherAci).size(), 1);
    EXPECT_EQ(Corvanti::Testing::waitFor(store().GetConversationAsync(OtherAci)).value().UnreadCount, 0);
    // It may be announced again (the interface may not have been told before the stop).
    const QStringList announced = Announced(Events());
    EXPECT_LE(announced.count(QStringLiteral("received")), 1) << announced.join(u',').toStdString();
}

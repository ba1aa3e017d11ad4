// View-once, receipts, typing and the timer over the real store and pipeline, with receipts and
// typing messages recorded where the receiving side would send them.

#include "client/client/notices/ConversationNotices.h"
#include "client/client/files/ViewOnceFolder.h"
#include "client/storage/messages/AttachmentRecord.h"
#include "tests/client/client/files/SendFixture.h"

#include <QDir>
#include <QFile>

using namespace SendTesting;
using Client::Notices::ConversationNotices;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::MessageStatus;
using Core::Models::SidecarEvent;

namespace {

// AddConversation recognises a group by the "group:" prefix and uses this same string as the
// service id.
const QString Group = QStringLiteral("group:") + QString(64, QLatin1Char('a'));

// Adds the notices object to the send fixture. Its two callbacks write receipts and typing
// messages into string lists, so a test compares plain lines instead of parsed messages.
class Notices : public SendTest {
protected:
    QStringList receipts; // "<type> <destination> <times joined by ,>"
    QStringList typing;
    std::shared_ptr<Client::Files::ViewOnceFolder> folder;
    std::unique_ptr<ConversationNotices> notices;
    // Read when the fixture is constructed, which is before SetUp changes the variable; TearDown
    // puts this value back.
    QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");

    void SetUp() override
    {
        SendTest::SetUp();
        // Set before the view-once folder is created, so that the revealed copies land in the
        // temporary directory and not in the real runtime directory of the user.
        qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        folder = std::make_shared<Client::Files::ViewOnceFolder>(options->DataDirectory);
        notices = std::make_unique<ConversationNotices>(
            store, state, delivery, *sender, steps, folder,
            [this](QString to, qint32 type, QList<quint64> times, std::stop_token) -> QCoro::Task<void> {
                QStringList t;
                for (quint64 time : times)
                    t << QString::number(time);
                // For example "1 <peer> 1000,1002": the type, the destination and the times of the
                // messages it covers.
                receipts << QStringLiteral("%1 %2 %3").arg(type).arg(to, t.join(QLatin1Char(',')));
                co_return;
            },
            [this](QString to, bool started, std::stop_token, std::optional<QByteArray> groupId) -> QCoro::Task<void> {
                // started is printed as 1 or 0, followed by the length of the group id in bytes,
                // or 0 without a group. Typing in a one-to-one chat therefore ends in "1 0".
                typing << QStringLiteral("%1 %2 %3").arg(to).arg(started).arg(groupId ? int(groupId->size()) : 0);
                co_return;
            });
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        SendTest::TearDown();
    }

    // The row is created first, because the unread count and the block are set on an existing
    // conversation by separate calls.
    void AddConversation(const QString &id, qint32 unread, bool blocked = false)
    {
        Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.Title = id;
        c.IsGroup = id.startsWith(QStringLiteral("group:"));
        Testing::waitFor(store->UpsertConversationAsync(c));
        Testing::waitFor(store->SetConversationUnreadAsync(id, unread));
        if (blocked)
            Testing::waitFor(store->SetConversationBlockedAsync(id, true));
    }
    // Stored as Delivered, which is the state a read receipt later moves to Read. The id comes
    // from the time, so 1000 gives "m1000".
    ChatMessage AddIncoming(const QString &conversation, const QString &sender, qint64 sentAt, bool viewOnce = false)
    {
        ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(sentAt);
        m.ConversationId = conversation;
        m.SenderServiceId = sender;
        m.Body = QStringLiteral("hi");
        m.SentAtMs = sentAt;
        m.ReceivedAtMs = sentAt + 1;
        m.Status = MessageStatus::Delivered;
        m.IsViewOnce = viewOnce;
        Testing::waitFor(store->AddMessageAsync(m));
        return m;
    }
    // Writes a real file and the row that points to it. The size in the row is the length of
    // "secret photo", 12 bytes.
    QString AttachFile(const ChatMessage &m)
    {
        const QString dir = QDir(options->DataDirectory).filePath(QStringLiteral("attachments"));
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(m.Id + QStringLiteral(".jpg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("secret photo");
        file.close();
        Storage::AttachmentRecord row;
        row.Id = m.Id + QStringLiteral("-a");
        row.MessageId = m.Id;
        row.FileName = QStringLiteral("p.jpg");
        row.ContentType = QStringLiteral("image/jpeg");
        row.Size = 12;
        row.LocalPath = path;
        Testing::waitFor(store->SaveAttachmentMetaAsync(row));
        return path;
    }
    QList<MessageStatus> Statuses(const QString &conversation)
    {
        QList<MessageStatus> out;
        for (const auto &m : Testing::waitFor(store->GetMessagesAsync(conversation, 50)))
            out << m.Status;
        return out;
    }
    qint32 Unread(const QString &id) { return Testing::waitFor(store->GetConversationAsync(id))->UnreadCount; }
};

} // namespace

TEST_F(Notices, ReadingAGroupSendsOneReceiptPerSenderWithOnlyItsTimes)
{
    AddConversation(Group, 3);
    AddIncoming(Group, Peer, 1000);
    AddIncoming(Group, Carol, 1001);
    AddIncoming(Group, Peer, 1002);
    // Names the newest message, and the two before it are read along with it. Peer's times 1000
    // and 1002 share one receipt, while Carol's 1001 goes out separately.
    Testing::waitFor(notices->SendReadReceiptAsync(Group, QStringLiteral("m1002"), {}));
    EXPECT_EQ(receipts, (QStringList{QStringLiteral("1 ") + Peer + QStringLiteral(" 1000,1002"),
                                     QStringLiteral("1 ") + Carol + QStringLiteral(" 1001")}));
    EXPECT_EQ(Statuses(Group), (QList<MessageStatus>(3, MessageStatus::Read)));
    EXPECT_EQ(Unread(Group), 0);
    EXPECT_EQ(steps->Lines, QStringList{QStringLiteral("announce ") + Group});

    // Everything read: nothing more goes out.
    receipts.clear();
    // The messages are already Read, so asking again finds nothing left to report.
    Testing::waitFor(notices->SendReadReceiptAsync(Group, QStringLiteral("m1002"), {}));
    EXPECT_TRUE(receipts.isEmpty());
}

TEST_F(Notices, BlockedPeersAndReceiptsOffSendNothing)
{
    AddConversation(Peer, 2, true);
    AddIncoming(Peer, Peer, 2000);
    Testing::waitFor(notices->SendReadReceiptAsync(Peer, QStringLiteral("m2000"), {}));
    // For a blocked peer nothing changes locally either: the count stays at 2 and the message
    // stays Delivered.
    EXPECT_EQ(Unread(Peer), 2);
    EXPECT_EQ(Statuses(Peer), QList<MessageStatus>{MessageStatus::Delivered});
    Testing::waitFor(notices->SendTypingAsync(Peer, true, {}));
    EXPECT_TRUE(receipts.isEmpty());
    EXPECT_TRUE(typing.isEmpty());

    AddConversation(Carol, 1);
    AddIncoming(Carol, Carol, 3000);
    // Read receipts off concerns the sender alone; the checks below still find the chat read on
    // this device.
    ChangeAccount([](Core::Models::AccountCredentials &a) { a.ReadReceipts = false; });
    Testing::waitFor(notices->SendReadReceiptAsync(Carol, QStringLiteral("m3000"), {}));
    EXPECT_EQ(Statuses(Carol), QList<MessageStatus>{MessageStatus::Read});
    EXPECT_EQ(Unread(Carol), 0);
    EXPECT_TRUE(receipts.isEmpty());

    Testing::waitFor(notices->SendTypingAsync(Carol, true, {}));
    // Typing has its own setting, so it still goes out while read receipts are off.
    EXPECT_EQ(typing, QStringList{Carol + QStringLiteral(" 1 0")});
    // A group whose master key is not known gets no typing.
    AddConversation(Group, 0);
    Testing::waitFor(notices->SendTypingAsync(Group, true, {}));
    ChangeAccount([](Core::Models::AccountCredentials &a) { a.TypingIndicators = false; });
    Testing::waitFor(notices->SendTypingAsync(Carol, false, {}));
    // Still the one line from before: neither the group nor the account with typing switched off
    // added another.
    EXPECT_EQ(typing.size(), 1);
}

TEST_F(Notices, ReadingARequestClearsItsCountButTellsTheSenderNothingUntilAccepted)
{
    AddConversation(Peer, 1);
    Testing::waitFor(store->SetConversationMessageRequestAsync(Peer, true));
    AddIncoming(Peer, Peer, 4000);
    Testing::waitFor(notices->SendReadReceiptAsync(Peer, QStringLiteral("m4000"), {}));
    EXPECT_EQ(Unread(Peer), 0);
    EXPECT_EQ(steps->Lines, QStringList{QStringLiteral("announce ") + Peer});
    // The message must stay Delivered here. Marked as Read, it would be passed over after the
    // request is accepted, and the sender would never get the receipt.
    EXPECT_EQ(Statuses(Peer), QList<MessageStatus>{MessageStatus::Delivered});
    EXPECT_TRUE(receipts.isEmpty());

    // Accepted: the next read tells the sender.
    Testing::waitFor(store->SetConversationMessageRequestAsync(Peer, false));
    // The unread count is already 0 by now, so the receipt has to follow from the status of the
    // message and not from the count.
    Testing::waitFor(notices->SendReadReceiptAsync(Peer, QStringLiteral("m4000"), {}));
    EXPECT_EQ(receipts, QStringList{QStringLiteral("1 ") + Peer + QStringLiteral(" 4000")});
    EXPECT_EQ(Statuses(Peer), QList<MessageStatus>{MessageStatus::Read});
}

TEST_F(Notices, AnIncomingViewOnceIsRevealedPrivatelyOnceThenConsumed)
{
    AddConversation(Peer, 1);
    const ChatMessage m = AddIncoming(Peer, Peer, 4000, true);
    AttachFile(m);
    // Gives the path of a private copy. The first call also marks the message as opened, drops its
    // attachment and tells both the sender and the own devices.
    const auto first = Testing::waitFor(notices->OpenViewOnceAsync(m.Id, {}));
    ASSERT_TRUE(first);
    const QFileInfo copy(*first);
    EXPECT_TRUE(copy.fileName().startsWith(QStringLiteral("quelvan-vo-")));
    EXPECT_TRUE(copy.fileName().endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(copy.absolutePath(), QFileInfo(folder->Path()).absoluteFilePath());
    EXPECT_TRUE(folder->Path().startsWith(temp.file(QStringLiteral("run"))));
    // Nobody but the owner: no group or other bits.
    const auto mode = [](const QString &path) {
        // Qt reports the rights of the current user in addition to those of the owner. These are
        // masked out, so what remains is owner, group and others.
        return QFile::permissions(path) &
               ~QFileDevice::Permissions(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    EXPECT_EQ(mode(*first), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The folder needs the execute bit as well, since a directory cannot be entered without it.
    EXPECT_EQ(mode(folder->Path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(*first);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), QByteArray("secret photo"));

    const auto stored = Testing::waitFor(store->GetMessageAsync(m.Id));
    EXPECT_TRUE(stored->IsViewOnceOpened);
    EXPECT_TRUE(stored->Attachments.isEmpty());
    // Type 2 here, where reading a message gives type 1.
    EXPECT_EQ(receipts, QStringList{QStringLiteral("2 ") + Peer + QStringLiteral(" 4000")});
    ASSERT_EQ(delivery->Sent.size(), 1);
    EXPECT_EQ(delivery->Sent[0].Destination, Self);
    EXPECT_EQ(delivery->Sent[0].Content.syncmessage().viewonceopen().timestamp(), 4000u);
    // Set anew by each message update, so the last one has to be for this message and show it as
    // opened.
    bool announced = false;
    for (const auto &event : Events())
        if (const auto *updated = event.As<SidecarEvent::MessageUpdated>())
            announced = updated->Message.Id == m.Id && updated->Message.IsViewOnceOpened;
    EXPECT_TRUE(announced);

    // The second call returns no path, and the counts below show that it tells nobody again.
    EXPECT_FALSE(Testing::waitFor(notices->OpenViewOnceAsync(m.Id, {})));
    EXPECT_EQ(receipts.size(), 1);
    EXPECT_EQ(delivery->Sent.size(), 1);

    // The copy outlives the call that made it; it is emptying the folder that removes it.
    folder->Empty();
    EXPECT_FALSE(QFile::exists(*first));
}

TEST_F(Notices, AnOwnViewOnceIsOnlyRevealed)
{
    AddConversation(Peer, 0);
    ChatMessage m;
    m.Id = QStringLiteral("own");
    m.ConversationId = Peer;
    m.SenderServiceId = Self;
    m.SentAtMs = 5000;
    m.IsOutgoing = true;
    m.IsViewOnce = true;
    Testing::waitFor(store->AddMessageAsync(m));
    AttachFile(m);
    EXPECT_TRUE(Testing::waitFor(notices->OpenViewOnceAsync(m.Id, {})));
    // An own message can be looked at without being used up: it stays unopened, and no receipt is
    // sent.
    EXPECT_FALSE(Testing::waitFor(store->GetMessageAsync(m.Id))->IsViewOnceOpened);
    EXPECT_TRUE(receipts.isEmpty());
}

TEST_F(Notices, TheTimerUpdateIsSentStoredAndLabelled)
{
    // The given seconds, the seconds on the wire and the label. A negative value counts as off and
    // is sent as 0. The label uses whole units: 90000 seconds are 25 hours and read as one day,
    // though the exact value is sent and stored.
    const QList<std::tuple<qint32, quint32, QString>> cases = {
        {-5, 0, QStringLiteral("已关闭限时消息")},
        {3600, 3600, QStringLiteral("限时消息：1 小时")},
        {90000, 90000, QStringLiteral("限时消息：1 天")},
        {59, 59, QStringLiteral("限时消息：59 秒")},
    };
    int n = 0;
    for (const auto &[given, sent, preview] : cases) {
        SCOPED_TRACE(given);
        // A chat not stored yet is made with the timer's label as its preview.
        const QString peer = QStringLiteral("dddddddd-0000-4000-8000-00000000000%1").arg(++n);
        Testing::waitFor(notices->SetExpireTimerAsync(peer, given, {}));
        // The message to the peer is the next-to-last entry, because one more send follows it.
        EXPECT_EQ(delivery->Sent[delivery->Sent.size() - 2].Destination, peer);
        const auto data = delivery->ToPeers().last();
        EXPECT_EQ(data.flags(), 2u);
        // Presence is checked apart from the value: a timer of 0 must still be on the wire, or the
        // peer could not learn that it was switched off.
        EXPECT_TRUE(data.has_expiretimer());
        EXPECT_EQ(data.expiretimer(), sent);
        EXPECT_FALSE(data.has_body());
        EXPECT_EQ(data.profilekey().size(), 32u);
        const auto conversation = Testing::waitFor(store->GetConversationAsync(peer));
        ASSERT_TRUE(conversation);
        EXPECT_EQ(conversation->ExpireTimerSeconds, qint32(sent));
        EXPECT_EQ(conversation->LastMessagePreview, preview);
    }
    // The peer of the fourth case, whose timer is 59 seconds. Its chat has a label but no message
    // row.
    const QString last = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
    EXPECT_TRUE(Testing::waitFor(store->GetMessagesAsync(last, 10)).isEmpty());

    // A send that fails keeps the old timer.
    delivery->Fail = true;
    EXPECT_ANY_THROW(Testing::waitFor(notices->SetExpireTimerAsync(last, 600, {})));
    // The new value 600 may be stored only after a successful send, otherwise the two sides would
    // disagree about the timer.
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(last))->ExpireTimerSeconds, 59);
}

TEST_F(Notices, BlankSearches)
{
    AddConversation(Peer, 0);
    AddIncoming(Peer, Peer, 6000);
    // A blank search over all chats finds nothing, while an empty one inside a single chat returns
    // its messages.
    EXPECT_TRUE(Testing::waitFor(notices->SearchAllMessagesAsync(QStringLiteral("  "), 10, {})).isEmpty());
    EXPECT_EQ(Testing::waitFor(notices->SearchMessagesAsync(Peer, QString(), 10, {})).size(), 1);
}

TEST_F(Notices, AGroupsV2TimerIsCommittedToTheGroupAndAOneToOneTimerIsStillSent)
{
    QStringList committed;
    // Takes the place of the commit to the group. The lambda holds the list by reference, so it
    // must not be called after this test body has ended.
    notices->GroupTimer = [&committed](QString id, qint32 seconds, std::stop_token) -> QCoro::Task<void> {
        committed << QStringLiteral("%1 %2").arg(id).arg(seconds);
        co_return;
    };
    Conversation group;
    group.Id = QStringLiteral("group:v2");
    // The service id differs from the conversation id here, unlike in AddConversation. The commit
    // is expected to get the conversation id, "group:v2".
    group.ServiceId = QStringLiteral("gvmk:") + QString(64, QLatin1Char('4'));
    group.Title = QStringLiteral("g");
    group.IsGroup = true;
    Testing::waitFor(store->UpsertConversationAsync(group));
    Testing::waitFor(notices->SetExpireTimerAsync(group.Id, 3600, {}));
    EXPECT_EQ(committed, QStringList{QStringLiteral("group:v2 3600")});
    // No timer message: the group state, once refreshed, carries the timer.
    EXPECT_TRUE(delivery->Sent.isEmpty());
    // The local value is left alone after the commit.
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(group.Id))->ExpireTimerSeconds, 0);

    AddConversation(Peer, 0);
    Testing::waitFor(notices->SetExpireTimerAsync(Peer, 600, {}));
    // The hook is still set, but a one-to-one chat does not go through it: its timer is sent as a
    // message and stored at once.
    EXPECT_EQ(committed.size(), 1);
    ASSERT_FALSE(delivery->ToPeers().isEmpty());
    EXPECT_EQ(delivery->ToPeers().last().flags(), 2u);
    EXPECT_EQ(delivery->ToPeers().last().expiretimer(), 600u);
    EXPECT_EQ(Testing::waitFor(store->GetConversationAsync(Peer))->ExpireTimerSeconds, 600);
}

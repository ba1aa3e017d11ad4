// Viewing, replying to, reacting to and deleting stories over a real message store and the real
// data-message pipeline; the story deliveries (view receipts, viewed syncs, story deletes) and the
// media downloads are recorded.

#include "client/client/stories/StoryViewing.h"
#include "client/client/messages/MessageCommands.h"
#include "client/client/stories/StoryFiles.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "tests/client/client/files/SendFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace SendTesting;
using Client::Stories::StoryViewing;
using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;
using Core::Models::StoryItem;
using Core::Models::StorySendStatus;

namespace {

const QString Dave = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
// Built from a 32-byte master key to get a real group id. AddStory and AddContact mark a
// conversation as a group by the "group:" prefix.
const QString Group = Core::Util::GroupConversationIds::FromMasterKey(QByteArray(32, '\x07'));
// In milliseconds, so it can be subtracted directly from the epoch-millisecond timestamps used
// here.
constexpr qint64 Hour = 3'600'000;

struct StorySent {
    QString Destination;
    std::optional<qint32> SkipDevice;
    bool Urgent = false;
    bool Story = false;
    rovoziservice::Content Content;
};

// Keeps the routing flags next to the parsed content, because the tests check how each notice is
// sent as well as what it says.
class RecordingStoryDelivery final : public Client::Stories::IStoryDelivery {
public:
    QList<StorySent> Sent;
    QSet<QString> Failing;

    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token) override
    {
        // No certificate is available here, yet the tests still expect receipts and deletes to go
        // out.
        std::optional<QByteArray> none;
        co_return none;
    }
    QCoro::Task<bool> SendAsync(ClientState::ProtocolPtr, QString destination, QByteArray plaintext, QByteArray,
                                std::optional<qint32> skip, qint64, QString emptyDevices, std::stop_token, bool urgent,
                                bool story) override
    {
        StorySent sent{destination, skip, urgent, story, {}};
        sent.Content.ParseFromArray(plaintext.constData(), int(plaintext.size()));
        // Recorded before the failure check, so an unreachable destination still shows up in
        // Destinations, in the order of the attempts.
        Sent << sent;
        if (Failing.contains(destination))
            throw Corvanti::InvalidOperationException(emptyDevices);
        co_return false;
    }
    QStringList Destinations() const
    {
        QStringList out;
        for (const StorySent &s : Sent)
            out << s.Destination;
        return out;
    }
};

// Wires a real StoryViewing to the store, state and sender of SendTest. Two outlets must be kept
// apart when asserting: story notices land in stories, while replies, reactions and group deletes
// pass through the ordinary message pipeline and land in the base fixture's delivery.
class Viewing : public SendTest {
protected:
    // The clock callbacks capture this and read the field on each call, so a test moves time
    // forward by changing it, even after SetUp.
    qint64 now = 1'800'000'000'000;
    std::shared_ptr<RecordingStoryDelivery> stories = std::make_shared<RecordingStoryDelivery>();
    QStringList downloads; // "<directory>|<stem>"
    bool downloadFails = false;
    bool downloadBlank = false; // the download writes no file
    // Counts the calls of the MarkOnboardingRead callback, which does nothing else.
    int onboardingReads = 0;
    // Declared before viewing, which is constructed with a reference to it: members are destroyed
    // in reverse order, so viewing goes first.
    std::unique_ptr<Client::Messages::MessageCommands> commands;
    std::unique_ptr<StoryViewing> viewing;

    void SetUp() override
    {
        // Must run first, since the objects built below take options, store, state and sender from
        // the base fixture.
        SendTest::SetUp();
        Client::Messages::MessageCommands::Parts parts;
        parts.Now = [this] { return now; };
        commands = std::make_unique<Client::Messages::MessageCommands>(options, store, nullptr, state, *sender, parts);
        StoryViewing::Parts viewingParts;
        viewingParts.Now = [this] { return now; };
        viewingParts.MarkOnboardingRead = [this](std::stop_token) -> QCoro::Task<void> {
            ++onboardingReads;
            co_return;
        };
        viewing = std::make_unique<StoryViewing>(
            options, store, state, stories, *sender, *commands,
            [this](rovoziservice::AttachmentPointer pointer, QString directory, QString stem,
                   std::stop_token) -> QCoro::Task<QString> {
                // Noted before the two failure switches, so attempts that fail or write nothing
                // are counted too.
                downloads << directory + u'|' + stem;
                if (downloadFails)
                    throw Corvanti::HttpRequestException(404, QStringLiteral("download failed"));
                if (downloadBlank)
                    co_return QString();
                QDir().mkpath(directory);
                const QString path = QDir(directory).filePath(stem + QStringLiteral(".jpg"));
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                // The digest doubles as the file's content. PhotoStory sets one; the preview image
                // of LinkStory does not, so its file exists but is empty.
                file.write(QByteArray::fromStdString(pointer.digest()));
                co_return path;
            },
            viewingParts);
    }

    // A story with replies allowed and one image whose key has 64 bytes, which opening has to
    // download.
    static rovoziservice::StoryMessage PhotoStory()
    {
        rovoziservice::StoryMessage story;
        story.set_allowsreplies(true);
        auto *file = story.mutable_fileattachment();
        file->set_contenttype("image/jpeg");
        file->set_key(std::string(64, 'k'));
        file->set_digest("photo bytes");
        file->set_cdnkey("cdn-key");
        return story;
    }
    // A text story with a link. Zero key bytes leave the preview without an image, so opening
    // needs no download; a positive count adds an image with a key of exactly that length, which
    // lets a test try 63 against 64.
    static rovoziservice::StoryMessage LinkStory(int imageKeyBytes)
    {
        rovoziservice::StoryMessage story;
        story.set_allowsreplies(true);
        auto *text = story.mutable_textattachment();
        text->set_text("look");
        text->mutable_preview()->set_url("https://example.org/a");
        if (imageKeyBytes > 0) {
            auto *image = text->mutable_preview()->mutable_image();
            image->set_contenttype("image/jpeg");
            image->set_key(std::string(imageKeyBytes, 'p'));
        }
        return story;
    }
    // Stores a story that expires 24 hours after its timestamp, so one dated now - 25 * Hour
    // expired an hour ago. Without a conversation the story is filed under its author. The item is
    // returned so that a test can alter it and upsert it again under the same author and
    // timestamp.
    StoryItem AddStory(const QString &author, qint64 timestamp, const rovoziservice::StoryMessage &story,
                       bool outgoing = false, const QString &conversation = QString())
    {
        StoryItem item;
        item.AuthorServiceId = author;
        item.TimestampMs = timestamp;
        item.ExpiresAtMs = timestamp + 24 * Hour;
        item.IsOutgoing = outgoing;
        item.IsGroup = conversation.startsWith(QStringLiteral("group:"));
        item.ConversationId = conversation.isEmpty() ? author : conversation;
        item.Preview = QStringLiteral("story");
        // Taken from the message itself, so the stored flag and the payload agree.
        item.AllowsReplies = story.allowsreplies();
        item.Payload = QByteArray::fromStdString(story.SerializeAsString());
        Testing::waitFor(store->UpsertStoryAsync(item));
        return item;
    }
    // Upserts a conversation whose id, service id and title are all the same string. Blocking is a
    // separate store call that follows the upsert.
    void AddContact(const QString &id, bool blocked = false)
    {
        Core::Models::Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.Title = id;
        c.IsGroup = id.startsWith(QStringLiteral("group:"));
        Testing::waitFor(store->UpsertConversationAsync(c));
        if (blocked)
            Testing::waitFor(store->SetConversationBlockedAsync(id, true));
    }
    std::optional<Core::Models::StoryView> Open(const QString &author, qint64 timestamp)
    {
        return Testing::waitFor(viewing->OpenStoryAsync(author, timestamp));
    }
    std::optional<StoryItem> Stored(const QString &author, qint64 timestamp)
    {
        return Testing::waitFor(store->GetStoryAsync(author, timestamp));
    }
    // Returns the message of the exception, or an empty string when the call succeeds. It takes a
    // callable rather than a task so that the operation also starts inside the try. Only
    // Corvanti::Exception is caught; any other kind escapes and fails the test.
    template <typename Start>
    QString ErrorOf(Start start)
    {
        try {
            Testing::waitFor(start());
        } catch (const Corvanti::Exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }
};

} // namespace

TEST_F(Viewing, OpeningSendsTheViewedNoticesOnceAndFollowsTheReceiptSettings)
{
    // One row of the settings table. An explicit storyViewReceipts decides alone, as in {true,
    // false}, which sends a receipt, and {false, true}, which does not. When it is unset,
    // readReceipts decides.
    struct Case {
        std::optional<bool> storyViewReceipts;
        bool readReceipts;
        bool receipt;
    };
    qint64 timestamp = now - Hour;
    for (const Case &c : {Case{std::nullopt, true, true}, Case{std::nullopt, false, false}, Case{true, false, true},
                          Case{false, true, false}}) {
        ChangeAccount([&](Core::Models::AccountCredentials &a) {
            a.StoryViewReceiptsEnabled = c.storyViewReceipts;
            a.ReadReceipts = c.readReceipts;
        });
        stories->Sent.clear();
        // Each case needs a story that has not been viewed yet, so the timestamp moves on by one
        // millisecond and yields a new row.
        ++timestamp;
        AddStory(Peer, timestamp, LinkStory(0));
        ASSERT_TRUE(Open(Peer, timestamp));
        EXPECT_TRUE(Stored(Peer, timestamp)->Viewed);
        // The setting governs only the receipt to the author. The sync to the own account goes out
        // in every case, and after the receipt.
        const QStringList expected = c.receipt ? QStringList{Peer, Self} : QStringList{Self};
        ASSERT_EQ(stories->Destinations(), expected) << c.readReceipts;
        if (c.receipt) {
            const StorySent &receipt = stories->Sent.first();
            EXPECT_TRUE(receipt.Story);
            EXPECT_FALSE(receipt.Urgent);
            // The receipt skips no device of the author, whereas the sync below skips device 1 of
            // the own account.
            EXPECT_FALSE(receipt.SkipDevice);
            EXPECT_EQ(receipt.Content.receiptmessage().type(), rovoziservice::ReceiptMessage::VIEWED);
            EXPECT_EQ(receipt.Content.receiptmessage().timestamp(0), quint64(timestamp));
        }
        const StorySent &sync = stories->Sent.last();
        EXPECT_FALSE(sync.Story);
        EXPECT_FALSE(sync.Urgent);
        EXPECT_EQ(sync.SkipDevice, 1);
        ASSERT_EQ(sync.Content.syncmessage().viewed_size(), 1);
        EXPECT_EQ(QString::fromStdString(sync.Content.syncmessage().viewed(0).senderaci()), Peer);
        EXPECT_EQ(sync.Content.syncmessage().viewed(0).timestamp(), quint64(timestamp));

        // Already viewed: nothing goes out again.
        stories->Sent.clear();
        ASSERT_TRUE(Open(Peer, timestamp));
        EXPECT_TRUE(stories->Sent.isEmpty());
    }

    // Own stories and the onboarding sender's are never reported as viewed.
    AddStory(Self, now - 10, LinkStory(0), true);
    // This fixed id is the onboarding sender. It gets a photo story, so the open runs through the
    // download as well.
    AddStory(QStringLiteral("11111111-1111-4111-8111-111111111111"), now - 10, PhotoStory());
    stories->Sent.clear();
    ASSERT_TRUE(Open(Self, now - 10));
    ASSERT_TRUE(Open(QStringLiteral("11111111-1111-4111-8111-111111111111"), now - 10));
    EXPECT_TRUE(stories->Sent.isEmpty());
    // Exactly one call: opening the onboarding story triggers the callback, opening the own story
    // does not.
    EXPECT_EQ(onboardingReads, 1);
}

TEST_F(Viewing, TwoOpensAtOnceSendTheNoticesOnceAndAFailedReceiptKeepsTheStoryViewed)
{
    // Both opens read the story before either marks it viewed; only the one that marks it sends.
    AddStory(Peer, now - Hour, LinkStory(0));
    // Both tasks are created before either is awaited, which lets them overlap. Awaiting the first
    // before creating the second would only test two opens in a row.
    const auto openTwice = [this]() -> QCoro::Task<void> {
        auto first = viewing->OpenStoryAsync(Peer, now - Hour);
        auto second = viewing->OpenStoryAsync(Peer, now - Hour);
        const std::optional<Core::Models::StoryView> one = co_await std::move(first);
        const std::optional<Core::Models::StoryView> two = co_await std::move(second);
        // The open that loses the race still returns a view; it merely sends nothing.
        EXPECT_TRUE(one && two);
    };
    Testing::waitFor(openTwice());
    // One receipt and one sync in total. A second pair would mean that both opens had taken
    // themselves for the one that marked the story.
    EXPECT_EQ(stories->Destinations(), (QStringList{Peer, Self}));

    // An unreachable author does not fail the open.
    stories->Sent.clear();
    stories->Failing.insert(Carol);
    AddStory(Carol, now - Hour, LinkStory(0));
    ASSERT_TRUE(Open(Carol, now - Hour));
    EXPECT_TRUE(Stored(Carol, now - Hour)->Viewed);
    // The attempt was recorded although it threw. value(0) yields an empty string on an empty
    // list, so a missing send fails the check instead of crashing the test.
    EXPECT_EQ(stories->Destinations().value(0), Carol);
}

TEST_F(Viewing, MediaIsDownloadedOnceIntoTheStoriesFolderAndAFailedDownloadLeavesItUnviewed)
{
    const QString folder = QDir(options->DataDirectory).filePath(QStringLiteral("attachments/stories"));
    // The expected name comes from the same helper the client uses, so the test does not fix the
    // format of the stem.
    const QString stem = Client::Stories::StoryFileStem(Peer, now - Hour);
    AddStory(Peer, now - Hour, PhotoStory());

    // A failing download reaches the caller; a download that writes nothing shows the story
    // without its media. Neither marks it viewed.
    downloadFails = true;
    EXPECT_EQ(ErrorOf([&] { return viewing->OpenStoryAsync(Peer, now - Hour); }), QStringLiteral("download failed"));
    EXPECT_FALSE(Stored(Peer, now - Hour)->Viewed);
    downloadFails = false;
    downloadBlank = true;
    const auto blank = Open(Peer, now - Hour);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Kind, Core::Models::StoryViewKind::Image);
    EXPECT_FALSE(blank->LocalPath);
    // Staying unviewed matters: the next open tries the download again, and the notices go out
    // only once the media was really shown.
    EXPECT_FALSE(Stored(Peer, now - Hour)->Viewed);
    EXPECT_FALSE(Stored(Peer, now - Hour)->LocalPath);
    EXPECT_TRUE(stories->Sent.isEmpty());

    downloadBlank = false;
    const auto shown = Open(Peer, now - Hour);
    ASSERT_TRUE(shown && shown->LocalPath);
    EXPECT_EQ(*shown->LocalPath, QDir(folder).filePath(stem + QStringLiteral(".jpg")));
    EXPECT_TRUE(QFileInfo::exists(*shown->LocalPath));
    // The path is saved with the story, which is what allows later opens to skip the download.
    EXPECT_EQ(Stored(Peer, now - Hour)->LocalPath, shown->LocalPath);
    EXPECT_TRUE(Stored(Peer, now - Hour)->Viewed);
    // Three equal entries: the failed attempt, the blank one and the successful one, all with the
    // same folder and stem.
    EXPECT_EQ(downloads, (QStringList(3, folder + u'|' + stem)));

    // The stored file is reused.
    EXPECT_EQ(Open(Peer, now - Hour)->LocalPath, shown->LocalPath);
    EXPECT_EQ(downloads.size(), 3);

    // Missing, expired and unreadable stories give no view; a story without expiry never expires.
    EXPECT_FALSE(Open(Peer, 12345));
    // Its expiry is timestamp + 24 hours, which is now - 1 hour.
    StoryItem expired = AddStory(Carol, now - 25 * Hour, PhotoStory());
    EXPECT_FALSE(Open(Carol, expired.TimestampMs));
    // Zero stands for no expiry. The same row that was refused above opens once this value
    // replaces the old one.
    expired.ExpiresAtMs = 0;
    Testing::waitFor(store->UpsertStoryAsync(expired));
    EXPECT_TRUE(Open(Carol, expired.TimestampMs));
    StoryItem broken = AddStory(Dave, now - Hour, PhotoStory());
    // Each of the three bytes has its continuation bit set, so the first protobuf tag never ends
    // and parsing fails. The row itself is valid; only its payload is not.
    broken.Payload = QByteArray("\xff\xff\xff", 3);
    Testing::waitFor(store->UpsertStoryAsync(broken));
    EXPECT_FALSE(Open(Dave, now - Hour));
}

TEST_F(Viewing, ALinkPreviewImageNeedsAFullKeyAndIsFetchedOnce)
{
    // One byte short of a full key. The preview image is left out without a download, but the link
    // is still shown and the story counts as viewed, unlike a photo story whose media is missing.
    AddStory(Peer, now - 2 * Hour, LinkStory(63));
    const auto shortKey = Open(Peer, now - 2 * Hour);
    ASSERT_TRUE(shortKey);
    EXPECT_EQ(shortKey->PreviewUrl, QStringLiteral("https://example.org/a"));
    EXPECT_FALSE(shortKey->PreviewImagePath);
    EXPECT_TRUE(downloads.isEmpty());
    EXPECT_TRUE(Stored(Peer, now - 2 * Hour)->Viewed);

    AddStory(Peer, now - Hour, LinkStory(64));
    const auto first = Open(Peer, now - Hour);
    ASSERT_TRUE(first && first->PreviewImagePath);
    // The prefix keeps the preview image apart from a file named by the story's stem alone. Only
    // the start is compared, as an extension follows.
    EXPECT_TRUE(QFileInfo(*first->PreviewImagePath)
                    .fileName()
                    .startsWith(QStringLiteral("preview-") + Client::Stories::StoryFileStem(Peer, now - Hour)));
    EXPECT_EQ(Open(Peer, now - Hour)->PreviewImagePath, first->PreviewImagePath);
    // Two opens with a full key, one download; the short key above added none.
    EXPECT_EQ(downloads.size(), 1);
}

TEST_F(Viewing, ReactionsKeepOneOwnRowPerStory)
{
    AddContact(Peer);
    AddStory(Peer, now - Hour, PhotoStory());
    // Called for its effect: it takes the events gathered so far, so that the later read ends with
    // the one caused by the reaction.
    Events();
    // The spaces around the emoji are trimmed before sending and storing, as the checks on the
    // emoji and on Body show.
    Testing::waitFor(viewing->ReactToStoryAsync(Peer, now - Hour, QStringLiteral(" 👍 ")));
    ASSERT_EQ(delivery->ToPeers().size(), 1);
    const rovoziservice::DataMessage sent = delivery->ToPeers().first();
    EXPECT_EQ(sent.reaction().emoji(), "👍");
    EXPECT_FALSE(sent.reaction().remove());
    EXPECT_EQ(sent.reaction().targetsenttimestamp(), quint64(now - Hour));
    // The story is named twice, as the target of the reaction and as the story context, both by
    // its sent timestamp.
    EXPECT_EQ(sent.storycontext().senttimestamp(), quint64(now - Hour));

    QList<SidecarEvent> events = Events();
    ASSERT_FALSE(events.isEmpty());
    const auto *received = std::get_if<SidecarEvent::MessageReceived>(&events.last().kind());
    ASSERT_TRUE(received);
    // A copy, not a reference: events is assigned again further down, which would leave received
    // pointing at a replaced list.
    const ChatMessage first = received->Message;
    EXPECT_EQ(first.Body, QStringLiteral("👍"));
    EXPECT_TRUE(first.IsOutgoing);
    EXPECT_EQ(first.StoryContext, (Core::Models::MessageStoryContext{Peer, now - Hour}));

    // Time moves on by a second so that the changed SentAtMs can be told from the first one. The
    // story keeps its timestamp, which from here on is written now - 1000 - Hour.
    now += 1000;
    Testing::waitFor(viewing->ReactToStoryAsync(Peer, now - 1000 - Hour, QStringLiteral("❤")));
    events = Events();
    ASSERT_FALSE(events.isEmpty());
    const auto *updated = std::get_if<SidecarEvent::MessageUpdated>(&events.last().kind());
    ASSERT_TRUE(updated);
    // The same id proves that the second reaction rewrote the first row instead of adding another,
    // which the single listed reply confirms below.
    EXPECT_EQ(updated->Message.Id, first.Id);
    EXPECT_EQ(updated->Message.Body, QStringLiteral("❤"));
    EXPECT_EQ(updated->Message.SentAtMs, now);
    const QList<ChatMessage> replies = Testing::waitFor(viewing->ListStoryRepliesAsync(Peer, now - 1000 - Hour, 50));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.first().Body, QStringLiteral("❤"));

    // A one-word text reply is not taken for the reaction row.
    AddStory(Peer, now - 2 * Hour, PhotoStory());
    Testing::waitFor(viewing->ReplyToStoryAsync(Peer, now - 2 * Hour, QStringLiteral("nice")));
    Testing::waitFor(viewing->ReactToStoryAsync(Peer, now - 2 * Hour, QStringLiteral("👍")));
    QStringList bodies;
    for (const ChatMessage &m : Testing::waitFor(viewing->ListStoryRepliesAsync(Peer, now - 2 * Hour, 50)))
        bodies << m.Body;
    // Sorting makes the check independent of the order in which the replies are listed.
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("nice"), QStringLiteral("👍")}));
}

// Covers each refusal by its exact message, since that text is what reaches the caller. The order
// matters: switching stories off and clearing the account come last, because every later call
// would be refused for that reason.
TEST_F(Viewing, ReactionsAndRepliesAreRefusedWithTheirReasons)
{
    AddContact(Peer);
    AddContact(Carol, true);
    AddStory(Peer, now - Hour, PhotoStory());
    AddStory(Carol, now - Hour, PhotoStory());
    AddStory(Self, now - Hour, PhotoStory(), true);
    rovoziservice::StoryMessage closed = PhotoStory();
    closed.set_allowsreplies(false);
    AddStory(Dave, now - Hour, closed);
    const auto react = [&](const QString &author, const QString &emoji) {
        return ErrorOf([&] { return viewing->ReactToStoryAsync(author, now - Hour, emoji); });
    };
    // One character over the limit of 32, two emoji with a space between them, only spaces, and a
    // line break inside. The limit itself is accepted right after the loop.
    for (const QString &emoji :
         {QString(33, u'x'), QStringLiteral("👍 👍"), QStringLiteral("  "), QStringLiteral("a\nb")})
        EXPECT_EQ(react(Peer, emoji), QStringLiteral("请选择表情")) << emoji.toStdString();
    EXPECT_EQ(react(Peer, QString(32, u'x')), QString());
    // A shortened id matches no stored author, so the story is not found.
    EXPECT_EQ(react(Peer.left(8), QStringLiteral("👍")), QStringLiteral("找不到这条动态"));
    EXPECT_EQ(react(Self, QStringLiteral("👍")), QStringLiteral("这条动态不允许反应"));
    // Dave's story is stored but forbids replies, and that flag blocks reactions as well.
    EXPECT_EQ(react(Dave, QStringLiteral("👍")), QStringLiteral("这条动态不允许反应"));

    const auto reply = [&](const QString &author, const QString &body) {
        return ErrorOf([&] { return viewing->ReplyToStoryAsync(author, now - Hour, body); });
    };
    EXPECT_EQ(reply(Peer.left(8), QStringLiteral("hi")), QStringLiteral("找不到这条动态"));
    EXPECT_EQ(reply(Self, QStringLiteral("hi")), QStringLiteral("这条动态不允许回复"));
    EXPECT_EQ(reply(Dave, QStringLiteral("hi")), QStringLiteral("这条动态不允许回复"));
    // Carol's story allows replies, so the block on the conversation is the only ground for
    // refusal.
    EXPECT_EQ(reply(Carol, QStringLiteral("hi")), QStringLiteral("已屏蔽该会话"));
    EXPECT_EQ(reply(Peer, QStringLiteral(" \n ")), QStringLiteral("请输入文字"));

    ChangeAccount([](Core::Models::AccountCredentials &a) { a.StoriesDisabled = true; });
    EXPECT_EQ(react(Peer, QStringLiteral("👍")), QStringLiteral("已关闭动态"));
    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryAsync(Self, now - Hour); }), QStringLiteral("已关闭动态"));
    state.ClearAccountAndProtocol();
    EXPECT_EQ(react(Peer, QStringLiteral("👍")), QStringLiteral("Not registered"));
    EXPECT_EQ(reply(Peer, QStringLiteral("hi")), QStringLiteral("Not registered"));
}

TEST_F(Viewing, AReplyGoesToTheAuthorWithTheStoryContext)
{
    AddContact(Peer);
    AddStory(Peer, now - Hour, PhotoStory());
    const ChatMessage sent = Testing::waitFor(viewing->ReplyToStoryAsync(Peer, now - Hour, QStringLiteral(" nice ")));
    EXPECT_EQ(sent.ConversationId, Peer);
    EXPECT_EQ(sent.StoryContext, (Core::Models::MessageStoryContext{Peer, now - Hour}));
    ASSERT_EQ(delivery->ToPeers().size(), 1);
    const rovoziservice::DataMessage data = delivery->ToPeers().first();
    // The body is sent exactly as typed, spaces included. Only the conversation preview checked
    // below shows it trimmed.
    EXPECT_EQ(data.body(), " nice ");
    EXPECT_EQ(data.timestamp(), quint64(now));
    EXPECT_EQ(QString::fromStdString(data.storycontext().authoraci()), Peer);
    // The author is given both as text and in the 16-byte binary form of the UUID.
    EXPECT_EQ(data.storycontext().authoracibinary().size(), 16u);
    EXPECT_EQ(data.profilekey().size(), 32u);
    const auto conversation = Testing::waitFor(store->GetConversationAsync(Peer));
    EXPECT_EQ(conversation->LastMessagePreview, QStringLiteral("回复动态：nice"));
    // This local list hides the fixture's recorder of the same name for the rest of the test.
    const auto stories = Testing::waitFor(viewing->ListStoriesAsync(50));
    ASSERT_EQ(stories.size(), 1);
    EXPECT_TRUE(stories.first().HasRepliesFromSelf);

    // Turned off, the story list is empty even with stories stored.
    ChangeAccount([](Core::Models::AccountCredentials &a) { a.StoriesDisabled = true; });
    EXPECT_TRUE(Testing::waitFor(viewing->ListStoriesAsync(50)).isEmpty());
    EXPECT_TRUE(Testing::waitFor(viewing->ListStoryRepliesAsync(Peer, now - Hour, 50)).isEmpty());
}

TEST_F(Viewing, AnOwnStoryDeleteGoesToThoseItWasSentTo)
{
    // Peer and Dave are the current audience; the story went to Peer and Carol (Carol failed).
    AddContact(Peer);
    AddContact(Dave);
    // Stored as outgoing and without a conversation, so it counts as a direct story rather than a
    // group one.
    AddStory(Self, now - Hour, PhotoStory(), true);
    Testing::waitFor(store->UpsertStorySendStateAsync(Self, now - Hour, Peer, StorySendStatus::Sent, now - Hour));
    // A failed status does not drop a recipient: Carol still gets the delete. Dave gets none,
    // because he has no send state for this story.
    Testing::waitFor(store->UpsertStorySendStateAsync(Self, now - Hour, Carol, StorySendStatus::Failed, now - Hour));
    stories->Failing.insert(Peer); // one unreachable recipient does not stop the others
    Events();

    Testing::waitFor(viewing->DeleteStoryAsync(Self, now - Hour));
    // The sync to the own account comes last, after each recipient has been tried. The loop below
    // covers the first two entries only.
    ASSERT_EQ(stories->Destinations(), (QStringList{Peer, Carol, Self}));
    for (int i = 0; i < 2; ++i) {
        const StorySent &s = stories->Sent[i];
        EXPECT_TRUE(s.Story && s.Urgent);
        EXPECT_FALSE(s.SkipDevice);
        EXPECT_EQ(s.Content.datamessage().delete_().targetsenttimestamp(), quint64(now - Hour));
        // Two different times: the message is stamped with the moment of deletion, while its
        // target is the time the story was sent.
        EXPECT_EQ(s.Content.datamessage().timestamp(), quint64(now));
    }
    const StorySent &sync = stories->Sent[2];
    EXPECT_FALSE(sync.Story);
    EXPECT_TRUE(sync.Urgent);
    EXPECT_EQ(sync.SkipDevice, 1);
    // The own devices get a recipient update that refers to the original story by its timestamp,
    // not a delete message.
    EXPECT_TRUE(sync.Content.syncmessage().sent().isrecipientupdate());
    EXPECT_EQ(sync.Content.syncmessage().sent().timestamp(), quint64(now - Hour));
    EXPECT_FALSE(Stored(Self, now - Hour));
    // The send states go together with the story.
    EXPECT_TRUE(Testing::waitFor(store->ListStorySendStatesAsync(Self, now - Hour)).isEmpty());
    const QList<SidecarEvent> events = Events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(std::holds_alternative<SidecarEvent::StoriesChanged>(events.first().kind()));

    // A story without any send state falls back to the current audience.
    stories->Sent.clear();
    AddStory(Self, now - 2 * Hour, PhotoStory(), true);
    Testing::waitFor(viewing->DeleteStoryAsync(Self, now - 2 * Hour));
    QStringList fallback = stories->Destinations();
    ASSERT_EQ(fallback.size(), 3);
    // Takes the sync entry off the list, so that only the recipients are left for sorting. Their
    // order is not fixed.
    EXPECT_EQ(fallback.takeLast(), Self);
    fallback.sort();
    // Carol is missing because she was never added as a contact in this test.
    EXPECT_EQ(fallback, (QStringList{Peer, Dave}));

    // Older than a day, someone else's or missing: refused, and nothing is sent.
    stories->Sent.clear();
    StoryItem old = AddStory(Self, now - 25 * Hour, PhotoStory(), true);
    // Without this the story would also have expired an hour ago. Clearing the expiry makes its
    // age of 25 hours the only reason left for the refusal.
    old.ExpiresAtMs = 0;
    Testing::waitFor(store->UpsertStoryAsync(old));
    AddStory(Peer, now - Hour, PhotoStory());
    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryAsync(Self, now - 25 * Hour); }),
              QStringLiteral("只能删除 24 小时内自己的动态"));
    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryAsync(Peer, now - Hour); }),
              QStringLiteral("只能删除 24 小时内自己的动态"));
    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryAsync(Self, 42); }), QStringLiteral("找不到这条动态"));
    EXPECT_TRUE(stories->Sent.isEmpty());
    // A refused delete leaves the stored story alone.
    EXPECT_TRUE(Stored(Self, now - 25 * Hour));

    // Without the protocol a direct story cannot be deleted for its recipients, so it is kept.
    AddStory(Self, now - 3 * Hour, PhotoStory(), true);
    state.SetProtocol(nullptr);
    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryAsync(Self, now - 3 * Hour); }),
              QStringLiteral("Protocol not ready"));
    EXPECT_TRUE(stories->Sent.isEmpty());
    EXPECT_TRUE(Stored(Self, now - 3 * Hour));
}

// For a group the audience is the member list. The delete travels through the ordinary message
// pipeline, so the story recorder stays empty.
TEST_F(Viewing, AnOwnGroupStoryDeleteIsOneGroupMessage)
{
    AddContact(Group);
    Testing::waitFor(store->ReplaceGroupMembersAsync(
        Group, QList<Storage::GroupMemberRow>{{Self, false}, {Peer, false}, {Carol, false}}, 1));
    AddStory(Self, now - Hour, PhotoStory(), true, Group);
    // Dave has a send state but is not a member. He gets nothing, which shows that a group story
    // ignores the send states that decide for a direct one.
    Testing::waitFor(store->UpsertStorySendStateAsync(Self, now - Hour, Dave, StorySendStatus::Sent, now - Hour));

    Testing::waitFor(viewing->DeleteStoryAsync(Self, now - Hour));
    EXPECT_TRUE(stories->Sent.isEmpty());
    const QList<rovoziservice::DataMessage> sent = delivery->ToPeers();
    ASSERT_EQ(sent.size(), 2); // member by member: Peer and Carol
    for (const rovoziservice::DataMessage &data : sent)
        EXPECT_EQ(data.delete_().targetsenttimestamp(), quint64(now - Hour));
    EXPECT_FALSE(Stored(Self, now - Hour));
}

TEST_F(Viewing, OwnRepliesAreDeletedForEveryoneWithinADayAndOnlyHereAfter)
{
    AddContact(Peer);
    AddStory(Peer, now - Hour, PhotoStory());
    const ChatMessage recent = Testing::waitFor(viewing->ReplyToStoryAsync(Peer, now - Hour, QStringLiteral("hi")));
    delivery->Sent.clear();
    // The upper-case id still finds the conversation, so the comparison does not depend on letter
    // case.
    Testing::waitFor(viewing->DeleteStoryReplyAsync(Peer.toUpper(), recent.Id));
    ASSERT_EQ(delivery->ToPeers().size(), 1);
    EXPECT_EQ(delivery->ToPeers().first().delete_().targetsenttimestamp(), quint64(recent.SentAtMs));
    // The row stays in the store, marked as deleted.
    EXPECT_TRUE(Testing::waitFor(store->GetMessageAsync(recent.Id))->IsDeleted);

    ChatMessage old;
    old.Id = QStringLiteral("old-reply");
    old.ConversationId = Peer;
    old.SenderServiceId = Self;
    old.Body = QStringLiteral("before");
    // One hour past the limit of a day, so the delete must stay on this device.
    old.SentAtMs = now - 25 * Hour;
    old.ReceivedAtMs = old.SentAtMs;
    old.IsOutgoing = true;
    old.Status = Core::Models::MessageStatus::Sent;
    // No story is stored under this timestamp, so deleting a reply does not need its story to be
    // present.
    old.StoryContext = Core::Models::MessageStoryContext{Peer, now - 26 * Hour};
    Testing::waitFor(store->AddMessageAsync(old));
    // Same conversation, story and age as old. Only the id, the sender and the direction differ,
    // so ownership is the one thing that can cause the refusal.
    ChatMessage theirs = old;
    theirs.Id = QStringLiteral("their-reply");
    theirs.SenderServiceId = Peer;
    theirs.IsOutgoing = false;
    Testing::waitFor(store->AddMessageAsync(theirs));
    delivery->Sent.clear();
    Events();

    Testing::waitFor(viewing->DeleteStoryReplyAsync(Peer, old.Id));
    // Checks the whole recorder rather than just ToPeers, so a sync to the own account would fail
    // here too.
    EXPECT_TRUE(delivery->Sent.isEmpty());
    const auto tombstone = Testing::waitFor(store->GetMessageAsync(old.Id));
    ASSERT_TRUE(tombstone);
    EXPECT_TRUE(tombstone->IsDeleted);
    EXPECT_EQ(tombstone->Body, QString());
    const QList<SidecarEvent> events = Events();
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(std::holds_alternative<SidecarEvent::MessageUpdated>(events.first().kind()));

    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryReplyAsync(Peer, theirs.Id); }),
              QStringLiteral("只能删除自己的回复"));
    // The message exists, but in the conversation with Peer. The conversation has to match before
    // ownership is considered, hence the answer that it was not found.
    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryReplyAsync(Carol, theirs.Id); }),
              QStringLiteral("找不到这条回复"));
    EXPECT_EQ(ErrorOf([&] { return viewing->DeleteStoryReplyAsync(Peer, QStringLiteral("none")); }),
              QStringLiteral("找不到这条回复"));
}

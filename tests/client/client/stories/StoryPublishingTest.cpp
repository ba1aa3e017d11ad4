// Own stories posted over a real message store: each delivery, the upload and the link preview are
// recorded, and what was stored is read back.

#include "client/client/stories/StoryPublishing.h"
#include "client/client/files/FileMessageOperations.h"
#include "client/client/sending/LinkPreviewFetcher.h"
#include "client/client/stories/StoryFiles.h"
#include "client/core/stories/StoryRules.h"
#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/net/rest/ServiceRecords.h"
#include "tests/client/client/files/SendFixture.h"
#include "tests/client/client/stories/StorySendRecorder.h"

#include <QDir>
#include <QFile>
#include <algorithm>

using namespace SendTesting;
using Client::Stories::StoryPublishing;
using Core::Models::Conversation;
using Core::Models::StoryDistributionList;
using Core::Models::StorySendState;
using Core::Models::StorySendStatus;
using StoryTesting::Delivery;
using StoryTesting::RecordingStorySend;

namespace {

// Posts text and file stories through StoryPublishing with the upload, the preview fetch and the
// clock replaced by hooks of the fixture, while the message store and the preview conversion are
// real. A post passes the common checks, resolves its audience from the connections or a stored
// list, uploads a file if there is one, stores the story, then sends to each recipient and finally
// to the own devices. The tests break this path at different points and check what is left behind:
// the story row, the send states, the recorded deliveries and the local media copy. Stories are
// looked up by own ACI and timestamp, so a test that posts again moves the clock first.
const QString MyStory = QStringLiteral("00000000-0000-0000-0000-000000000000");
const QString Dave = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
const QString Erin = QStringLiteral("eeeeeeee-0000-4000-8000-000000000005");
constexpr qint64 Now = 1'800'000'000'000;

class Publishing : public SendTest {
protected:
    std::shared_ptr<RecordingStorySend> send = std::make_shared<RecordingStorySend>();
    std::shared_ptr<Net::Http::RovoziRestClient> rest;
    QList<QByteArray> uploads;
    bool uploadFails = false;
    // Runs after the ciphertext is recorded and before the upload returns, which lets a test
    // change the state in the middle of a post.
    std::function<void()> OnUpload;
    qint64 lastActivity = 1'000'000;
    std::optional<Core::Models::LinkPreview> preview;
    QStringList previewTexts;
    // Becomes the timestamp of the story and part of its file name. Raising it by one keeps the
    // next post apart from the rows of the previous one.
    qint64 clock = Now;
    std::unique_ptr<StoryPublishing> stories;

    void SetUp() override
    {
        SendTest::SetUp();
        rest = std::make_shared<Net::Http::RovoziRestClient>(options);
        StoryPublishing::Steps steps;
        steps.Upload = [this](QByteArray ciphertext,
                              std::stop_token) -> QCoro::Task<Net::Http::AttachmentUploadResult> {
            // Thrown before the ciphertext is recorded, so a failed upload does not show up in
            // uploads.
            if (uploadFails)
                throw Corvanti::HttpRequestException(500, QStringLiteral("upload failed"));
            uploads << ciphertext;
            if (OnUpload)
                OnUpload();
            Net::Http::AttachmentUploadResult result;
            result.CdnNumber = 3;
            result.CdnKey = QStringLiteral("cdn-key");
            co_return result;
        };
        steps.FetchPreview = [this](QString text,
                                    std::stop_token) -> QCoro::Task<std::optional<Core::Models::LinkPreview>> {
            // Records the text as it was handed over, which lets a test tell whether it was
            // trimmed before the fetch.
            previewTexts << text;
            std::optional<Core::Models::LinkPreview> fetched = preview;
            co_return fetched;
        };
        // The real conversion runs on the preview chosen by the test. The lambda only hands on the
        // task, so the attachment, passed by reference, has to live until that task has finished.
        steps.ApplyPreview = [this](rovoziservice::TextAttachment &attachment,
                                    std::optional<Core::Models::LinkPreview> fetched, std::stop_token ct) {
            return Client::Sending::LinkPreviewFetcher::ApplyToTextAttachmentAsync(attachment, std::move(fetched),
                                                                                   *rest, std::move(ct));
        };
        steps.Now = [this] { return clock; };
        stories = std::make_unique<StoryPublishing>(options, store, state, send, std::move(steps));
    }

    // Stores a conversation whose id is also its service id. The flags create the kinds of
    // conversation that an audience must leave out.
    void Connection(const QString &id, bool blocked = false, bool request = false, bool group = false)
    {
        Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.Title = id;
        c.IsBlocked = blocked;
        c.IsMessageRequest = request;
        c.IsGroup = group;
        // Conversations are listed by latest activity first, so the value has to fall: the first
        // one made gets 999,999, the second 999,998.
        c.LastMessageAtMs = --lastActivity; // listed in the order they were made
        Testing::waitFor(store->UpsertConversationAsync(c));
    }
    void PrivacyChosen()
    {
        ChangeAccount([](Core::Models::AccountCredentials &a) { a.HasSetMyStoriesPrivacy = true; });
    }
    qint32 Text(const QString &text, std::optional<QString> list = std::nullopt)
    {
        return Testing::waitFor(stories->PublishTextStoryAsync(text, {}, std::nullopt, std::move(list)));
    }
    template <typename Start>
    QString ErrorOf(Start start)
    {
        try {
            Testing::waitFor(start());
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        // Empty means that nothing was thrown, so a comparison with a message fails if the post
        // went through.
        return QString();
    }
    QString TextError(const QString &text, std::optional<QString> group = std::nullopt,
                      std::optional<QString> list = std::nullopt)
    {
        return ErrorOf([&] { return stories->PublishTextStoryAsync(text, {}, group, list); });
    }
    QString FileError(const QString &path)
    {
        return ErrorOf([&] { return stories->PublishFileStoryAsync(path); });
    }
    QList<StorySendState> States(qint64 timestamp = Now)
    {
        QList<StorySendState> states = Testing::waitFor(store->ListStorySendStatesAsync(Self, timestamp));
        // Sorted by recipient, so that the comparisons do not depend on the order in which the
        // store returns the rows.
        std::sort(states.begin(), states.end(), [](const StorySendState &l, const StorySendState &r) {
            return l.RecipientServiceId < r.RecipientServiceId;
        });
        return states;
    }
    std::optional<Core::Models::StoryItem> Stored(qint64 timestamp = Now)
    {
        return Testing::waitFor(store->GetStoryAsync(Self, timestamp));
    }
    // Creates the folder on demand. The file closes when the function returns, so the bytes are on
    // disk before the caller uses the path.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = temp.file(QStringLiteral("in/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // Sets the length without writing data, which makes files at the 80 MiB limit cheap to create.
    // Their content reads as zeros.
    QString Sparse(const QString &name, qint64 size)
    {
        const QString path = Write(name, QByteArray());
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.resize(size); // nothing is written
        return path;
    }
    // Gives the bare file names, and an empty list if the folder was never created.
    QStringList StoriesFolder() const
    {
        return QDir(QDir(options->DataDirectory).filePath(QStringLiteral("attachments/stories")))
            .entryList(QDir::Files);
    }
    int StoriesChangedEvents()
    {
        int count = 0;
        for (const auto &event : Events())
            count += std::holds_alternative<Core::Models::SidecarEvent::StoriesChanged>(event.kind()) ? 1 : 0;
        return count;
    }
    // Flattens each recipient of a sync copy into one string, the service id followed by its list
    // ids with spaces between, in the order of the message.
    static QStringList Listed(const Delivery &sync)
    {
        QStringList out;
        for (const auto &r : sync.Content.syncmessage().sent().storymessagerecipients()) {
            QString entry = QString::fromStdString(r.destinationserviceid());
            for (const auto &list : r.distributionlistids())
                entry += u' ' + QString::fromStdString(list);
            out << entry;
        }
        return out;
    }
};

} // namespace

TEST_F(Publishing, MyStoryWaitsForAPrivacyChoiceThenGoesToAllConnections)
{
    // Five conversations, of which two can receive the story: Dave is blocked, Erin is still a
    // message request, and the last one has a PNI address.
    Connection(Peer);
    Connection(Carol);
    Connection(Dave, true);
    Connection(Erin, false, true);
    Connection(QStringLiteral("PNI:") + Dave);
    // No list, an empty id and the padded id all mean My Story, so each of them has to run into
    // the missing privacy choice.
    for (const std::optional<QString> &list : {std::optional<QString>(), std::optional<QString>(QString()),
                                               std::optional<QString>(u' ' + MyStory.toUpper())})
        EXPECT_EQ(TextError(QStringLiteral("hi"), std::nullopt, list), QStringLiteral("请先选择谁可以看 My Story"));
    EXPECT_FALSE(Stored());
    EXPECT_TRUE(send->Sent.isEmpty());

    PrivacyChosen();
    preview = Core::Models::LinkPreview{QStringLiteral("https://example.org/a"), QStringLiteral("Title"), std::nullopt,
                                        std::nullopt};
    // The preview fetch sees the text with its spaces, while the posted attachment carries it
    // trimmed. The result is the number of recipients reached.
    EXPECT_EQ(Text(QStringLiteral("  see https://example.org/a  ")), 2);
    EXPECT_EQ(previewTexts.last(), QStringLiteral("  see https://example.org/a  "));

    EXPECT_EQ(send->StoryDestinations(), (QStringList{Peer, Carol}));
    // The sync copy is recorded in the same list, but has no story message at the top level, so
    // the check passes over it.
    for (const Delivery &d : send->Sent)
        if (d.Content.has_storymessage()) {
            EXPECT_TRUE(d.Story);
            EXPECT_FALSE(d.Urgent);
            EXPECT_EQ(d.Timestamp, Now);
            EXPECT_FALSE(d.SkipDevice);
            const auto &text = d.Content.storymessage().textattachment();
            EXPECT_EQ(text.text(), "see https://example.org/a");
            EXPECT_EQ(text.preview().url(), "https://example.org/a");
            EXPECT_EQ(text.preview().title(), "Title");
            EXPECT_TRUE(d.Content.storymessage().allowsreplies());
            EXPECT_EQ(d.Content.storymessage().profilekey(), std::string(32, 'k'));
        }
    const Delivery *sync = send->SyncCopy();
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->Destination, Self);
    // The copy goes to the own account and leaves out device 1. The deliveries to the contacts
    // skip no device.
    EXPECT_EQ(sync->SkipDevice, 1);
    EXPECT_FALSE(sync->Story);
    EXPECT_FALSE(sync->Urgent);
    EXPECT_EQ(sync->Content.syncmessage().sent().timestamp(), quint64(Now));
    // Each recipient is named together with the list it was reached through, here My Story.
    EXPECT_EQ(Listed(*sync), (QStringList{Peer + u' ' + MyStory, Carol + u' ' + MyStory}));

    const auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->IsOutgoing);
    EXPECT_EQ(stored->ConversationId, Self);
    // A story lives for 86,400,000 ms, which is 24 hours from its timestamp.
    EXPECT_EQ(stored->ExpiresAtMs, Now + 86'400'000);
    EXPECT_TRUE(stored->AllowsReplies);
    EXPECT_FALSE(stored->LocalPath);
    EXPECT_EQ(States(),
              (QList<StorySendState>{{Peer, StorySendStatus::Sent, Now}, {Carol, StorySendStatus::Sent, Now}}));
    // The three refused posts at the start announced nothing; the one event belongs to the post
    // that went through.
    EXPECT_EQ(StoriesChangedEvents(), 1);
}

TEST_F(Publishing, AStoredMyStoryRowChoosesTheAudienceAndTheReplies)
{
    PrivacyChosen();
    Connection(Peer);
    Connection(Carol);
    Connection(Dave, true);
    struct Case {
        QStringList members;
        bool isBlockList;
        QStringList expected;
    };
    // A block list of {Carol} leaves Peer. An allow list of {Carol, Dave, Self} leaves Carol,
    // since Dave is blocked and the own ACI is dropped. An empty block list excludes nobody, so
    // both connections remain, and Dave is still left out for being blocked.
    for (const Case &c :
         {Case{{Carol}, true, {Peer}}, Case{{Carol, Dave, Self}, false, {Carol}}, Case{{}, true, {Peer, Carol}}}) {
        send->Sent.clear();
        ++clock;
        Testing::waitFor(
            store->UpsertStoryDistributionListAsync({MyStory, QString(), c.members, 0, false, c.isBlockList}));
        EXPECT_EQ(Text(QStringLiteral("x")), c.expected.size());
        EXPECT_EQ(send->StoryDestinations(), c.expected);
        EXPECT_FALSE(send->Sent[0].Content.storymessage().allowsreplies());
        EXPECT_FALSE(Stored(clock)->AllowsReplies);
    }

    // Only blocked or invalid members: refused before anything is stored.
    ++clock;
    // None of the three can be sent to: Dave is blocked, the second has a PNI address and "nobody"
    // is not a service id. A list that resolves to nobody is an error, unlike having no
    // connections at all, which is tried at the end.
    Testing::waitFor(store->UpsertStoryDistributionListAsync(
        {MyStory, QString(), {Dave, QStringLiteral("PNI:") + Peer, QStringLiteral("nobody")}, 0, true, false}));
    EXPECT_EQ(TextError(QStringLiteral("x")), QStringLiteral("还没有可发送的联系人。"));
    EXPECT_FALSE(Stored(clock));

    // A deleted row counts as none: all connections, replies allowed; with nobody, only the sync copy.
    Testing::waitFor(store->UpsertStoryDistributionListAsync({MyStory, QString(), {Carol}, 5, false, false}));
    // The clock stays where it was, because the refused post stored nothing under this timestamp.
    send->Sent.clear();
    EXPECT_EQ(Text(QStringLiteral("x")), 2);
    EXPECT_TRUE(Stored(clock)->AllowsReplies);
    Testing::waitFor(store->DeleteConversationAsync(Peer));
    Testing::waitFor(store->DeleteConversationAsync(Carol));
    ++clock;
    send->Sent.clear();
    // Without a list row, zero recipients is a valid outcome: the story is stored and the own
    // devices still get their copy.
    EXPECT_EQ(Text(QStringLiteral("x")), 0);
    ASSERT_EQ(send->Sent.size(), 1);
    EXPECT_TRUE(send->SyncCopy());
    EXPECT_TRUE(Stored(clock));
}

TEST_F(Publishing, CustomListsSendToTheirMembersUnderTheirId)
{
    const QString listId = QStringLiteral("12345678-1234-4234-8234-123456789abc");
    Connection(Dave, true);
    // The row is marked as a block list, yet its members are the ones who receive the story: the
    // flag has no effect on custom lists. Replies are off, and the deliveries follow the row in
    // that.
    Testing::waitFor(store->UpsertStoryDistributionListAsync(
        {listId, QStringLiteral("Team"), {Peer, Dave, Self, Carol}, 0, false, true}));
    // Custom lists are no My Story post: no privacy choice needed.
    EXPECT_EQ(Text(QStringLiteral("x"), listId.toUpper()), 2);
    EXPECT_EQ(send->StoryDestinations(), (QStringList{Peer, Carol}));
    EXPECT_FALSE(send->Sent[0].Content.storymessage().allowsreplies());
    EXPECT_EQ(Listed(*send->SyncCopy()), (QStringList{Peer + u' ' + listId, Carol + u' ' + listId}));

    const QString deleted = QStringLiteral("22345678-1234-4234-8234-123456789abc");
    const QString empty = QStringLiteral("32345678-1234-4234-8234-123456789abc");
    Testing::waitFor(store->UpsertStoryDistributionListAsync({deleted, QString(), {}, 7, false, false}));
    Testing::waitFor(store->UpsertStoryDistributionListAsync({empty, QStringLiteral("E"), {Dave}, 0, true, false}));
    struct Case {
        QString id, error;
    };
    // Unknown, deleted and without usable members are three different refusals. The last list
    // holds only the blocked Dave, and its message differs from the one My Story gives in that
    // situation.
    for (const Case &c :
         {Case{QStringLiteral("42345678-1234-4234-8234-123456789abc"), QStringLiteral("找不到这个分发名单")},
          Case{deleted, QStringLiteral("这个分发名单已删除")},
          Case{empty, QStringLiteral("这个名单还没有可发送的联系人。")}})
        EXPECT_EQ(TextError(QStringLiteral("x"), std::nullopt, c.id), c.error) << c.id.toStdString();
}

TEST_F(Publishing, TheBroadcastSkipsTheOwnAciButNamesItInTheSyncCopy)
{
    rovoziservice::StoryMessage story;
    story.mutable_textattachment()->set_text("hi");
    // Called directly, because posts made through PublishTextStoryAsync have already dropped the
    // own ACI when they get here. The own entry is recognised despite its upper case, gets neither
    // a delivery nor a send state, and appears in the sync copy just as it was given.
    const qint32 sent = Testing::waitFor(stories->BroadcastMyStoryAsync(
        story, std::nullopt, {}, Now, QStringList{Peer, Self.toUpper(), Carol}, MyStory));
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(send->StoryDestinations(), (QStringList{Peer, Carol}));
    EXPECT_EQ(States(),
              (QList<StorySendState>{{Peer, StorySendStatus::Sent, Now}, {Carol, StorySendStatus::Sent, Now}}));
    EXPECT_EQ(Listed(*send->SyncCopy()),
              (QStringList{Peer + u' ' + MyStory, Self.toUpper() + u' ' + MyStory, Carol + u' ' + MyStory}));
}

TEST_F(Publishing, WhenEverySendFailsTheStoryStaysWithEveryStateFailed)
{
    PrivacyChosen();
    Connection(Peer);
    Connection(Carol);
    // The asterisk makes every recipient fail. Attempts are recorded even when they fail, which is
    // how the next check can see that Carol was tried after Peer.
    send->Failing = {QStringLiteral("*")};
    // Failed sends are not raised as an error: the post returns zero, and the story and its Failed
    // states stay in the store.
    EXPECT_EQ(Text(QStringLiteral("x")), 0);
    EXPECT_EQ(send->StoryDestinations(), (QStringList{Peer, Carol})); // the second is tried after the first failed
    EXPECT_TRUE(Stored());
    EXPECT_EQ(States(),
              (QList<StorySendState>{{Peer, StorySendStatus::Failed, Now}, {Carol, StorySendStatus::Failed, Now}}));

    // One failure does not count and does not stop the others.
    ++clock;
    send->Sent.clear();
    send->Failing = {Peer};
    EXPECT_EQ(Text(QStringLiteral("x")), 1);
    EXPECT_EQ(States(clock),
              (QList<StorySendState>{{Peer, StorySendStatus::Failed, clock}, {Carol, StorySendStatus::Sent, clock}}));
}

TEST_F(Publishing, TheCommonChecksComeFirst)
{
    // The privacy choice is made up front so that it cannot be the reason for any refusal below.
    PrivacyChosen();
    EXPECT_EQ(TextError(QStringLiteral("   ")), QStringLiteral("请输入文字或链接"));
    ChangeAccount([](Core::Models::AccountCredentials &a) { a.StoriesDisabled = true; });
    EXPECT_EQ(TextError(QStringLiteral("x")), QStringLiteral("已关闭动态"));
    // The path does not exist, so this message shows that the switch is checked before the file is
    // looked at.
    EXPECT_EQ(FileError(QStringLiteral("/nowhere.png")), QStringLiteral("已关闭动态"));
    ChangeAccount([](Core::Models::AccountCredentials &a) { a.StoriesDisabled = false; });
    options->ApplyProfile(Core::RovoziServerProfile::Official);
    EXPECT_TRUE(TextError(QStringLiteral("x")).startsWith(QStringLiteral("官方服务器需要 librovozi FFI 才能互通。")));
    // The profile is still Official, so the missing protocol is reported ahead of the profile's
    // own requirement.
    state.SetProtocol(nullptr);
    EXPECT_EQ(TextError(QStringLiteral("x")), QStringLiteral("Protocol not ready"));
    // Now account and protocol are both gone, and the missing account is the one reported.
    state.ClearAccountAndProtocol();
    EXPECT_EQ(TextError(QStringLiteral("x")), QStringLiteral("Not registered"));
    EXPECT_TRUE(send->Sent.isEmpty());
}

TEST_F(Publishing, FileStoriesAreMeasuredOnDiskAndMustBeImagesOrVideos)
{
    PrivacyChosen();
    Connection(Peer);
    // Caught by its exact type, because the exception also carries the path, which ErrorOf would
    // lose.
    try {
        Testing::waitFor(stories->PublishFileStoryAsync(temp.file(QStringLiteral("missing.png"))));
        ADD_FAILURE() << "no failure";
    } catch (const Client::Files::FileNotFoundException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("找不到要发布的文件"));
        EXPECT_EQ(e.FileName(), temp.file(QStringLiteral("missing.png")));
    }
    EXPECT_EQ(FileError(QStringLiteral("  ")), QStringLiteral("找不到要发布的文件"));
    EXPECT_EQ(FileError(Write(QStringLiteral("doc.pdf"), "%PDF-1.4")), QStringLiteral("动态只能发图片或视频"));
    // An SVG is refused although it is an image, so being an image is not enough.
    EXPECT_EQ(FileError(Write(QStringLiteral("icon.svg"), "<svg/>")), QStringLiteral("动态只能发图片或视频"));
    EXPECT_EQ(FileError(Write(QStringLiteral("empty.mp4"), QByteArray())), QStringLiteral("不能发送空文件"));
    // The limit is inclusive: 83,886,081 bytes are refused here, while exactly 83,886,080 are
    // accepted further down.
    EXPECT_EQ(FileError(Sparse(QStringLiteral("big.mp4"), Client::Files::FileMessageOperations::MaxFileBytes + 1)),
              QStringLiteral("文件太大（最大 80 MiB）"));
    // The refusals above all came before the upload.
    EXPECT_TRUE(uploads.isEmpty());

    EXPECT_EQ(Testing::waitFor(stories->PublishFileStoryAsync(
                  Sparse(QStringLiteral("exact.mp4"), Client::Files::FileMessageOperations::MaxFileBytes))),
              1);
    ASSERT_EQ(uploads.size(), 1);
    const auto &file = send->Sent[0].Content.storymessage().fileattachment();
    EXPECT_EQ(file.size(), quint32(83'886'080));
    // The file holds nothing but zeros, so the type must come from its name.
    EXPECT_EQ(file.contenttype(), "video/mp4");
    // The accepted file is the only one in the folder, which shows that the refused ones left no
    // copy.
    EXPECT_EQ(StoriesFolder(), QStringList{Client::Stories::StoryFileStem(Self, Now) + QStringLiteral(".mp4")});
}

TEST_F(Publishing, AFileStoryIsUploadedAndItsCopyKeptUnderTheStem)
{
    PrivacyChosen();
    Connection(Peer);
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(64, '\x01');
    const QString path = Write(QStringLiteral("moving.gif"), gif);
    EXPECT_EQ(Testing::waitFor(
                  stories->PublishFileStoryAsync(path, {}, std::nullopt, std::nullopt, QStringLiteral("caption"))),
              1);
    ASSERT_EQ(uploads.size(), 1);
    const auto &file = send->Sent[0].Content.storymessage().fileattachment();
    EXPECT_EQ(file.cdnkey(), "cdn-key");
    EXPECT_EQ(file.cdnnumber(), 3u);
    EXPECT_EQ(file.contenttype(), "image/gif");
    EXPECT_EQ(file.filename(), "moving.gif");
    EXPECT_EQ(file.flags(), quint32(rovoziservice::AttachmentPointer::GIF));
    // The size is that of the plain file, 6 + 64 = 70 bytes, not of the uploaded ciphertext.
    // Decryption below is given this same size.
    EXPECT_EQ(file.size(), quint32(gif.size()));
    EXPECT_EQ(file.caption(), "caption");
    EXPECT_EQ(file.uploadtimestamp(), quint64(Now));
    const QByteArray key = QByteArray::fromStdString(file.key());
    // The key sent to the recipients has to open what was uploaded, so the recorded ciphertext is
    // decrypted with it and compared with the source.
    EXPECT_EQ(Protocol::Crypto::AttachmentCipher::Decrypt(uploads[0], key, quint32(gif.size())), gif);

    const QString local = QDir(options->DataDirectory)
                              .filePath(QStringLiteral("attachments/stories/") +
                                        Client::Stories::StoryFileStem(Self, Now) + QStringLiteral(".gif"));
    // The local copy is named by the stem with the extension of the source, and it holds the plain
    // bytes, so it can be shown without decryption.
    EXPECT_EQ(Stored()->LocalPath, local);
    QFile kept(local);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), gif);
}

TEST_F(Publishing, AFailedFileStoryLeavesNoLocalCopy)
{
    PrivacyChosen();
    Connection(Peer);
    const QString path = Write(QStringLiteral("clip.mp4"), QByteArray(100, 'v'));
    uploadFails = true;
    EXPECT_EQ(FileError(path), QStringLiteral("upload failed"));
    uploadFails = false;

    // A failure after the copy was written, before the story is stored: nobody left to send to.
    Testing::waitFor(
        store->UpsertStoryDistributionListAsync({MyStory, QString(), {QStringLiteral("PNI:") + Peer}, 0, true, false}));
    EXPECT_EQ(FileError(path), QStringLiteral("还没有可发送的联系人。"));
    EXPECT_TRUE(StoriesFolder().isEmpty());
    EXPECT_FALSE(Stored());
    // The row becomes a tombstone, which counts as no row, so the posts below go to Peer again and
    // get past the audience check.
    Testing::waitFor(store->UpsertStoryDistributionListAsync({MyStory, QString(), {}, 5, false, false}));

    // Stopped once the upload is done: the copy is written, then the broadcast ends cancelled.
    std::stop_source stop;
    // The upload itself still succeeds; the stop is noticed by a later step, which is what puts a
    // written copy at risk of being left behind.
    OnUpload = [&] { stop.request_stop(); };
    ++clock;
    EXPECT_THROW(Testing::waitFor(stories->PublishFileStoryAsync(path, stop.get_token())), Corvanti::OperationCanceled);
    EXPECT_TRUE(StoriesFolder().isEmpty());
    EXPECT_FALSE(Stored(clock));

    // The protocol goes away during the upload: the broadcast refuses before storing anything.
    OnUpload = [&] { state.SetProtocol(nullptr); };
    ++clock;
    // The checks at the start passed while the protocol was still there, so this message comes
    // from a second check after the upload.
    EXPECT_EQ(FileError(path), QStringLiteral("Protocol not ready"));
    EXPECT_TRUE(StoriesFolder().isEmpty());
    EXPECT_FALSE(Stored(clock));
}

TEST_F(Publishing, AFileStoryThatFailsOnceStoredKeepsItsCopy)
{
    PrivacyChosen();
    Connection(Peer);
    const QString path = Write(QStringLiteral("clip.mp4"), QByteArray(100, 'v'));
    // The certificate is needed for the sending as a whole, so its failure is raised to the caller
    // instead of being noted as a Failed state per recipient. By then the story has been stored.
    send->CertificateFails = true;
    EXPECT_EQ(FileError(path), QStringLiteral("certificate failed"));
    // The stored story is shown at once; its media must still be there.
    const auto stored = Stored();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->LocalPath);
    // The folder holds exactly the file that the stored row points to, so the clean-up for failed
    // posts must stop once the row exists.
    EXPECT_EQ(StoriesFolder(), QStringList{QFileInfo(*stored->LocalPath).fileName()});
    QFile kept(*stored->LocalPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(100, 'v'));
}

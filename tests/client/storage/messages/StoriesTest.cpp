#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using namespace Quelvan::Core::Models;

namespace {

const QString Alice = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString Bob = QStringLiteral("22222222-2222-2222-2222-222222222222");
const QString Self = QStringLiteral("33333333-3333-3333-3333-333333333333");

class StoriesTest : public StoreTest {
protected:
    static StoryItem story(const QString &author, qint64 ts, qint64 expiresAt = 0, bool outgoing = false)
    {
        StoryItem item;
        item.AuthorServiceId = author;
        item.TimestampMs = ts;
        item.ExpiresAtMs = expiresAt;
        item.IsOutgoing = outgoing;
        item.ConversationId = author.trimmed();
        item.Preview = QStringLiteral("preview");
        return item;
    }
    void put(const StoryItem &item) { sync(store->UpsertStoryAsync(item)); }
    QStringList listed(qint32 limit = 50)
    {
        QStringList out;
        for (const auto &item : sync(store->ListStoriesAsync(limit)))
            out << item.AuthorServiceId.left(1) + QString::number(item.TimestampMs);
        return out;
    }
    void send(qint64 ts, const QString &recipient, StorySendStatus status, qint64 at)
    {
        sync(store->UpsertStorySendStateAsync(Self, ts, recipient, status, at));
    }
    std::optional<StorySendState> stateOf(qint64 ts, const QString &recipient)
    {
        for (const auto &s : sync(store->ListStorySendStatesAsync(Self, ts)))
            if (s.RecipientServiceId == recipient)
                return s;
        return std::nullopt;
    }
};

} // namespace

TEST_F(StoriesTest, UpsertWithoutPayloadOrPathKeepsTheStoredOnes)
{
    StoryItem full = story(Alice, 1000, 5000);
    full.Payload = QByteArray("wire-bytes");
    full.LocalPath = QStringLiteral("/media/a.jpg");
    full.AllowsReplies = true;
    put(full);
    EXPECT_TRUE(sync(store->MarkStoryViewedAsync(Alice, 1000)));
    EXPECT_FALSE(sync(store->MarkStoryViewedAsync(Alice, 1000)));
    EXPECT_FALSE(sync(store->MarkStoryViewedAsync(Bob, 1000)));

    StoryItem bare = story(Alice, 1000, 9000);
    bare.LocalPath = QStringLiteral("");
    bare.Preview = QStringLiteral("new");
    bare.IsGroup = true;
    put(bare);
    auto stored = sync(store->GetStoryAsync(Alice, 1000));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Payload, QByteArray("wire-bytes"));
    EXPECT_EQ(stored->LocalPath, QStringLiteral("/media/a.jpg"));
    EXPECT_TRUE(stored->Viewed);
    EXPECT_EQ(stored->Preview, QStringLiteral("new"));
    EXPECT_EQ(stored->ExpiresAtMs, 9000);
    EXPECT_TRUE(stored->IsGroup);
    EXPECT_FALSE(stored->AllowsReplies);

    bare.Payload = QByteArray("second");
    put(bare);
    EXPECT_EQ(sync(store->GetStoryAsync(Alice, 1000))->Payload, QByteArray("second"));

    // The key guard stores nothing; a blank path reads as none.
    put(story(QStringLiteral("  "), 1000));
    put(story(Bob, 0));
    EXPECT_EQ(count("SELECT count(*) FROM stories;"), 1);
    raw->exec("UPDATE stories SET local_path='   ';");
    EXPECT_FALSE(sync(store->GetStoryAsync(Alice, 1000))->LocalPath);
    sync(store->SetStoryLocalPathAsync(Alice, 1000, QStringLiteral(" ")));
    sync(store->SetStoryLocalPathAsync(Alice, 1000, QStringLiteral("/media/b.jpg")));
    EXPECT_EQ(sync(store->GetStoryAsync(Alice, 1000))->LocalPath, QStringLiteral("/media/b.jpg"));
}

TEST_F(StoriesTest, ListLeavesOutExpiredAndHiddenStories)
{
    const qint64 now = nowMs();
    Conversation hidden;
    hidden.Id = QStringLiteral("conv-bob");
    hidden.ServiceId = Bob;
    hidden.Title = QStringLiteral("Bob");
    sync(store->UpsertConversationAsync(hidden));
    sync(store->SetConversationHideStoryAsync(hidden.Id, true));

    put(story(Alice, 1, 0));
    put(story(Alice, 2, now)); // expires now: gone from the list
    put(story(Alice, 3, now + 3'600'000));
    put(story(Alice, 4, -5)); // never listed, never swept
    put(story(Bob, 5));       // hidden by the conversation's service id
    StoryItem byId = story(Bob, 6);
    byId.ConversationId = hidden.Id; // hidden by the conversation's id
    put(byId);
    put(story(Bob, 7, 0, true)); // the user's own story never is
    EXPECT_EQ(listed(), (QStringList{"27", "13", "11"}));
    EXPECT_EQ(listed(0), QStringList{"27"});

    StoryItem withMedia = story(Alice, 8);
    withMedia.Payload = QByteArray("p");
    withMedia.LocalPath = QStringLiteral("/m");
    put(withMedia);
    const auto items = sync(store->ListStoriesAsync());
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items[0].TimestampMs, 8);
    EXPECT_TRUE(items[0].Payload.isEmpty());
    EXPECT_FALSE(items[0].LocalPath);

    // An expired story is still read by key until the sweep removes it.
    EXPECT_TRUE(sync(store->GetStoryAsync(Alice, 2)));
    EXPECT_EQ(sync(store->DeleteExpiredStoriesAsync()), 1);
    EXPECT_FALSE(sync(store->GetStoryAsync(Alice, 2)));
    EXPECT_TRUE(sync(store->GetStoryAsync(Alice, 4)));

    sync(store->SetStoryExpiresAtAsync(Alice, 3, 0));
    sync(store->SetStoryExpiresAtAsync(Alice, 1, now - 1));
    EXPECT_EQ(listed(), (QStringList{"18", "27", "13"}));
}

TEST_F(StoriesTest, RemovingAStoryRemovesItsViewersSendStatesAndMediaFile)
{
    const qint64 now = nowMs();
    const QString expiredFile = mediaFile(QStringLiteral("attachments/stories"), QStringLiteral("expired.jpg"));
    const QString keptFile = mediaFile(QStringLiteral("attachments/stories"), QStringLiteral("shared.jpg"));
    const QString outside = temp.file(QStringLiteral("users-own.jpg"));
    writeFile(outside, "mine");

    StoryItem expired = story(Self, 100, now - 1, true);
    expired.LocalPath = expiredFile;
    put(expired);
    for (const QString &viewer : {Alice, Bob})
        sync(store->UpsertStoryViewerAsync(Self, 100, viewer, 500));
    for (const QString &recipient : {Alice, Bob, QStringLiteral("PNI:") + Self})
        send(100, recipient, StorySendStatus::Sent, 600);
    // Another story names the shared file; a third points outside the media folders.
    StoryItem sharing = story(Self, 200, 0, true);
    sharing.LocalPath = keptFile;
    put(sharing);
    StoryItem alsoShared = story(Alice, 300, now - 1);
    alsoShared.LocalPath = keptFile;
    put(alsoShared);
    StoryItem foreign = story(Bob, 400, now - 1);
    foreign.LocalPath = outside;
    put(foreign);

    EXPECT_EQ(count("SELECT (SELECT count(*) FROM story_views) + (SELECT count(*) FROM story_send_states);"), 5);
    EXPECT_EQ(sync(store->DeleteExpiredStoriesAsync()), 3);
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM story_views) + (SELECT count(*) FROM story_send_states);"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM stories;"), 1);
    EXPECT_FALSE(QFile::exists(expiredFile));
    EXPECT_TRUE(QFile::exists(keptFile));
    EXPECT_TRUE(QFile::exists(outside));

    // Deleting the last story that names it removes the file too.
    EXPECT_TRUE(sync(store->DeleteStoryAsync(Self, 200)));
    EXPECT_FALSE(QFile::exists(keptFile));
    EXPECT_FALSE(sync(store->DeleteStoryAsync(Self, 200)));
}

TEST_F(StoriesTest, AuthorsAreTrimmedOnEveryPath)
{
    const QString padded = QStringLiteral("  ") + Alice + QStringLiteral(" ");
    put(story(padded, 10));
    EXPECT_EQ(texts(*raw, "SELECT author_service_id FROM stories;"), QStringList{Alice});
    EXPECT_TRUE(sync(store->GetStoryAsync(padded, 10)));
    EXPECT_TRUE(sync(store->MarkStoryViewedAsync(padded, 10)));
    EXPECT_FALSE(sync(store->MarkStoryViewedAsync(Alice, 10)));
    sync(store->SetStoryLocalPathAsync(padded, 10, QStringLiteral("/media/padded.jpg")));
    EXPECT_EQ(sync(store->GetStoryAsync(Alice, 10))->LocalPath, QStringLiteral("/media/padded.jpg"));
    sync(store->SetStoryExpiresAtAsync(padded, 10, 777));
    EXPECT_EQ(sync(store->GetStoryAsync(Alice, 10))->ExpiresAtMs, 777);
    sync(store->UpsertStoryViewerAsync(padded, 10, Bob, 50));
    EXPECT_EQ(sync(store->ListStoryViewersAsync(Alice, 10)).size(), 1);
    // A deletion with the padded author removes the story, its viewers and its send states.
    sync(store->UpsertStorySendStateAsync(padded, 10, Bob, StorySendStatus::Sent, 60));
    EXPECT_TRUE(sync(store->DeleteStoryAsync(padded, 10)));
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM stories) + (SELECT count(*) FROM story_views) + "
                    "(SELECT count(*) FROM story_send_states);"),
              0);
    // An unknown key still clears rows stored under it.
    sync(store->UpsertStoryViewerAsync(Bob, 20, Alice, 5));
    EXPECT_FALSE(sync(store->DeleteStoryAsync(Bob, 20)));
    EXPECT_EQ(count("SELECT count(*) FROM story_views;"), 0);
}

TEST_F(StoriesTest, ViewersKeepTheirEarliestView)
{
    for (qint64 at : {2000, 1000, 3000})
        sync(store->UpsertStoryViewerAsync(Self, 10, Alice, at));
    sync(store->UpsertStoryViewerAsync(Self, 10, QStringLiteral(" {") + Bob.toUpper() + QStringLiteral("}"), 1000));
    sync(store->UpsertStoryViewerAsync(Self, 10, QStringLiteral("44444444444444444444444444444444"), 4000));
    // Phone-number identities, invalid ids and times of 0 are not recorded.
    sync(store->UpsertStoryViewerAsync(Self, 10, QStringLiteral("PNI:") + Bob, 100));
    sync(store->UpsertStoryViewerAsync(Self, 10, QStringLiteral("pni:") + Self, 100));
    sync(store->UpsertStoryViewerAsync(Self, 10, QStringLiteral("not-a-uuid"), 100));
    sync(store->UpsertStoryViewerAsync(Self, 10, Self, 0));
    const auto viewers = sync(store->ListStoryViewersAsync(Self, 10));
    EXPECT_EQ(viewers,
              (QList<StoryViewer>{
                  {QStringLiteral("44444444-4444-4444-4444-444444444444"), 4000}, {Alice, 1000}, {Bob, 1000}}));
    EXPECT_TRUE(sync(store->ListStoryViewersAsync(Self, 0)).isEmpty());
}

TEST_F(StoriesTest, SendStatesOnlyMoveForward)
{
    using S = StorySendStatus;
    struct Case {
        const char *what;
        QList<S> steps;
        S expected;
        qint64 expectedAt; // the time of the step that set the state
    } cases[] = {
        {"sent, delivered, sent", {S::Sent, S::Delivered, S::Sent}, S::Delivered, 2},
        {"pending, failed", {S::Pending, S::Failed}, S::Failed, 2},
        {"sent, failed", {S::Sent, S::Failed}, S::Sent, 1},
        {"failed, read", {S::Failed, S::Read}, S::Read, 2},
        {"viewed is final", {S::Viewed, S::Read, S::Failed, S::Pending, S::Viewed}, S::Viewed, 1},
        {"first failed", {S::Failed}, S::Failed, 1},
        {"first pending", {S::Pending}, S::Pending, 1},
    };
    qint64 ts = 100;
    for (const auto &c : cases) {
        ++ts;
        qint64 at = 0;
        for (S step : c.steps)
            send(ts, Alice, step, ++at);
        const auto state = stateOf(ts, Alice);
        ASSERT_TRUE(state) << c.what;
        EXPECT_EQ(state->Status, c.expected) << c.what;
        EXPECT_EQ(state->UpdatedAtMs, c.expectedAt) << c.what;
    }
    EXPECT_EQ(texts(*raw, "SELECT DISTINCT status FROM story_send_states ORDER BY status;"),
              (QStringList{"Delivered", "Failed", "Pending", "Read", "Sent", "Viewed"}));
}

TEST_F(StoriesTest, SendStateRecipientsAndStoredStatusTexts)
{
    send(1, QStringLiteral(" pni:") + Bob.toUpper(), StorySendStatus::Sent, 5);
    send(1, QStringLiteral("+15551234567"), StorySendStatus::Sent, 5);
    send(1, Alice, StorySendStatus::Sent, 0);
    EXPECT_EQ(texts(*raw, "SELECT recipient_service_id FROM story_send_states;"),
              QStringList{QStringLiteral("PNI:") + Bob});

    // Status texts in other letter case or as numbers read as the member; unreadable ones are left
    // out of the list and overwritten by the next upsert.
    raw->exec(QStringLiteral("INSERT INTO story_send_states VALUES('%1', 2, '%2', 'read', 7), ('%1', 2, '%3', '3', 7), "
                             "('%1', 2, '%4', 'lost', 7);")
                  .arg(Self, Alice, Bob, Self)
                  .toUtf8()
                  .constData());
    const auto states = sync(store->ListStorySendStatesAsync(Self, 2));
    ASSERT_EQ(states.size(), 2);
    for (const auto &s : states)
        EXPECT_EQ(s.Status, StorySendStatus::Read);
    send(2, Alice, StorySendStatus::Delivered, 8);
    EXPECT_EQ(stateOf(2, Alice)->Status, StorySendStatus::Read);
    send(2, Self, StorySendStatus::Pending, 9);
    EXPECT_EQ(stateOf(2, Self)->Status, StorySendStatus::Pending);
}

// Stories through the facades on a self-hosted server (the managed fallback protocol): the choice of
// who sees My Story survives in the credentials file, and a whole story exchange between two clients.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/storage/credentials/CredentialStore.h"
#include "tests/client/endtoend/FacadeInstance.h"
#include "tests/client/endtoend/TwoFacades.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

using Corvanti::Testing::RovoziServiceStandIn;
using Quelvan::Core::Abstractions::IStoryCommands;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::Core::Models::StoryItem;
using Quelvan::Core::Models::StorySendStatus;
using Quelvan::Testing::EndToEnd::FacadeInstance;
namespace Testing = Corvanti::Testing;

namespace {

// One account whose data folder is used by two programs in turn: a TestClient registers into it,
// then the facade opens it and connects. Tests can read the same folder again to see what the
// facade wrote to disk.
class StoryAudiences : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    std::unique_ptr<FacadeInstance> a;

    void SetUp() override
    {
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        {
            // The block ends the registering client, closed and destroyed, before the facade opens
            // the same folder below.
            EndToEnd::TestClient registering(temp.file(QStringLiteral("a")), base);
            const QString n = QStringLiteral("+15550000621");
            Testing::waitFor(registering.RegisterAsync(n, [this, n] { return service.VerificationCode(n).value(); }));
            Testing::waitFor(registering.CloseAsync());
        }
        a = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("a")), base);
        Testing::waitFor(a->client->ConnectAsync());
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp failed, and then the facade may not have been
        // created.
        if (a)
            Testing::waitFor(a->client->DisposeAsync());
    }
};

class StoryExchange : public Quelvan::Testing::EndToEnd::TwoFacadesTest {
protected:
    // A file that cannot be opened gives an empty array, just like an empty file. Two unreadable
    // files would compare equal, so check for content before comparing.
    static QByteArray Bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // True only if A's story of that time has exactly one recipient, B, in the given status. No
    // states yet simply gives false, which lets WaitFor poll it.
    bool StatesOfAre(IStoryCommands &stories, qint64 at, StorySendStatus status)
    {
        const auto states = Testing::waitFor(stories.ListStorySendStatesAsync(aciA, at));
        return states.size() == 1 && states.first().RecipientServiceId == aciB && states.first().Status == status;
    }
};

} // namespace

TEST_F(StoryAudiences, MyStoryPrivacyAndCustomListsGoThroughTheFacade)
{
    const QString peer = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    // Saving this list also sets HasSetMyStoriesPrivacy, checked first on the account in memory
    // and then in the file.
    const auto myStory = Testing::waitFor(a->client->SaveStoryDistributionListAsync(
        QStringLiteral("00000000-0000-0000-0000-000000000000"), QString(), peer, true, true));
    EXPECT_EQ(myStory.RecipientServiceIds, QStringList{peer});
    EXPECT_TRUE(a->client->State().Account()->HasSetMyStoriesPrivacy);
    // A second store on the same folder loads the credentials from disk, so the flag cannot come
    // from the facade's memory.
    Quelvan::Storage::CredentialStore reread(temp.file(QStringLiteral("a")));
    const auto saved = Testing::waitFor(reread.LoadAsync());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->HasSetMyStoriesPrivacy);

    // Saved with an empty id, so the id to delete by is taken from the returned list.
    const auto custom = Testing::waitFor(
        a->client->SaveStoryDistributionListAsync(QString(), QStringLiteral("Team"), peer, true, false));
    Testing::waitFor(a->client->DeleteStoryDistributionListAsync(custom.Id));
    const auto stored = Testing::waitFor(a->store->GetStoryDistributionListAsync(custom.Id));
    ASSERT_TRUE(stored);
    // Deleting keeps the row and gives it a deletion time, so the list can still be looked up by
    // its id.
    EXPECT_GT(stored->DeletedAtMs, 0);
    // One event each for the two saves and the delete.
    EXPECT_EQ(a->EventsOf<SidecarEvent::StoriesChanged>().size(), 3);
}

// A story is named by its author and timestamp in every call on both sides, so textAt and photoAt,
// read from A's own list, also find B's copies.
TEST_F(StoryExchange, APostedStoryIsSeenRepliedToReactedToAndDeletedAcrossTwoClients)
{
    Register(QStringLiteral("+15550000641"), QStringLiteral("+15550000642"));
    Connect();
    IStoryCommands &storiesA = *a->client;
    IStoryCommands &storiesB = *b->client;
    // A's store gets a conversation with B before anything is published; the send states below
    // must then name B as the single recipient.
    Quelvan::Core::Models::Conversation withB;
    withB.Id = aciB;
    withB.ServiceId = aciB;
    withB.Title = QStringLiteral("B");
    Testing::waitFor(a->store->UpsertConversationAsync(withB));

    Testing::waitFor(storiesA.SaveStoryDistributionListAsync(QStringLiteral("00000000-0000-0000-0000-000000000000"),
                                                             QString(), QString(), true, true));
    const QString text = QStringLiteral("see https://news.local/today");
    ASSERT_EQ(Testing::waitFor(storiesA.PublishTextStoryAsync(text)), 1);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString photo = temp.file(QStringLiteral("photo.png"));
    ASSERT_TRUE(image.save(photo, "PNG"));
    ASSERT_EQ(Testing::waitFor(storiesA.PublishFileStoryAsync(photo)), 1);

    QList<StoryItem> own = Testing::waitFor(storiesA.ListStoriesAsync());
    ASSERT_EQ(own.size(), 2);
    // Sorted by time, the text story, published first, is at index 0 and the photo at 1, whatever
    // order the list came in.
    std::sort(own.begin(), own.end(),
              [](const StoryItem &x, const StoryItem &y) { return x.TimestampMs < y.TimestampMs; });
    const qint64 textAt = own[0].TimestampMs;
    const qint64 photoAt = own[1].TimestampMs;
    for (const StoryItem &story : own)
        EXPECT_TRUE(StatesOfAre(storiesA, story.TimestampMs, StorySendStatus::Sent));

    ASSERT_TRUE(service.WaitFor([&] { return Testing::waitFor(storiesB.ListStoriesAsync()).size() == 2; },
                                std::chrono::seconds(20)));
    for (const StoryItem &story : Testing::waitFor(storiesB.ListStoriesAsync())) {
        EXPECT_EQ(story.AuthorServiceId, aciA);
        EXPECT_FALSE(story.IsOutgoing);
    }

    EXPECT_EQ(Testing::waitFor(storiesB.OpenStoryAsync(aciA, textAt)).Text, text);
    const auto photoView = Testing::waitFor(storiesB.OpenStoryAsync(aciA, photoAt));
    ASSERT_TRUE(photoView.LocalPath);
    // The opened photo must lie in B's own data folder. Both sides are made absolute so that only
    // the directories are compared.
    EXPECT_EQ(QFileInfo(*photoView.LocalPath).absolutePath(),
              QDir(temp.file(QStringLiteral("b/attachments/stories"))).absolutePath());
    const auto sentCopy = Testing::waitFor(storiesA.GetStoryAsync(aciA, photoAt)).LocalPath;
    ASSERT_TRUE(sentCopy);
    // Bytes gives an empty array for an unreadable file, so this check keeps the comparison below
    // from passing on two failures.
    EXPECT_FALSE(Bytes(*photoView.LocalPath).isEmpty());
    EXPECT_EQ(Bytes(*photoView.LocalPath), Bytes(*sentCopy));
    // B has opened both stories and done nothing else to them. That alone marks B's copies as
    // viewed and moves A's send states from Sent to Viewed, the latter after a delay, hence the
    // wait.
    for (const qint64 at : {textAt, photoAt}) {
        EXPECT_TRUE(Testing::waitFor(storiesB.GetStoryAsync(aciA, at)).Viewed);
        EXPECT_TRUE(service.WaitFor([&] { return StatesOfAre(storiesA, at, StorySendStatus::Viewed); },
                                    std::chrono::seconds(20)));
    }

    Testing::waitFor(storiesB.ReplyToStoryAsync(aciA, photoAt, QStringLiteral("nice")));
    Testing::waitFor(storiesB.ReactToStoryAsync(aciA, photoAt, QStringLiteral("❤️")));
    ASSERT_TRUE(service.WaitFor(
        [&] {
            QStringList bodies;
            for (const ChatMessage &m : Testing::waitFor(storiesA.ListStoryRepliesAsync(aciA, photoAt)))
                bodies << m.Body;
            // The reply and the reaction may arrive in either order. Sorting goes by code unit,
            // which puts "nice" before the heart; comparing whole lists also rules out duplicates.
            bodies.sort();
            return bodies == QStringList{QStringLiteral("nice"), QStringLiteral("❤️")};
        },
        std::chrono::seconds(20)));

    Testing::waitFor(storiesA.DeleteStoryAsync(aciA, textAt));
    ASSERT_TRUE(service.WaitFor(
        [&] {
            const auto left = Testing::waitFor(storiesB.ListStoriesAsync());
            // The deletion has to reach B and remove the text story only, so the one left must be
            // the photo.
            return left.size() == 1 && left.first().TimestampMs == photoAt;
        },
        std::chrono::seconds(20)));
    // Asking for a story that is gone does not throw; it gives an item with an empty author.
    EXPECT_TRUE(Testing::waitFor(storiesB.GetStoryAsync(aciA, textAt)).AuthorServiceId.isEmpty());
}

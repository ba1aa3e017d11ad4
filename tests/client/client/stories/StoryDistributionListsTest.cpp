// The story audiences over a real message store, with the storage pushes going to the storage
// service of the local stand-in (Official profile) and the credentials file recorded.

#include "client/client/stories/StoryDistributionLists.h"
#include "client/core/stories/StoryRules.h"
#include "tests/client/client/account/AccountFakes.h"
#include "tests/client/client/storage/StorageTestSupport.h"

#include <QRegularExpression>

using AccountTesting::PushTarget;
using AccountTesting::RecordingCredentials;
using Quelvan::Client::Account::AccountPushes;
using Quelvan::Client::Stories::StoryDistributionLists;
using Quelvan::Core::Models::StoryDistributionList;
namespace Testing = Corvanti::Testing;

namespace {

// Saves and deletes story audiences through StoryDistributionLists and checks each effect where it
// lands: the row in the store, the account in memory, the recorded credentials, the log and the
// event queue. My Story has a fixed id, cannot be deleted, and its first save also records the
// privacy choice. Custom lists get a generated id and end as tombstones that cannot be saved
// again. Storage pushes pass through AccountPushes to a target that a test can take away, and a
// failed push must leave the local result in place.
const QString MyStory = QStringLiteral("00000000-0000-0000-0000-000000000000");
const QString Bob = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString Carol = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

class Lists : public StorageTesting::StorageSyncTest {
protected:
    std::shared_ptr<RecordingCredentials> credentials = std::make_shared<RecordingCredentials>();
    std::shared_ptr<PushTarget> target = std::make_shared<PushTarget>();
    // Counts the announcements AccountPushes makes through the callback given to it in SetUp.
    int notices = 0;
    // Declared before lists, which is built on *pushes: members are destroyed in reverse order, so
    // lists goes first.
    std::unique_ptr<AccountPushes> pushes;
    std::unique_ptr<StoryDistributionLists> lists;
    qint64 now = 1'800'000'000'000;

    void SetUp() override
    {
        StorageSyncTest::SetUp();
        seed({{QByteArray::fromHex("0a0b0c0d0e0f00010203040506070809"), StorageTesting::Type::ACCOUNT,
               StorageTesting::accountRecord()}});
        // The target borrows the handler of the base fixture by plain pointer and does not own it.
        target->Real = &handler();
        pushes = std::make_unique<AccountPushes>(
            [this](std::stop_token) -> QCoro::Task<void> {
                ++notices;
                co_return;
            },
            [this] { return target; });
        // The lambdas read target and now at each call, not once here, so a later target.reset()
        // or now += 1000 in a test takes effect on the existing object.
        lists = std::make_unique<StoryDistributionLists>(
            store, state, credentials, *pushes, [this] { return target; }, [this] { return now; });
    }
    StoryDistributionList Save(const QString &id, const QString &name, const QString &members,
                               bool allowsReplies = true, bool isBlockList = false)
    {
        return Testing::waitFor(lists->SaveStoryDistributionListAsync(id, name, members, allowsReplies, isBlockList));
    }
    // The message of the failure, whether the call raises at once or when awaited.
    template <typename Start>
    QString ErrorOf(Start start)
    {
        try {
            Testing::waitFor(start());
        } catch (const Corvanti::Exception &e) {
            return QString::fromUtf8(e.what());
        }
        // Empty means the call succeeded, so comparing with a message also fails when nothing was
        // thrown.
        return QString();
    }
    std::optional<StoryDistributionList> Stored(const QString &id)
    {
        return Testing::waitFor(store->GetStoryDistributionListAsync(id));
    }
    // Empties the queue while counting, other kinds of event included, so each call reports what
    // happened since the previous one.
    int StoriesChangedEvents()
    {
        int count = 0;
        while (auto next = state.Events().tryRead())
            count += std::holds_alternative<Quelvan::Core::Models::SidecarEvent::StoriesChanged>(next->kind()) ? 1 : 0;
        return count;
    }
    QStringList PrivacyLines() { return logLines().filter(QStringLiteral("hasSetMyStoriesPrivacy=")); }
};

} // namespace

TEST_F(Lists, TheFirstMyStorySaveRecordsThePrivacyChoiceOnce)
{
    const QString self = state.Account()->Aci;
    // Mixes comma, semicolon, newline and space as separators. Of the five entries, the own ACI
    // and the PNI: address do not reach the list, and Bob in upper case counts as a repeat, which
    // leaves {Bob, Carol}.
    const QString members = Bob + u',' + self + u';' + Bob.toUpper() + QStringLiteral("\nPNI:") + Carol + u' ' + Carol;
    const StoryDistributionList saved = Save(MyStory, QStringLiteral("ignored"), members, false, true);
    // The name passed for My Story is dropped and stored as empty, while the block-list flag is
    // kept, unlike for custom lists.
    EXPECT_EQ(saved, (StoryDistributionList{MyStory, QString(), {Bob, Carol}, 0, false, true}));
    EXPECT_EQ(Stored(MyStory), saved);
    ASSERT_EQ(credentials->Saved.size(), 1);
    EXPECT_TRUE(credentials->Saved[0].HasSetMyStoriesPrivacy);
    EXPECT_TRUE(state.Account()->HasSetMyStoriesPrivacy);
    const QStringList privacy = PrivacyLines();
    ASSERT_EQ(privacy.size(), 1) << logLines().join(u'|').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^write account ok version=\\d+ hasSetMyStoriesPrivacy=True$"))
                    .match(privacy[0])
                    .hasMatch())
        << privacy[0].toStdString();
    EXPECT_EQ(StoriesChangedEvents(), 1);

    // Later saves change the list only, and keep a name the row already has.
    Testing::waitFor(store->UpsertStoryDistributionListAsync({MyStory, QStringLiteral("Mine"), {}, 0, true, false}));
    // The padded id still finds the My Story row, and the empty name leaves "Mine" in place. The
    // members are replaced, not merged: Bob is gone and Carol remains.
    const StoryDistributionList again = Save(QStringLiteral(" ") + MyStory + u' ', QString(), Carol, true, false);
    EXPECT_EQ(again, (StoryDistributionList{MyStory, QStringLiteral("Mine"), {Carol}, 0, true, false}));
    EXPECT_EQ(credentials->Saved.size(), 1);
    EXPECT_EQ(PrivacyLines().size(), 1);
    // The direct write to the store and the save add up to one event, so the store itself
    // announces nothing.
    EXPECT_EQ(StoriesChangedEvents(), 1);
}

TEST_F(Lists, CustomListsAreNamedCutNeverBlockListsAndEndAsTombstones)
{
    // An empty id creates a list. The name is trimmed before it is cut: two spaces and 200 letters
    // become 128 letters, not 126. The block-list flag passed as true is stored as false.
    const StoryDistributionList created = Save(QString(), QStringLiteral("  ") + QString(200, u'n'), Bob, true, true);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(created.Id)
                    .hasMatch());
    EXPECT_NE(created.Id, MyStory);
    EXPECT_EQ(created.Name, QString(128, u'n'));
    EXPECT_FALSE(created.IsBlockList);
    EXPECT_EQ(Stored(created.Id), created);
    EXPECT_FALSE(Stored(MyStory));
    // The privacy choice belongs to My Story, so saving a custom list leaves the credentials
    // alone.
    EXPECT_TRUE(credentials->Saved.isEmpty());
    EXPECT_GE(notices, 1); // the list record reached the storage service and was announced

    const StoryDistributionList updated = Save(created.Id, QStringLiteral("Team"), Carol, false, true);
    EXPECT_EQ(updated, (StoryDistributionList{created.Id, QStringLiteral("Team"), {Carol}, 0, false, false}));
    // One event for the creation and one for the update, as the queue was not read in between.
    EXPECT_EQ(StoriesChangedEvents(), 2);

    struct Case {
        QString id, name, error;
    };
    // A custom list needs a name on update as well as on creation, even though the row already has
    // one. An unknown id is refused instead of being created under that id.
    for (const Case &c : {Case{QString(), QStringLiteral("   "), QStringLiteral("请输入名单名称")},
                          Case{created.Id, QString(), QStringLiteral("请输入名单名称")},
                          Case{QStringLiteral("dddddddd-0000-4000-8000-000000000004"), QStringLiteral("x"),
                               QStringLiteral("找不到这个分发名单")}})
        EXPECT_EQ(ErrorOf([&] { return lists->SaveStoryDistributionListAsync(c.id, c.name, QString(), true, false); }),
                  c.error);

    Testing::waitFor(lists->DeleteStoryDistributionListAsync(created.Id));
    // The row stays, emptied of name and members and stamped with the current time, so that the id
    // can be recognised as deleted by the save below.
    EXPECT_EQ(Stored(created.Id), (StoryDistributionList{created.Id, QString(), {}, now, false, false}));
    EXPECT_EQ(StoriesChangedEvents(), 1);
    EXPECT_EQ(ErrorOf([&] {
                  return lists->SaveStoryDistributionListAsync(created.Id, QStringLiteral("Back"), Bob, true, false);
              }),
              QStringLiteral("这个分发名单已删除"));
    // A second delete keeps the first deletion time and announces nothing.
    now += 1000;
    Testing::waitFor(lists->DeleteStoryDistributionListAsync(created.Id));
    // The clock has moved on by 1000, so a second stamp would read now; the expected value is the
    // time of the first deletion.
    EXPECT_EQ(Stored(created.Id)->DeletedAtMs, now - 1000);
    EXPECT_EQ(StoriesChangedEvents(), 0);
}

TEST_F(Lists, MyStoryCannotBeDeletedAndUnknownListsAreNamed)
{
    // For deletion an empty or blank id means My Story, whereas saving with an empty id creates a
    // custom list.
    for (const QString &id : {MyStory, QString(), QStringLiteral("  ")})
        EXPECT_EQ(ErrorOf([&] { return lists->DeleteStoryDistributionListAsync(id); }),
                  QStringLiteral("不能删除 My Story"));
    EXPECT_EQ(ErrorOf([&] {
                  return lists->DeleteStoryDistributionListAsync(
                      QStringLiteral("dddddddd-0000-4000-8000-000000000004"));
              }),
              QStringLiteral("找不到这个分发名单"));
    state.ClearAccountAndProtocol();
    EXPECT_EQ(ErrorOf([&] { return lists->SaveStoryDistributionListAsync(MyStory, QString(), Bob, true, false); }),
              QStringLiteral("Not registered"));
}

TEST_F(Lists, AFailingStoragePushKeepsTheListAndTheFlag)
{
    target.reset(); // no storage handler bound: every push fails
    // Save would pass an exception on and end the test here, so reaching the next line already
    // shows that the failed push is swallowed.
    const StoryDistributionList saved = Save(MyStory, QString(), Bob);
    EXPECT_EQ(Stored(MyStory), saved);
    EXPECT_TRUE(state.Account()->HasSetMyStoriesPrivacy);
    EXPECT_EQ(credentials->Saved.size(), 1);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(StoriesChangedEvents(), 1);
}

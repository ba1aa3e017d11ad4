// The onboarding slides over a real message store, with a local HTTP server as the resources host,
// the interface culture and the clock set by the test, and the credentials file and the storage
// pushes recorded.

#include "client/client/stories/OnboardingStories.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "tests/client/client/account/AccountFakes.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <mutex>

#include <gtest/gtest.h>

using AccountTesting::PushTarget;
using AccountTesting::RecordingCredentials;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using Quelvan::Client::Stories::OnboardingStories;
using Quelvan::Core::Models::AccountCredentials;
using Quelvan::Core::Models::StoryItem;
namespace Onboarding = Quelvan::Core::Util::StoryOnboardingWire;
namespace Testing = Corvanti::Testing;

namespace {

const QString Sender = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QByteArray ManifestPath = "/dynamic/desktop/stories/onboarding/manifest.json";
constexpr qint64 Hour = 3'600'000;

QByteArray jpeg(char fill)
{
    return QByteArray("\xFF\xD8", 2) + QByteArray(40, fill);
}

class Slides : public Testing::TempDataDirTest {
protected:
    // Read by the server's thread, so declared before it.
    std::mutex answersGate;
    QMap<QByteArray, HttpResponse> answers;
    LocalHttpServer resources;
    std::shared_ptr<Quelvan::Core::RovoziServerOptions> options =
        std::make_shared<Quelvan::Core::RovoziServerOptions>();
    std::shared_ptr<Quelvan::Net::Http::RovoziRestClient> rest;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    Quelvan::Client::Handlers::ClientState state;
    std::shared_ptr<RecordingCredentials> credentials = std::make_shared<RecordingCredentials>();
    std::shared_ptr<PushTarget> target = std::make_shared<PushTarget>();
    QString culture = QStringLiteral("zh-CN");
    qint64 now = 1'800'000'000'000;
    std::unique_ptr<OnboardingStories> slides;

    void SetUp() override
    {
        resources.setHandler([this](const Corvanti::Testing::HttpRequest &request) {
            std::lock_guard lock(answersGate);
            return answers.value(request.path, HttpResponse::text(404, "not found"));
        });
        resources.start();
        options->ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
        options->Proxy.reset();
        options->ResourcesUrl = resources.origin() + u'/';
        options->DataDirectory = temp.file(QStringLiteral("data"));
        rest = std::make_shared<Quelvan::Net::Http::RovoziRestClient>(options);
        store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(options->DataDirectory);
        Testing::waitFor(store->InitializeAsync());
        AccountCredentials account;
        account.Aci = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
        account.DeviceId = 1;
        state.SetAccount(std::make_shared<const AccountCredentials>(account));
        slides = std::make_unique<OnboardingStories>(
            options, rest, store, state, credentials, [this] { return target; }, [this] { return culture; },
            [this] { return now; });
    }
    void TearDown() override { resources.stop(); }

    void Answer(const QByteArray &path, HttpResponse response)
    {
        std::lock_guard lock(answersGate);
        answers.insert(path, std::move(response));
    }
    void Manifest(const QByteArray &json, std::chrono::milliseconds delay = {})
    {
        HttpResponse response = HttpResponse::json(200, json);
        response.delay = delay;
        Answer(ManifestPath, response);
    }
    void Image(const QString &name, const QByteArray &bytes, int status = 200)
    {
        Answer("/static/desktop/stories/onboarding/v1/" + name.toUtf8() + ".jpg",
               HttpResponse::text(status, bytes, "image/jpeg"));
    }
    void Sync() { Testing::waitFor(slides->TrySyncOnboardingStoriesAsync()); }
    std::optional<StoryItem> Stored(qint64 timestamp)
    {
        return Testing::waitFor(store->GetStoryAsync(Sender, timestamp));
    }
    QStringList Files() const
    {
        return QDir(options->DataDirectory + QStringLiteral("/attachments/stories")).entryList(QDir::Files);
    }
    QStringList Fetched() const
    {
        QStringList paths;
        for (const auto &request : resources.requests())
            paths << QString::fromUtf8(request.path);
        return paths;
    }
    int StoriesChangedEvents()
    {
        int count = 0;
        while (auto next = state.Events().tryRead())
            count += std::holds_alternative<Quelvan::Core::Models::SidecarEvent::StoriesChanged>(next->kind()) ? 1 : 0;
        return count;
    }
    // Three zh slides already downloaded at `at`, with the seen flag as given.
    void Downloaded(qint64 at, bool viewed)
    {
        QList<qint64> timestamps;
        for (qint64 t = at; t < at + 3; ++t) {
            Testing::waitFor(store->UpsertStoryAsync(Onboarding::CreateImageSlide(t, slides->SlidePath(t), 42)));
            timestamps << t;
        }
        state.UpdateAccount([&](AccountCredentials &a) {
            a.OnboardingStoryTimestamps = Onboarding::EncodeTimestamps(timestamps);
            a.HasViewedOnboardingStory = viewed;
        });
    }
};

} // namespace

TEST_F(Slides, TheCultureLanguageIsDownloadedAndNonJpegsAreSkipped)
{
    Manifest(R"({"version":" v1 ","languages":{"en":["x"],"zh":["a","b","c"]}})");
    Image(QStringLiteral("a"), jpeg('a'));
    Image(QStringLiteral("b"), QByteArray("\x89PNG", 4) + QByteArray(40, 'b'));
    Image(QStringLiteral("c"), jpeg('c'));
    Sync();

    EXPECT_EQ(Fetched(), (QStringList{QString::fromUtf8(ManifestPath),
                                      QStringLiteral("/static/desktop/stories/onboarding/v1/a.jpg"),
                                      QStringLiteral("/static/desktop/stories/onboarding/v1/b.jpg"),
                                      QStringLiteral("/static/desktop/stories/onboarding/v1/c.jpg")}));
    const QString first = QStringLiteral("%1,%2").arg(now).arg(now + 2);
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, first);
    ASSERT_EQ(credentials->Saved.size(), 1);
    EXPECT_EQ(credentials->Saved[0].OnboardingStoryTimestamps, first);
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("onboarding-%1.jpg").arg(now),
                                    QStringLiteral("onboarding-%1.jpg").arg(now + 2)}));
    for (const auto &[timestamp, fill] : {std::pair{now, 'a'}, std::pair{now + 2, 'c'}}) {
        const QString path =
            options->DataDirectory + QStringLiteral("/attachments/stories/onboarding-%1.jpg").arg(timestamp);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), jpeg(fill));
        EXPECT_EQ(Stored(timestamp), Onboarding::CreateImageSlide(timestamp, path, 42));
    }
    EXPECT_FALSE(Stored(now + 1));
    EXPECT_EQ(StoriesChangedEvents(), 1);

    // Stored slides not yet seen: nothing more to do.
    Sync();
    EXPECT_EQ(resources.requestCount(), 4);
}

TEST_F(Slides, TheLanguageFallsBackToItsOwnListThenToEnglish)
{
    struct Case {
        QString culture;
        QByteArray languages;
        QString image;
    };
    for (const Case &c : {Case{QStringLiteral("zh-CN"), R"({"zh":["zh1"],"en":["en1"]})", QStringLiteral("zh1")},
                          Case{QStringLiteral("zh-CN"), R"({"zh-cn":["cn1"],"zh":["zh1"]})", QStringLiteral("cn1")},
                          Case{QStringLiteral("zh-CN"), R"({"en":["en1"]})", QStringLiteral("en1")},
                          Case{QStringLiteral("de-DE"), R"({"zh":["zh1"],"en":["en1"]})", QStringLiteral("en1")}}) {
        resources.clearRequests();
        state.UpdateAccount([](AccountCredentials &a) { a.OnboardingStoryTimestamps.clear(); });
        culture = c.culture;
        Manifest(R"({"version":"v1","languages":)" + c.languages + "}");
        Image(c.image, jpeg('x'));
        Sync();
        EXPECT_EQ(Fetched().value(1), QStringLiteral("/static/desktop/stories/onboarding/v1/") + c.image + ".jpg")
            << c.culture.toStdString() << ' ' << c.languages.toStdString();
        now += 10;
    }
    // No list for the culture nor for English: nothing is fetched past the manifest.
    resources.clearRequests();
    state.UpdateAccount([](AccountCredentials &a) { a.OnboardingStoryTimestamps.clear(); });
    Manifest(R"({"version":"v1","languages":{"fr":["fr1"]}})");
    Sync();
    EXPECT_EQ(Fetched(), QStringList{QString::fromUtf8(ManifestPath)});
}

TEST_F(Slides, NoKeptImageSavesNothingSoTheNextSyncTriesAgain)
{
    Manifest(R"({"version":"v1","languages":{"en":["a","b"]}})");
    Image(QStringLiteral("a"), QByteArray("\xFF\xD8", 2) + QByteArray(29, 'a')); // 31 bytes
    Image(QStringLiteral("b"), QByteArray(40, 'b'));
    Sync();
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, QString());
    EXPECT_TRUE(credentials->Saved.isEmpty());
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_EQ(StoriesChangedEvents(), 0);

    Image(QStringLiteral("b"), jpeg('b'));
    Sync();
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, QString::number(now + 1));
    EXPECT_EQ(resources.requestCount(), 6);
}

// A download cut off half-way leaves no slide that no account field names: otherwise it would
// never be deleted and the next sync would store a second set beside it.
TEST_F(Slides, AFailedDownloadRemovesTheSlidesItStored)
{
    Manifest(R"({"version":"v1","languages":{"en":["a","b","c"]}})");
    Image(QStringLiteral("a"), jpeg('a'));
    Image(QStringLiteral("b"), "gone", 500);
    Sync();
    EXPECT_FALSE(Stored(now));
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, QString());
    EXPECT_TRUE(credentials->Saved.isEmpty());
    EXPECT_EQ(resources.requestCount(), 3); // stopped at the failure

    // The gate was freed: the next sync downloads them all.
    Image(QStringLiteral("b"), jpeg('b'));
    Image(QStringLiteral("c"), jpeg('c'));
    now += 1000;
    Sync();
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps,
              QStringLiteral("%1,%2,%3").arg(now).arg(now + 1).arg(now + 2));
    EXPECT_EQ(Files().size(), 3);
}

// Cancelled after the first slide was stored: that slide goes, and the gate is free again.
TEST_F(Slides, ACancelledDownloadRemovesItsSlidesAndFreesTheGate)
{
    Manifest(R"({"version":"v1","languages":{"en":["a","b"]}})");
    Image(QStringLiteral("a"), jpeg('a'));
    HttpResponse slow = HttpResponse::text(200, jpeg('b'), "image/jpeg");
    slow.delay = std::chrono::milliseconds(2000);
    Answer("/static/desktop/stories/onboarding/v1/b.jpg", slow);
    std::stop_source stop;
    auto syncing = slides->TrySyncOnboardingStoriesAsync(stop.get_token());
    ASSERT_TRUE(Testing::waitUntil([&] { return resources.requestCount() == 3; }));
    ASSERT_TRUE(Stored(now));
    stop.request_stop();
    Testing::waitFor(std::move(syncing));
    EXPECT_FALSE(Stored(now));
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, QString());
    EXPECT_TRUE(credentials->Saved.isEmpty());

    Image(QStringLiteral("b"), jpeg('b'));
    now += 1000;
    Sync();
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, QStringLiteral("%1,%2").arg(now).arg(now + 1));
}

TEST_F(Slides, ASecondSyncStartedMeanwhileReturnsAtOnce)
{
    Manifest(R"({"version":"v1","languages":{"en":["a"]}})", std::chrono::milliseconds(300));
    Image(QStringLiteral("a"), jpeg('a'));
    auto first = slides->TrySyncOnboardingStoriesAsync();
    auto second = slides->TrySyncOnboardingStoriesAsync();
    EXPECT_FALSE(first.isReady());
    EXPECT_TRUE(second.isReady());
    Testing::waitFor(std::move(first));
    EXPECT_EQ(resources.requestCount(), 2);
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, QString::number(now));
}

TEST_F(Slides, OnlyOfficialOrStagingWithAResourcesHostAndAnAccountSync)
{
    Manifest(R"({"version":"v1","languages":{"en":["a"]}})");
    Image(QStringLiteral("a"), jpeg('a'));
    options->Profile = Quelvan::Core::RovoziServerProfile::SelfHosted;
    Sync();
    options->Profile = Quelvan::Core::RovoziServerProfile::Staging;
    const std::optional<QString> host = options->ResourcesUrl;
    options->ResourcesUrl = QStringLiteral("  ");
    Sync();
    options->ResourcesUrl = host;
    const auto account = state.Account();
    state.ClearAccountAndProtocol();
    Sync();
    EXPECT_EQ(resources.requestCount(), 0);
    state.SetAccount(account);
    Sync();
    EXPECT_EQ(resources.requestCount(), 2);
}

TEST_F(Slides, SeenSlidesAreDeletedOnceDueOrTooFarAhead)
{
    struct Case {
        qint64 expiresIn; // from now; 0: none set
        bool deleted;
    };
    for (const Case &c : {Case{47 * Hour, false}, Case{49 * Hour, true}, Case{0, true}, Case{-1, true}}) {
        const qint64 at = now - Hour;
        Downloaded(at, true);
        if (c.expiresIn != 0)
            Testing::waitFor(store->SetStoryExpiresAtAsync(Sender, at, now + c.expiresIn));
        credentials->Saved.clear();
        StoriesChangedEvents();
        Sync();
        for (qint64 t = at; t < at + 3; ++t)
            EXPECT_EQ(Stored(t).has_value(), !c.deleted) << c.expiresIn;
        EXPECT_EQ(state.Account()->OnboardingStoryTimestamps.isEmpty(), c.deleted) << c.expiresIn;
        EXPECT_EQ(credentials->Saved.size(), c.deleted ? 1 : 0) << c.expiresIn;
        EXPECT_EQ(StoriesChangedEvents(), c.deleted ? 1 : 0) << c.expiresIn;
        for (qint64 t = at; t < at + 3; ++t)
            Testing::waitFor(store->DeleteStoryAsync(Sender, t));
        now += 10 * Hour;
    }
    // A first slide already gone (the expiry sweep) takes the others with it.
    Downloaded(now, true);
    Testing::waitFor(store->DeleteStoryAsync(Sender, now));
    Sync();
    EXPECT_FALSE(Stored(now + 1));
    EXPECT_EQ(state.Account()->OnboardingStoryTimestamps, QString());
    EXPECT_EQ(resources.requestCount(), 0);
}

TEST_F(Slides, OpeningMarksEverySlideViewedForADayAndSharesTheFlagOnce)
{
    // No slide stored: nothing to mark, nothing recorded or shared.
    Testing::waitFor(slides->MarkOnboardingStoryAsReadAsync());
    EXPECT_FALSE(state.Account()->HasViewedOnboardingStory);
    EXPECT_TRUE(credentials->Saved.isEmpty());
    EXPECT_TRUE(target->Pushes.isEmpty());

    Downloaded(now - Hour, false);
    now += 5;
    Testing::waitFor(slides->MarkOnboardingStoryAsReadAsync());
    for (qint64 t = now - 5 - Hour; t < now - 5 - Hour + 3; ++t) {
        const std::optional<StoryItem> slide = Stored(t);
        ASSERT_TRUE(slide);
        EXPECT_TRUE(slide->Viewed);
        EXPECT_EQ(slide->ExpiresAtMs, now + 24 * Hour);
    }
    EXPECT_TRUE(state.Account()->HasViewedOnboardingStory);
    ASSERT_EQ(credentials->Saved.size(), 1);
    EXPECT_TRUE(credentials->Saved[0].HasViewedOnboardingStory);
    EXPECT_EQ(target->Pushes, QStringList{QStringLiteral("hasViewedOnboardingStory=true")});

    // A later opening moves the expiry but shares nothing again.
    now += Hour;
    Testing::waitFor(slides->MarkOnboardingStoryAsReadAsync());
    EXPECT_EQ(Stored(now - Hour - 5 - Hour)->ExpiresAtMs, now + 24 * Hour);
    EXPECT_EQ(credentials->Saved.size(), 1);
    EXPECT_EQ(target->Pushes.size(), 1);
}

TEST_F(Slides, AFailingFlagPushKeepsTheLocalFlag)
{
    Downloaded(now, false);
    target->Throws = true;
    Testing::waitFor(slides->MarkOnboardingStoryAsReadAsync());
    EXPECT_EQ(target->Pushes, QStringList{QStringLiteral("hasViewedOnboardingStory=true")});
    EXPECT_TRUE(state.Account()->HasViewedOnboardingStory);
    ASSERT_EQ(credentials->Saved.size(), 1);
    EXPECT_TRUE(credentials->Saved[0].HasViewedOnboardingStory);

    // No storage handler yet: the flag is kept all the same.
    state.UpdateAccount([](AccountCredentials &a) { a.HasViewedOnboardingStory = false; });
    target.reset();
    Testing::waitFor(slides->MarkOnboardingStoryAsReadAsync());
    EXPECT_TRUE(state.Account()->HasViewedOnboardingStory);
    EXPECT_EQ(credentials->Saved.size(), 2);
}

TEST_F(Slides, AfterAStorageSyncTheAccountIsSavedBeforeTheSync)
{
    // Another device saw the story: the storage sync set the flag in memory only.
    Downloaded(now, false);
    state.UpdateAccount([](AccountCredentials &a) { a.HasViewedOnboardingStory = true; });
    Testing::waitFor(slides->SyncOnboardingStoriesAfterStorageAsync());
    ASSERT_EQ(credentials->Saved.size(), 2);
    EXPECT_TRUE(credentials->Saved[0].HasViewedOnboardingStory);
    EXPECT_FALSE(credentials->Saved[0].OnboardingStoryTimestamps.isEmpty());
    // The slides carry no expiry yet, so they go at once.
    EXPECT_EQ(credentials->Saved[1].OnboardingStoryTimestamps, QString());
    EXPECT_FALSE(Stored(now));
}

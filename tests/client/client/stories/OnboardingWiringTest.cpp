// The facade runs the onboarding sync when it connects and after each storage sync.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/stories/OnboardingStories.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "tests/client/client/ClientTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpResponse;

namespace {

// Two local HTTP servers take the place of the service and the resources host, and a client is
// connected against them under the Official profile. Connecting fetches a manifest and one slide,
// and the slide's timestamp then ties three places together: the account's encoded timestamp list,
// the story row under Sender, and the file on disk. One test then runs the storage-sync hook with
// the viewed flag set and expects all three to be emptied, while the other opens the slide and
// expects it marked as read. Both must wait for a StoriesChanged event before they look at the
// results.
const QString Sender = QStringLiteral("11111111-1111-4111-8111-111111111111");

class OnboardingWiring : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    Testing::LocalHttpServer resources;
    void SetUp() override
    {
        // Whatever the client asks of the service gets a 503, so the slides have to arrive through
        // the resources server alone.
        service.setHandler([](const Testing::HttpRequest &) { return HttpResponse::text(503, "down"); });
        service.start();
        // One language with one slide id, "a", means one timestamp in the account and two requests
        // in all: this manifest and the image below.
        resources.route("GET", "/dynamic/desktop/stories/onboarding/manifest.json",
                        HttpResponse::json(200, R"({"version":"v1","languages":{"en":["a"]}})"));
        // The body is the two-byte JPEG start marker followed by 40 filler bytes, served as
        // image/jpeg.
        resources.route("GET", "/static/desktop/stories/onboarding/v1/a.jpg",
                        HttpResponse::text(200, QByteArray("\xFF\xD8", 2) + QByteArray(40, 'a'), "image/jpeg"));
        resources.start();
    }
    // Reads and drops events of other kinds until StoriesChanged arrives. A failed ASSERT in here
    // leaves this helper only, so the calling test carries on and fails again at its own checks.
    static void waitForStoriesChanged(Instance &instance)
    {
        for (;;) {
            const std::optional<SidecarEvent> next =
                Testing::waitFor(instance.client->State().Events().readAsync(std::stop_token{}));
            ASSERT_TRUE(next);
            if (std::holds_alternative<SidecarEvent::StoriesChanged>(next->kind()))
                return;
        }
    }
};

} // namespace

TEST_F(OnboardingWiring, ConnectDownloadsTheSlidesAndAStorageSyncThatSawThemDeletesThem)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    instance.options->Profile = Quelvan::Core::RovoziServerProfile::Official;
    instance.options->ResourcesUrl = resources.origin();
    auto account = MakeAccount();
    account.Aci = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    instance.SaveAccount(account);
    Testing::waitFor(instance.client->ConnectAsync());
    // The test takes this event, not the return of ConnectAsync, as the sign that the slides are
    // stored.
    waitForStoriesChanged(instance);
    const auto saved = Testing::waitFor(instance.credentials->LoadAsync());
    ASSERT_TRUE(saved);
    const QList<qint64> timestamps =
        Quelvan::Core::Util::StoryOnboardingWire::DecodeTimestamps(saved->OnboardingStoryTimestamps);
    ASSERT_EQ(timestamps.size(), 1);
    EXPECT_TRUE(Testing::waitFor(instance.store->GetStoryAsync(Sender, timestamps[0])));
    const QString file = instance.client->OnboardingStoryOps().SlidePath(timestamps[0]);
    EXPECT_TRUE(QFile::exists(file));

    // Another device saw them: the storage sync set the flag in memory, the hook saves it and
    // deletes the slides, which carry no expiry yet.
    ASSERT_TRUE(instance.client->MessageSocket().AfterStorageSync);
    instance.client->State().UpdateAccount(
        [](Quelvan::Core::Models::AccountCredentials &a) { a.HasViewedOnboardingStory = true; });
    instance.OnInstance([&] { return instance.client->MessageSocket().AfterStorageSync({}); });
    const auto after = Testing::waitFor(instance.credentials->LoadAsync());
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->HasViewedOnboardingStory);
    EXPECT_EQ(after->OnboardingStoryTimestamps, QString());
    EXPECT_FALSE(Testing::waitFor(instance.store->GetStoryAsync(Sender, timestamps[0])));
    EXPECT_FALSE(QFile::exists(file));
    // Still the manifest and the image from the connect: the run of the hook deleted the slides
    // without asking for them again.
    EXPECT_EQ(resources.requestCount(), 2);
}

TEST_F(OnboardingWiring, OpeningASlideMarksTheSlidesReadAndSendsNoReceipt)
{
    Instance instance(temp, service, Protocols(std::make_shared<FakeProtocol>()));
    instance.options->Profile = Quelvan::Core::RovoziServerProfile::Official;
    instance.options->ResourcesUrl = resources.origin();
    auto account = MakeAccount();
    account.Aci = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    instance.SaveAccount(account);
    Testing::waitFor(instance.client->ConnectAsync());
    waitForStoriesChanged(instance);
    // Read from the account in memory here, whereas the other test decodes the same field from the
    // saved credentials.
    const QList<qint64> timestamps = Quelvan::Core::Util::StoryOnboardingWire::DecodeTimestamps(
        instance.client->State().Account()->OnboardingStoryTimestamps);
    ASSERT_EQ(timestamps.size(), 1);

    const auto view = Testing::waitFor(instance.client->OpenStoryAsync(Sender, timestamps[0]));
    EXPECT_EQ(view.LocalPath, instance.client->OnboardingStoryOps().SlidePath(timestamps[0]));
    const auto slide = Testing::waitFor(instance.store->GetStoryAsync(Sender, timestamps[0]));
    ASSERT_TRUE(slide);
    EXPECT_TRUE(slide->Viewed);
    // A slide has no expiry until it is viewed, so a positive value shows that opening it started
    // the countdown.
    EXPECT_GT(slide->ExpiresAtMs, 0);
    const auto saved = Testing::waitFor(instance.credentials->LoadAsync());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->HasViewedOnboardingStory);
    // A receipt would go out as a request under /v1/messages, so the paths the service recorded
    // are searched for one.
    for (const Testing::HttpRequest &request : service.requests())
        EXPECT_FALSE(request.path.startsWith("/v1/messages")) << request.target.constData();
}

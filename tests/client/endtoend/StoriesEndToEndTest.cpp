// Own story audiences through the facade of one registered client on a self-hosted server: the
// choice of who sees My Story survives in the credentials file.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/storage/credentials/CredentialStore.h"
#include "tests/client/endtoend/FacadeInstance.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <gtest/gtest.h>

using Corvanti::Testing::RovoziServiceStandIn;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::Testing::EndToEnd::FacadeInstance;
namespace Testing = Corvanti::Testing;

namespace {

class StoryAudiences : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    std::unique_ptr<FacadeInstance> a;

    void SetUp() override
    {
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        {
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
        if (a)
            Testing::waitFor(a->client->DisposeAsync());
    }
};

} // namespace

TEST_F(StoryAudiences, MyStoryPrivacyAndCustomListsGoThroughTheFacade)
{
    const QString peer = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    const auto myStory = Testing::waitFor(a->client->SaveStoryDistributionListAsync(
        QStringLiteral("00000000-0000-0000-0000-000000000000"), QString(), peer, true, true));
    EXPECT_EQ(myStory.RecipientServiceIds, QStringList{peer});
    EXPECT_TRUE(a->client->State().Account()->HasSetMyStoriesPrivacy);
    Quelvan::Storage::CredentialStore reread(temp.file(QStringLiteral("a")));
    const auto saved = Testing::waitFor(reread.LoadAsync());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->HasSetMyStoriesPrivacy);

    const auto custom = Testing::waitFor(
        a->client->SaveStoryDistributionListAsync(QString(), QStringLiteral("Team"), peer, true, false));
    Testing::waitFor(a->client->DeleteStoryDistributionListAsync(custom.Id));
    const auto stored = Testing::waitFor(a->store->GetStoryDistributionListAsync(custom.Id));
    ASSERT_TRUE(stored);
    EXPECT_GT(stored->DeletedAtMs, 0);
    EXPECT_EQ(a->EventsOf<SidecarEvent::StoriesChanged>().size(), 3);
}

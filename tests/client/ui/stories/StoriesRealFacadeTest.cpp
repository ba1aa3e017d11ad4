// The stories state of two instances on their real facades through the local service stand-in:
// A chooses who sees My Story and posts, B sees, opens and answers it, A sees B among the viewers.

#include "client/ui/viewmodels/MainViewModel.h"

#include "tests/client/endtoend/TwoFacades.h"

using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Controls::ViewModels::StoryComposerTargetKind;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class StoriesOnRealFacades : public TwoFacadesTest {
protected:
    std::unique_ptr<MainViewModel> ViewModelOf(Quelvan::Testing::EndToEnd::FacadeInstance &instance)
    {
        // The view model does not own the facade; the fixture disposes it.
        std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(instance.client.get(),
                                                                                 [](auto *) {});
        auto vm = std::make_unique<MainViewModel>(facade);
        vm->ApplyAccount(Testing::waitFor(facade->GetAccountStatusAsync()));
        return vm;
    }
    bool Received(Quelvan::Testing::EndToEnd::FacadeInstance &at, const QString &from)
    {
        return service.WaitFor(
            [&] {
                for (const auto &m : Testing::waitFor(at.store->GetMessagesAsync(from, 10)))
                    if (!m.IsOutgoing)
                        return true;
                return false;
            },
            std::chrono::seconds(30));
    }
};

} // namespace

TEST_F(StoriesOnRealFacades, MyStoryPostIsSeenAnsweredAndListsItsViewer)
{
    Register(QStringLiteral("+15550000071"), QStringLiteral("+15550000072"));
    Connect();
    Testing::waitFor(a->client->SendTextMessageAsync(aciB, aciB, QStringLiteral("hi B")));
    ASSERT_TRUE(Received(*b, aciA));
    Testing::waitFor(b->client->SendTextMessageAsync(aciA, aciA, QStringLiteral("hi A")));
    ASSERT_TRUE(Received(*a, aciB));
    auto vmA = ViewModelOf(*a);
    auto vmB = ViewModelOf(*b);
    const auto slow = std::chrono::seconds(30);
    Testing::waitFor(vmA->RefreshConversationsAsync(std::nullopt), slow);
    Testing::waitFor(vmB->RefreshConversationsAsync(std::nullopt), slow);

    // A: My Story's audience first, then a text story to it.
    Testing::waitFor(vmA->ShowStoryListEditorAsync(), slow);
    ASSERT_GE(vmA->StoryListTargets().size(), 2);
    ASSERT_EQ(vmA->StoryListTargets().at(1).Kind, StoryComposerTargetKind::MyStory);
    vmA->SetSelectedStoryListTarget(vmA->StoryListTargets().at(1));
    Testing::waitFor(vmA->LoadSelectedStoryListAsync(), slow);
    Testing::waitFor(vmA->SaveStoryListAsync(), slow);
    ASSERT_EQ(vmA->StatusText(), QStringLiteral("已保存 My Story 隐私"));
    vmA->CancelStoryListEditor();
    Testing::waitFor(vmA->ShowStoryComposerAsync(), slow);
    ASSERT_TRUE(vmA->SelectedStoryComposerTarget().has_value());
    EXPECT_EQ(vmA->SelectedStoryComposerTarget()->Kind, StoryComposerTargetKind::MyStory);
    vmA->setStoryComposerText(QStringLiteral("hello stories"));
    Testing::waitFor(vmA->PublishTextStoryAsync(), slow);
    ASSERT_EQ(vmA->StatusText(), QStringLiteral("已发布动态（1 人）"));
    ASSERT_EQ(vmA->Stories().size(), 1);
    EXPECT_EQ(vmA->Stories().first()->Title(), QStringLiteral("我的动态"));

    // B: the story is listed under A's chat title, opens as text and takes a reply.
    ASSERT_TRUE(service.WaitFor(
        [&] {
            Testing::waitFor(vmB->RefreshStoriesAsync(), slow);
            return !vmB->Stories().isEmpty();
        },
        slow));
    const auto storyB = vmB->Stories().first();
    EXPECT_EQ(storyB->AuthorServiceId().toLower(), aciA.toLower());
    EXPECT_FALSE(storyB->Viewed());
    vmB->SetSelectedStory(storyB);
    ASSERT_TRUE(Testing::waitUntil([&] { return vmB->StoryViewerText() == QStringLiteral("hello stories"); }, slow));
    EXPECT_TRUE(vmB->CanReplyToStory());
    vmB->setStoryReplyText(QStringLiteral("nice one"));
    Testing::waitFor(vmB->ReplyToStoryAsync(), slow);
    ASSERT_EQ(vmB->StatusText(), QStringLiteral("已回复动态"));
    EXPECT_EQ(vmB->StoryReplyText(), QString());

    // A: B is among the viewers of the own story, and B's reply is listed.
    vmA->SetSelectedStory(vmA->Stories().first());
    ASSERT_TRUE(service.WaitFor(
        [&] {
            Testing::waitFor(vmA->RefreshStoryViewersAsync(), slow);
            return vmA->StoryViewers().size() == 1;
        },
        slow));
    EXPECT_EQ(vmA->StoryViewers().first().ServiceId.toLower(), aciB.toLower());
    EXPECT_EQ(vmA->StoryViewersSummary(), QStringLiteral("1 人看过"));
    ASSERT_TRUE(service.WaitFor(
        [&] {
            Testing::waitFor(vmA->RefreshStoryRepliesAsync(), slow);
            return vmA->StoryReplies().size() == 1;
        },
        slow));
    EXPECT_EQ(vmA->StoryReplies().first().Body, QStringLiteral("nice one"));
    Testing::waitUntil([&] { return vmA->RunningCommands() == 0 && vmB->RunningCommands() == 0; });
}

// A chat's disappearing timer set from the view model on a real facade: a one-to-one chat's timer
// goes to the peer's instance through the local service stand-in; a groups-v2 chat's timer is a
// group change this build cannot commit, and the view model keeps the old timer.

#include "client/ui/viewmodels/MainViewModel.h"

#include "tests/client/endtoend/TwoFacades.h"

using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class ChatTimerOnRealFacades : public TwoFacadesTest {
protected:
    std::unique_ptr<MainViewModel> vm;

    void Open()
    {
        Register(QStringLiteral("+15550000071"), QStringLiteral("+15550000072"));
        Connect();
        // The view model does not own the facade; the fixture disposes it.
        std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
        vm = std::make_unique<MainViewModel>(facade);
        vm->ApplyAccount(Testing::waitFor(facade->GetAccountStatusAsync()));
        ASSERT_TRUE(vm->IsRegistered());
    }
    void Select(const QString &id)
    {
        Testing::waitFor(vm->RefreshConversationsAsync(id), std::chrono::seconds(30));
        for (const auto &row : vm->Conversations())
            if (row->Id() == id)
                vm->setSelectedConversation(row.get());
        ASSERT_TRUE(vm->SelectedRow() && vm->SelectedRow()->Id() == id);
    }
    void TearDown() override
    {
        if (vm) {
            Testing::waitFor(vm->ShutdownAsync(), std::chrono::seconds(30));
            vm.reset();
        }
        TwoFacadesTest::TearDown();
    }
};

} // namespace

TEST_F(ChatTimerOnRealFacades, AOneToOneTimerReachesThePeerAndTheMenuFollows)
{
    Open();
    Testing::waitFor(a->client->SendTextMessageAsync(aciB, aciB, QStringLiteral("hi B")), std::chrono::seconds(30));
    Select(aciB);
    Testing::waitFor(vm->SetExpireTimerAsync(QStringLiteral("3600")), std::chrono::seconds(30));
    EXPECT_EQ(vm->StatusText(), QStringLiteral("已设置限时消息：1 小时"));
    EXPECT_EQ(Testing::waitFor(a->store->GetConversationAsync(aciB))->ExpireTimerSeconds, 3600);
    EXPECT_EQ(vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息 · 1 小时"));
    EXPECT_EQ(vm->Expire1HourMenuLabel(), QStringLiteral("✓  1 小时"));
    // The peer's instance takes the timer from the timer message.
    EXPECT_TRUE(service.WaitFor(
        [&] {
            const auto chat = Testing::waitFor(b->store->GetConversationAsync(aciA));
            return chat && chat->ExpireTimerSeconds == 3600;
        },
        std::chrono::seconds(30)));
}

TEST_F(ChatTimerOnRealFacades, AGroupsTimerThatCannotBeCommittedKeepsTheOldTimer)
{
    Open();
    Quelvan::Core::Models::Conversation group;
    group.Id = QStringLiteral("group:v2-timer");
    group.ServiceId = QStringLiteral("gvmk:") + QString(64, QLatin1Char('4'));
    group.Title = QStringLiteral("Team");
    group.IsGroup = true;
    group.ExpireTimerSeconds = 300;
    group.LastMessageAtMs = QDateTime::currentMSecsSinceEpoch();
    Testing::waitFor(a->store->UpsertConversationAsync(group));
    // The facade's own refusal, as it reads.
    QString refusal;
    try {
        Testing::waitFor(a->client->SetExpireTimerAsync(group.Id, 3600), std::chrono::seconds(30));
    } catch (const std::exception &e) {
        refusal = MainViewModel::RootMessage(e);
    }
    ASSERT_FALSE(refusal.isEmpty());

    Select(group.Id);
    Testing::waitFor(vm->SetExpireTimerAsync(QStringLiteral("3600")), std::chrono::seconds(30));
    EXPECT_EQ(vm->StatusText(), QStringLiteral("设置限时消息失败：") + refusal);
    EXPECT_EQ(Testing::waitFor(a->store->GetConversationAsync(group.Id))->ExpireTimerSeconds, 300);
    EXPECT_EQ(vm->ExpireTimerMenuLabel(), QStringLiteral("限时消息 · 5 分钟"));
    EXPECT_EQ(vm->Expire5MinuteMenuLabel(), QStringLiteral("✓  5 分钟"));
}

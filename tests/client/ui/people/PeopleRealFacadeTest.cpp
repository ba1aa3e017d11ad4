// The new-chat, group and safety-number paths on the real facade with the local service stand-in:
// a contact added by its service id becomes a selected chat, and what the facade refuses without
// the native protocol library reaches the status line after each action's own prefix.

#include "client/ui/viewmodels/MainViewModel.h"

#include "tests/client/endtoend/TwoFacades.h"

#include <functional>
#include <iostream>

using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class PeopleOnRealFacades : public TwoFacadesTest {};

} // namespace

TEST_F(PeopleOnRealFacades, AddingAContactOpensItsChatAndRefusalsKeepTheirPrefixes)
{
    Register(QStringLiteral("+15550000071"), QStringLiteral("+15550000072"));
    Connect();
    std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    MainViewModel vm(facade);
    vm.ApplyAccount(Testing::waitFor(facade->GetAccountStatusAsync()));
    ASSERT_TRUE(vm.IsRegistered());

    vm.setNewContactServiceId(QStringLiteral("  ") + aciB + QStringLiteral(" "));
    vm.setNewContactName(QStringLiteral("Bee"));
    Testing::waitFor(vm.AddContactAsync(), std::chrono::seconds(30));
    EXPECT_EQ(vm.StatusText(), QStringLiteral("已打开与 Bee 的会话"));
    ASSERT_NE(vm.SelectedRow(), nullptr);
    EXPECT_EQ(vm.SelectedRow()->Id(), aciB);
    ASSERT_EQ(vm.Contacts().size(), 1);
    EXPECT_EQ(vm.Contacts().at(0)->ServiceId(), aciB);

    struct Case {
        const char *what;
        std::function<QCoro::Task<void>()> run;
        QString prefix;
    };
    vm.setNewGroupName(QStringLiteral("Team"));
    vm.setNewGroupMembersText(aciB);
    vm.setFindPhoneQuery(QStringLiteral("+15550000072"));
    const Case cases[] = {
        {"groups", [&] { return vm.CreateGroupAsync(); }, QStringLiteral("创建群组失败：")},
        {"safety numbers", [&] { return vm.ShowSafetyNumberAsync(); }, QStringLiteral("无法显示安全码：")},
    };
    for (const Case &c : cases) {
        vm.setStatusText(QString());
        Testing::waitFor(c.run(), std::chrono::seconds(30));
        EXPECT_TRUE(vm.StatusText().startsWith(c.prefix)) << c.what << ": " << vm.StatusText().toStdString();
        EXPECT_GT(vm.StatusText().size(), c.prefix.size()) << c.what << ": the facade's own message follows";
        std::cout << c.what << ": " << vm.StatusText().toStdString() << std::endl;
    }
    EXPECT_FALSE(vm.IsSafetyNumberOpen());

    // The stand-in's directory finds nobody by number: an empty answer is "not found", no chat.
    Testing::waitFor(vm.StartChatByPhoneAsync(), std::chrono::seconds(30));
    EXPECT_EQ(vm.StatusText(), QStringLiteral("找不到 +15550000072 对应的 Rovozi 账号。可改用用户名查找。"));
    EXPECT_EQ(vm.Contacts().size(), 1);
}

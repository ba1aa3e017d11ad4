#include "shell/pages/BaseAppVM.h"

#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "shell/pages/PageHost.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

using Corvanti::ViewModel::BaseAppVM;

namespace {

const QString Account = QStringLiteral("1700000000001");

class AccountViewModel : public Corvanti::Testing::TempDataDirTest {
protected:
    std::shared_ptr<Corvanti::Core::Store::DocumentStore> store =
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    Corvanti::Core::Service::TranslateService settings{store};
};

} // namespace

TEST_F(AccountViewModel, AContactWithItsOwnRecordKeepsTheAccountsColourSizeAndConfirmation)
{
    auto account = settings.GetGlobelTranslateSetting(Account);
    account.FontColor = QStringLiteral("#112233");
    account.FontSize = 18;
    account.SendAfterConfirmation = true;
    settings.UpdateTranslateSetting(account);
    auto alice = settings.AddTranslateSetting(Account, QStringLiteral("Alice"));
    alice.FontColor = QStringLiteral("#FFFFFF");
    alice.FontSize = 9;
    alice.SendAfterConfirmation = false;
    alice.SendLangTarget = QStringLiteral("日语");
    settings.UpdateTranslateSetting(alice);
    auto all = settings.GetGlobelTranslateSetting(QString());
    all.SendTranslationSettings = QStringLiteral("DeepL");
    settings.UpdateTranslateSetting(all);

    BaseAppVM vm(store);
    vm.setID(Account);
    int placeholders = 0;
    QObject::connect(&vm, &BaseAppVM::PlaceholderChanged, [&] { ++placeholders; });
    vm.Host()->CorvantiCurrentInfo(QStringLiteral("Alice"));
    EXPECT_EQ(placeholders, 1);
    EXPECT_TRUE(vm.HasCurrentUserConfig());
    EXPECT_EQ(vm.SendLangTarget(), QStringLiteral("日语"));
    EXPECT_EQ(vm.FontColor(), QStringLiteral("#112233"));
    EXPECT_EQ(vm.FontSize(), 18);
    EXPECT_TRUE(vm.SendAfterConfirmation());
    EXPECT_EQ(vm.GetTranslateSetting().SendTranslationSettings, QStringLiteral("DeepL"));

    vm.Host()->CorvantiCurrentInfo(QStringLiteral("Alice")); // already open: nothing
    EXPECT_EQ(placeholders, 1);
    vm.Host()->CorvantiCurrentInfo(QStringLiteral("Bob"));
    EXPECT_EQ(placeholders, 2);
    EXPECT_TRUE(vm.HasCurrentUserNoneConfig());
    EXPECT_EQ(vm.SendLangTarget(), QStringLiteral("英语"));
}

TEST_F(AccountViewModel, AMissingColourAndANonPositiveSizeFallBack)
{
    auto account = settings.GetGlobelTranslateSetting(Account);
    account.FontColor.clear();
    account.FontSize = 0;
    settings.UpdateTranslateSetting(account);

    BaseAppVM vm(store);
    vm.setID(Account);
    int ready = 0;
    QObject::connect(&vm, &BaseAppVM::CurrentUserChange, [&] { ++ready; });
    vm.Host()->CorvantiLoadFinished();
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(vm.FinishLoadedApp());
    EXPECT_EQ(vm.FontColor(), QStringLiteral("#417505"));
    EXPECT_EQ(vm.FontSize(), 14);
    EXPECT_EQ(vm.Host()->ID(), Account);
}

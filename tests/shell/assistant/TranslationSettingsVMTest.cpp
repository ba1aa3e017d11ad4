// The editable translation setting: what each edit writes and what it raises on the page view model.
#include "shell/assistant/TranslationSettingsVM.h"

#include "common/Errors.h"
#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "shell/pages/BaseAppVM.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

using Corvanti::Core::Models::TranslateSettingModel;
using Corvanti::Core::Service::TranslateService;
using Corvanti::ViewModel::BaseAppVM;
using Corvanti::ViewModel::TranslationSettingsChangedEventArgs;
using Corvanti::ViewModel::TranslationSettingsVM;

namespace {

// The real store, with every write counted.
class SpyTranslateService : public TranslateService {
public:
    using TranslateService::TranslateService;
    bool UpdateTranslateSetting(const TranslateSettingModel &setting) override
    {
        writes.append(setting);
        return TranslateService::UpdateTranslateSetting(setting);
    }
    QList<TranslateSettingModel> writes;
};

struct Raised {
    std::optional<QString> contact;
    QString name;
    QString value;
    bool operator==(const Raised &) const = default;
};

class TranslationSettings : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        app.setID(QStringLiteral("a1"));
        QObject::connect(&app, &BaseAppVM::TranslationSettingsChanged,
                         [this](const TranslationSettingsChangedEventArgs &e) {
                             events.append({e.UserName, e.Name, e.Value});
                             order << e.Name;
                         });
        QObject::connect(&app, &BaseAppVM::PlaceholderChanged, [this] {
            ++placeholders;
            order << QStringLiteral("PlaceholderChanged");
        });
    }

    std::shared_ptr<Corvanti::Core::Store::DocumentStore> store =
        std::make_shared<Corvanti::Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    std::shared_ptr<SpyTranslateService> spy = std::make_shared<SpyTranslateService>(store);
    TranslationSettingsVM vm{spy};
    BaseAppVM app{store};
    QList<Raised> events;
    int placeholders = 0;
    QStringList order;
};

} // namespace

TEST_F(TranslationSettings, EachEditWritesOnceAndRaisesWhatItsRowSays)
{
    vm.InitGlobel(&app);
    app.setCurrentContact(QStringLiteral("Bob"));
    app.setTranslateSend(true);
    app.setSendLangTarget(QStringLiteral("英语"));

    struct Case {
        const char *property;
        QVariant value;
        QList<Raised> raised;
        int placeholders;
    };
    const std::optional<QString> bob = QStringLiteral("Bob");
    const QList<Case> cases = {
        {"FontSize", 18, {{std::nullopt, "fontSize", "18"}}, 0},
        {"FontSize", 18, {}, 0}, // the same value again: no change at all
        {"Lang", QStringLiteral("日语"), {}, 0},
        {"LangTarget", QStringLiteral("英语"), {}, 0},
        {"FontColor", QStringLiteral("#F56C6C"), {{std::nullopt, "color", "#F56C6C"}}, 0},
        {"SendAfterConfirmation", true, {{std::nullopt, "SendAfterConfirmation", "true"}}, 0},
        {"TranslateSend", false, {{bob, "TranslateSend", "false"}}, 1},
        {"TranslateBack", false, {{bob, "TranslateBack", "false"}}, 0},
        {"SendInterceptChinese", true, {{bob, "SendInterceptChinese", "true"}}, 0},
        {"SendLangTarget", QStringLiteral("日语"), {{bob, "SendLangTarget", "日语"}}, 1},
        {"SendLangTarget", QString(), {}, 0}, // no value: stored, the page left alone
        {"AutoTranslateGroupReceive", true, {}, 0},
        {"TranslateHistory", true, {}, 0},
        {"GroupMultiFunctional", true, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        const auto writesBefore = spy->writes.size();
        const bool changes = vm.GetValue(QString::fromLatin1(c.property)) != c.value;
        events.clear();
        placeholders = 0;
        order.clear();
        vm.SetValue(QString::fromLatin1(c.property), c.value);
        EXPECT_EQ(events, c.raised);
        EXPECT_EQ(placeholders, c.placeholders);
        if (c.placeholders > 0) // the placeholder follows the setting
            EXPECT_EQ(order.last(), QStringLiteral("PlaceholderChanged"));
        ASSERT_EQ(spy->writes.size(), writesBefore + (changes ? 1 : 0));
        const auto stored = spy->GetGlobelTranslateSetting(QStringLiteral("a1"));
        EXPECT_EQ(Corvanti::Json::toText(stored), Corvanti::Json::toText(*vm.Record()));
    }
    EXPECT_TRUE(vm.FontSizeLarge());
    EXPECT_FALSE(vm.FontSizeSmall() || vm.FontSizeMedium() || vm.FontSizeExtralarge());
    EXPECT_TRUE(vm.FontColorRed());
    EXPECT_FALSE(vm.FontColorGreen() || vm.FontColorYellow() || vm.FontColorGray());
    // What the page applies live was pushed; an empty language was not.
    EXPECT_FALSE(app.TranslateSend());
    EXPECT_TRUE(app.SendAfterConfirmation());
    EXPECT_TRUE(app.SendInterceptChinese());
    EXPECT_EQ(app.SendLangTarget(), QStringLiteral("日语"));
    EXPECT_EQ(spy->GetGlobelTranslateSetting(QStringLiteral("a1")).SendLangTarget, QString());
}

TEST_F(TranslationSettings, TheSizeFlagsFollowTheSizeAndAnyOtherColourLeavesAllColourFlagsClear)
{
    QStringList changed;
    QObject::connect(&vm, &TranslationSettingsVM::PropertyChanged, [&](const QString &n) { changed << n; });
    vm.setFontSize(20);
    EXPECT_TRUE(changed.contains(QStringLiteral("FontSizeExtralarge")));
    EXPECT_TRUE(vm.FontSizeExtralarge());
    vm.setFontSize(13);
    EXPECT_TRUE(vm.FontSizeSmall() && !vm.FontSizeExtralarge());
    vm.setFontSize(15);
    EXPECT_FALSE(vm.FontSizeSmall() || vm.FontSizeMedium() || vm.FontSizeLarge() || vm.FontSizeExtralarge());
    vm.setFontColor(QStringLiteral("#67c23a"));
    EXPECT_FALSE(vm.FontColorGreen() || vm.FontColorRed() || vm.FontColorYellow() || vm.FontColorGray());
    EXPECT_TRUE(changed.contains(QStringLiteral("FontColorGreen")));
    // Detached: shown only.
    EXPECT_TRUE(spy->writes.isEmpty());
}

TEST_F(TranslationSettings, AttachingWritesAndRaisesNothing)
{
    auto account = spy->GetGlobelTranslateSetting(QStringLiteral("a1"));
    account.FontSize = 20;
    account.TranslateSend = false;
    account.SendLangTarget = QStringLiteral("日语");
    spy->UpdateTranslateSetting(account);
    auto bob = spy->AddTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob"));
    bob.FontSize = 13;
    bob.TranslateSend = true;
    bob.SendLangTarget = QStringLiteral("法语");
    spy->UpdateTranslateSetting(bob);
    spy->writes.clear();
    app.setCurrentContact(QStringLiteral("Bob"));

    vm.InitGlobel(&app);
    EXPECT_EQ(vm.FontSize(), 20);
    vm.Create(QStringLiteral("a1"), QStringLiteral("Bob"));
    EXPECT_EQ(vm.SendLangTarget(), QStringLiteral("法语"));
    // From one attached record to another, with the page view model remembered.
    vm.InitGlobel(&app);
    EXPECT_EQ(vm.SendLangTarget(), QStringLiteral("日语"));
    vm.Init(QStringLiteral("a1"), QStringLiteral("Bob"), &app);
    EXPECT_EQ(vm.FontSize(), 13);
    vm.InitGlobel(nullptr);
    EXPECT_EQ(vm.FontSize(), 14);
    vm.Init(QStringLiteral("a1"), QStringLiteral("Carol"), &app);
    EXPECT_EQ(vm.FontSize(), 20);
    EXPECT_TRUE(spy->writes.isEmpty());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(placeholders, 0);
    EXPECT_EQ(app.SendLangTarget(), QString());
}

// Every chat of the account confirms as the account's own record says: the page's switch follows
// that record's edit, never a contact's.
TEST_F(TranslationSettings, ThePagesConfirmationFollowsTheAccountsOwnRecordOnly)
{
    app.setCurrentContact(QStringLiteral("Bob"));
    vm.Init(QStringLiteral("a1"), QStringLiteral("Bob"), &app);
    vm.Create(QStringLiteral("a1"), QStringLiteral("Bob"));
    ASSERT_FALSE(vm.SendAfterConfirmation());
    vm.setSendAfterConfirmation(true);
    EXPECT_FALSE(app.SendAfterConfirmation());

    vm.InitGlobel(&app);
    ASSERT_FALSE(vm.SendAfterConfirmation());
    vm.setSendAfterConfirmation(true);
    EXPECT_TRUE(app.SendAfterConfirmation());
    vm.setSendAfterConfirmation(false);
    EXPECT_FALSE(app.SendAfterConfirmation());
}

TEST_F(TranslationSettings, WithoutAPageViewModelAnEditIsShownOnly)
{
    vm.Create(QStringLiteral("a1"), QStringLiteral("Bob")); // Create keeps the page view model: none
    vm.setTranslateSend(false);
    EXPECT_TRUE(spy->writes.isEmpty());
    EXPECT_TRUE(spy->GetTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob")).TranslateSend);
}

TEST_F(TranslationSettings, KeysAndFreshRecords)
{
    vm.InitGlobel(nullptr);
    ASSERT_TRUE(vm.Record());
    EXPECT_EQ(vm.Record()->ID, QStringLiteral("globel"));
    EXPECT_TRUE(store->ExistsId(QStringLiteral("TranslateSettingModel"), QStringLiteral("globel")));

    const TranslateSettingModel fresh = spy->GetGlobelTranslateSetting(QStringLiteral("a1"));
    EXPECT_EQ(fresh.Lang, QStringLiteral("自动识别"));
    EXPECT_EQ(fresh.LangTarget, QStringLiteral("简体中文"));
    EXPECT_EQ(fresh.SendLangTarget, QStringLiteral("英语"));
    EXPECT_EQ(fresh.FontColor, QStringLiteral("#67C23A"));
    EXPECT_EQ(fresh.FontSize, 14);
    EXPECT_EQ(fresh.SendTranslationSettings, QStringLiteral("自动"));
    EXPECT_EQ(fresh.AssistantTranslationSettings, QStringLiteral("自动"));
    EXPECT_TRUE(fresh.TranslateSend && fresh.AutoTranslateReceive && fresh.TranslateBack);
    EXPECT_FALSE(fresh.AutoTranslateGroupReceive || fresh.TranslateHistory || fresh.SendInterceptChinese ||
                 fresh.SendAfterConfirmation || fresh.GroupMultiFunctional);

    vm.Create(QStringLiteral("a1"), QStringLiteral("Bob"));
    vm.Create(QStringLiteral("a1"), QStringLiteral("Carol"));
    const auto bob = spy->GetTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob"));
    EXPECT_EQ(bob.ID, QStringLiteral("a1Bob"));
    EXPECT_TRUE(spy->ExistingUserSetting(QStringLiteral("a1"), QStringLiteral("Bob")));
    TranslateSettingModel copy = fresh;
    copy.ID = bob.ID;
    copy.UserName = QStringLiteral("Bob");
    EXPECT_EQ(Corvanti::Json::toText(bob), Corvanti::Json::toText(copy));

    vm.DeleteTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob"));
    EXPECT_FALSE(spy->ExistingUserSetting(QStringLiteral("a1"), QStringLiteral("Bob")));
    EXPECT_TRUE(spy->ExistingUserSetting(QStringLiteral("a1"), QStringLiteral("Carol")));
    EXPECT_TRUE(store->ExistsId(QStringLiteral("TranslateSettingModel"), QStringLiteral("a1")));
    vm.DeleteTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob")); // gone already: no error
}

TEST_F(TranslationSettings, CreatingOnAKeyAnotherContactHoldsIsRefused)
{
    vm.Create(QStringLiteral("a1"), QStringLiteral("Bob"));
    vm.Init(QStringLiteral("a1"), QStringLiteral("Bob"), &app);
    vm.setLang(QStringLiteral("日语"));
    EXPECT_THROW(vm.Create(QStringLiteral("a1B"), QStringLiteral("ob")), Corvanti::InvalidOperationException);
    EXPECT_FALSE(vm.Record());
    // Nothing was attached, so an edit now touches neither contact.
    vm.setLang(QStringLiteral("法语"));
    EXPECT_EQ(spy->GetTranslateSetting(QStringLiteral("a1"), QStringLiteral("Bob")).Lang, QStringLiteral("日语"));
    EXPECT_FALSE(spy->ExistingUserSetting(QStringLiteral("a1B"), QStringLiteral("ob")));
}

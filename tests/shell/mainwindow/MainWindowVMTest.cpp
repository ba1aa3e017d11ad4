// The workspace fixture first: its headers name the view models before the shell state does.
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/backend/ServiceCollectionExtensions.h"
#include "core/backend/impl/ServiceImpl.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "shell/controls/ListBox.h"
#include "shell/mainwindow/HomeListVM.h"
#include "shell/mainwindow/HomeView.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseAppVM.h"
#include "tests/support/LocalHttpServer.h"

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::ViewModel::enumRightView;
using Corvanti::ViewModel::MainWindowVM;
using Corvanti::ViewModel::Visibility;

namespace {

class MainWindowVMTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        backend.start();
        SupabaseClient::BackendSettings s;
        s.BaseAddress = backend.url(QStringLiteral("/"));
        s.PublishableKey = QStringLiteral("sb_publishable_test");
        s.SubAccountDomain = QStringLiteral("team.corvanti.test");
        client = SupabaseClient::CreateBackendClient(s);
    }
    void TearDown() override
    {
        Core::Utils::Globals::Instance().setGlobalCultureName(QStringLiteral("zh-CN"));
        WorkspaceTest::TearDown();
    }

    std::unique_ptr<MainWindowVM> make()
    {
        using namespace SupabaseClient::Service::impl;
        return std::make_unique<MainWindowVM>(chats, std::make_shared<PromotionNoticeService>(client),
                                              std::make_shared<UserProfilesService>(client), store);
    }

    LocalHttpServer backend;
    std::shared_ptr<SupabaseClient::BackendClient> client;
};

TEST_F(MainWindowVMTest, SavedKindsParseByExactNameOrNumber)
{
    saveAccounts({{"a", "WhatsApp", 0, nullptr},
                  {"b", "whatsapp", 1, nullptr},
                  {"c", "", 2, nullptr},
                  {"d", "3", 3, nullptr},
                  {"e", "42", 4, nullptr}});
    const auto vm = make();
    QStringList ids;
    QList<int> kinds;
    for (const auto *app : vm->AppList) {
        ids << app->ID();
        kinds << int(app->AppType());
    }
    EXPECT_EQ(ids, (QStringList{"a", "d", "e"}));
    EXPECT_EQ(kinds, (QList<int>{1, int(ViewModel::enumAppType::Telegram), 42}));
    // Skipped rows stay stored.
    EXPECT_TRUE(vm->GetChat(QStringLiteral("b")).has_value());
}

TEST_F(MainWindowVMTest, RightPanelTogglesCloseTheOpenKindAndSwitchOthersInPlace)
{
    const auto vm = make();
    EXPECT_EQ(vm->RightViewType(), enumRightView::None);
    EXPECT_EQ(vm->RightViewVisibility(), Visibility::Collapsed);

    vm->TranslationSettings();
    EXPECT_EQ(vm->RightViewTitle(), QStringLiteral("翻译设置"));
    EXPECT_EQ(vm->RightViewVisibility(), Visibility::Visible);
    vm->TranslationSettings();
    EXPECT_EQ(vm->RightViewType(), enumRightView::None);
    EXPECT_EQ(vm->RightViewVisibility(), Visibility::Collapsed);
    EXPECT_EQ(vm->RightViewTitle(), QStringLiteral("翻译设置"));

    vm->TranslationSettings();
    QStringList order;
    QObject::connect(vm.get(), &ObservableObject::PropertyChanged, [&](const QString &n) { order << n; });
    vm->QuickReply();
    EXPECT_EQ(order, (QStringList{"RightViewTitle", "RightViewType"}));
    EXPECT_EQ(vm->RightViewTitle(), QStringLiteral("快捷回复"));
    EXPECT_EQ(vm->RightViewType(), enumRightView::QuickReply);
    EXPECT_EQ(vm->RightViewVisibility(), Visibility::Visible);

    vm->CloseRightView();
    EXPECT_EQ(vm->RightViewType(), enumRightView::None);
    EXPECT_EQ(vm->RightViewTitle(), QStringLiteral("快捷回复"));
}

TEST_F(MainWindowVMTest, InitFillsAnnouncementsInTheCultureAndTheUserSummary)
{
    backend.route("GET", "/rest/v1/promotion_notice", HttpResponse::json(200, R"([
        {"id":"n1","created_at":"2025-03-07T08:00:00+00:00","title_zh":"维护通知","content_zh":"**停机**","title_en":"Maintenance","content_en":"down"},
        {"id":"n2","created_at":"2025-04-01T08:00:00+00:00","title_zh":null,"content_zh":"x","title_en":"Only English","content_en":"y"},
        {"id":"n3","created_at":"2025-05-01T08:00:00+00:00","title_zh":"只有中文","content_zh":"z","title_en":"","content_en":"w"}])"));
    backend.route("GET", "/rest/v1/User_Profiles",
                  HttpResponse::json(200, R"({"id":"user-1","avatar_url":"https://img.test/a.png"})")
                      .header("Content-Range", "0-0/2"));
    backend.route("HEAD", "/rest/v1/User_Profiles", HttpResponse::json(200, "").header("Content-Range", "*/2"));

    struct Case {
        const char *culture;
        QStringList titles;
    };
    for (const Case &c : {Case{"zh-CN", {"维护通知", "只有中文"}}, Case{"en-US", {"Maintenance", "Only English"}}}) {
        Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(c.culture));
        const auto vm = make();
        EXPECT_EQ(vm->onLine(), QStringLiteral("0"));
        Testing::waitFor(vm->Init());
        QStringList titles;
        for (const auto *entry : vm->Datas())
            titles << entry->Title();
        EXPECT_EQ(titles, c.titles) << c.culture;
        ASSERT_FALSE(vm->Datas().isEmpty());
        EXPECT_EQ(vm->Datas().first()->CratedTime(), QStringLiteral("2025年03月07日"));
        EXPECT_EQ(vm->Datas().first()->id(), QStringLiteral("n1"));
        EXPECT_EQ(vm->onLine(), QStringLiteral("3个"));
        EXPECT_EQ(vm->UserAvatar(), QStringLiteral("url(https://img.test/a.png) Clamp Fill"));

        // The home page lists the same titles.
        View::HomeView home(vm.get());
        const auto shown = [&] {
            QStringList texts;
            for (auto *entry : home.Announcements()->Entries())
                if (auto *title = entry->findChild<QWidget *>(QStringLiteral("title")))
                    texts << title->property("Text").toString();
            return texts;
        };
        EXPECT_TRUE(waitUntil([&] { return shown() == c.titles; })) << shown().join(u',').toStdString();
    }
    EXPECT_EQ(Core::Utils::CurrentUserUtil::Instance().UserAvatar(),
              QStringLiteral("url(https://img.test/a.png) Clamp Fill"));
}

} // namespace

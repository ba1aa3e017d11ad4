// The windows the main window opens beside itself, in the night theme (and the update window by day):
// every text and glyph stands out from what lies behind it. (The announcement window is left out:
// its browser, made in this process, keeps the later tests' pages from ever loading.)
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/backend/BackendClient.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/service/OpenAiService.h"
#include "shell/assistant/AssistantServices.h"
#include "shell/assistant/OpenAiChat.h"
#include "shell/controls/AppListItem.h"
#include "shell/controls/Styles.h"
#include "shell/settings/UpdateWindow.h"
#include "shell/settings/UpdateWindowVM.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/standin/BackendStandIn.h"

#include <QLabel>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;

namespace {

class NightWindowsTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // The agents window asks the backend client for its signed-in user's agents; the workspace
        // lists the accounts of the user the workspace tests sign in.
        backend.start();
        backend.AddAccount(QStringLiteral("night@host.cn"), QStringLiteral("s3cret-pw"));
        SupabaseClient::BackendSettings config;
        config.BaseAddress = backend.url();
        config.PublishableKey = QString::fromLatin1(BackendStandIn::PublishableKey);
        client = SupabaseClient::CreateBackendClient(config);
        Corvanti::Testing::waitFor(client->SignInWithPassword(QStringLiteral("night@host.cn"), QStringLiteral("s3cret-pw")));
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<SupabaseClient::BackendClient>(client);
        ioc.Builder().AddSingleton<Core::Service::IOpenAiService>(openAi);
        ViewModel::AddAssistantViewModels(ioc.Builder());
        ioc.RegisterServices();
        Controls::Styles::ApplyTheme(false);
    }
    void TearDown() override
    {
        Controls::Styles::ApplyTheme(true);
        WorkspaceTest::TearDown();
    }

    // The colour the workspace's contact line draws the contact's name in.
    QColor contactColour() const
    {
        auto *name = view ? view->findChild<QLabel *>(QStringLiteral("contactName")) : nullptr;
        if (!name)
            return {};
        name->ensurePolished();
        return name->palette().color(name->foregroundRole());
    }

    BackendStandIn backend;
    std::shared_ptr<Core::Service::OpenAiService> openAi = std::make_shared<Core::Service::OpenAiService>(store);
    std::shared_ptr<SupabaseClient::BackendClient> client;
};

TEST_F(NightWindowsTest, EveryTextAndGlyphStandsOutAtNight)
{
    saveAccounts({{"w1", "WhatsApp", 0, "G"}});
    // One agent: its tab and chat page are shown.
    Core::Models::OpenAiChatModel agent;
    agent.Name = QStringLiteral("中文-法语");
    agent.Model = QStringLiteral("GPT-5 mini");
    agent.Prompts = QStringLiteral("translate");
    agent.BuildIn = true;
    openAi->AddOpenAiChat(agent);
    QObject entries;
    Settings::UpdateWindowVM updates;
    struct Case {
        const char *name;
        std::function<QWidget *()> open;
    };
    std::unique_ptr<QWidget> owned;
    const QList<Case> cases = {
        {"workspace",
         [&]() -> QWidget * {
             AppCenterView *v = open(groupEntry(QStringLiteral("G"), &entries));
             v->resize(1200, 800);
             return v;
         }},
        {"agents",
         [&]() -> QWidget * {
             owned = std::make_unique<View::OpenAiChat>();
             return owned.get();
         }},
        {"update",
         [&]() -> QWidget * {
             owned = std::make_unique<Settings::UpdateWindow>(&updates);
             return owned.get();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *w = c.open();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        QTest::qWait(100);
        if (w == view.get()) { // the account's entry, selected, is among what is checked
            const auto entries = view->findChildren<Controls::AccountEntry *>();
            ASSERT_FALSE(entries.isEmpty());
            QTest::mouseClick(entries.first(), Qt::LeftButton, {},
                              QPoint(entries.first()->width() / 2, entries.first()->height() * 3 / 4));
            ASSERT_TRUE(waitUntil([&] { return view->CurrentAppVM() != nullptr; }));
            QApplication::processEvents();
            EXPECT_EQ(contactColour(), QColor(0x2f, 0xc4, 0xb2)); // the night's accent
        }
        const QStringList faults = ContrastFaults(w);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
        saveShot(w, QStringLiteral("night-%1").arg(QString::fromLatin1(c.name)));
        w->hide();
    }
    // The workspace follows a switch back to day.
    Controls::Styles::ApplyTheme(true);
    QApplication::processEvents();
    // The contact line's label in the day's grey, no longer the night's.
    QLabel *label = nullptr;
    for (QLabel *l : view->findChildren<QLabel *>())
        if (!label && l->objectName().isEmpty() && l->parentWidget() &&
            l->parentWidget()->objectName() == QLatin1String("contactLine"))
            label = l;
    ASSERT_TRUE(label);
    EXPECT_LT(contrastcheck::distance(DrawnColours(label).ink.rgb(), QColor(QStringLiteral("#606266")).rgb()), 40)
        << DrawnColours(label).ink.name().toStdString();
    EXPECT_EQ(contactColour(), QColor(0x11, 0x99, 0x8e)); // the contact's name in the accent
    // By day the update window's own theme switch reads on its light face.
    Settings::UpdateWindow day(&updates);
    day.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&day));
    QApplication::processEvents();
    ASSERT_TRUE(day.findChild<QLabel *>(QStringLiteral("themeSwitch")));
    const QStringList faults = ContrastFaults(&day);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
    saveShot(&day, QStringLiteral("day-update"));
}

} // namespace

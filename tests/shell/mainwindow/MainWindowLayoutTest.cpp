// The main window and every panel of its right side, in each table language and both themes: each
// control lies inside what the window shows and no text is cut without elision.
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowContent.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/settings/SettingsServices.h"
#include "shell/tools/CustomerCenter.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/shell/controls/Screenshots.h"
#include "tests/shell/tools/ToolsTestSupport.h"

#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::View::MainWindow;
using Corvanti::ViewModel::enumRightView;
using Corvanti::ViewModel::MainWindowVM;

namespace {

class MainWindowLayoutTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<SupabaseClient::Service::ICusTomerService>(std::make_shared<FakeCustomerService>());
        Tools::AddCustomerTools(ioc.Builder());
        ioc.Builder().AddSingleton<Core::Service::ISystemProxyService>(
            std::make_shared<Core::Service::SystemProxyService>(store));
        Settings::AddSettingsViewModels(ioc.Builder());
        ioc.RegisterServices();
        Core::Utils::T::LoadAllLanguages();
        auto &globals = Core::Utils::Globals::Instance();
        m_culture = globals.GlobalCultureName();
        globals.SetRoutePinger([](QString) -> QCoro::Task<int> { co_return 37; });
    }
    void TearDown() override
    {
        window.reset();
        Core::Utils::Globals::Instance().setGlobalCultureName(m_culture);
        WorkspaceTest::TearDown();
    }

    std::unique_ptr<MainWindow> window;
    QString m_culture;
};

TEST_F(MainWindowLayoutTest, EveryRightPanelFitsItsCardInEachLanguage)
{
    const QList<enumRightView> kinds = {enumRightView::QuickReply, enumRightView::TranslationSettings,
                                        enumRightView::FanRemark,  enumRightView::ProxySettings,
                                        enumRightView::AutoReply,  enumRightView::GroupMessage,
                                        enumRightView::Lumero};
    for (const char *culture : {"zh-CN", "en-US"}) {
        SCOPED_TRACE(culture);
        Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        window = std::make_unique<MainWindow>(new MainWindowVM(chats, store));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        {
            const QStringList faults = LayoutFaults(window.get());
            EXPECT_TRUE(faults.isEmpty()) << "home:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
        }
        for (const enumRightView kind : kinds) {
            window->ViewModel()->ToggleRightView(kind);
            QApplication::processEvents();
            QTest::qWait(50);
            ASSERT_TRUE(window->RightPanelContent(kind)) << int(kind);
            ASSERT_TRUE(window->RightPanel()->isVisible()) << int(kind);
            ASSERT_TRUE(window->RightPanelContent(kind)->isVisible()) << int(kind);
            const QStringList faults = LayoutFaults(window.get());
            EXPECT_TRUE(faults.isEmpty())
                << "panel " << int(kind) << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
            saveShot(window->RightPanel(),
                     QStringLiteral("panel-%1-%2").arg(int(kind)).arg(QString::fromLatin1(culture)));
        }
        window.reset();
    }
}

// The window opens at 90 % of the screen in the middle of its working area, and no centre it shows
// makes it larger: a taller page scrolls inside it.
TEST_F(MainWindowLayoutTest, NoCentreGrowsTheWindowPastTheScreen)
{
    for (const char *culture : {"zh-CN", "en-US"}) {
        SCOPED_TRACE(culture);
        Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        window = std::make_unique<MainWindow>(new MainWindowVM(chats, store));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QScreen *screen = window->screen();
        ASSERT_TRUE(screen);
        const QRect area = screen->availableGeometry();
        const QRect bounds = screen->geometry();
        const QSize opened = window->size();
        EXPECT_EQ(opened, QSize(qMin(int(bounds.width() * 0.9), area.width()),
                                qMin(int(bounds.height() * 0.9), area.height())));
        EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().y();
        EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 2);

        for (const char *tool : {"tool_客户中心", "tool_系统设置"}) {
            SCOPED_TRACE(tool);
            auto *button = window->findChild<QPushButton *>(QString::fromUtf8(tool));
            ASSERT_TRUE(button);
            button->click();
            QApplication::processEvents();
            QTest::qWait(100);
            ASSERT_TRUE(window->Overlay()->isVisible());
            ASSERT_TRUE(window->Overlay()->MainContent());
            // Each tab of the centre in turn (the charts among them).
            QList<QTabWidget *> tabs = window->Overlay()->MainContent()->findChildren<QTabWidget *>();
            tabs.prepend(nullptr);
            for (QTabWidget *tab : tabs) {
                for (int i = 0; i < (tab ? tab->count() : 1); ++i) {
                    if (tab)
                        tab->setCurrentIndex(i);
                    QApplication::processEvents();
                    EXPECT_EQ(window->size(), opened) << (tab ? tab->tabText(i).toStdString() : "");
                    EXPECT_TRUE(area.contains(window->frameGeometry()))
                        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
                    for (const QString &fault : LayoutFaults(window.get()))
                        EXPECT_FALSE(fault.startsWith(QStringLiteral("window"))) << fault.toStdString();
                }
            }
            saveShot(window.get(),
                     QStringLiteral("overlay-%1-%2").arg(QString::fromUtf8(tool).mid(5), QString::fromLatin1(culture)));
        }
        // A page that needs more than the screen scrolls in the window instead of growing it.
        auto *tall = new QWidget;
        tall->setMinimumSize(area.width() + 100, area.height() + 200);
        window->Overlay()->Open(QStringLiteral("tall"), tall);
        QApplication::processEvents();
        EXPECT_EQ(window->size(), opened);
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        window.reset();
    }
}

} // namespace

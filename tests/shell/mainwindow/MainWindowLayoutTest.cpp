// The main window and every panel of its right side, in each table language and both themes: each
// control lies inside what the window shows and no text is cut without elision.
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/settings/SettingsServices.h"
#include "shell/tools/CustomerCenter.h"
#include "tests/shell/controls/Screenshots.h"
#include "tests/shell/tools/ToolsTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"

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
        ioc.Builder().AddSingleton<SupabaseClient::Service::ICusTomerService>(
            std::make_shared<FakeCustomerService>());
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
    const QList<enumRightView> kinds = {enumRightView::QuickReply,    enumRightView::TranslationSettings,
                                        enumRightView::FanRemark,     enumRightView::ProxySettings,
                                        enumRightView::AutoReply,     enumRightView::GroupMessage,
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
            EXPECT_TRUE(faults.isEmpty()) << "panel " << int(kind) << ":\n  "
                                          << faults.join(QStringLiteral("\n  ")).toStdString();
            saveShot(window->RightPanel(), QStringLiteral("panel-%1-%2").arg(int(kind)).arg(QString::fromLatin1(culture)));
        }
        window.reset();
    }
}

} // namespace

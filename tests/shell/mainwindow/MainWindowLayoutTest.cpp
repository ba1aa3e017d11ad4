// The main window and everything it opens (its right panels, the centres over its middle, its
// dialogs and windows), in Chinese and English, in both themes and on two screen sizes: each
// control lies inside what its window shows, no text is cut without elision and no window is larger
// than the screen. Everything is opened as a user opens it, by clicking its button.
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/backend/BackendClient.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/i18n/T.h"
#include "core/i18n/ToolkitTexts.h"
#include "core/service/OpenAiService.h"
#include "core/startup/BuiltInPresets.h"
#include "core/state/Globals.h"
#include "core/state/WelcomeRouteVM.h"
#include "shell/assistant/AssistantServices.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "shell/assistant/TranslationSettingsVM.h"
#include "shell/controls/ChatControls.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/mainwindow/HomeView.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowContent.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/settings/SettingsServices.h"
#include "shell/settings/UpdateWindow.h"
#include "shell/settings/UpdateWindowVM.h"
#include "shell/tools/CustomerCenter.h"
#include "shell/tools/QuickReplyEditWindow.h"
#include "shell/tools/QuickReplyVM.h"
#include "shell/tools/ReplyPanels.h"
#include "shell/tools/SubAccountDialogsVM.h"
#include "shell/tools/UserCenter.h"
#include "shell/workspace/AccountDialogs.h"
#include "tests/shell/controls/ChineseTextCheck.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/shell/controls/ShownTexts.h"
#include "tests/shell/tools/ToolsTestSupport.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/Screenshots.h"
#include "tests/support/WindowManager.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <QTimer>

#include <functional>
#include <iterator>
#include <tuple>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::View::MainWindow;
using Corvanti::ViewModel::enumRightView;
using Corvanti::ViewModel::MainWindowVM;

namespace {

struct ScreenSize {
    const char *name;
    QSize size;
};
const ScreenSize Screens[] = {{"1440x900", {1440, 900}}, {"1280x800", {1280, 800}}};

class MainWindowLayoutTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // The centres read the signed-in user's records from the backend stand-in.
        backend.start();
        const QString email = QStringLiteral("layout@host.cn");
        const QString parent = backend.AddAccount(email, QStringLiteral("s3cret-pw"));
        // One announcement: the home page lists it.
        backend.InsertRow(QStringLiteral("promotion_notice"),
                          {{"title_zh", "欢迎使用科文迪的本地后端服务"},
                           {"content_zh", "这是本地后端的公告。"},
                           {"title_en", "Welcome to the Corvanti local backend"},
                           {"content_en", "An announcement of the local backend."},
                           {"is_published", true},
                           {"author", "Corvanti"}});
        // One sub-account: the user centre lists it with its buttons.
        backend.AddAccount(QStringLiteral("shop01@") + QString::fromLatin1(BackendStandIn::SubAccountDomain),
                           QStringLiteral("s3cret-pw"), parent);

        SupabaseClient::BackendSettings settings;
        settings.BaseAddress = backend.url();
        settings.PublishableKey = QString::fromLatin1(BackendStandIn::PublishableKey);
        settings.SubAccountDomain = QString::fromLatin1(BackendStandIn::SubAccountDomain);
        auto &ioc = Core::Utils::IocUtil::Instance();
        SupabaseClient::ServiceCollectionExtensions::AddSupabase(ioc.Builder(), settings);
        auto customers = std::make_shared<FakeCustomerService>();
        customers->rows = {customer(1, QStringLiteral("Emma Clark")), customer(2, QStringLiteral("李 娜"))};
        customers->count = 2;
        ioc.Builder().AddSingleton<SupabaseClient::Service::ICusTomerService>(customers);
        Tools::AddCustomerTools(ioc.Builder());
        ioc.Builder().AddSingleton<Core::Service::ISystemProxyService>(
            std::make_shared<Core::Service::SystemProxyService>(store));
        ioc.Builder().AddSingleton<Core::Service::IOpenAiService>(agents);
        ioc.Builder().AddSingleton<Core::Service::ITranslateService>(
            std::make_shared<Core::Service::TranslateService>(store));
        Settings::AddSettingsViewModels(ioc.Builder());
        ViewModel::AddAssistantViewModels(ioc.Builder());
        ioc.RegisterServices();
        auto client = ioc.Resolve<SupabaseClient::BackendClient>();
        Testing::waitFor(client->SignInWithPassword(email, QStringLiteral("s3cret-pw")));
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = client->CurrentUser()->Id;
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName = email;
        // The left column's entries, as signing in lists them (an earlier test may have left others).
        Core::Utils::CurrentUserUtil::Instance().setIsGroupView(false);
        Core::Utils::CurrentUserUtil::Instance().ReloadAppList(false);
        // One WhatsApp account of the user's: the workspace opens its page.
        Core::Models::ChatListModel account;
        account.ID = QStringLiteral("1700000000301");
        account.UserId = client->CurrentUser()->Id;
        account.AppType = QStringLiteral("WhatsApp");
        account.AppName = QStringLiteral("Shop account");
        chats->AddChat(account);
        // The agents window shows one chat, a built-in one: stored under its Chinese name, which
        // every window shows in the interface language.
        Core::Models::OpenAiChatModel agent;
        agent.Name = QStringLiteral("中文-英语（美）");
        agent.Model = QStringLiteral("GPT-5 mini");
        agent.Prompts = QStringLiteral("Translate the user's Chinese into English.");
        agent.BuildIn = true;
        agents->AddOpenAiChat(agent);
        Core::Utils::T::LoadAllLanguages();
        auto &globals = Core::Utils::Globals::Instance();
        m_culture = globals.GlobalCultureName();
        globals.SetRoutePinger([](QString) -> QCoro::Task<int> { co_return 37; });
        // The prompts a view raises are answered at once: they are not what is checked here (but
        // where the message box itself is).
        answerPrompts();
    }
    void TearDown() override
    {
        closeOthers();
        window.reset();
        // The container outlives the test: what it was given here, over this test's backend and
        // store, goes again, so later tests resolve nothing of it.
        auto &ioc = Core::Utils::IocUtil::Instance();
        unregister<SupabaseClient::BackendClient, SupabaseClient::Service::IAuthService,
                   SupabaseClient::Service::ICusTomerService, SupabaseClient::Service::IQuickReplyService,
                   SupabaseClient::Service::IUserProfilesService, SupabaseClient::Service::IChatHistoryService,
                   SupabaseClient::Service::IAppVersionService, SupabaseClient::Service::IPromotionNoticeService,
                   Core::Service::IOpenAiService, Core::Service::ITranslateService, ViewModel::OpenAiChatVM,
                   ViewModel::OpenAiChatCreateVM, ViewModel::SendAfterConfirmTransVM, ViewModel::TranslationSettingsVM>(
            ioc.Builder());
        ioc.RegisterServices();
        Tools::Prompts::SetHandlers({}, {});
        Core::Utils::Globals::Instance().setGlobalCultureName(m_culture);
        Core::Utils::Globals::Instance().setCurrentRoute(nullptr);
        WorkspaceTest::TearDown();
    }

    static void answerPrompts()
    {
        Tools::Prompts::SetHandlers([](const QString &, const QString &) { return false; }, [](const QString &) {});
    }

    // The home page's view model with the backend's announcements.
    MainWindowVM *announcingVM() const
    {
        return new MainWindowVM(
            chats, Core::Utils::IocUtil::Instance().Resolve<SupabaseClient::Service::IPromotionNoticeService>(), nullptr,
            store);
    }

    template <typename... Services>
    static void unregister(Core::Utils::ServiceCollection &services)
    {
        (services.AddSingleton<Services>(std::shared_ptr<Services>()), ...);
    }

    // The top-level windows on screen besides the main window.
    QList<QWidget *> others() const
    {
        QList<QWidget *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible() && !w->inherits("QMenu") && !w->inherits("QToolTip") &&
                !w->inherits("QComboBoxPrivateContainer") && !w->inherits("QTipLabel"))
                out << w;
        return out;
    }
    void closeOthers()
    {
        for (QWidget *w : others()) {
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
            else
                w->close();
        }
        QApplication::processEvents();
    }

    template <typename T = QWidget>
    static T *child(const QWidget *in, const QString &name)
    {
        T *found = in->findChild<T *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // The shown button that reads the text in the interface's language.
    static QAbstractButton *buttonReading(const QWidget *in, const QString &text)
    {
        const QString shown = Tools::UserCenter::L(text);
        // In the table of the view the button sits in, as the window-tree translation finds it.
        const auto reads = [&text](const QAbstractButton *b, const QString &what) {
            if (what.isEmpty())
                return false;
            for (const QWidget *p = b; p; p = p->parentWidget()) {
                const QString category = Core::Utils::T::CategoryOf(p);
                if (Core::Utils::T::ContainsCategory(category) && Core::Utils::T::L(category, text) == what)
                    return true;
            }
            return false;
        };
        for (QAbstractButton *b : in->findChildren<QAbstractButton *>())
            if (b->isVisible() && (b->text() == text || b->text() == shown || b->toolTip() == shown ||
                                   reads(b, b->text()) || reads(b, b->toolTip())))
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // A click where a user could click: on a shown control of some size that nothing of its window
    // covers there.
    static void click(QWidget *w)
    {
        if (!w)
            return;
        ASSERT_TRUE(w->isVisible() && w->width() > 0 && w->height() > 0)
            << "not shown: " << w->objectName().toStdString();
        const QWidget *top = w->window()->childAt(w->mapTo(w->window(), w->rect().center()));
        ASSERT_TRUE(!top || top == w || w->isAncestorOf(top))
            << w->objectName().toStdString() << " covered by " << top->metaObject()->className();
        QTest::mouseClick(w, Qt::LeftButton);
    }
    static void showTab(QWidget *in, int index)
    {
        if (auto *tabs = in->findChild<QTabWidget *>())
            tabs->setCurrentIndex(index);
        QApplication::processEvents();
    }

    // The faults of a window as it stands, its screenshot saved under the case's name.
    QStringList check(QWidget *w, const QString &shot, QSize screen)
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        QStringList faults = TabbedLayoutFaults(w, {}, screen);
        // Every text and glyph of a window it opens reads against what lies behind it, in the theme
        // in force (the main window's own parts are read by the theme tests, part by part).
        if (w != window.get())
            for (const QString &fault : ContrastFaults(w))
                faults << QStringLiteral("unreadable: ") + fault;
        // In another language than Chinese, no interface text is left in Chinese.
        if (Core::Utils::Globals::Instance().GlobalCultureName() != QLatin1String("zh-CN"))
            faults << TabbedChineseTexts(w, ShownData);
        saveShot(w, shot);
        return faults;
    }
    // What this test stores and the windows show as it is: a customer's name (the built-in agent's
    // stored Chinese name is not: every window shows it in the interface language).
    inline static const QStringList ShownData = {QStringLiteral("李 娜")};

    // Opens a view with `open`, then checks the main window and every window that came up (a dialog
    // while it waits for its answer), and closes them.
    QStringList openAndCheck(const std::function<void()> &open, const QString &shot, QSize screen, bool checkMain,
                             bool opens = true)
    {
        QStringList faults;
        QList<QPointer<QWidget>> seen;
        const QSize before = window->size();
        // A modal dialog is looked at from within its own loop, then dismissed.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || seen.contains(modal) || !modal->isVisible())
                return;
            seen << modal;
            const QString name = QString::fromLatin1(modal->metaObject()->className()).section(QLatin1String("::"), -1);
            for (const QString &fault : check(modal, shot + QLatin1Char('-') + name, screen))
                faults << name + QStringLiteral(": ") + fault;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        poll.start();
        open();
        // What the view loads when it opens (its lists, its charts) arrives through the event loop.
        QTest::qWait(40);
        poll.stop();
        // An opener that opens nothing checks nothing.
        const bool opened = checkMain ? (window->RightPanel()->isVisible() && window->Home()->isHidden()) ||
                                            window->Overlay()->isVisible() ||
                                            (window->Workspace()->isVisible() && window->Workspace()->CurrentAppVM())
                                      : !seen.isEmpty() || !others().isEmpty();
        if (opened != opens)
            faults << (opens ? QStringLiteral("nothing opened") : QStringLiteral("something opened"));
        for (QWidget *w : others()) {
            const QString name = QString::fromLatin1(w->metaObject()->className()).section(QLatin1String("::"), -1);
            for (const QString &fault : check(w, shot + QLatin1Char('-') + name, screen))
                faults << name + QStringLiteral(": ") + fault;
        }
        if (checkMain)
            for (const QString &fault : check(window.get(), shot, screen))
                faults << QStringLiteral("main window: ") + fault;
        else if (window->frameGeometry().height() > screen.height() || window->frameGeometry().width() > screen.width())
            faults << QStringLiteral("main window: window %1x%2 larger than the screen").arg(window->width()).arg(window->height());
        if (window->size() != before)
            faults << QStringLiteral("main window grew from %1x%2 to %3x%4")
                          .arg(before.width())
                          .arg(before.height())
                          .arg(window->width())
                          .arg(window->height());
        closeOthers();
        window->GoHome();
        // What the views let go goes now, as it would once back in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->resize(before);
        QApplication::processEvents();
        return faults;
    }

    std::unique_ptr<MainWindow> window;
    BackendStandIn backend;
    std::shared_ptr<Core::Service::OpenAiService> agents = std::make_shared<Core::Service::OpenAiService>(store);
    QString m_culture;
};

// A dialog over its own view model, shown until it is answered.
template <typename Dialog, typename Vm>
void modal(std::unique_ptr<Vm> vm, QWidget *parent)
{
    Dialog dialog(vm.get(), parent);
    dialog.exec();
}

struct Opener {
    const char *name;
    std::function<void(MainWindow &)> open;
    // It opens a window of its own: only that window is checked, over the main window's home, on
    // the smaller screen alone (its size does not follow the main window's; fitting the smaller
    // screen, it fits the larger).
    bool ownWindow = false;
};

// One screen size and one language a test, so that each stays well inside the time a test may take.
const char *const Cultures[] = {"zh-CN", "en-US", "es-ES", "ja-JP"};
class MainWindowLayoutOnScreen : public MainWindowLayoutTest,
                                 public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(MainWindowLayoutOnScreen, EveryViewAndDialogFitsItsWindowAndTheScreenInEachLanguageThemeAndSize)
{
    // The right side's strip shows beside a service's accounts: the home page covers it.
    const auto service = [](MainWindow &w) {
        child<Controls::ListBox>(&w, QStringLiteral("entryList"))->SetSelectedIndex(0);
        QApplication::processEvents();
    };
    const auto strip = [service](enumRightView kind) {
        return [service, kind](MainWindow &w) {
            service(w);
            click(child(&w, QStringLiteral("strip_%1").arg(int(kind))));
        };
    };
    const auto tool = [](const char *tip) {
        return [tip](MainWindow &w) { click(child(&w, QStringLiteral("tool_") + QString::fromUtf8(tip))); };
    };
    const auto userCentre = [tool](int tab, const char *button) {
        return [tool, tab, button](MainWindow &w) {
            tool("用户中心")(w);
            showTab(w.Overlay(), tab);
            if (button)
                click(buttonReading(w.Overlay(), QString::fromUtf8(button)));
        };
    };
    const auto customerRow = [tool](int tab) {
        return [tool, tab](MainWindow &w) {
            tool("客户中心")(w);
            showTab(w.Overlay(), tab);
            Tools::OperationCell *row = nullptr;
            waitUntil([&] {
                for (auto *cell : w.Overlay()->findChildren<Tools::OperationCell *>())
                    if (cell->isVisible())
                        return (row = cell) != nullptr;
                return false;
            });
            ASSERT_TRUE(row) << "no customer row";
            click(row->findChild<QPushButton *>());
        };
    };
    // The one account opened by a click on its entry, in the column on the left or the bar on top
    // (switched by the layout's own tile).
    const auto account = [service](bool left) {
        return [service, left](MainWindow &w) {
            service(w);
            AppCenterView *workspace = w.Workspace();
            const bool landscape = Core::Utils::CurrentUserUtil::Instance().LandscapeMode();
            if (landscape != left)
                click(child(workspace, left ? QStringLiteral("switchToLeft") : QStringLiteral("switchToTop")));
            ASSERT_EQ(Core::Utils::CurrentUserUtil::Instance().LandscapeMode(), left);
            QApplication::processEvents();
            // The tile that switches back keeps its text off its border.
            auto *tile = child<QLabel>(workspace, left ? QStringLiteral("switchToTop") : QStringLiteral("switchToLeft"));
            EXPECT_GE(tile->width() - layoutcheck::textWidth(tile, tile->text()), 10)
                << tile->objectName().toStdString() << " squeezed to " << tile->width();
            QWidget *list = child(workspace, left ? QStringLiteral("tabList") : QStringLiteral("tabListTop"));
            Controls::ListBoxItem *entry = nullptr;
            waitUntil([&] {
                for (auto *item : list->findChildren<Controls::ListBoxItem *>())
                    if (item->isVisible())
                        return (entry = item) != nullptr;
                return false;
            });
            ASSERT_TRUE(entry) << "no account entry";
            QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(entry->width() / 2, entry->height() * 3 / 4));
            EXPECT_TRUE(waitUntil([&] { return workspace->CurrentAppVM() != nullptr; }));
        };
    };
    // The row's own button of the user centre's sub-account list.
    const auto subAccountButton = [userCentre](const char *button) {
        return [userCentre, button](MainWindow &w) {
            userCentre(1, nullptr)(w);
            const QString text = Tools::UserCenter::L(QString::fromUtf8(button));
            waitUntil([&] {
                for (QAbstractButton *b : w.Overlay()->findChildren<QAbstractButton *>())
                    if (b->isVisible() && b->text() == text)
                        return true;
                return false;
            });
            click(buttonReading(w.Overlay(), QString::fromUtf8(button)));
        };
    };
    const QList<Opener> openers = {
        {"home", [](MainWindow &) {}},
        {"lumero", strip(enumRightView::Lumero)},
        {"quick-replies", strip(enumRightView::QuickReply)},
        {"translation-settings", strip(enumRightView::TranslationSettings)},
        {"customer-remarks", strip(enumRightView::FanRemark)},
        {"proxy-settings", strip(enumRightView::ProxySettings)},
        // No control of the program opens these two: they open when some view calls their toggle,
        // as here.
        {"auto-reply",
         [service](MainWindow &w) {
             service(w);
             w.ViewModel()->AutoReply();
         }},
        {"bulk-messages",
         [service](MainWindow &w) {
             service(w);
             w.ViewModel()->GroupMessage();
         }},
        {"wake", tool("一键唤醒"), true},
        {"user-centre", userCentre(0, nullptr)},
        {"change-password", userCentre(0, "修改密码"), true},
        {"new-sub-account", userCentre(1, "新建子账号"), true},
        {"batch-sub-accounts", userCentre(1, "批量创建"), true},
        {"customer-centre", tool("客户中心")},
        // A row's first button: "编辑" in the own list, "添加备注" in the shared one.
        {"edit-customer", customerRow(0), true},
        {"customer-remark", customerRow(2), true},
        {"settings-centre", tool("系统设置")},
        {"workspace-top", account(false)},
        {"workspace-left", account(true)},
        {"quick-reply-editor", userCentre(2, "新增"), true},
        {"reset-sub-account-password", subAccountButton("重置密码"), true},
        // The message box a view asks with: the customer centre's question before a row goes.
        {"message-box",
         [tool](MainWindow &w) {
             tool("客户中心")(w);
             Tools::OperationCell *row = nullptr;
             waitUntil([&] {
                 for (auto *cell : w.Overlay()->findChildren<Tools::OperationCell *>())
                     if (cell->isVisible())
                         return (row = cell) != nullptr;
                 return false;
             });
             ASSERT_TRUE(row) << "no customer row";
             // The row's last button deletes it, after the question.
             Tools::Prompts::SetHandlers({}, {});
             click(row->findChildren<QPushButton *>().value(row->findChildren<QPushButton *>().size() - 1));
             answerPrompts();
         },
         true},
        // A long message: the login a new sub-account signs in with, which the user notes down.
        {"long-message-box",
         [](MainWindow &w) {
             const auto l = [](const char *text) { return Tools::UserCenter::L(QString::fromUtf8(text)); };
             Controls::MessageBox::MessageBox::Show(l("子账户创建成功。登录账号为：") +
                                                        QStringLiteral("agent0-shanghai-sales-team-2025-east-region") +
                                                        l("（与「名称」组合保证唯一）"),
                                                    l("提示"), &w);
         },
         true},
        {"agents", tool("AI角色"), true},
        {"create-agent",
         [tool](MainWindow &w) {
             tool("AI角色")(w);
             QWidget *agents = nullptr;
             for (QWidget *top : QApplication::topLevelWidgets())
                 if (top->objectName() == QLatin1String("OpenAiChat") && top->isVisible())
                     agents = top;
             ASSERT_TRUE(agents) << "no agents window";
             click(child(agents, QStringLiteral("createAgent")));
         },
         true},
        {"edit-groups", [](MainWindow &w) { click(child(&w, QStringLiteral("editGroups"))); }, true},
        {"add-account",
         [service](MainWindow &w) {
             service(w);
             click(child(w.Workspace(), QStringLiteral("addButton")));
         },
         true},
        {"bulk-templates",
         [service](MainWindow &w) {
             service(w);
             w.ViewModel()->GroupMessage();
             QApplication::processEvents();
             click(buttonReading(w.RightPanel(), QStringLiteral("选择模板")));
         },
         true},
        // What no button of these views opens here (an update found, a finished batch, an account's
        // own settings, the hidden profile editor): made as the views make them. The announcement
        // window is left out: its browser, made and closed at once, leaves the process's later pages
        // unable to load.
        {"update",
         [](MainWindow &w) { modal<Settings::UpdateWindow>(std::make_unique<Settings::UpdateWindowVM>(), &w); }, true},
        {"sub-account-credentials",
         [](MainWindow &w) {
             const QList<Tools::BatchCreateSubAccountResult> made = {
                 {QStringLiteral("shop01"), QStringLiteral("k3Jd9-pQ2x"), true, {}},
                 {QStringLiteral("shop02"), QStringLiteral("Lm4v8-Tz7c"), true, {}}};
             Tools::BatchCredentialsDialog dialog(made, &w);
             dialog.exec();
         },
         true},
        {"confirm-before-send",
         [](MainWindow &w) {
             auto confirm = Core::Utils::IocUtil::Instance().Resolve<ViewModel::SendAfterConfirmTransVM>();
             ASSERT_TRUE(confirm);
             confirm->setText(QStringLiteral("你好，这件外套还有货，明天就可以发出。"));
             confirm->setlangTarget(QStringLiteral("英语"));
             for (const auto &route : ViewModel::SendAfterConfirmTransVM::Routes())
                 confirm->SetValue(QString::fromLatin1(route.flag), true);
             auto *confirmWindow = new View::SendAfterConfirmTrans(confirm);
             confirmWindow->setAttribute(Qt::WA_DeleteOnClose);
             confirmWindow->show();
             (void)QTest::qWaitForWindowExposed(confirmWindow);
             (void)w;
         },
         true},
        {"edit-account",
         [](MainWindow &w) {
             modal<View::EditChatWindow>(std::make_unique<ViewModel::EditChatVM>(QStringLiteral("1700000000301")), &w);
         },
         true},
        {"edit-profile",
         [](MainWindow &w) {
             Tools::EditProfileWindow dialog(&w);
             dialog.exec();
         },
         true},
    };
    // As the tester ran it: a window manager frames the windows and draws their titles, each
    // read from what it draws.
    WindowManager manager;
    ASSERT_TRUE(manager.Running()) << manager.Failure().toStdString();
    QStringList unfit;
    const QFont defaultFont = QApplication::font();
    {
        const ScreenSize &screen = Screens[std::get<0>(GetParam())];
        const bool smallest = &screen == &Screens[std::size(Screens) - 1];
        for (const char *culture : {Cultures[std::get<1>(GetParam())]}) {
            for (const bool light : {true, false}) {
                const QString combination = QStringLiteral("%1-%2-%3").arg(
                    QString::fromLatin1(culture), light ? QStringLiteral("day") : QStringLiteral("night"),
                    QString::fromLatin1(screen.name));
                SCOPED_TRACE(combination.toStdString());
                Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
                // The toolkit's texts and the program's name in every window's title, as the
                // program installs them for the language.
                Core::Utils::ToolkitTexts::Install(QString::fromLatin1(culture));
                // A Chinese desktop's own sans-serif is the CJK face, whose lines stand taller than
                // the Latin face's: the Chinese pass draws in it, as the program does there.
                QFont desktop = defaultFont;
                if (qstrcmp(culture, "zh-CN") == 0)
                    desktop.setFamilies({QStringLiteral("Noto Sans CJK SC")});
                QApplication::setFont(desktop);
                window = std::make_unique<MainWindow>(announcingVM(), nullptr, blankPages());
                window->move(0, 0);
                window->resize(screen.size);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                if (window->ViewModel()->LightOrDark() != light)
                    click(child(window.get(), QStringLiteral("dayNight")));
                // By day after a night: what the night's sheet laid out is laid out anew.
                if (light) {
                    click(child(window.get(), QStringLiteral("dayNight")));
                    QApplication::processEvents();
                    click(child(window.get(), QStringLiteral("dayNight")));
                }
                ASSERT_EQ(window->ViewModel()->LightOrDark(), light);
                for (const Opener &opener : openers) {
                    if (opener.ownWindow && !smallest)
                        continue;
                    const QString name = QString::fromLatin1(opener.name);
                    const QStringList faults =
                        openAndCheck([&] { opener.open(*window); }, name + QLatin1Char('-') + combination,
                                     screen.size, !opener.ownWindow, qstrcmp(opener.name, "home") != 0);
                    for (const QString &fault : faults)
                        unfit << combination + QLatin1Char(' ') + name + QStringLiteral(": ") + fault;
                }
                window.reset();
            }
        }
    }
    QApplication::setFont(defaultFont);
    Core::Utils::ToolkitTexts::Install(QString());
    QGuiApplication::setApplicationDisplayName(QString());
    EXPECT_TRUE(unfit.isEmpty()) << unfit.size() << " faults:\n  " << unfit.join(QStringLiteral("\n  ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowLayoutOnScreen,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(Screens)),
                                            ::testing::Range(size_t(0), std::size(Cultures))),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, size_t>> &info) {
                             std::string culture = Cultures[std::get<1>(info.param)];
                             culture.erase(culture.find('-'), 1);
                             return std::string(Screens[std::get<0>(info.param)].name) + '_' + culture;
                         });

// The confirmation window, the agents window and the customer forms open over the main window,
// wherever the user has moved it, not in a corner of the screen.
TEST_F(MainWindowLayoutTest, TheConfirmationAgentsAndCustomerWindowsOpenCentredOnTheMainWindow)
{
    window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Moved by the user towards the screen's lower right.
    window->resize(1000, 700);
    window->move(500, 260);
    ASSERT_TRUE(waitUntil([&] { return window->pos() == QPoint(500, 260); }));
    const QPoint middle = window->geometry().center();
    ASSERT_GT(middle.x(), 900);
    const auto centredOnMain = [&](QWidget *opened) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(opened));
        const QPoint at = opened->geometry().center();
        EXPECT_LE((at - middle).manhattanLength(), 4) << opened->objectName().toStdString() << " centred at "
                                                      << at.x() << "," << at.y();
    };

    ViewModel::BaseAppVM account(store);
    account.SendAfterConfirmationPopup(QStringLiteral("hello"));
    QWidget *confirm = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<View::SendAfterConfirmTrans *>(w) && w->isVisible())
            confirm = w;
    ASSERT_TRUE(confirm);
    centredOnMain(confirm);
    confirm->close();

    click(child(window.get(), QStringLiteral("tool_AI角色")));
    QWidget *agents = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("OpenAiChat") && w->isVisible())
            agents = w;
    ASSERT_TRUE(agents) << "no agents window";
    centredOnMain(agents);
    agents->close();

    // A customer row's "编辑" (own customers) and "添加备注" (shared ones) open their forms over the
    // main window, in their own shares of the screen's working area.
    const QRect area = window->screen()->availableGeometry();
    struct Form {
        int tab;
        double width, height;
    };
    for (const Form f : {Form{0, 0.5, 0.5}, Form{2, 0.2, 0.3}}) {
        const int tab = f.tab;
        SCOPED_TRACE(tab);
        click(child(window.get(), QStringLiteral("tool_客户中心")));
        showTab(window->Overlay(), tab);
        Tools::OperationCell *row = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (auto *cell : window->Overlay()->findChildren<Tools::OperationCell *>())
                if (cell->isVisible())
                    return (row = cell) != nullptr;
            return false;
        })) << "no customer row";
        click(row->findChild<QPushButton *>());
        Tools::EditCustomerWindowBase *form = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<Tools::EditCustomerWindowBase *>(w); f && f->isVisible())
                form = f;
        ASSERT_TRUE(form) << "no customer form";
        EXPECT_EQ(form->size(), QSize(int(area.width() * f.width), int(area.height() * f.height)));
        centredOnMain(form);
        saveShot(form, QStringLiteral("customer-form-centred-%1").arg(tab));
        form->close();
        window->GoHome();
        QApplication::processEvents();
    }
}

// A quick reply saved in the user centre's editor shows at once in the quick-reply panel that is
// open beside the page: no toggle of its choices is needed to see it.
TEST_F(MainWindowLayoutTest, ANewQuickReplyShowsAtOnceInTheOpenPanel)
{
    window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    child<Controls::ListBox>(window.get(), QStringLiteral("entryList"))->SetSelectedIndex(0);
    QApplication::processEvents();
    click(child(window.get(), QStringLiteral("strip_%1").arg(int(enumRightView::QuickReply))));
    QWidget *panel = window->RightPanelContent(enumRightView::QuickReply);
    ASSERT_TRUE(panel && panel->isVisible());
    auto *list = child<Controls::ListBox>(panel, QStringLiteral("quickReplies"));
    ASSERT_TRUE(list);
    const auto rowNamed = [list](const QString &name) -> QWidget * {
        for (Controls::ListBoxItem *entry : list->Entries())
            for (QLabel *label : entry->findChildren<QLabel *>(QStringLiteral("name")))
                if (label->text() == name)
                    return entry;
        return nullptr;
    };
    // The panel has loaded its (empty) list before the reply is made.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<Tools::QuickReplyView *>(panel)->ViewModel()->IsPublic(); }));
    QTest::qWait(100);
    ASSERT_TRUE(list->Entries().isEmpty());

    click(child(window.get(), QStringLiteral("tool_用户中心")));
    showTab(window->Overlay(), 2);
    // The editor is modal: it is filled in and confirmed from within its own loop.
    bool filled = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *editor = qobject_cast<Tools::QuickReplyEditWindow *>(QApplication::activeModalWidget());
        if (!editor || filled || !editor->isVisible())
            return;
        filled = true;
        // Drawn in its cards: the basics, the settings with the visibility box, the text.
        EXPECT_EQ(editor->size(), QSize(560, 680));
        QStringList sections;
        for (QWidget *card : editor->findChildren<QWidget *>(QStringLiteral("sectionCard")))
            sections << card->property("section").toString();
        EXPECT_EQ(sections, (QStringList{QStringLiteral("基础信息"), QStringLiteral("模板设置"), QStringLiteral("回复内容")}));
        for (const char *field : {"Name", "Label", "ReplyType"}) {
            auto *box = editor->findChild<QLineEdit *>(QString::fromLatin1(field));
            ASSERT_TRUE(box) << field;
            EXPECT_EQ(box->width(), 214) << field;
            EXPECT_EQ(box->height(), 34) << field;
        }
        EXPECT_EQ(editor->findChild<QLineEdit *>(QStringLiteral("ReplyType"))->text(), QStringLiteral("text"));
        EXPECT_TRUE(editor->findChild<QCheckBox *>(QStringLiteral("IsPublic"))->isChecked());
        EXPECT_EQ(editor->findChild<QPlainTextEdit *>(QStringLiteral("Content"))->height(), 190);
        // Chinese is typed through an input method: it arrives as inserted text.
        editor->findChild<QLineEdit *>(QStringLiteral("Name"))->insert(QStringLiteral("发货通知"));
        editor->findChild<QLineEdit *>(QStringLiteral("Label"))->insert(QStringLiteral("订单"));
        QTest::keyClicks(editor->findChild<QPlainTextEdit *>(QStringLiteral("Content")),
                         QStringLiteral("Your order ships tomorrow."));
        QTest::mouseClick(editor->findChild<QWidget *>(QStringLiteral("confirm")), Qt::LeftButton);
    });
    poll.start();
    click(buttonReading(window->Overlay(), QStringLiteral("新增")));
    poll.stop();
    ASSERT_TRUE(filled) << "no editor";
    EXPECT_TRUE(waitUntil([&] { return rowNamed(QStringLiteral("发货通知")) != nullptr; }))
        << list->Entries().size() << " rows";

    // Back at the page, the row is there with its label, its text and its send button.
    click(child(window.get(), QStringLiteral("overlayClose")));
    QApplication::processEvents();
    QWidget *row = rowNamed(QStringLiteral("发货通知"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(child<QLabel>(row, QStringLiteral("label"))->text(), QStringLiteral("订单"));
    EXPECT_EQ(child<QPlainTextEdit>(row, QStringLiteral("content"))->toPlainText(),
              QStringLiteral("Your order ships tomorrow."));
    EXPECT_TRUE(child(row, QStringLiteral("sendButton"))->isVisible());
    saveShot(window.get(), QStringLiteral("quick-reply-shown-at-once"));

    // Deleted in the user centre, it leaves the open panel at once too.
    click(child(window.get(), QStringLiteral("tool_用户中心")));
    showTab(window->Overlay(), 2);
    auto *grid = window->Overlay()->findChild<Tools::UserCenter *>()->QuickReplyGrid();
    ASSERT_TRUE(waitUntil([&] { return grid->rowCount() == 1 && grid->cellWidget(0, 6); }));
    Tools::Prompts::SetHandlers([](const QString &, const QString &) { return true; }, [](const QString &) {});
    click(buttonReading(grid->cellWidget(0, 6), QStringLiteral("删除")));
    answerPrompts();
    EXPECT_TRUE(waitUntil([&] { return rowNamed(QStringLiteral("发货通知")) == nullptr; }))
        << list->Entries().size() << " rows";
}

// In both themes, read from the drawn pixels: the account's badge on the home page and in the user
// centre, the announcement's title on its row (the row one with the card it lies on, no white strip
// at night) and the AI panel's contact stand out from what lies behind them by 4.5 : 1.
TEST_F(MainWindowLayoutTest, TheBadgesTheAnnouncementAndTheAiPanelsContactReadInBothThemes)
{
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        window = std::make_unique<MainWindow>(announcingVM(), nullptr, blankPages());
        window->resize(1440, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (window->ViewModel()->LightOrDark() != light)
            click(child(window.get(), QStringLiteral("dayNight")));
        ASSERT_EQ(window->ViewModel()->LightOrDark(), light);
        QWidget *row = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (auto *entry : window->findChildren<Controls::ListBoxItem *>())
                if (entry->inherits("Corvanti::Controls::HomeListBoxTemplate") && entry->isVisible())
                    return (row = entry) != nullptr;
            return false;
        })) << "no announcement";
        QApplication::processEvents();
        auto *title = child<QLabel>(row, QStringLiteral("title"));
        EXPECT_GE(RenderedContrast(title), 4.5);
        // The row's face is the card's: the colour most of its pixels take is the panel's.
        QWidget *card = child(window.get(), QStringLiteral("announcements"));
        const QImage picture = window->grab().toImage().scaled(window->size());
        const QPoint rowAt = row->mapTo(window.get(), QPoint(row->width() - 4, row->height() - 4));
        const QPoint cardAt = card->mapTo(window.get(), QPoint(card->width() / 2, card->height() - 8));
        EXPECT_LT(contrastcheck::distance(picture.pixel(rowAt), picture.pixel(cardAt)), 12)
            << QColor(picture.pixel(rowAt)).name().toStdString() << " on "
            << QColor(picture.pixel(cardAt)).name().toStdString();
        EXPECT_GE(RenderedContrast(child<QLabel>(window.get(), QStringLiteral("accountBadge"))), 4.5);
        saveShot(window.get(), QStringLiteral("contrast-home-%1").arg(light ? QStringLiteral("day") : QStringLiteral("night")));

        click(child(window.get(), QStringLiteral("tool_用户中心")));
        QTest::qWait(100);
        QLabel *badge = nullptr;
        for (QLabel *label : window->Overlay()->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == Tools::UserCenter::L(QStringLiteral("主账号")))
                badge = label;
        ASSERT_TRUE(badge) << "no badge in the user centre";
        EXPECT_GE(RenderedContrast(badge), 4.5);
        window->GoHome();
        QApplication::processEvents();

        // The AI panel beside an open account, with a contact chosen on its page.
        child<Controls::ListBox>(window.get(), QStringLiteral("entryList"))->SetSelectedIndex(0);
        QApplication::processEvents();
        AppCenterView *workspace = window->Workspace();
        Controls::ListBoxItem *entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (auto *item : workspace->findChildren<Controls::ListBoxItem *>())
                if (item->isVisible() && item->inherits("Corvanti::Controls::AccountEntry"))
                    return (entry = item) != nullptr;
            return false;
        })) << "no account entry";
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(entry->width() / 2, entry->height() * 3 / 4));
        ASSERT_TRUE(waitUntil([&] { return workspace->CurrentAppVM() != nullptr; }));
        workspace->CurrentAppVM()->setCurrentContact(QStringLiteral("Emma Clark"));
        click(child(window.get(), QStringLiteral("strip_%1").arg(int(enumRightView::Lumero))));
        QWidget *panel = window->RightPanelContent(enumRightView::Lumero);
        ASSERT_TRUE(panel && panel->isVisible());
        QApplication::processEvents();
        auto *contact = child<QLabel>(panel, QStringLiteral("contactName"));
        ASSERT_TRUE(waitUntil([&] { return contact->isVisible() && contact->text() == QLatin1String("Emma Clark"); }));
        EXPECT_GE(RenderedContrast(contact), 4.5);
        saveShot(window.get(), QStringLiteral("contrast-ai-panel-%1").arg(light ? QStringLiteral("day") : QStringLiteral("night")));
        window.reset();
    }
}

// The route box shows its route in the language chosen last, whichever came before, and whole,
// its closing bracket included, in every language.
TEST_F(MainWindowLayoutTest, TheRouteBoxFollowsTheLanguageAndShowsItsRouteWhole)
{
    auto &globals = Core::Utils::Globals::Instance();
    globals.setGlobalCultureName(QStringLiteral("en-US"));
    auto *route = new ViewModel::WelcomeRouteVM(QStringLiteral("本地线路"), QStringLiteral("https://127.0.0.1:1"));
    route->setmillisecond(163);
    globals.setRoutes({route});
    globals.setCurrentRoute(route);
    window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *box = child<Controls::ElSelect>(window.get(), QStringLiteral("routeSelector"));
    for (const char *culture : {"en-US", "zh-CN", "ja-JP", "es-ES", "zh-CN"}) {
        SCOPED_TRACE(culture);
        globals.setGlobalCultureName(QString::fromLatin1(culture));
        QApplication::processEvents();
        const QString shown = box->ShownChoice(box->currentIndex());
        EXPECT_EQ(shown, Core::Utils::T::L(QStringLiteral("Globals"), QStringLiteral("本地线路")) + QStringLiteral("(163ms)"));
        QStringList cut;
        for (const QString &fault : LayoutFaults(window.get()))
            if (fault.contains(QLatin1String("routeSelector")))
                cut << fault;
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        saveShot(window.get(), QStringLiteral("route-box-%1").arg(QString::fromLatin1(culture)));
    }
    window.reset();
    globals.setRoutes({});
}

// Each right panel's title reads whole above its panel in every language, as drawn: a title too
// long for one line takes a second, and the header grows for it ("Translation settings" lost the
// foot of its second line to the panel's radio row, "Ajustes de traducción" touched it).
TEST_F(MainWindowLayoutTest, EachRightPanelsTitleReadsWholeAboveItsPanelInEveryLanguage)
{
    const enumRightView kinds[] = {enumRightView::Lumero, enumRightView::QuickReply, enumRightView::TranslationSettings,
                                   enumRightView::FanRemark, enumRightView::ProxySettings};
    for (const char *culture : {"zh-CN", "en-US", "es-ES", "ja-JP"}) {
        SCOPED_TRACE(culture);
        Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
        window->move(0, 0);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        child<Controls::ListBox>(window.get(), QStringLiteral("entryList"))->SetSelectedIndex(0);
        QApplication::processEvents();
        for (const enumRightView kind : kinds) {
            SCOPED_TRACE(int(kind));
            click(child(window.get(), QStringLiteral("strip_%1").arg(int(kind))));
            QWidget *panel = window->RightPanelContent(kind);
            ASSERT_TRUE(panel && panel->isVisible());
            QApplication::processEvents();
            auto *title = child<QLabel>(window.get(), QStringLiteral("rightPanelTitle"));
            ASSERT_FALSE(title->text().isEmpty());
            QStringList cut;
            for (const QString &fault : LayoutFaults(window.get()))
                if (fault.contains(QLatin1String("rightPanelTitle")))
                    cut << fault;
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            // What the grab shows of the title ends above the first row of its panel.
            const auto drawn = layoutcheck::Drawn::Of(window.get());
            const QRect titleArea(title->mapTo(window.get(), QPoint(0, 0)), title->size());
            const QRect ink =
                layoutcheck::inkBox(drawn.image, titleArea, title->palette().color(QPalette::WindowText).rgb(),
                                    layoutcheck::commonColour(drawn.image, titleArea));
            ASSERT_FALSE(ink.isEmpty()) << "no title drawn";
            const int panelTop = panel->mapTo(window.get(), QPoint(0, 0)).y();
            EXPECT_LT(ink.bottom() + 1, panelTop) << title->text().toStdString() << ": its ink ends at " << ink.bottom()
                                                  << ", the panel starts at " << panelTop;
            saveShot(window.get(),
                     QStringLiteral("right-panel-title-%1-%2").arg(QString::fromLatin1(culture)).arg(int(kind)));
            click(child(window.get(), QStringLiteral("strip_%1").arg(int(kind))));
        }
        window.reset();
    }
}

// The agents window lists every built-in agent under its name in the interface language, each name
// whole as drawn inside its own tab: a name longer than the column wraps and its tab grows for
// the lines ("Chinese–English (US)" took three lines in a tab of two and ran into the next tab).
TEST_F(MainWindowLayoutTest, TheAgentsWindowShowsEachAgentsNameWholeInItsTabInEveryLanguage)
{
    for (const Core::BuiltInPreset &preset : Core::BuiltInPresets::All()) {
        Core::Models::OpenAiChatModel agent;
        agent.Name = preset.Name;
        agent.Model = QString::fromLatin1(Core::BuiltInPresets::Model);
        agent.Prompts = preset.Prompts;
        agent.BuildIn = true;
        agents->AddOpenAiChat(agent);
    }
    for (const char *culture : {"zh-CN", "en-US", "es-ES", "ja-JP"}) {
        SCOPED_TRACE(culture);
        Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
        window->move(0, 0);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        click(child(window.get(), QStringLiteral("tool_AI角色")));
        QWidget *agentsWindow = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("OpenAiChat") && top->isVisible())
                    agentsWindow = top;
            return agentsWindow != nullptr;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(agentsWindow));
        QApplication::processEvents();
        const auto tabs = agentsWindow->findChildren<Controls::ChatTabItem *>();
        ASSERT_GE(tabs.size(), Core::BuiltInPresets::All().size());
        QScrollArea *column = nullptr;
        for (QWidget *p = tabs.first(); p && !column; p = p->parentWidget())
            column = qobject_cast<QScrollArea *>(p);
        ASSERT_TRUE(column);
        QStringList faults;
        // Each tab scrolled into view as a user scrolls to it, and read there.
        for (Controls::ChatTabItem *tab : tabs) {
            column->ensureWidgetVisible(tab, 0, 0);
            QApplication::processEvents();
            auto *caption = tab->findChild<QLabel *>(QStringLiteral("TextBlock1"));
            ASSERT_TRUE(caption);
            if (!tab->rect().contains(caption->geometry()))
                faults << QStringLiteral("caption \"%1\" (%2 high) outside its tab (%3 high)")
                              .arg(caption->text())
                              .arg(caption->height())
                              .arg(tab->height());
            for (const QString &fault : LayoutFaults(agentsWindow))
                if (!faults.contains(fault))
                    faults << fault;
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        column->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        saveShot(agentsWindow, QStringLiteral("agents-%1").arg(QString::fromLatin1(culture)));
        agentsWindow->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
    }
}

// The logins made in bulk stand in columns under their headings, a long login among them: each
// field after a tab starts where the same field of every other line starts, past the fields before.
TEST_F(MainWindowLayoutTest, TheLoginsMadeInBulkStandInColumns)
{
    for (const char *culture : {"zh-CN", "es-ES"}) {
        SCOPED_TRACE(culture);
        Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        const QList<Tools::BatchCreateSubAccountResult> made = {
            {QStringLiteral("shop01"), QStringLiteral("k3Jd9-pQ2x"), true, {}},
            {QStringLiteral("agent0-shanghai-sales-team"), QStringLiteral("Lm4v8-Tz7c"), true, {}},
            {QStringLiteral("b"), QStringLiteral("x"), true, {}}};
        Tools::BatchCredentialsDialog dialog(made);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto *text = dialog.findChild<QPlainTextEdit *>();
        ASSERT_TRUE(text);
        QList<QList<qreal>> starts, ends;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            const QString line = block.text();
            if (line.isEmpty())
                continue;
            QTextLine laid = block.layout()->lineAt(0);
            ASSERT_EQ(block.layout()->lineCount(), 1) << line.toStdString();
            QList<qreal> s, e;
            for (qsizetype at = line.indexOf(QLatin1Char('\t')); at >= 0; at = line.indexOf(QLatin1Char('\t'), at + 1)) {
                e << laid.cursorToX(int(at));
                s << laid.cursorToX(int(at + 1));
            }
            starts << s;
            ends << e;
        }
        ASSERT_EQ(starts.size(), 4);
        for (int column = 0; column < 2; ++column) {
            qreal widest = 0;
            for (const auto &e : ends)
                widest = qMax(widest, e.value(column));
            for (int line = 0; line < starts.size(); ++line) {
                EXPECT_EQ(starts[line].value(column), starts[0].value(column)) << "line " << line << " column " << column;
                EXPECT_GT(starts[line].value(column), widest) << "line " << line << " column " << column;
            }
        }
        saveShot(&dialog, QStringLiteral("bulk-logins-%1").arg(QString::fromLatin1(culture)));
    }
}

// At night the user centre's page reads as by day: its white buttons keep their dark captions.
TEST_F(MainWindowLayoutTest, TheUserCentreReadsAtNight)
{
    window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
    window->resize(1280, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (window->ViewModel()->LightOrDark())
        click(child(window.get(), QStringLiteral("dayNight")));
    ASSERT_FALSE(window->ViewModel()->LightOrDark());
    click(child(window.get(), QStringLiteral("tool_用户中心")));
    QTest::qWait(100);
    ASSERT_TRUE(window->Overlay()->isVisible());
    const QStringList faults = ContrastFaults(window.get(), {}, {window->Overlay()});
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
    saveShot(window.get(), QStringLiteral("user-centre-night"));
    click(child(window.get(), QStringLiteral("dayNight")));
}

// At 1440 x 900 the home page's tiles and its user column sit side by side in every language, for a
// main account and a sub-account: the user card's badge and buttons fit its column, so nothing of
// the page lies off to the side (the "退出" button was cut at the window's edge in English).
TEST_F(MainWindowLayoutTest, TheHomePageFitsA1440WideWindowInEveryLanguage)
{
    auto &user = Core::Utils::CurrentUserUtil::Instance();
    for (const char *culture : {"zh-CN", "en-US", "es-ES", "ja-JP"}) {
        for (const bool sub : {false, true}) {
            SCOPED_TRACE(std::string(culture) + (sub ? " sub-account" : " main account"));
            Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
            user.CurrentUser.parent = sub ? QStringLiteral("parent-1") : QString();
            window = std::make_unique<MainWindow>(new MainWindowVM(chats, store), nullptr, blankPages());
            window->move(0, 0);
            window->resize(1440, 900);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            QApplication::processEvents();
            auto *content = window->findChild<QWidget *>(QStringLiteral("homeContent"));
            ASSERT_TRUE(content);
            QScrollArea *scroll = nullptr;
            for (QWidget *p = content; p && !scroll; p = p->parentWidget())
                scroll = qobject_cast<QScrollArea *>(p);
            ASSERT_TRUE(scroll);
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
                << "the page needs " << content->minimumSizeHint().width() << " of " << scroll->viewport()->width();
            window.reset();
        }
    }
    user.CurrentUser.parent.clear();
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


// A change of interface language made in the settings centre, as a user makes it, leaves every
// text of the main window's views as a start in the new language shows it, and whole: the right
// side's panels (the AI panel's lists and its input's placeholder among them), the workspace and
// its composer, the home page and its announcements, the title bar and the left column; tips,
// placeholders, choices and menus too. One window walks the views in the first language, is
// switched and walks them again; another starts in the second language and walks them the same way.
struct LanguageSwitch {
    const char *from;
    const char *to;
};
// From the source language into each other, back into it, and between the others both ways.
const LanguageSwitch LanguageSwitches[] = {{"zh-CN", "en-US"}, {"zh-CN", "ja-JP"}, {"zh-CN", "es-ES"},
                                           {"ja-JP", "en-US"}, {"en-US", "ja-JP"}, {"es-ES", "zh-CN"},
                                           {"ja-JP", "zh-CN"}, {"en-US", "es-ES"}};

class MainWindowLanguageSwitch : public MainWindowLayoutTest, public ::testing::WithParamInterface<int> {};

TEST_P(MainWindowLanguageSwitch, ALanguageChangedInTheSettingsLeavesEveryViewAsAStartInTheNewLanguage)
{
    const QList<enumRightView> panels = {enumRightView::QuickReply, enumRightView::TranslationSettings,
                                         enumRightView::FanRemark, enumRightView::ProxySettings, enumRightView::Lumero};
    // The account opened by a click on its entry.
    const auto openAccount = [](MainWindow &w) {
        child<Controls::ListBox>(&w, QStringLiteral("entryList"))->SetSelectedIndex(0);
        QApplication::processEvents();
        AppCenterView *workspace = w.Workspace();
        Controls::ListBoxItem *entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (auto *item : workspace->findChildren<Controls::ListBoxItem *>())
                if (item->isVisible() && item->inherits("Corvanti::Controls::AccountEntry"))
                    return (entry = item) != nullptr;
            return false;
        })) << "no account entry";
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(entry->width() / 2, entry->height() * 3 / 4));
        ASSERT_TRUE(waitUntil([&] { return workspace->CurrentAppVM() != nullptr; }));
    };
    // Each view in turn as its button shows it: what it reads (by place) and what of it is cut.
    const auto walkViews = [&](MainWindow &w, QMap<QString, QString> &texts, QStringList &faults, const QString &shot) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w.GoHome();
        QApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] {
            for (auto *e : w.findChildren<Controls::ListBoxItem *>())
                if (e->inherits("Corvanti::Controls::HomeListBoxTemplate") && e->isVisible())
                    return true;
            return false;
        })) << "no announcement";
        texts.insert(ShownTexts(w.Home()));
        faults << LayoutFaults(&w);
        if (!shot.isEmpty())
            saveShot(&w, shot + QStringLiteral("-home"));
        openAccount(w);
        for (const enumRightView kind : panels) {
            click(child(&w, QStringLiteral("strip_%1").arg(int(kind))));
            QWidget *panel = w.RightPanelContent(kind);
            ASSERT_TRUE(waitUntil([&] { return panel && panel->isVisible(); })) << int(kind);
            QApplication::processEvents();
            texts.insert(ShownTexts(&w));
            for (const QString &fault : LayoutFaults(&w))
                if (!faults.contains(fault))
                    faults << fault;
            if (!shot.isEmpty())
                saveShot(&w, shot + QStringLiteral("-panel%1").arg(int(kind)));
        }
    };
    // 系统设置 > 界面语言: the list opened, the language clicked in it, the centre closed.
    const auto chooseLanguage = [](MainWindow &w, const QString &culture) {
        click(child(&w, QStringLiteral("tool_系统设置")));
        QComboBox *select = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            select = w.Overlay()->findChild<QComboBox *>(QStringLiteral("language"));
            return select && select->isVisible();
        }));
        QTest::mouseClick(select, Qt::LeftButton);
        QAbstractItemView *list = select->view();
        ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
        // The user reads the list before choosing: a release right after it opened only closes it.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const QModelIndex item = list->model()->index(select->findData(culture), select->modelColumn());
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        ASSERT_TRUE(waitUntil([&] {
            return Core::Utils::Globals::Instance().GlobalCultureName() == culture && !list->isVisible();
        })) << "still " << Core::Utils::Globals::Instance().GlobalCultureName().toStdString();
        click(child(&w, QStringLiteral("overlayClose")));
        QApplication::processEvents();
    };
    const auto start = [&](const QString &culture) {
        Core::Utils::Globals::Instance().setGlobalCultureName(culture);
        window = std::make_unique<MainWindow>(announcingVM(), nullptr, blankPages());
        window->move(0, 0);
        window->resize(1440, 900);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    };
    const LanguageSwitch &s = LanguageSwitches[GetParam()];
    QStringList left;
    const QString from = QString::fromLatin1(s.from), to = QString::fromLatin1(s.to);
    SCOPED_TRACE(std::string(s.from) + " to " + s.to);
    ASSERT_TRUE(start(from));
    QMap<QString, QString> before;
    QStringList ignoredFaults;
    walkViews(*window, before, ignoredFaults, QString());
    chooseLanguage(*window, to);
    QMap<QString, QString> switched;
    QStringList cut;
    walkViews(*window, switched, cut, QStringLiteral("language-switched-%1-%2").arg(from, to));
    window.reset();

    ASSERT_TRUE(start(to));
    QMap<QString, QString> fresh;
    QStringList freshFaults;
    walkViews(*window, fresh, freshFaults, QStringLiteral("language-started-%1").arg(to));
    window.reset();
    EXPECT_GT(fresh.size(), 200);
    for (const QString &d : TextsThatDiffer(switched, fresh))
        left << QStringLiteral("%1 to %2: ").arg(from, to) + d;
    // Whole after the change as after a start (what a start shows cut is the layout tests' to say).
    for (const QString &fault : cut)
        if (!freshFaults.contains(fault))
            left << QStringLiteral("%1 to %2: cut after the change: ").arg(from, to) + fault;
    EXPECT_TRUE(left.isEmpty()) << left.size() << " texts left behind:\n  " << left.join(QStringLiteral("\n  ")).toStdString();
}

// One test a change of language: they run side by side.
INSTANTIATE_TEST_SUITE_P(EachChange, MainWindowLanguageSwitch, ::testing::Range(0, int(std::size(LanguageSwitches))),
                         [](const ::testing::TestParamInfo<int> &info) {
                             const LanguageSwitch &s = LanguageSwitches[info.param];
                             return QStringLiteral("%1_to_%2").arg(QString::fromLatin1(s.from), QString::fromLatin1(s.to))
                                 .replace(u'-', u'_')
                                 .toStdString();
                         });

} // namespace

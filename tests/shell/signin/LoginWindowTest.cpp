// The login window under Xvfb: its look, theme, tray icon, and the hand-over to the main window.
#include "tests/shell/signin/SignInTestSupport.h"

#include "core/i18n/T.h"
#include "core/startup/App.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Images.h"
#include "shell/signin/Login.h"
#include "shell/signin/LoginProgressWindow.h"
#include "shell/signin/MainWindowHost.h"
#include "shell/signin/Welcome.h"
#include "tests/shell/controls/ControlTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdlib>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Utils::Globals;
using SignIn::Login;
using SignIn::LoginProgressWindow;
using SignIn::WelcomeVM;

namespace {

using LoginWindowTest = LoginWindowFixture;

// Counts the close requests a window receives.
class CloseCounter : public QObject {
public:
    explicit CloseCounter(QWidget *window) : QObject(window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Close;
        return false;
    }
};

// While set, an exit that bypasses the event loop ends the test binary with a failure.
bool g_exitIsAFailure = false;

QString glyphOf(Controls::FaButton *button)
{
    return button->Text();
}

} // namespace

TEST_F(LoginWindowTest, TheSignInCardShowsItsTextsInA1294By800Window)
{
    Globals::Instance().setGlobalCultureName(QStringLiteral("zh-CN"));
    Login &w = open();
    saveShot(&w, QStringLiteral("login-light"));
    EXPECT_EQ(w.size(), QSize(1294, 800));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("科文迪翻译"));
    const QStringList texts = visibleTexts();
    for (const char *text : {"账号密码登录", "登  录", "记住密码", "自动登录", "忘记密码？", "免费注册", "《服务协议》",
                             "《隐私条款》", "我们已经支持下列软件"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    for (const char *hidden : {"注册免费账号", "邮箱验证", "通过邮箱找回密码"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(hidden))) << hidden;
    // The logo follows the culture: the Chinese one for zh-CN.
    EXPECT_EQ(Globals::Instance().Icon(),
              Controls::ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/head.png")));
    EXPECT_FALSE(w.windowIcon().isNull());
}

TEST_F(LoginWindowTest, TheLogoIsTheChineseOneOnlyForSimplifiedChinese)
{
    const QImage chinese = Controls::ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/head.png"));
    const QImage english = Controls::ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/head_en.png"));
    ASSERT_NE(chinese, english);
    for (const auto &[culture, logo] : QList<QPair<QString, QImage>>{{QStringLiteral("zh-CN"), chinese},
                                                                     {QStringLiteral("zh-TW"), english},
                                                                     {QStringLiteral("en-US"), english},
                                                                     {QString(), english}}) {
        SCOPED_TRACE(culture.toStdString());
        Globals::Instance().setGlobalCultureName(culture);
        Globals::Instance().setIcon({});
        open();
        EXPECT_EQ(Globals::Instance().Icon(), logo);
        login.reset();
        vm.reset();
    }
}

// The route drop-down, the sign-in window's "el-textbox", draws its border in the accent colour
// while it holds the keyboard focus, in both themes.
TEST_F(LoginWindowTest, TheFocusedDropDownHasTheAccentBorder)
{
    Login &w = open();
    auto *routes = find<QWidget>("routeSelect");
    auto *theme = w.findChild<Controls::FaButton *>(QStringLiteral("themeButton"));
    ASSERT_TRUE(routes && theme);
    w.activateWindow();
    const QColor accent(0x11, 0x99, 0x8E);
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        if (!light)
            QTest::mouseClick(theme, Qt::LeftButton);
        const QPoint edge(0, routes->height() / 2);
        find<QWidget>("passwordField")->findChild<QWidget *>(QStringLiteral("singleLine"))->setFocus();
        QApplication::processEvents();
        EXPECT_NE(pixelAt(routes, edge), accent);
        // Focus needs the active window; the drop-down is drawn focused once it has it.
        w.activateWindow();
        routes->setFocus();
        EXPECT_TRUE(waitUntil([&] { return routes->hasFocus() && pixelAt(routes, edge) == accent; }))
            << pixelAt(routes, edge).name().toStdString();
        saveShot(&w, QStringLiteral("login-focus-%1").arg(light ? QStringLiteral("day") : QStringLiteral("night")));
    }
}

TEST_F(LoginWindowTest, TheThemeButtonSwapsSheetAndGlyph)
{
    Login &w = open();
    auto *theme = w.findChild<Controls::FaButton *>(QStringLiteral("themeButton"));
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->toolTip(), QStringLiteral("日间模式/夜间模式"));
    EXPECT_EQ(glyphOf(theme), QString(QChar(0xF186)));
    EXPECT_EQ(w.CurrentSheet(), QStringLiteral("res://Corvanti/View/Login.light.css"));
    const QColor lightBackground = pixelAt(&w, QPoint(20, 780));

    QTest::mouseClick(theme, Qt::LeftButton);
    EXPECT_FALSE(vm->LightOrDark());
    EXPECT_EQ(glyphOf(theme), QString(QChar(0xF185)));
    EXPECT_EQ(w.CurrentSheet(), QStringLiteral("res://Corvanti/View/Login.dark.css"));
    EXPECT_TRUE(w.styleSheet().contains(QStringLiteral("ElButton[class~=\"primary\"]"))); // buttons.css again
    QApplication::processEvents();
    saveShot(&w, QStringLiteral("login-dark"));
    EXPECT_NE(pixelAt(&w, QPoint(20, 780)), lightBackground);

    QTest::mouseClick(theme, Qt::LeftButton);
    EXPECT_TRUE(vm->LightOrDark());
    EXPECT_EQ(glyphOf(theme), QString(QChar(0xF186)));
    EXPECT_EQ(w.CurrentSheet(), QStringLiteral("res://Corvanti/View/Login.light.css"));
}

TEST_F(LoginWindowTest, TheTrayIconStaysAndItsMenuShowsOrExits)
{
    Login &w = open();
    QSystemTrayIcon *tray = w.TrayIcon();
    EXPECT_EQ(tray->toolTip(), QStringLiteral("科文迪翻译"));
    EXPECT_FALSE(tray->icon().isNull());
    const auto actions = w.TrayMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("显示"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("退出"));

    // "显示" brings the sign-in window back, normal, when there is no main window.
    w.showMinimized();
    QApplication::processEvents();
    actions[0]->trigger();
    EXPECT_TRUE(waitUntil([&] { return !w.isMinimized() && w.isVisible(); }));

    // "退出" leaves through the event loop with code 0; nothing is closed on the way.
    static const int guard = std::atexit([] {
        if (g_exitIsAFailure)
            std::_Exit(1);
    });
    (void)guard;
    g_exitIsAFailure = true;
    actions[1]->trigger();
    g_exitIsAFailure = false;
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_TRUE(w.isVisible());
}

TEST_F(LoginWindowTest, SigningInHandsOverToTheMainWindowAndItsCloseBringsTheLoginBack)
{
    Login &w = open();
    ASSERT_FALSE(Core::App::FindMainWindow());
    w.OnContentChange();
    QWidget *main = Core::App::FindMainWindow();
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.TrayIcon()->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());

    // A second hand-over makes no second main window.
    w.OnContentChange();
    int mainWindows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        mainWindows += QString::fromLatin1(top->metaObject()->className()).endsWith(QLatin1String("::MainWindow"));
    EXPECT_EQ(mainWindows, 1);

    // The tray brings a minimised main window back, normal and visible.
    main->showMinimized();
    QApplication::processEvents();
    w.TrayMenu()->actions()[0]->trigger();
    EXPECT_TRUE(waitUntil([&] { return main->isVisible() && !main->isMinimized(); }));

    // Signing out (closing the main window) shows the sign-in window again, opaque.
    QPointer<QWidget> gone(main);
    main->close();
    EXPECT_TRUE(waitUntil([&] { return !gone; }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowOpacity(), 1.0);

    // A main window that closes with the result "Close" takes the sign-in window with it.
    CloseCounter closes(&w);
    w.OnContentChange();
    main = Core::App::FindMainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(closes.count, 0);
    main->setProperty("DialogResult", QStringLiteral("Close"));
    main->close();
    EXPECT_TRUE(waitUntil([&] { return closes.count == 1; }));
    EXPECT_FALSE(w.isVisible());
}

TEST_F(LoginWindowTest, SigningOutForgetsThePasswordUnlessItIsRemembered)
{
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered);
        Login &w = open();
        auto *password = find<QWidget>("passwordField")->findChild<QLineEdit *>();
        auto *remember = find<QCheckBox>("rememberPassword");
        ASSERT_TRUE(password);
        ASSERT_FALSE(remember->isChecked());
        password->setFocus();
        QTest::keyClicks(password, QStringLiteral("secret-1"));
        if (remembered)
            QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(6, remember->height() / 2));
        ASSERT_EQ(remember->isChecked(), remembered);
        w.OnContentChange();
        QPointer<QWidget> main(Core::App::FindMainWindow());
        ASSERT_TRUE(main);
        main->close();
        ASSERT_TRUE(waitUntil([&] { return !main && w.isVisible(); }));
        EXPECT_EQ(password->text(), remembered ? QStringLiteral("secret-1") : QString());
        EXPECT_EQ(vm->Password(), password->text());
        login.reset();
        vm.reset();
    }
}

TEST_F(LoginWindowTest, ALanguageChosenWhileTheWindowIsHiddenShowsWhenItComesBack)
{
    Core::Utils::T::LoadAllLanguages();
    Globals::Instance().setGlobalCultureName(QStringLiteral("zh-CN"));
    Login &w = open();
    w.OnContentChange();
    QPointer<QWidget> main(Core::App::FindMainWindow());
    ASSERT_TRUE(main);
    ASSERT_FALSE(w.isVisible());
    Globals::Instance().setGlobalCultureName(QStringLiteral("en-US"));
    QApplication::processEvents();
    main->close();
    ASSERT_TRUE(waitUntil([&] { return !main && w.isVisible(); }));
    const QStringList texts = visibleTexts();
    for (const char *text : {"Password sign-in", "Remember password", "Forgot password?"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << " in " << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("账号密码登录")));
}

TEST_F(LoginWindowTest, AnAutomaticSignInGoesStraightToTheMainWindowAndASignOutEndsIt)
{
    backend.AddAccount(kEmail, kPassword);
    const auto session = backend.IssueSession(kEmail);
    logins().AddAccessToken(savedLogin(kEmail, session.AccessToken, session.RefreshToken, true));
    Login &w = open();
    EXPECT_TRUE(Core::App::FindMainWindow());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName, kEmail);
    // No progress window for the automatic sign-in.
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<LoginProgressWindow *>(top));

    // Signed out, the user is not signed in again by the next start: the box and the start agree.
    QPointer<QWidget> main(Core::App::FindMainWindow());
    ASSERT_TRUE(main);
    main->close();
    ASSERT_TRUE(waitUntil([&] { return !main && w.isVisible(); }));
    EXPECT_FALSE(find<QCheckBox>("autoLogin")->isChecked());
    EXPECT_FALSE(logins().accessTokenModel(kEmail)->AutoLogin);
    login.reset();
    vm.reset();
    Login &next = open();
    EXPECT_FALSE(Core::App::FindMainWindow());
    EXPECT_TRUE(next.isVisible());
    EXPECT_FALSE(find<QCheckBox>("autoLogin")->isChecked());
}

TEST(LoginProgressWindowTest, ShowsThePercentRoundedAndTheStatus)
{
    LoginProgressWindow progress;
    EXPECT_EQ(progress.windowTitle(), QStringLiteral("正在登录"));
    EXPECT_EQ(progress.size(), QSize(400, 220));
    EXPECT_EQ(progress.PercentText(), QStringLiteral("10%"));
    EXPECT_EQ(progress.StatusText(), QStringLiteral("正在检查更新，请稍候……"));
    EXPECT_EQ(progress.Bar()->value(), 10);
    EXPECT_EQ(progress.Bar()->maximum(), 100);
    struct Case {
        float percent;
        const char *shown;
    };
    for (const Case &c :
         {Case{55.5f, "56%"}, Case{10, "10%"}, Case{2.5f, "3%"}, Case{99.4f, "99%"}, Case{100, "100%"}}) {
        progress.UpdateProgress(c.percent, QStringLiteral("正在验证账号信息……"));
        EXPECT_EQ(progress.PercentText(), QString::fromLatin1(c.shown)) << c.percent;
    }
    EXPECT_EQ(progress.StatusText(), QStringLiteral("正在验证账号信息……"));
}

TEST_F(LoginWindowTest, TheWindowIsTranslatedOnceItOpens)
{
    Core::Utils::T::LoadAllLanguages();
    Globals::Instance().setGlobalCultureName(QStringLiteral("en-US"));
    Login &w = open();
    const QStringList texts = visibleTexts();
    for (const char *text : {"Password sign-in", "Sign in", "Remember password", "Forgot password?"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("科文迪翻译"));
    EXPECT_EQ(w.findChild<QWidget *>(QStringLiteral("min"))->toolTip(), QStringLiteral("Minimise"));
    EXPECT_EQ(Globals::Instance().Icon(),
              Controls::ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/head_en.png")));
}

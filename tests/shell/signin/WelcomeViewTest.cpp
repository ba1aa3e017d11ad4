// The sign-in pages under Xvfb: page switching, the fields, the sign-in with its progress window,
// the resend countdown, the remembered-login drop-down and the legal links.
#include "tests/shell/signin/SignInTestSupport.h"

#include "core/i18n/T.h"
#include "core/net/ServerSettings.h"
#include "core/state/UpdateManager.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/ListBox.h"
#include "shell/signin/LoginProgressWindow.h"
#include "shell/signin/SignInWidgets.h"
#include "shell/signin/Welcome.h"
#include "tests/shell/controls/ControlTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QWebEngineView>

#include <QCoro/QCoroTimer>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Utils::Globals;
using SignIn::Login;
using SignIn::LoginProgressWindow;
using SignIn::Welcome;

namespace {

using WelcomeViewTest = LoginWindowFixture;

// An update check that takes a while, or fails.
class SlowUpdateCheck : public Core::Utils::IUpdateManager {
public:
    explicit SlowUpdateCheck(bool fail) : m_fail(fail) {}
    QString FeedUrl() const override { return {}; }
    QCoro::Task<std::optional<Core::Utils::UpdateInfo>> CheckForUpdatesAsync() override
    {
        // Copied into the coroutine's own frame before it suspends, so that what happens after the
        // wait does not depend on this object still being there.
        const bool fail = m_fail;
        QTimer wait;
        wait.setSingleShot(true);
        // Started before it is awaited, as QCoro does not wait on a timer that is not running.
        // During these 300 ms the event loop goes on, which gives a test time to look at the
        // progress window.
        wait.start(300);
        co_await wait;
        // The failure also comes after the wait, so it reaches a sign-in that is already under way
        // with its progress window open.
        if (fail)
            throw std::runtime_error("the update feed is unreachable");
        co_return std::nullopt;
    }

private:
    bool m_fail;
};

// Puts the slow check in place for as long as the object lives and takes it out again in the
// destructor, also when a failed ASSERT leaves the test early.
struct UpdateFramework {
    explicit UpdateFramework(bool fail)
    {
        // The flag is captured by value, so the factory does not refer back to this object. Each
        // call makes a new checker, whatever address it is asked for.
        Globals::SetUpdateFramework([fail](const QString &) { return std::make_shared<SlowUpdateCheck>(fail); });
    }
    ~UpdateFramework() { Globals::SetUpdateFramework({}); }
};

// A dialog with a parent is still a top-level widget, so this search finds it. Hidden ones are
// passed over, because a closed window may exist for a while before it is deleted; null means that
// none is showing.
LoginProgressWindow *progressWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<LoginProgressWindow *>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Sends press and release to the middle of the widget, which also suits links that are not
// buttons. Pending events are then handled, so page changes they cause are done before the caller
// looks.
void press(QWidget *w)
{
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->rect().center());
    QApplication::processEvents();
}

// Takes either a line edit or a field that contains one, and must be given one of the two. The old
// text is cleared first, so the new text replaces it, and it arrives key by key as if typed.
void type(QWidget *field, const QString &text)
{
    auto *box = qobject_cast<QLineEdit *>(field) ? qobject_cast<QLineEdit *>(field) : field->findChild<QLineEdit *>();
    box->clear();
    QTest::keyClicks(box, text);
}

} // namespace

TEST_F(WelcomeViewTest, LinksAndButtonsSwitchThePages)
{
    // The account exists beforehand, so the sign-up with this address further down is refused by
    // the backend.
    backend.AddAccount(QStringLiteral("taken@host.cn"), kPassword);
    open();
    auto *signIn = find("LoginPanel");
    auto *signUp = find("registerPanel");
    auto *code = find("registerCodePanel");
    auto *reset = find("ForGetPasswordPanel");
    // The order is sign-in, sign-up, code, reset. Comparing all four at once shows that the right
    // page opened and also that the others closed.
    const auto shown = [&] {
        return QList<bool>{signIn->isVisible(), signUp->isVisible(), code->isVisible(), reset->isVisible()};
    };
    EXPECT_EQ(shown(), (QList<bool>{true, false, false, false}));

    press(find("registerLink"));
    EXPECT_EQ(shown(), (QList<bool>{false, true, false, false}));
    press(find("registerToLoginLink"));
    EXPECT_EQ(shown(), (QList<bool>{true, false, false, false}));
    press(find("forgetLink"));
    EXPECT_EQ(shown(), (QList<bool>{false, false, false, true}));
    press(find("resetToLoginLink"));
    EXPECT_EQ(shown(), (QList<bool>{true, false, false, false}));

    // A form that fails its check stays; the sign-up goes on to the code page even when the
    // backend refuses it (here: the address has an account, which shows nothing).
    press(find("registerLink"));
    auto *button = find<QPushButton>("registerButton");
    // The form is still untouched, so the missing agreement is the first thing it reports, and the
    // page must not change.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("请先勾选并同意")});
    EXPECT_EQ(shown(), (QList<bool>{false, true, false, false}));
    messages.clear();
    type(find("resUserNameField"), QStringLiteral("taken@host.cn"));
    type(find("resPasswordField"), QStringLiteral("abcdef"));
    type(find("resPassword2Field"), QStringLiteral("abcdef"));
    // Clicked on the page and not set in the view model, so the next line also proves that the
    // button is bound to the agreement flag.
    QTest::mouseClick(find("resAgreeRadio"), Qt::LeftButton);
    EXPECT_TRUE(vm->ResIsCheckedAgree());
    QTest::mouseClick(button, Qt::LeftButton);
    // The page changes only after the sign-up request has been answered, so it has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return code->isVisible(); }));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(shown(), (QList<bool>{false, false, true, false}));
    EXPECT_EQ(find<QLabel>("codeAddress")->text(), QStringLiteral("taken@host.cn"));
    press(find("codeToLoginLink"));
    EXPECT_EQ(shown(), (QList<bool>{true, false, false, false}));
}

// Checks the binding in both directions: typed text reaches the view model, and a password set
// there shows up in the field.
TEST_F(WelcomeViewTest, FieldsBindTheirTextMaskPasswordsAndHidePlaceholdersForNonBlankText)
{
    open();
    auto *user = find<SignIn::TextField>("userNameField");
    auto *password = find<SignIn::TextField>("passwordField");
    EXPECT_EQ(user->Box()->objectName(), QStringLiteral("loginNamesPanel"));
    EXPECT_EQ(user->PlaceholderBlock()->text(), QStringLiteral("用户名"));
    EXPECT_TRUE(user->PlaceholderBlock()->isVisible());
    type(user, QStringLiteral("   "));
    EXPECT_TRUE(user->PlaceholderBlock()->isVisible());
    // Typed directly into the box, because the type helper would first clear the three blanks.
    // With "   a" the placeholder goes, and the view model gets the text with its blanks
    // untrimmed.
    QTest::keyClicks(user->Box(), QStringLiteral("a"));
    EXPECT_FALSE(user->PlaceholderBlock()->isVisible());
    EXPECT_EQ(vm->UserName(), QStringLiteral("   a"));
    user->Box()->clear();
    EXPECT_TRUE(user->PlaceholderBlock()->isVisible());

    type(password, QStringLiteral("secret"));

    EXPECT_EQ(vm->Password(), QStringLiteral("secret"));
    // displayText is what the user sees, six asterisks for six letters, while text() holds the
    // real characters.
    EXPECT_EQ(password->Box()->displayText(), QStringLiteral("******"));
    vm->setPassword(QStringLiteral("xy"));
    EXPECT_EQ(password->Box()->text(), QStringLiteral("xy"));
}

TEST_F(WelcomeViewTest, TickingAutoLoginAlsoTicksRememberPassword)
{
    open();
    auto *remember = find<QCheckBox>("rememberPassword");
    auto *autoLogin = find<QCheckBox>("autoLogin");
    EXPECT_FALSE(remember->isChecked() || autoLogin->isChecked());
    QTest::mouseClick(autoLogin, Qt::LeftButton);
    EXPECT_TRUE(autoLogin->isChecked());
    EXPECT_TRUE(remember->isChecked());
    EXPECT_TRUE(vm->AutoLogin() && vm->RememberPassword());
    // Remembering can be unticked while automatic sign-in stays ticked. The two are tied together
    // only at the click on automatic sign-in, not held equal afterwards.
    QTest::mouseClick(remember, Qt::LeftButton);
    EXPECT_FALSE(vm->RememberPassword());
    // Unticking automatic sign-in leaves remember-password as it is.
    QTest::mouseClick(autoLogin, Qt::LeftButton);
    EXPECT_FALSE(vm->AutoLogin());
    EXPECT_FALSE(vm->RememberPassword());
}

TEST_F(WelcomeViewTest, SignInShowsItsProgressAndIgnoresASecondClick)
{
    // Holds the sign-in in its update check for 300 ms. Without this delay the progress window
    // might be gone before it could be examined.
    UpdateFramework slowCheck(false);
    backend.AddAccount(kEmail, kPassword);
    Login &w = open();
    type(find("userNameField"), kEmail);
    type(find("passwordField"), kPassword);
    QTest::mouseClick(find("agreeRadio"), Qt::LeftButton);
    auto *button = find<QPushButton>("signInButton");
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked right after the click without waiting: the sign-in marks itself as running, disables
    // the button and opens its progress window before it first yields to the event loop.
    EXPECT_TRUE(w.View()->IsSigningIn());
    EXPECT_FALSE(button->isEnabled());
    LoginProgressWindow *progress = progressWindow();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->PercentText(), QStringLiteral("10%"));
    EXPECT_EQ(progress->StatusText(), QStringLiteral("正在检查更新，请稍候……"));
    EXPECT_EQ(progress->parentWidget(), &w);
    // Blocks the login window it belongs to, but not other windows of the program.
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
    // A second press while the first runs (the button is disabled; the flow would refuse it too).
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return !w.View()->IsSigningIn(); }));
    // One password request for two clicks: the second click was dropped by the running sign-in
    // itself, as the button had been enabled again by hand.
    EXPECT_EQ(backend.Count("POST", "/auth/v1/token", QStringLiteral("password")), 1);
    EXPECT_FALSE(progressWindow());
    EXPECT_TRUE(button->isEnabled());
    ASSERT_TRUE(Core::App::FindMainWindow());
    EXPECT_FALSE(w.isVisible());
}

// Enter in the password field signs in as the button does, once, also when pressed again while the
// sign-in runs; Enter in the name field does not.
TEST_F(WelcomeViewTest, EnterInThePasswordFieldSignsIn)
{
    // The delay keeps the first sign-in running until the second key press arrives; otherwise that
    // press could start a sign-in of its own.
    UpdateFramework slowCheck(false);
    backend.AddAccount(kEmail, kPassword);
    Login &w = open();
    type(find("userNameField"), kEmail);
    type(find("passwordField"), kPassword);
    QTest::mouseClick(find("agreeRadio"), Qt::LeftButton);
    // The name and password are filled in and the agreement is given, so only the choice of field
    // can keep this key from signing in.
    QTest::keyClick(find("userNameField")->findChild<QLineEdit *>(), Qt::Key_Return);
    EXPECT_FALSE(w.View()->IsSigningIn());
    auto *password = find("passwordField")->findChild<QLineEdit *>();
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_TRUE(w.View()->IsSigningIn());
    // Key_Enter is the key on the number pad and Key_Return the main one, so the two presses also
    // show that both reach the same flow.
    QTest::keyClick(password, Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] { return !w.View()->IsSigningIn(); }));
    EXPECT_EQ(backend.Count("POST", "/auth/v1/token", QStringLiteral("password")), 1);
    EXPECT_TRUE(Core::App::FindMainWindow());
}

// The same window goes through three failures in a row, so each must leave it in a state from
// which the next attempt can start.
TEST_F(WelcomeViewTest, TheProgressWindowClosesWhateverEndsTheSignIn)
{
    backend.AddAccount(kEmail, kPassword);
    Login &w = open();
    vm->setUserName(kEmail);
    vm->setPassword(kPassword);
    vm->setIsCheckedAgree(true);
    auto *button = find<QPushButton>("signInButton");
    // Expects the same end state after every failed attempt: no progress window, the button usable
    // again, the login window still visible and no main window.
    const auto signInOnce = [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !w.View()->IsSigningIn(); }));
        EXPECT_FALSE(progressWindow());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(Core::App::FindMainWindow());
        EXPECT_TRUE(w.isVisible());
    };
    {
        SCOPED_TRACE("the update check fails");
        // Lives only in this block, so its destructor removes the failing check before the next
        // attempt runs.
        UpdateFramework failing(true);
        signInOnce();
        // The update check comes before the first request to the backend, so when it fails nothing
        // has been sent.
        EXPECT_EQ(backend.server().requestCount(), 0);
    }
    {
        SCOPED_TRACE("the password is wrong");
        vm->setPassword(QStringLiteral("wrong"));
        signInOnce();
        EXPECT_EQ(messages, QStringList{QStringLiteral("用户名或密码错误！")});
    }
    {
        SCOPED_TRACE("SignIn throws");
        // The password is still wrong, so SignIn tries to show its message and this sink throws in
        // the middle of it. The progress window must close even though no result comes back.
        vm->SetMessageSink([](const QString &) { throw std::runtime_error("no message box today"); });
        signInOnce();
    }
}

TEST_F(WelcomeViewTest, TheResendCountdownRunsAMinuteEveryTime)
{
    open();
    press(find("registerLink"));
    type(find("resUserNameField"), QStringLiteral("new@host.cn"));
    type(find("resPasswordField"), QStringLiteral("abcdef"));
    type(find("resPassword2Field"), QStringLiteral("abcdef"));
    vm->setResIsCheckedAgree(true);
    QTest::mouseClick(find("registerButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find("registerCodePanel")->isVisible(); }));

    Welcome *view = login->View();
    auto *send = find<QPushButton>("sendCodeButton");
    // The test drives the ticks itself.
    const auto tick = [&] {
        // The timeout signal of QTimer is private and cannot be emitted from outside, so it is
        // invoked by name. Each call counts as one second without the test having to wait for it.
        QMetaObject::invokeMethod(view->CountdownTimer(), "timeout");
        QApplication::processEvents();
    };
    // The second round shows that the countdown starts again from the full minute and does not go
    // on from where the first one ended.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        press(send);
        // The count covers the whole test, so it is 1 in the first round and 2 in the second.
        ASSERT_TRUE(waitUntil([&] { return backend.Count("POST", "/auth/v1/otp") == round; }));
        ASSERT_TRUE(view->CountdownTimer());
        // Stopped at once, so that no real tick slips in between those of the test. The interval
        // stays readable on a stopped timer.
        view->CountdownTimer()->stop();
        EXPECT_EQ(view->CountdownTimer()->interval(), 1000);
        EXPECT_FALSE(send->isEnabled());
        EXPECT_EQ(send->text(), QStringLiteral("发送验证码")); // unchanged until the first tick
        QStringList captions;
        // Tick i, counted from 0, shows 60 - i seconds: 60 at the first, 2 at index 58 and 1 at
        // index 59. The button stays disabled throughout.
        for (int i = 0; i < 60; ++i) {
            tick();
            captions << send->text();
            EXPECT_FALSE(send->isEnabled());
        }
        EXPECT_EQ(captions.first(), QStringLiteral("60秒后可重发"));
        EXPECT_EQ(captions.value(58), QStringLiteral("2秒后可重发"));
        EXPECT_EQ(captions.last(), QStringLiteral("1秒后可重发"));
        // The 61st tick ends the countdown: the caption and the button return to normal, the timer
        // is inactive and the counter is back at 60 for the next round.
        tick();
        EXPECT_EQ(send->text(), QStringLiteral("发送验证码"));
        EXPECT_TRUE(send->isEnabled());
        EXPECT_FALSE(view->CountdownTimer()->isActive());
        EXPECT_EQ(view->CountdownTime(), 60);
    }
    EXPECT_TRUE(messages.isEmpty());
}

// Takes a new address from sign-up through the mailed code to a signed-in user, then asks for a
// password reset from the same window.
TEST_F(WelcomeViewTest, AVerifiedCodeSignsInAndTheResetConfirmsItsMail)
{
    const QString email = QStringLiteral("fresh@host.cn");
    Login &w = open();
    int clicks = 0;
    // Counts how often the page announces a finished sign-in; a verified code must lead to that
    // signal just as the sign-in button does.
    QObject::connect(w.View(), &Welcome::Click, [&] { ++clicks; });
    press(find("registerLink"));
    type(find("resUserNameField"), email);
    type(find("resPasswordField"), QStringLiteral("abcdef"));
    type(find("resPassword2Field"), QStringLiteral("abcdef"));
    QTest::mouseClick(find("resAgreeRadio"), Qt::LeftButton);
    QTest::mouseClick(find("registerButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return find("registerCodePanel")->isVisible(); }));
    press(find("sendCodeButton"));
    // The code exists only once the backend has handled the request, so the test waits for it
    // before typing it in.
    ASSERT_TRUE(waitUntil([&] { return !backend.SentCode(email).isEmpty(); }));
    type(find("codeBox"), backend.SentCode(email));
    QTest::mouseClick(find("verifyButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return clicks == 1; })) << messages.join('\n').toStdString();
    // Asks whether the page would show if its window did. The login window may be hidden by now,
    // and isVisible would then be false for every page.
    EXPECT_TRUE(find("LoginPanel")->isVisibleTo(&w));
    EXPECT_FALSE(find("registerCodePanel")->isVisibleTo(&w));
    EXPECT_TRUE(Core::App::FindMainWindow());
    EXPECT_EQ(Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName, email);

    // Brings the login window back, since the reset page is checked with isVisible and needs a
    // window that is showing.
    w.showNormal();
    press(find("forgetLink"));
    type(find("forGetUserNameField"), email);
    QTest::mouseClick(find("resetButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("您将收到一封包含密码重置链接的电子邮件，点击链接后可以设置新密码")});
    EXPECT_TRUE(find("ForGetPasswordPanel")->isVisible());
}

TEST_F(WelcomeViewTest, TheChevronOpensTheRememberedLogins)
{
    // This login is given a password of its own, so the empty password field after picking it
    // shows that the password was not taken over.
    logins().AddAccessToken(savedLogin(QStringLiteral("a@host.cn"), {}, {}, false, QStringLiteral("pw-a")));
    auto b = savedLogin(QStringLiteral("b@host.cn"), {}, {}, false);
    // One second newer than it was, so that b is listed above a and the row indexes below are
    // known.
    b.LastUpdateTime += 1000;
    logins().AddAccessToken(b);
    open();
    auto *chevron = find("chevron");
    QTest::mouseClick(chevron, Qt::LeftButton);
    QWidget *popup = login->View()->Popup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(waitUntil([&] { return popup->isVisible(); }));
    auto *field = find("userNameField");
    // Both points are turned into screen coordinates: the upper left corner of the pop-up must lie
    // exactly on the lower left corner of the name field.
    EXPECT_EQ(popup->mapToGlobal(QPoint(0, 0)), field->mapToGlobal(QPoint(0, field->height())));
    auto *list = popup->findChild<Controls::ListBox *>();
    ASSERT_TRUE(list);
    // The rows may appear later than the pop-up itself, and one of them is clicked by index, so
    // both must be there first.
    ASSERT_TRUE(waitUntil([&] { return list->Entries().size() == 2; }));
    EXPECT_EQ(list->width(), field->width());
    saveShot(popup, QStringLiteral("login-drop-down"));
    QTest::mouseClick(list->Entries()[1], Qt::LeftButton, {}, QPoint(30, 25));
    EXPECT_EQ(vm->UserName(), QStringLiteral("a@host.cn"));
    EXPECT_TRUE(vm->Password().isEmpty()); // picking a login does not fill the password
    EXPECT_FALSE(popup->isVisible());
    QTest::mouseClick(chevron, Qt::LeftButton);
    EXPECT_EQ(login->View()->Popup(), popup); // made once
    EXPECT_TRUE(waitUntil([&] { return popup->isVisible(); }));
}

TEST_F(WelcomeViewTest, LegalLinksOpenTheAgreementAndThePrivacyPolicy)
{
    LocalHttpServer site;
    // Answers any path with a page, so the links are judged by the address they ask for and not by
    // what the site knows.
    site.setHandler([](const HttpRequest &) { return HttpResponse::text(200, "<html>legal</html>", "text/html"); });
    site.start();
    // The settings are shared by the whole process. A changed copy is put in place, and this one
    // is kept so that the guard below can restore it.
    const auto before = Core::Net::ServerSettings::Current();
    auto settings = before;
    settings.WebSiteBaseAddress = site.origin();
    Core::Net::ServerSettings::SetCurrent(settings);
    // The pop-up hands the backend session, if any, to the site.
    auto &ioc = Core::Utils::IocUtil::Instance();
    ioc.Builder().AddSingleton<SupabaseClient::BackendClient>(client);
    ioc.RegisterServices();
    // Runs on every way out of the test. Besides restoring the settings it registers an empty
    // pointer in place of the client, so that later tests do not get this one's client from the
    // container.
    const auto restore = qScopeGuard([&] {
        Core::Net::ServerSettings::SetCurrent(before);
        ioc.Builder().AddSingleton<SupabaseClient::BackendClient>(std::shared_ptr<SupabaseClient::BackendClient>());
        ioc.RegisterServices();
    });
    open();
    int requests = 0;
    // Clicks a link and returns the address its pop-up shows. The function returns a value, so
    // ASSERT cannot be used in it; a pop-up that did not appear is reported by EXPECT and leads to
    // an empty address.
    const auto opened = [&](const char *link) -> QUrl {
        press(find(link));
        QWebEngineView *popup = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *view = qobject_cast<QWebEngineView *>(w); view && view->isVisible())
                    popup = view;
            return popup != nullptr;
        }));
        if (!popup)
            return {};
        EXPECT_EQ(popup->windowTitle(), QStringLiteral("CEF Popup"));
        // Waits until the site has received more requests than before, so the page was really
        // fetched. The limit is 20 seconds, as the web engine can take a while to start.
        EXPECT_TRUE(waitUntil([&] { return site.requestCount() > requests; }, std::chrono::seconds(20)));
        // Set to the current total instead of being raised by one, since a browser may ask for
        // more than the page itself.
        requests = site.requestCount();
        const QUrl url = popup->url();
        // Closed before returning, so that the search for a visible web view in the next call
        // cannot find this one.
        popup->close();
        QApplication::processEvents();
        return url;
    };
    // FullyEncoded keeps the percent signs in the path. The default form may show the Chinese
    // characters instead, and the comparison would fail.
    EXPECT_EQ(opened("userAgreementLink").toString(QUrl::FullyEncoded),
              site.origin() + QStringLiteral("/legal/zh/%E7%94%A8%E6%88%B7%E5%8D%8F%E8%AE%AE"));
    EXPECT_EQ(opened("privacyLink").toString(QUrl::FullyEncoded),
              site.origin() + QStringLiteral("/legal/zh/%E9%9A%90%E7%A7%81%E6%94%BF%E7%AD%96"));
    // Checks what the site was actually asked for, in addition to the address the view reports.
    EXPECT_EQ(site.requests().last().target, QByteArray("/legal/zh/%E9%9A%90%E7%A7%81%E6%94%BF%E7%AD%96"));
}

// Without the site's address each legal link, on the sign-in and on the sign-up page, says so in
// the interface's language, and opens nothing.
TEST_F(WelcomeViewTest, WithoutTheSiteAddressTheLegalLinksSaySo)
{
    const auto before = Core::Net::ServerSettings::Current();
    auto settings = before;
    settings.WebSiteBaseAddress.clear();
    Core::Net::ServerSettings::SetCurrent(settings);
    // The loop changes the culture as well as the settings, so both are put back, also when an
    // ASSERT ends the test early.
    const auto restore = qScopeGuard([&] {
        Core::Net::ServerSettings::SetCurrent(before);
        Globals::Instance().setGlobalCultureName(QStringLiteral("zh-CN"));
    });
    Core::Utils::T::LoadAllLanguages();
    const QList<QPair<const char *, QString>> cultures = {
        {"zh-CN", QStringLiteral("未配置协议页面的网址，无法打开")},
        {"en-US", QStringLiteral("The address of the terms pages is not configured, so they cannot be opened.")}};
    for (const auto &[culture, said] : cultures) {
        SCOPED_TRACE(culture);
        // Set before the window is opened, so the pages are built in the language whose sentence
        // is expected.
        Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        open();
        messages.clear();
        press(find("userAgreementLink"));
        press(find("privacyLink"));
        press(find("registerLink"));
        QWidget *row = find("resAgreementRow");
        ASSERT_TRUE(waitUntil([&] { return row->isVisible(); }));
        // Finds the links by their type, since only the row is known by name. The expected total
        // of four messages, two from each page, also fixes the number of links in this row at two.
        for (SignIn::Link *link : row->findChildren<SignIn::Link *>())
            press(link);
        EXPECT_EQ(messages, QStringList(4, said));
        for (QWidget *top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QWebEngineView *>(top) && top->isVisible()) << "a pop-up opened";
        // The window goes before the view model it shows, and both are gone before the next
        // culture opens new ones.
        login.reset();
        vm.reset();
    }
}

TEST_F(WelcomeViewTest, SignedInWithAutoLoginTickedTheNextStartSignsInByItself)
{
    backend.AddAccount(kEmail, kPassword);
    Login &w = open();
    type(find("userNameField"), kEmail);
    // A wrong password comes first, with automatic sign-in already ticked. The failed attempt must
    // open no main window and must not spoil the correct one that follows.
    type(find("passwordField"), QStringLiteral("not-it"));
    QTest::mouseClick(find("agreeRadio"), Qt::LeftButton);
    QTest::mouseClick(find("autoLogin"), Qt::LeftButton);
    auto *button = find<QPushButton>("signInButton");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !w.View()->IsSigningIn(); }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("用户名或密码错误！")});
    EXPECT_FALSE(Core::App::FindMainWindow());

    type(find("passwordField"), kPassword);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return Core::App::FindMainWindow() != nullptr; }));
    EXPECT_FALSE(w.isVisible());

    // The program ends; the next start has a new client, view model and window over the same store.
    login.reset();
    // The main window outlives the login window and has to be deleted by hand. If it stayed, the
    // check after the next start would find the old window and pass for the wrong reason.
    delete Core::App::FindMainWindow();
    vm.reset();
    resetUser();
    // Copied before the client is replaced, so that the new one talks to the same backend but
    // starts without the session of the old one.
    SupabaseClient::BackendSettings settings = client->Settings();
    client = SupabaseClient::CreateBackendClient(settings);
    // Empties the request log, so that the count below covers the second start alone and not the
    // passwords sent by hand before.
    backend.server().clearRequests();
    // The checks follow without any waiting, so the automatic sign-in must be complete by the time
    // open() returns.
    Login &next = open();
    EXPECT_TRUE(Core::App::FindMainWindow());
    EXPECT_FALSE(next.isVisible());
    // The second start gets in without sending the password again, so it has to work from what the
    // first sign-in left in the store.
    EXPECT_EQ(backend.Count("POST", "/auth/v1/token", QStringLiteral("password")), 0);
    EXPECT_EQ(Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName, kEmail);
    EXPECT_EQ(next.View()->findChild<QLineEdit *>(QStringLiteral("loginNamesPanel"))->text(), kEmail);
}

TEST_F(WelcomeViewTest, WhatTheSignInLacksIsSaidBeforeAnyProgressOrRequest)
{
    backend.AddAccount(kEmail, kPassword);
    Login &w = open();
    (void)w;
    auto *button = find<QPushButton>("signInButton");
    struct Case {
        bool agree;
        const char *name;
        const char *password;
        const char *shown;
    };
    // The order of the checks shows in the rows: with everything missing only the agreement is
    // mentioned, then the name, then the password. A name of three blanks counts as missing even
    // though a password is there.
    const Case cases[] = {
        {false, "", "", "请先勾选并同意"},
        {true, "", "", "请输入邮箱账号！"},
        {true, "   ", "secret", "请输入邮箱账号！"},
        {true, "li.wei@host.cn", "", "请输入密码！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        messages.clear();
        // Cleared for every case, as are the messages, so the checks below speak only of the click
        // in this round.
        backend.server().clearRequests();
        vm->setIsCheckedAgree(c.agree);
        vm->setUserName(QString::fromUtf8(c.name));
        vm->setPassword(QString::fromUtf8(c.password));
        QTest::mouseClick(button, Qt::LeftButton);
        // Read directly after the click, with no waiting: the refusal comes before the sign-in
        // starts anything that runs on in the background.
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.shown)});
        EXPECT_FALSE(progressWindow());
        EXPECT_FALSE(w.View()->IsSigningIn());
        EXPECT_EQ(backend.server().requestCount(), 0);
    }
}

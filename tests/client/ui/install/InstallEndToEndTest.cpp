// Registration through the install screen of a real desktop view on a real client facade against
// the local service stand-in (the first window of the two-window fixture; the second stays
// unstarted): the link mode shows the facade's refusal (no native library here), then the number
// typed, "Send SMS", the code the stand-in handed out, "继续", and the chat screen in place of the
// install screen.

#include "client/ui/install/CountryDialListItem.h"
#include "client/ui/overlays/Elements.h"

#include "tests/client/ui/views/TwoWindowsFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace Quelvan;
using Controls::Install::CountryDialListItem;
using Controls::Overlays::ImageBox;
using Corvanti::Testing::waitUntil;
using Quelvan::Testing::TwoWindows::Long;

namespace {

class InstallOnRealFacade : public Quelvan::Testing::TwoWindows::TwoWindowsTest {};

bool shown(QWidget *root, const QString &name)
{
    auto *w = root->findChild<QWidget *>(name);
    return w && w->isVisible();
}

QString textOf(QWidget *root, const QString &name)
{
    if (auto *label = root->findChild<QLabel *>(name))
        return label->text();
    if (auto *box = root->findChild<QLineEdit *>(name))
        return box->text();
    return {};
}

void click(QWidget *root, const QString &name)
{
    auto *w = root->findChild<QWidget *>(name);
    ASSERT_TRUE(w && w->isVisible() && w->isEnabled()) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void type(QWidget *root, const QString &name, const QString &text)
{
    auto *box = root->findChild<QLineEdit *>(name);
    ASSERT_TRUE(box) << name.toStdString();
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

} // namespace

TEST_F(InstallOnRealFacade, RegistersThroughTheScreensAndShowsTheChatScreen)
{
    Controls::ViewModels::MainViewModel &vm = *a.ViewModel;
    Controls::RovoziAppView &view = *a.View;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget *install = view.InstallScreen();
    ASSERT_TRUE(install);

    // Start-up in link mode: without the native library the facade refuses to link, and the
    // status line of the link panel says so; no code is shown.
    Corvanti::Testing::waitFor(vm.InitializeAsync(), Long);
    EXPECT_TRUE(shown(install, QStringLiteral("linkPanel")));
    EXPECT_EQ(textOf(install, QStringLiteral("serverLine")), QStringLiteral("SELF-HOSTED / CONFIGURABLE SERVER"));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The start's refusal or the failure event after it, either naming the missing library.
            const QString line = textOf(install, QStringLiteral("linkStatus"));
            return (line.startsWith(QStringLiteral("关联失败：")) || line.startsWith(QStringLiteral("错误 ["))) &&
                   line.contains(QStringLiteral("rovozi_ffi"));
        },
        Long))
        << textOf(install, QStringLiteral("linkStatus")).toStdString();
    EXPECT_FALSE(shown(install, QStringLiteral("qrLoading")));
    EXPECT_TRUE(install->findChild<ImageBox *>(QStringLiteral("qrImage"))->Source().isNull());
    shot(a, QStringLiteral("install-endtoend-link"));

    // The phone step: +1 from the list, the number typed, "Send SMS".
    click(install, QStringLiteral("registerMode"));
    ASSERT_TRUE(waitUntil([&] { return shown(install, QStringLiteral("registerPanel")); }, std::chrono::seconds(30)));
    click(install, QStringLiteral("countryButton"));
    ASSERT_TRUE(waitUntil([&] { return shown(install, QStringLiteral("countryList")); }));
    CountryDialListItem *us = nullptr;
    for (auto *row : install->findChildren<CountryDialListItem *>())
        if (row->Option().Display() == QStringLiteral("United States (+1)"))
            us = row;
    ASSERT_TRUE(us);
    install->findChild<QScrollArea *>(QStringLiteral("countryScroll"))->ensureWidgetVisible(us);
    QCoreApplication::processEvents();
    QTest::mouseClick(us, Qt::LeftButton, {}, us->rect().center());
    ASSERT_EQ(textOf(install, QStringLiteral("dialCode")), QStringLiteral("+1"));
    const QString number = QStringLiteral("+15550000041");
    type(install, QStringLiteral("numberBox"), QStringLiteral("555 000 0041"));
    click(install, QStringLiteral("sendSms"));
    ASSERT_TRUE(waitUntil([&] { return shown(install, QStringLiteral("resendCode")); }, Long))
        << vm.StatusText().toStdString();

    // The code the stand-in handed out, "继续": the chat screen takes the install screen's place.
    const auto code = service.VerificationCode(number);
    ASSERT_TRUE(code);
    type(install, QStringLiteral("codeBox"), *code);
    click(install, QStringLiteral("completeRegistration"));
    ASSERT_TRUE(waitUntil([&] { return view.ChatScreen()->isVisible(); }, Long))
        << vm.StatusText().toStdString();
    EXPECT_FALSE(install->isVisible());
    EXPECT_TRUE(vm.IsRegistered());
    EXPECT_EQ(vm.StatusText(), QStringLiteral("已注册：") + number);
    shot(a, QStringLiteral("install-endtoend-chat"));
    ASSERT_TRUE(waitUntil([&] { return vm.RunningCommands() == 0; }, Long));
}

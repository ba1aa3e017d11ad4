// The wake-all run over the workspace's pages.

#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "shell/controls/Styles.h"
#include "shell/workspace/AppWakeWindow.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/Screenshots.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Corvanti;
using namespace Corvanti::Testing;

// StartPause keeps its default here, while the other tests in this file shorten it, so the lower
// bound on the clock measures the real opening wait. With no pages to visit, the run goes straight
// from that wait to its finished status.
TEST_F(WorkspaceTest, WakingAnEmptyWorkspaceEndsAfterTheFirstPause)
{
    // The app list is reached through one shared instance, so it is emptied first; entries left by
    // an earlier test would otherwise still be in it.
    Core::Utils::CurrentAppUtil::Instance().setAppList({});
    AppCenterView *w = open();
    ViewModel::AppWakeWindowVM vm;
    EXPECT_EQ(vm.StatusText(), QStringLiteral("准备就绪，可开始一键唤醒。"));
    QElapsedTimer clock;
    clock.start();
    Testing::waitFor(vm.OneKeyWake(nullptr, w), std::chrono::seconds(10));
    EXPECT_GE(clock.elapsed(), 1900); // timers may fire a little early
    EXPECT_EQ(vm.StatusText(), QStringLiteral("唤醒完成"));
    EXPECT_EQ(vm.ProgressPercent(), QStringLiteral("100%"));
    // The bar stops at 99 although the text says 100%. The two are separate values, and neither
    // may be derived from the other.
    EXPECT_EQ(vm.Progress(), 99);
}

// Three pages are stored and the run goes w3, w2, w1. The number in the status counts the pages
// still to come, 2 at w3 and 1 at w2, so cancelling at 1 leaves only w1 unvisited.
TEST_F(WorkspaceTest, WakingVisitsThePagesFromTheLastAndACancelStopsBeforeTheNext)
{
    Core::Utils::CurrentAppUtil::Instance().setAppList({});
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}, {"w2", "WhatsApp", 1, nullptr}, {"w3", "WhatsApp", 2, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", ViewModel::enumAppType::WhatsApp, &entries));
    // The current page must be the first one, so that it is the page the cancel keeps the run from
    // reaching.
    ASSERT_EQ(w->CurrentApp()->ID(), QStringLiteral("w1"));
    ViewModel::AppWakeWindowVM vm;
    vm.StartPause = std::chrono::milliseconds(0);
    // Each page stays shown for 60 ms against a probe that looks every 2 ms, which leaves room for
    // many looks per page.
    vm.ShownPause = std::chrono::milliseconds(60);
    vm.AfterPause = std::chrono::milliseconds(200);
    QStringList statuses;
    QStringList shownWhileWaking;
    // The text is recorded before OneKeyClose is called, because the cancelling status comes back
    // through this same handler and has to land after the one that caused it.
    QObject::connect(&vm, &ObservableObject::PropertyChanged, [&](const QString &name) {
        if (name != QLatin1String("StatusText"))
            return;
        statuses << vm.StatusText();
        if (vm.StatusText().startsWith(QStringLiteral("共1个")))
            vm.OneKeyClose();
    });
    // Notes each page other than the current one when it is first seen unhidden, so the list gives
    // the order of showing. The current page is left out because it is visible throughout.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (BaseApp *p : w->AppList())
            if (p != w->CurrentApp() && !p->isHidden() && !shownWhileWaking.contains(p->ID()))
                shownWhileWaking << p->ID();
    });
    probe.start(2);
    Testing::waitFor(vm.OneKeyWake(nullptr, w), std::chrono::seconds(10));

    EXPECT_EQ(statuses, QStringList({QStringLiteral("正在唤醒应用…"), QStringLiteral("共2个，正在唤醒WhatsApp:name w3"),
                                     QStringLiteral("共1个，正在唤醒WhatsApp:name w2"), QStringLiteral("正在取消唤醒…"),
                                     QStringLiteral("已取消唤醒")}));
    // w2 is still shown although the cancel came while it was being announced: a cancel takes
    // effect between pages, not in the middle of one.
    EXPECT_EQ(shownWhileWaking, QStringList({"w3", "w2"}));
    EXPECT_EQ(vm.StatusText(), QStringLiteral("已取消唤醒"));
    // A cancelled run ends on the same progress values as a completed one; only the status text
    // tells them apart.
    EXPECT_EQ(vm.Progress(), 99);
    EXPECT_EQ(vm.ProgressPercent(), QStringLiteral("100%"));
    for (BaseApp *p : w->AppList())
        EXPECT_EQ(p->isHidden(), p != w->CurrentApp()) << p->ID().toStdString();
}

// The single page is also the current one, so the run has nothing to bring forward. ShownPause and
// AfterPause keep their defaults, and the time bound checks that they are skipped.
TEST_F(WorkspaceTest, WakingOnlyTheCurrentPageShowsAndHidesNothing)
{
    Core::Utils::CurrentAppUtil::Instance().setAppList({});
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", ViewModel::enumAppType::WhatsApp, &entries));
    ViewModel::AppWakeWindowVM vm;
    vm.StartPause = std::chrono::milliseconds(0);
    QElapsedTimer clock;
    clock.start();
    Testing::waitFor(vm.OneKeyWake(nullptr, w), std::chrono::seconds(10));
    EXPECT_LT(clock.elapsed(), 1500); // no pause for the current page
    EXPECT_EQ(vm.StatusText(), QStringLiteral("唤醒完成"));
    EXPECT_FALSE(w->CurrentApp()->isHidden());
}

TEST_F(WorkspaceTest, TheWakeWindowShowsTheRunAndItsButtonComesBackAfterIt)
{
    Core::Utils::CurrentAppUtil::Instance().setAppList({});
    AppCenterView *w = open();
    ViewModel::AppWakeWindowVM vm;
    vm.StartPause = std::chrono::milliseconds(50);
    View::AppWakeWindow window(&vm);
    window.setAppCenterView(w);
    window.show();
    auto *status = window.findChild<QLabel *>(QStringLiteral("statusText"));
    auto *wake = window.findChild<QPushButton *>(QStringLiteral("btnOneKeyWake"));
    EXPECT_EQ(status->text(), QStringLiteral("准备就绪，可开始一键唤醒。"));
    // click() returns while the run is still in its 50 ms opening pause, so the hidden button and
    // the running status can be checked at once, without waiting.
    wake->click();
    EXPECT_TRUE(wake->isHidden());
    EXPECT_EQ(status->text(), QStringLiteral("正在唤醒应用…"));
    // The button coming back is the sign that the run is over, so the final texts are read only
    // after it.
    ASSERT_TRUE(waitUntil([&] { return !wake->isHidden(); }));
    EXPECT_EQ(status->text(), QStringLiteral("唤醒完成"));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("progressPercent"))->text(), QStringLiteral("100%"));
    EXPECT_EQ(window.findChild<QProgressBar *>(QStringLiteral("wakeProgressBar"))->value(), 99);
    if (const QByteArray dir = qgetenv("CORVANTI_SCREENSHOTS"); !dir.isEmpty())
        window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/AppWakeWindow.png"));
}

// The wake-all window keeps its white card in either look: every line on it reads, from the drawn
// pixels, 4.5 : 1 or more against the card, by day and by night, the percentage after a run too.
TEST_F(WorkspaceTest, TheWakeWindowsLinesReadOnItsWhiteCardInBothLooks)
{
    Core::Utils::CurrentAppUtil::Instance().setAppList({});
    AppCenterView *w = open();
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        // The look is applied before the window is built, and each pass builds a new view model
        // and window, so nothing drawn under the other look is measured.
        Controls::Styles::ApplyTheme(light);
        ViewModel::AppWakeWindowVM vm;
        vm.StartPause = std::chrono::milliseconds(50);
        View::AppWakeWindow window(&vm);
        window.setAppCenterView(w);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *wake = window.findChild<QPushButton *>(QStringLiteral("btnOneKeyWake"));
        wake->click();
        // The run has to finish first, so that the percentage and the closing status are the texts
        // being measured.
        ASSERT_TRUE(waitUntil([&] { return !wake->isHidden(); }));
        for (const char *name : {"wakeTitle", "wakeHint", "progressCaption", "progressPercent", "statusText"}) {
            SCOPED_TRACE(name);
            auto *line = window.findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_TRUE(line);
            ASSERT_FALSE(line->text().isEmpty());
            const Drawn drawn = DrawnColours(line);
            EXPECT_EQ(drawn.ground, QColor(QStringLiteral("#ffffff")));
            EXPECT_GE(drawn.contrast, 4.5) << drawn.ink.name().toStdString() << " on " << drawn.ground.name().toStdString();
        }
        saveShot(&window, QStringLiteral("wake-window-%1").arg(light ? "day" : "night"));
    }
    // The look outlives this window, so day is put back for the tests that follow.
    Controls::Styles::ApplyTheme(true);
}

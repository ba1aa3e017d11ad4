/*
 * Checks three desktop helpers: the autostart entry, the exclusion of a window from capture, and
 * the stay-on-top flag. The autostart tests look at real files in the config folder of a
 * TempDataDir, which therefore has to be created before the first TrySet. The window tests use
 * real widgets, so they need a running QApplication.
 */
#include "client/ui/desktop/WindowHelpers.h"

#include "tests/support/TempDataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Quelvan::Controls::Desktop;

namespace {

QStringList autostartEntries(const Corvanti::Testing::TempDataDir &temp)
{
    // A missing folder also gives an empty list, so "no folder yet" and "entry removed" look the
    // same to the tests.
    return QDir(temp.configHome() + QStringLiteral("/autostart")).entryList(QDir::Files);
}

QString execLine(const Corvanti::Testing::TempDataDir &temp)
{
    QFile file(temp.configHome() + QStringLiteral("/autostart/quelvan.desktop"));
    // Failures come back as bracketed texts, so a comparison shows whether the entry or its Exec
    // line was absent.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no entry>");
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return QStringLiteral("<no Exec line>");
}

TEST(WindowsStartupTest, EntryStartsTheOwnExecutableWithOrWithoutTheTraySwitch)
{
    Corvanti::Testing::TempDataDir temp;
    const QString program = QCoreApplication::applicationFilePath();
    ASSERT_TRUE(QFileInfo(program).isAbsolute());
    WindowsStartup::TrySet(true, true);
    EXPECT_EQ(autostartEntries(temp), QStringList{QStringLiteral("quelvan.desktop")});
    // The path is quoted, so one with spaces stays a single argument, and the switch stands
    // outside the quotes.
    EXPECT_EQ(execLine(temp), u'"' + program + QStringLiteral("\" --start-in-tray"));
    // Setting the same state twice and then another one must leave a single entry, rewritten in
    // place.
    WindowsStartup::TrySet(true, true);
    WindowsStartup::TrySet(true, false);
    EXPECT_EQ(autostartEntries(temp), QStringList{QStringLiteral("quelvan.desktop")});
    EXPECT_EQ(execLine(temp), u'"' + program + u'"');
    WindowsStartup::TrySet(false, false);
    EXPECT_TRUE(autostartEntries(temp).isEmpty());
    // Nothing to remove: nothing happens, and nothing is raised.
    EXPECT_NO_THROW(WindowsStartup::TrySet(false, true));
    EXPECT_TRUE(autostartEntries(temp).isEmpty());
}

TEST(WindowsStartupTest, PathThatIsNoProgramsOwnExecutableWritesAndRemovesNothing)
{
    Corvanti::Testing::TempDataDir temp;
    // Another program's launcher, a name without a folder and a blank path: none of them may
    // create an entry.
    for (const QString &path : {QStringLiteral("/opt/shared/runtime-launcher.exe"), QStringLiteral("quelvan"),
                                QStringLiteral("  ")}) {
        WindowsStartup::TrySet(path, true, false);
        EXPECT_TRUE(autostartEntries(temp).isEmpty()) << path.toStdString();
    }
    WindowsStartup::TrySet(true, true);
    const QString before = execLine(temp);
    // The same paths again with an entry present, which must be neither overwritten nor removed.
    for (const QString &path : {QStringLiteral("/opt/shared/runtime-launcher.exe"), QStringLiteral("quelvan"),
                                QStringLiteral("  ")}) {
        WindowsStartup::TrySet(path, true, false);
        EXPECT_EQ(execLine(temp), before) << path.toStdString();
    }
}

TEST(WindowCaptureGuardTest, X11CannotExcludeAWindowFromCapture)
{
    EXPECT_FALSE(WindowCaptureGuard::IsSupported());
    // A null window is answered with false, like the unshown and the shown one below; clearing the
    // exclusion gives false too.
    EXPECT_FALSE(WindowCaptureGuard::TrySetExcludeFromCapture(nullptr, true));
    QWidget window;
    EXPECT_FALSE(WindowCaptureGuard::TrySetExcludeFromCapture(&window, true)); // not shown yet
    window.show();
    EXPECT_FALSE(WindowCaptureGuard::TrySetExcludeFromCapture(&window, true));
    EXPECT_FALSE(WindowCaptureGuard::TrySetExcludeFromCapture(&window, false));
}

TEST(WindowTopMostTest, TopLevelWindowStaysOnTopAndStaysShown)
{
    QWidget window;
    auto *child = new QWidget(&window);
    window.show();
    // The child is passed on purpose: the flag has to land on the top-level window that holds it.
    WindowTopMost::TrySet(child, true);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a widget when its window flags change, so the helper has to show it again.
    EXPECT_TRUE(window.isVisible());
    // Whatever is done to show the window again must not leave this attribute behind.
    EXPECT_FALSE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    WindowTopMost::TrySet(&window, false);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());
    // A null widget has to be accepted without effect.
    WindowTopMost::TrySet(nullptr, true);

    QWidget hidden;
    WindowTopMost::TrySet(&hidden, true);
    EXPECT_TRUE(hidden.windowFlags() & Qt::WindowStaysOnTopHint);
    // A window that was hidden gets the flag but must not appear because of it.
    EXPECT_FALSE(hidden.isVisible());
}

} // namespace

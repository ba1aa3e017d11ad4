#include "client/core/input/WindowsStartupCommand.h"
#include "tests/support/TempDataDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

TEST(WindowsStartupCommand, StartInTraySwitch)
{
    const std::pair<QStringList, bool> cases[] = {
        {{"--START-IN-TRAY"}, true},
        {{"x", "--minimized", "--Start-In-Tray"}, true},
        {{"--start-in-tray=1"}, false},
        {{"start-in-tray", " --start-in-tray"}, false},
        {{}, false},
    };
    for (const auto &[args, expected] : cases)
        EXPECT_EQ(WindowsStartupCommand::HasStartInTray(args), expected) << args.join(' ').toStdString();
}

TEST(WindowsStartupCommand, RunCommand)
{
    const struct {
        QString path;
        bool tray;
        std::optional<QString> command;
    } cases[] = {
        {R"(C:\Program Files\Quelvan\Quelvan.exe)", true, R"("C:\Program Files\Quelvan\Quelvan.exe" --start-in-tray)"},
        {R"(C:\Q\Quelvan.EXE)", false, R"("C:\Q\Quelvan.EXE")"},
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {R"(C:\Q\run.cmd)", true, std::nullopt},
        {"Quelvan", true, std::nullopt},
        {R"(D:\any\where\RUNTIME-LAUNCHER.EXE)", false, std::nullopt},
        {"/x/runtime-launcher.exe", false, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WindowsStartupCommand::Command(c.path, c.tray), c.command) << c.path.toStdString();
}

TEST(StartAtLogin, WritesAndRemovesTheAutostartEntry)
{
    Corvanti::Testing::TempDataDir temp;
    const QString entry = temp.configHome() + "/autostart/quelvan.desktop";
    const QString exe = "/opt/Quelvan Client/quelvan";

    ASSERT_TRUE(StartAtLogin::Apply(exe, true, true));
    EXPECT_TRUE(StartAtLogin::IsEnabled());
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\nExec=\"/opt/Quelvan Client/quelvan\" --start-in-tray\n"));
    f.close();

    ASSERT_TRUE(StartAtLogin::Apply(exe, true, false));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\nExec=\"/opt/Quelvan Client/quelvan\"\n"));
    f.close();

    ASSERT_TRUE(StartAtLogin::Apply(exe, false, false));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(StartAtLogin::IsEnabled());

    EXPECT_FALSE(StartAtLogin::Apply("", true, true));
    EXPECT_FALSE(StartAtLogin::Apply("quelvan", true, true));
    EXPECT_FALSE(StartAtLogin::Apply("/opt/x/Runtime-Launcher.exe", true, true));
    EXPECT_FALSE(QFileInfo::exists(entry));
}

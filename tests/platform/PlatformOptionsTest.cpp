#include "platform/PlatformOptions.h"

#include "tests/support/TempDataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::Platform;

namespace {

class PlatformOptionsTest : public Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", temp.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("HOME", m_oldHome); }
    QByteArray m_oldHome;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A launcher goes only into a desktop folder that exists (the one user-dirs.dirs names, else
// ~/Desktop; one set to the home folder is none), starts the installed copy where there is one and
// else the program running now, and a launcher already there stays as it is.
TEST_F(PlatformOptionsTest, TheLauncherGoesIntoAnExistingDesktopFolderAndIsNeverOverwritten)
{
    LinuxPlatformOptions options;
    EXPECT_EQ(LinuxPlatformOptions::ProgramPath(),
              temp.dataHome() + QStringLiteral("/Corvanti/current/Corvanti.Windows"));
    const QString shortcut = LinuxPlatformOptions::ShortcutPath();
    EXPECT_EQ(shortcut, temp.path() + QStringLiteral("/Desktop/Corvanti.desktop"));

    EXPECT_EQ(options.AddToDeskTop(), ShortcutResult::NoDesktopFolder);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(shortcut).absolutePath()));

    // A desktop directory the user's xdg configuration points at the home folder: none.
    const QString config = temp.path() + QStringLiteral("/user-config");
    QDir().mkpath(config);
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    {
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/\"\n");
    }
    EXPECT_EQ(options.AddToDeskTop(), ShortcutResult::NoDesktopFolder);
    // ... and one it points at a folder of another name.
    {
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    }
    QDir().mkpath(temp.path() + QStringLiteral("/Schreibtisch"));
    EXPECT_EQ(LinuxPlatformOptions::DesktopFolder(), temp.path() + QStringLiteral("/Schreibtisch"));
    EXPECT_EQ(options.AddToDeskTop(), ShortcutResult::Created);
    const QByteArray running = readAll(temp.path() + QStringLiteral("/Schreibtisch/Corvanti.desktop"));
    EXPECT_TRUE(running.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"))
        << running.constData();
    qputenv("XDG_CONFIG_HOME", oldConfig);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");

    QDir().mkpath(QFileInfo(shortcut).absolutePath());
    QDir().mkpath(QFileInfo(LinuxPlatformOptions::ProgramPath()).absolutePath());
    QFile program(LinuxPlatformOptions::ProgramPath());
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    EXPECT_EQ(options.AddToDeskTop(), ShortcutResult::Created);
    const QByteArray content = readAll(shortcut);
    EXPECT_TRUE(content.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(content.contains("\nType=Application\n"));
    EXPECT_TRUE(content.contains("\nExec=\"" + LinuxPlatformOptions::ProgramPath().toUtf8() + "\"\n"));
    EXPECT_TRUE(content.contains("\nName=Corvanti\n"));
    // Executable, as file managers want a launcher they start.
    EXPECT_EQ(QFileInfo(shortcut).permissions() & (QFileDevice::ExeOwner | QFileDevice::WriteOther),
              QFileDevice::ExeOwner);

    QFile mine(shortcut);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    mine.write("user's own");
    mine.close();
    EXPECT_EQ(options.AddToDeskTop(), ShortcutResult::AlreadyThere);
    EXPECT_EQ(readAll(shortcut), QByteArray("user's own"));
}

// Made on a run that scripts/run started (CORVANTI_LAUNCHER), the launcher starts that script again
// without building, so that the local backend comes up with the program; made on a run started
// otherwise, it starts the program with the settings of this run's environment that point it at its
// backend and services (nothing else of it), and is then the user's alone.
TEST_F(PlatformOptionsTest, TheLauncherStartsWhatThisRunStartedWithItsSettings)
{
    struct Setting {
        const char *name;
        const char *value;
    };
    const QList<Setting> settings = {{"CORVANTI_BACKEND_URL", "http://127.0.0.1:4100/"},
                                     {"CORVANTI_BACKEND_KEY", "anon key"},
                                     {"ROVOZI_SERVER_URL", "http://127.0.0.1:4200"},
                                     {"CORVANTI_ROAD_LOGIN", "not a setting / of the program"}};
    for (const Setting &s : settings)
        qputenv(s.name, s.value);
    const QString program = QCoreApplication::applicationFilePath();
    EXPECT_EQ(LinuxPlatformOptions::LaunchCommand(),
              QStringList({QStringLiteral("env"), QStringLiteral("CORVANTI_BACKEND_URL=http://127.0.0.1:4100/"),
                           QStringLiteral("CORVANTI_BACKEND_KEY=anon key"),
                           QStringLiteral("ROVOZI_SERVER_URL=http://127.0.0.1:4200"), program}));
    QDir().mkpath(temp.path() + QStringLiteral("/Desktop"));
    LinuxPlatformOptions options;
    ASSERT_EQ(options.AddToDeskTop(), ShortcutResult::Created);
    const QString shortcut = LinuxPlatformOptions::ShortcutPath();
    EXPECT_TRUE(readAll(shortcut).contains("\nExec=\"env\" \"CORVANTI_BACKEND_URL=http://127.0.0.1:4100/\" "
                                           "\"CORVANTI_BACKEND_KEY=anon key\" \"ROVOZI_SERVER_URL=http://127.0.0.1:4200\" \"" +
                                           program.toUtf8() + "\"\n"))
        << readAll(shortcut).constData();
    EXPECT_EQ(QFileInfo(shortcut).permissions() & (QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::ExeOwner);

    // Started by scripts/run: that script, without building.
    const QString script = temp.path() + QStringLiteral("/scripts/run");
    QDir().mkpath(QFileInfo(script).absolutePath());
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("CORVANTI_LAUNCHER", script.toUtf8());
    EXPECT_EQ(LinuxPlatformOptions::LaunchCommand(),
              QStringList({QStringLiteral("env"), QStringLiteral("CORVANTI_NO_BUILD=1"), script}));
    // A launcher that names no program it can start is not followed.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(LinuxPlatformOptions::LaunchCommand().last(), program);

    qunsetenv("CORVANTI_LAUNCHER");
    for (const Setting &s : settings)
        qunsetenv(s.name);
    EXPECT_EQ(LinuxPlatformOptions::LaunchCommand(), QStringList{program});
}

TEST(LinuxPlatformOptions, ExecQuotingKeepsOddPathCharactersLiteral)
{
    // The desktop-entry rules: inside quotes ", `, $ and \ take a backslash, and the value's own
    // escaping doubles every backslash.
    const QByteArray content = LinuxPlatformOptions::ShortcutContent(QStringLiteral("/opt/a b/$x\"y"));
    EXPECT_TRUE(content.contains("\nExec=\"/opt/a b/\\\\$x\\\\\"y\"\n")) << content.constData();
    // A % would start a field code: it is doubled.
    const QByteArray percent = LinuxPlatformOptions::ShortcutContent(QStringLiteral("/opt/100%/bin\\x"));
    EXPECT_TRUE(percent.contains("\nExec=\"/opt/100%%/bin\\\\\\\\x\"\n")) << percent.constData();
    // A line break in the path cannot end the value and start a key of its own.
    const QByteArray broken = LinuxPlatformOptions::ShortcutContent(QStringLiteral("/opt/x\nExec=/bin/sh\t\r/y"));
    EXPECT_TRUE(broken.contains("\nExec=\"/opt/x\\nExec=/bin/sh\\t\\r/y\"\n")) << broken.constData();
    EXPECT_EQ(broken.count('\n'), content.count('\n')) << broken.constData();
}

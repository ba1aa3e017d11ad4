#include "platform/PlatformOptions.h"

#include "common/Logging.h"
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
// backend and services (nothing else of it): the addresses in its own text, the keys and the Rovozi
// service's settings in a file of the data root that only the user may read, which it names. The
// launcher holds no value of a key, and is the user's alone.
TEST_F(PlatformOptionsTest, TheLauncherStartsWhatThisRunStartedWithItsAddressesAndItsKeysInTheDataRoot)
{
    struct Setting {
        const char *name;
        const char *value;
    };
    const QList<Setting> settings = {{"CORVANTI_BACKEND_URL", "http://127.0.0.1:4100/"},
                                     {"CORVANTI_BACKEND_KEY", "anon key"},
                                     {"CORVANTI_AGENT_FILE_KEY", "agent-secret"},
                                     {"CORVANTI_PRESET_LOCK_KEY", "lock\\secret\nline two"},
                                     {"ROVOZI_SERVER_URL", "http://127.0.0.1:4200"},
                                     {"ROVOZI_SERVER_PROFILE", "SelfHosted"},
                                     {"CORVANTI_ROAD_LOGIN", "not a setting / of the program"}};
    for (const Setting &s : settings)
        qputenv(s.name, s.value);
    const QString program = QCoreApplication::applicationFilePath();
    const QString settingsFile = temp.dataHome() + QStringLiteral("/Brevanto/desktop-launcher.env");
    EXPECT_EQ(LinuxPlatformOptions::SettingsFilePath(), settingsFile);
    EXPECT_EQ(LinuxPlatformOptions::LaunchCommand(),
              QStringList({QStringLiteral("env"), QStringLiteral("CORVANTI_BACKEND_URL=http://127.0.0.1:4100/"),
                           QStringLiteral("CORVANTI_SETTINGS_FILE=") + settingsFile, program}));
    QDir().mkpath(temp.path() + QStringLiteral("/Desktop"));
    LinuxPlatformOptions options;
    ASSERT_EQ(options.AddToDeskTop(), ShortcutResult::Created);
    const QString shortcut = LinuxPlatformOptions::ShortcutPath();
    const QByteArray launcher = readAll(shortcut);
    EXPECT_TRUE(launcher.contains("\nExec=\"env\" \"CORVANTI_BACKEND_URL=http://127.0.0.1:4100/\" \"CORVANTI_SETTINGS_FILE=" +
                                  settingsFile.toUtf8() + "\" \"" + program.toUtf8() + "\"\n"))
        << launcher.constData();
    for (const char *value : {"anon key", "agent-secret", "lock", "line two", "4200", "SelfHosted", "ROVOZI_"})
        EXPECT_FALSE(launcher.contains(value)) << value << "\n" << launcher.constData();
    EXPECT_EQ(QFileInfo(shortcut).permissions() & (QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::ExeOwner);
    // The keys lie in the data root, readable by the user alone; where the client keeps its data
    // (ROVOZI_DATA_DIR, this test's) is not among them.
    EXPECT_EQ(QFileInfo(settingsFile).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readAll(settingsFile), QByteArray("CORVANTI_BACKEND_KEY=anon key\n"
                                                "CORVANTI_AGENT_FILE_KEY=agent-secret\n"
                                                "CORVANTI_PRESET_LOCK_KEY=lock\\\\secret\\nline two\n"
                                                "ROVOZI_SERVER_PROFILE=SelfHosted\n"
                                                "ROVOZI_SERVER_URL=http://127.0.0.1:4200\n"));

    // Started by scripts/run: that script, without building; it sets the stand-ins' keys itself.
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
    EXPECT_TRUE(LinuxPlatformOptions::LaunchPlan().kept.isEmpty());
    // A launcher that names no program it can start is not followed.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(LinuxPlatformOptions::LaunchCommand().last(), program);

    qunsetenv("CORVANTI_LAUNCHER");
    for (const Setting &s : settings)
        qunsetenv(s.name);
    EXPECT_EQ(LinuxPlatformOptions::LaunchCommand(), QStringList{program});
}

// The program a launcher starts takes the settings of the file the launcher names, each one where
// its environment does not set it (what the user set explicitly wins), and only the names a launcher
// keeps there; a file that another user could read, write or have swapped in is not read at all.
TEST_F(PlatformOptionsTest, TheLaunchedProgramTakesItsKeysFromTheUsersOwnFileWhereItsEnvironmentSetsNone)
{
    const QString file = temp.path() + QStringLiteral("/settings.env");
    const auto write = [&](const QByteArray &content, QFileDevice::Permissions permissions) {
        QFile::remove(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ASSERT_TRUE(QFile::setPermissions(file, permissions));
    };
    const QByteArray content = LinuxPlatformOptions::SettingsContent(
        {{QStringLiteral("CORVANTI_BACKEND_KEY"), QStringLiteral("from the file")},
         {QStringLiteral("CORVANTI_AGENT_FILE_KEY"), QStringLiteral("not this one")},
         {QStringLiteral("ROVOZI_SERVER_URL"), QStringLiteral("http://127.0.0.1:4200/")},
         {QStringLiteral("CORVANTI_PRESET_LOCK_KEY"), QStringLiteral("a\\b\nc\r")},
         {QStringLiteral("ROVOZI_DATA_DIR"), QStringLiteral("/elsewhere")},
         {QStringLiteral("CORVANTI_BACKEND_URL"), QStringLiteral("http://not.this/")},
         {QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/evil.so")}});
    const char *names[] = {"CORVANTI_BACKEND_KEY", "CORVANTI_AGENT_FILE_KEY", "ROVOZI_SERVER_URL",
                           "CORVANTI_PRESET_LOCK_KEY", "CORVANTI_BACKEND_URL", "LD_PRELOAD"};
    const QByteArray oldPreload = qgetenv("LD_PRELOAD");
    const QByteArray oldRovozi = qgetenv("ROVOZI_DATA_DIR");
    const auto reset = [&] {
        for (const char *name : names)
            if (QByteArrayView(name) != "LD_PRELOAD")
                qunsetenv(name);
        qputenv("CORVANTI_AGENT_FILE_KEY", "the user's own");
    };

    struct Case {
        const char *what;
        QFileDevice::Permissions permissions;
        bool throughLink;
        bool read;
    };
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const Case cases[] = {
        {"the user's own file", own, false, true},
        {"readable by the group", own | QFileDevice::ReadGroup, false, false},
        {"writable by others", own | QFileDevice::WriteOther, false, false},
        {"named through a link", own, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(content, c.permissions);
        QString named = file;
        if (c.throughLink) {
            named = temp.path() + QStringLiteral("/link.env");
            QFile::remove(named);
            ASSERT_TRUE(QFile::link(file, named));
        }
        reset();
        qputenv(LinuxPlatformOptions::SettingsFileVariable, named.toUtf8());
        QStringList warnings;
        const int sink = Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level level, const QString &line) {
            if (level >= Log::Level::Warning)
                warnings << line;
        }));
        const QStringList set = LinuxPlatformOptions::ApplySettingsFile();
        Log::removeSink(sink);
        // A file refused is told to the user: the program then starts without the keys.
        EXPECT_EQ(warnings.size(), c.read ? 0 : 1) << warnings.join(QLatin1Char('\n')).toStdString();
        if (!c.read && !warnings.isEmpty()) {
            EXPECT_TRUE(warnings.first().contains(QStringLiteral("starts without the keys")))
                << warnings.first().toStdString();
        }
        if (c.read) {
            EXPECT_EQ(set, QStringList({QStringLiteral("CORVANTI_BACKEND_KEY"), QStringLiteral("ROVOZI_SERVER_URL"),
                                        QStringLiteral("CORVANTI_PRESET_LOCK_KEY")}));
            EXPECT_EQ(qgetenv("CORVANTI_BACKEND_KEY"), QByteArray("from the file"));
            EXPECT_EQ(qgetenv("ROVOZI_SERVER_URL"), QByteArray("http://127.0.0.1:4200/"));
            EXPECT_EQ(qgetenv("CORVANTI_PRESET_LOCK_KEY"), QByteArray("a\\b\nc\r"));
        } else {
            EXPECT_TRUE(set.isEmpty()) << set.join(QLatin1Char(' ')).toStdString();
            EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANTI_BACKEND_KEY"));
        }
        // What the user set, what is not a key, and where the client keeps its data stay as they were.
        EXPECT_EQ(qgetenv("CORVANTI_AGENT_FILE_KEY"), QByteArray("the user's own"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANTI_BACKEND_URL"));
        EXPECT_EQ(qgetenv("LD_PRELOAD"), oldPreload);
        EXPECT_EQ(qgetenv("ROVOZI_DATA_DIR"), oldRovozi);
    }
    // No file named, or a file that is not there: nothing is set, nothing fails.
    reset();
    qunsetenv(LinuxPlatformOptions::SettingsFileVariable);
    EXPECT_TRUE(LinuxPlatformOptions::ApplySettingsFile().isEmpty());
    qputenv(LinuxPlatformOptions::SettingsFileVariable, (temp.path() + QStringLiteral("/none.env")).toUtf8());
    EXPECT_TRUE(LinuxPlatformOptions::ApplySettingsFile().isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet("CORVANTI_BACKEND_KEY"));
    qunsetenv(LinuxPlatformOptions::SettingsFileVariable);
    for (const char *name : names)
        if (QByteArrayView(name) != "LD_PRELOAD")
            qunsetenv(name);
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

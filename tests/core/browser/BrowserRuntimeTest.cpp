#include "core/browser/BrowserRuntime.h"

#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

using namespace Corvanti;
using namespace Corvanti::Core;

namespace {

QStringList names(const QList<EngineSwitch> &switches)
{
    QStringList out;
    for (const auto &[name, value] : switches)
        out.append(value.isEmpty() ? name : name + QLatin1Char('=') + value);
    return out;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QStringList kLinuxSwitches{
    QStringLiteral("disable-gpu=1"),
    QStringLiteral("no-zygote"),
    QStringLiteral("disable-gpu"),
    QStringLiteral("enable-unsafe-swiftshader"),
    QStringLiteral("enable-begin-frame-scheduling"),
    QStringLiteral("enable-media-stream"),
    QStringLiteral("enable-blink-features=CSSPseudoHas"),
    QStringLiteral("enable-notifications=1"),
    QStringLiteral("disable-notifications=0"),
};

} // namespace

TEST(EngineSwitches, LinuxListInOrderAndTheExtensionOnlyWithItsManifest)
{
    QTemporaryDir programDir;
    EXPECT_EQ(names(MyCefApp::OnBeforeCommandLineProcessing(programDir.path())), kLinuxSwitches);

    const QString folder =
        programDir.filePath(QStringLiteral("resources/app/extensions/ophjlpahpchlmihnnnihgmmeilfjmjjc/3.7.2_0"));
    ASSERT_EQ(MyCefApp::ExtensionFolder(programDir.path()), folder);
    QDir().mkpath(folder);
    EXPECT_EQ(names(MyCefApp::OnBeforeCommandLineProcessing(programDir.path())), kLinuxSwitches); // no manifest

    writeFile(folder + QStringLiteral("/manifest.json"), "{}");
    QStringList expected = kLinuxSwitches;
    expected.append(QStringLiteral("load-extension=") + folder);
    EXPECT_EQ(names(MyCefApp::OnBeforeCommandLineProcessing(programDir.path())), expected);
}

TEST(EngineSwitches, ChromiumArgumentsKeepTheSandboxUnlessItIsOff)
{
    QTemporaryDir programDir;
    const auto switches = MyCefApp::OnBeforeCommandLineProcessing(programDir.path());

    // Sandbox on: Chromium will not run without its zygote then, so that one switch stays out.
    const QStringList sandboxed = MyCefApp::ChromiumArguments(switches, true);
    EXPECT_EQ(sandboxed.first(), QStringLiteral("--disable-gpu=1"));
    EXPECT_FALSE(sandboxed.contains(QStringLiteral("--no-zygote")));
    EXPECT_FALSE(sandboxed.contains(QStringLiteral("--no-sandbox")));
    EXPECT_EQ(sandboxed.size(), kLinuxSwitches.size() - 1);

    const QStringList open = MyCefApp::ChromiumArguments(switches, false);
    EXPECT_EQ(open.mid(0, 2), (QStringList{QStringLiteral("--disable-gpu=1"), QStringLiteral("--no-zygote")}));
    EXPECT_EQ(open.last(), QStringLiteral("--no-sandbox"));

    EXPECT_EQ(BrowserRuntime::SandboxEnabled(), ::geteuid() != 0);
}

TEST(EngineSwitches, EnvironmentCarriesTheFlagsBeforeAnyTheUserGave)
{
    const QByteArray oldFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray oldSandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const bool hadSandbox = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=zh-CN");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QTemporaryDir programDir;
    BrowserRuntime::ApplyEngineEnvironment(programDir.path());
    const QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    EXPECT_TRUE(flags.startsWith(QStringLiteral("--disable-gpu=1 "))) << flags.toStdString();
    EXPECT_TRUE(flags.endsWith(QStringLiteral(" --lang=zh-CN"))) << flags.toStdString();
    EXPECT_EQ(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), ::geteuid() == 0);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", oldFlags);
    if (hadSandbox)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", oldSandbox);
    else
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

namespace {

// Root reads files whatever their mode. While this lives, the calling thread gives up the two
// capabilities that allow it, so a mode-000 file is unreadable to it as to any user.
class WithoutReadOverride {
public:
    WithoutReadOverride()
    {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof(reduced));
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutReadOverride()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // True when mode bits bind this thread: a user, or root without the override.
    bool modesApply() const { return ::geteuid() != 0 || m_active; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

class ProfileRepairTest : public Testing::TempDataDirTest {
protected:
    QString root() const { return temp.path() + QStringLiteral("/Brevanto"); }
    QString profile(const QString &id) const { return root() + QStringLiteral("/LocalStorage/") + id; }
};
} // namespace

TEST_F(ProfileRepairTest, CrashedExitStatesAreRewrittenByteForByteAndSessionsRemoved)
{
    // Two crashed states, a BOM, and bytes that are not valid UTF-8: only the two states change.
    const QByteArray original = "\xEF\xBB\xBF{\"profile\":{\"exit_type\":\"Crashed\",\"name\":\"\xC3\xA9t\xE9\"},"
                                "\"x\":{\"exit_type\":\"Crashed\"},\r\n\"y\":1}";
    const QByteArray expected =
        "{\"profile\":{\"exit_type\":\"Normal\",\"exited_cleanly\":true,\"name\":\"\xC3\xA9t\xE9\"},"
        "\"x\":{\"exit_type\":\"Normal\",\"exited_cleanly\":true},\r\n\"y\":1}";
    writeFile(profile(QStringLiteral("1700000000000")) + QStringLiteral("/Preferences"), original);
    writeFile(profile(QStringLiteral("1700000000000")) + QStringLiteral("/Sessions/Session_1"), "tabs");
    writeFile(profile(QStringLiteral("1700000000000")) + QStringLiteral("/Cookies"), "keep");

    // A clean profile keeps its file untouched, BOM included.
    const QByteArray clean = "\xEF\xBB\xBF{\"profile\":{\"exit_type\":\"Normal\"}}";
    writeFile(profile(QStringLiteral("1700000000001")) + QStringLiteral("/Preferences"), clean);
    // A profile with neither file.
    QDir().mkpath(profile(QStringLiteral("1700000000002")));

    BrowserRuntime::DiscardCrashedCefSessions(root());

    EXPECT_EQ(readFile(profile(QStringLiteral("1700000000000")) + QStringLiteral("/Preferences")), expected);
    EXPECT_FALSE(QFileInfo::exists(profile(QStringLiteral("1700000000000")) + QStringLiteral("/Sessions")));
    EXPECT_EQ(readFile(profile(QStringLiteral("1700000000000")) + QStringLiteral("/Cookies")), QByteArray("keep"));
    EXPECT_EQ(readFile(profile(QStringLiteral("1700000000001")) + QStringLiteral("/Preferences")), clean);
    EXPECT_TRUE(QFileInfo(profile(QStringLiteral("1700000000002"))).isDir());
}

TEST_F(ProfileRepairTest, NothingToDoOnFirstStartAndUnreadableFilesAreLeftAlone)
{
    BrowserRuntime::DiscardCrashedCefSessions(root()); // no LocalStorage yet
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/LocalStorage")));

    const QString path = profile(QStringLiteral("1")) + QStringLiteral("/Preferences");
    const QByteArray crashed = "{\"exit_type\":\"Crashed\"}";
    writeFile(path, crashed);
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0), 0);
    // A "Preferences" that is a folder is not a file to rewrite either.
    QDir().mkpath(profile(QStringLiteral("2")) + QStringLiteral("/Preferences"));

    bool modesApplied = false;
    {
        WithoutReadOverride unprivileged;
        modesApplied = unprivileged.modesApply();
        BrowserRuntime::DiscardCrashedCefSessions(root());
    }

    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u); // its mode untouched too
    ::chmod(path.toLocal8Bit().constData(), 0600);
    if (modesApplied) {
        EXPECT_EQ(readFile(path), crashed);
    }
    EXPECT_TRUE(QFileInfo(profile(QStringLiteral("2")) + QStringLiteral("/Preferences")).isDir());
}

TEST(ProfileRepair, RepairPreferencesChangesOnlyCrashedFiles)
{
    EXPECT_TRUE(BrowserRuntime::RepairPreferences("{\"exit_type\":\"Normal\"}").isNull());
    EXPECT_TRUE(BrowserRuntime::RepairPreferences("\xEF\xBB\xBF{}").isNull());
    // Spacing differs from what the engine writes: not the marker, left alone.
    EXPECT_TRUE(BrowserRuntime::RepairPreferences("{\"exit_type\": \"Crashed\"}").isNull());
    EXPECT_EQ(BrowserRuntime::RepairPreferences("\"exit_type\":\"Crashed\""),
              QByteArray("\"exit_type\":\"Normal\",\"exited_cleanly\":true"));
}

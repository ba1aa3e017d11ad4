#include "platform/PlatformOptions.h"

#include "tests/support/TempDataDir.h"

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

TEST_F(PlatformOptionsTest, ShortcutOnlyForAnInstalledProgramAndNeverOverwritten)
{
    LinuxPlatformOptions options;
    EXPECT_EQ(LinuxPlatformOptions::ProgramPath(),
              temp.dataHome() + QStringLiteral("/Corvanti/current/Corvanti.Windows"));
    const QString shortcut = LinuxPlatformOptions::ShortcutPath();
    EXPECT_TRUE(shortcut.endsWith(QStringLiteral("/Corvanti.desktop")));

    // A development start: no installed program, no shortcut.
    options.AddToDeskTop();
    EXPECT_FALSE(QFileInfo::exists(shortcut));

    QDir().mkpath(QFileInfo(LinuxPlatformOptions::ProgramPath()).absolutePath());
    QFile program(LinuxPlatformOptions::ProgramPath());
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    options.AddToDeskTop();
    const QByteArray content = readAll(shortcut);
    EXPECT_TRUE(content.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(content.contains("\nExec=\"" + LinuxPlatformOptions::ProgramPath().toUtf8() + "\"\n"));
    EXPECT_TRUE(content.contains("\nName=Corvanti\n"));

    QFile mine(shortcut);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
    mine.write("user's own");
    mine.close();
    options.AddToDeskTop();
    EXPECT_EQ(readAll(shortcut), QByteArray("user's own"));
}

TEST(LinuxPlatformOptions, ExecQuotingKeepsOddPathCharactersLiteral)
{
    // The desktop-entry rules: inside quotes ", `, $ and \ take a backslash, and the value's own
    // escaping doubles every backslash.
    const QByteArray content = LinuxPlatformOptions::ShortcutContent(QStringLiteral("/opt/a b/$x\"y"));
    EXPECT_TRUE(content.contains("\nExec=\"/opt/a b/\\\\$x\\\\\"y\"\n")) << content.constData();
}

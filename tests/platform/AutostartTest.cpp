// GLib first: its headers use names that Qt's keyword macros would replace.
#include <glib.h>

#include "platform/Autostart.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Corvanti::Platform;

namespace {

// What a desktop session runs for the entry: the Exec value read by GLib's key-file reader, the
// field code "%%" turned into "%", and the result split by GLib's argument parser.
QStringList sessionArgv(const QString &path)
{
    // An unreadable file, a missing key or a failed split all end in an empty list, which matches
    // none of the expected commands.
    GKeyFile *file = g_key_file_new();
    QStringList out;
    if (g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_NONE, nullptr)) {
        gchar *exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        if (exec) {
            // The key-file reader has already undone the value's own escaping, so two backslashes
            // in the file are one here. The quotes, and the backslashes that belong to them, are
            // left for the argument parser.
            const QByteArray expanded = QByteArray(exec).replace("%%", "%");
            gint argc = 0;
            gchar **argv = nullptr;
            // argv is allocated only when the split succeeds, so it is freed only in this branch.
            if (g_shell_parse_argv(expanded.constData(), &argc, &argv, nullptr)) {
                for (gint i = 0; i < argc; ++i)
                    out.append(QString::fromUtf8(argv[i]));
                g_strfreev(argv);
            }
            g_free(exec);
        }
    }
    g_key_file_free(file);
    return out;
}

} // namespace

TEST(Autostart, EntryLivesInTheUserConfigFolder)
{
    Corvanti::Testing::TempDataDir temp;
    // The temporary folder has to exist before this call, as the expected path lies under its
    // config folder.
    EXPECT_EQ(Autostart::EntryPath("quelvan"), temp.configHome() + "/autostart/quelvan.desktop");

    const QString program = "/opt/Quelvan App/quelvan";
    ASSERT_TRUE(Autostart::Enable("quelvan", "Quelvan", program, {"--start-in-tray"}));
    EXPECT_TRUE(Autostart::IsEnabled("quelvan"));
    QFile f(Autostart::EntryPath("quelvan"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=Quelvan\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Quelvan App/quelvan\" --start-in-tray\n"));
    EXPECT_EQ(sessionArgv(f.fileName()), (QStringList{program, "--start-in-tray"}));

    // Turning it on again replaces the entry; turning it off removes it.
    ASSERT_TRUE(Autostart::Enable("quelvan", "Quelvan", program, {}));
    // sessionArgv opens the entry again by its path, so it sees the new content; f was opened
    // before the replacement and serves only for its name from here on.
    EXPECT_EQ(sessionArgv(f.fileName()), QStringList{program});
    EXPECT_TRUE(Autostart::Disable("quelvan"));
    EXPECT_FALSE(QFileInfo::exists(f.fileName()));
    EXPECT_FALSE(Autostart::IsEnabled("quelvan"));
    // Turning off an entry that is already gone still counts as success.
    EXPECT_TRUE(Autostart::Disable("quelvan"));
}

TEST(Autostart, ExecLineKeepsEveryPathOneArgument)
{
    Corvanti::Testing::TempDataDir temp;
    const QString paths[] = {
        "/home/a b/quelvan",
        "/tmp/x\"; rm -rf ~; \"y/quelvan",
        "/tmp/$HOME/`id`/quelvan",
        "/tmp/back\\slash\\/quelvan",
        "/tmp/100%/%f %u/quelvan",
        "/tmp/it's (here) & <there> | ~*?#/quelvan",
        QString::fromUtf8("/tmp/目录/quelvan"),
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(Autostart::Enable("quelvan", "Quelvan", path, {"--start-in-tray"}));
        // The round trip must give back exactly two arguments: a space, quote, dollar sign or
        // percent that lost its escaping would split or change the path.
        EXPECT_EQ(sessionArgv(Autostart::EntryPath("quelvan")), (QStringList{path, "--start-in-tray"}));
    }
    // Two layers of escaping add up: quoting turns the one backslash into two, and the key-file
    // value doubles each of these, which makes four in the entry.
    EXPECT_EQ(*Autostart::ExecLine("/a\\b", {}), "\"/a\\\\\\\\b\"");
    // The quote takes one backslash from the quoting, which the key-file layer doubles, so two
    // stand before it.
    EXPECT_EQ(*Autostart::ExecLine("/a\"b", {}), "\"/a\\\\\"b\"");
    EXPECT_EQ(*Autostart::ExecLine("/a%b", {}), "\"/a%%b\"");
    // The program is quoted even when its path is plain, an argument only when it needs it: "a b"
    // and "$y" are, while 50% just has its percent doubled.
    EXPECT_EQ(*Autostart::ExecLine("/a", {"--x", "a b", "50%", "$y"}), "\"/a\" --x \"a b\" 50%% \"\\\\$y\"");
}

TEST(Autostart, RefusesWhatCannotBeWrittenSafely)
{
    Corvanti::Testing::TempDataDir temp;
    EXPECT_FALSE(Autostart::Enable("quelvan", "Quelvan", "quelvan", {}));              // relative
    EXPECT_FALSE(Autostart::Enable("quelvan", "Quelvan", "/tmp/a\nExec=/bin/sh", {})); // a second line
    EXPECT_FALSE(Autostart::Enable("quelvan", "Quel\nvan", "/tmp/quelvan", {}));
    // The id becomes part of the file name, so one with a path in it is refused.
    EXPECT_FALSE(Autostart::Enable("../quelvan", "Quelvan", "/tmp/quelvan", {}));
    // An empty argument makes the whole entry fail rather than being dropped.
    EXPECT_FALSE(Autostart::Enable("quelvan", "Quelvan", "/tmp/quelvan", {""}));
    EXPECT_FALSE(QFileInfo::exists(Autostart::Folder() + "/quelvan.desktop"));
    // This is where the id "../quelvan" would have put its entry, one level above the autostart
    // folder.
    EXPECT_FALSE(QFileInfo::exists(temp.configHome() + "/quelvan.desktop"));
}

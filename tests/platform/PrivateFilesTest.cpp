/*
 * Checks on real files that PrivateFiles makes folders 0700 and files 0600, and that it takes
 * group and other rights off what exists already. Each test sets up a tree under the temporary
 * folder with chosen modes, calls the code, then reads the modes back through modeOf. The
 * fixture's fixed umask keeps the results independent of the session that runs the tests.
 */
#include "platform/PrivateFiles.h"

#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Corvanti;
using namespace Corvanti::Platform;

namespace {

// Uses lstat, so a symbolic link reports its own mode, not its target's. A path that can't be read
// gives mode_t(-1), which equals no mode up to 07777, so the comparison in the test fails.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

// The chmod is needed because open applies the umask: under 022 a new file could not get 0664 or
// 0666.
void makeFile(const QString &path, mode_t mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The usual umask of a desktop session, under which new files are readable by everyone.
class PrivateFilesTest : public Testing::TempDataDirTest {
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }
    mode_t m_umask = 0;
};

} // namespace

TEST_F(PrivateFilesTest, FoldersAndFilesAreMadeOwnerOnly)
{
    // A folder that was there keeps its rights: the caller tightens what it owns.
    ASSERT_TRUE(QDir().mkpath(temp.file("shared")));
    ASSERT_EQ(::chmod(QFile::encodeName(temp.file("shared")).constData(), 0755), 0);
    const QString deep = temp.file("shared/a/b/c");
    ASSERT_TRUE(PrivateFiles::EnsureFolder(deep));
    for (const char *folder : {"shared/a", "shared/a/b", "shared/a/b/c"})
        EXPECT_EQ(modeOf(temp.file(folder)), 0700u) << folder;
    EXPECT_EQ(modeOf(temp.file("shared")), 0755u);
    EXPECT_TRUE(PrivateFiles::EnsureFolder(deep));

    const QString file = deep + "/store.db";
    ASSERT_TRUE(PrivateFiles::CreateEmpty(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(QFile(file).size(), 0);
    makeFile(deep + "/other", 0644);
    // An existing file is left as it is.
    EXPECT_TRUE(PrivateFiles::CreateEmpty(deep + "/other"));
    EXPECT_EQ(modeOf(deep + "/other"), 0644u);

    makeFile(temp.file("plain"), 0644);
    EXPECT_FALSE(PrivateFiles::EnsureFolder(temp.file("plain")));
}

TEST_F(PrivateFilesTest, TighteningTakesOtherUsersRightsFromTheWholeTreeButNotThroughLinks)
{
    const QString root = temp.file("root");
    ASSERT_TRUE(QDir().mkpath(root + "/Profiles/one"));
    for (const char *folder : {"", "/Profiles", "/Profiles/one"})
        ASSERT_EQ(::chmod(QFile::encodeName(root + folder).constData(), 0755), 0);
    makeFile(root + "/store.db", 0644);
    makeFile(root + "/store.db-wal", 0664);
    makeFile(root + "/Profiles/one/Preferences", 0666);
    makeFile(root + "/run.sh", 0755);
    makeFile(root + "/private", 0600);
    // A link to a file outside: neither the link nor what it names changes.
    makeFile(temp.file("outside"), 0644);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(temp.file("outside")).constData(), QFile::encodeName(root + "/link").constData()),
        0);

    // Seven changes: the three folders, store.db, store.db-wal, Preferences and run.sh. The file
    // named private is 0600 already and the link is skipped, so neither counts.
    EXPECT_EQ(PrivateFiles::TightenTree(root), 7);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root + "/Profiles"), 0700u);
    EXPECT_EQ(modeOf(root + "/Profiles/one"), 0700u);
    EXPECT_EQ(modeOf(root + "/store.db"), 0600u);
    EXPECT_EQ(modeOf(root + "/store.db-wal"), 0600u);
    EXPECT_EQ(modeOf(root + "/Profiles/one/Preferences"), 0600u);
    // The owner's execute right stays: 0755 without the group and other bits is 0700, while 0644
    // becomes 0600.
    EXPECT_EQ(modeOf(root + "/run.sh"), 0700u);
    EXPECT_EQ(modeOf(root + "/private"), 0600u);
    EXPECT_EQ(modeOf(temp.file("outside")), 0644u);
    // Nothing is left to change.
    EXPECT_EQ(PrivateFiles::TightenTree(root), 0);

    makeFile(root + "/single", 0640);
    EXPECT_TRUE(PrivateFiles::Tighten(root + "/single"));
    EXPECT_EQ(modeOf(root + "/single"), 0600u);
    // A missing path and a link both count as success, though nothing is changed.
    EXPECT_TRUE(PrivateFiles::Tighten(root + "/missing"));
    EXPECT_TRUE(PrivateFiles::Tighten(root + "/link"));
    EXPECT_EQ(modeOf(temp.file("outside")), 0644u);
}

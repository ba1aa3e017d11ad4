#include "core/startup/AppBuilder.h"
#include "core/store/DocumentStore.h"

#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Corvanti;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

class DataRoot : public Testing::TempDataDirTest {
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }
    mode_t m_umask = 0;
};

} // namespace

TEST_F(DataRoot, IsMadeForTheUserOnlyWithItsStore)
{
    const QString root = Core::AppBuilder::Root();
    ASSERT_TRUE(root.startsWith(temp.path()));
    Core::AppBuilder::PreparePrivateRoot(root);
    EXPECT_EQ(modeOf(root), 0700u);
    Core::Store::DocumentStore store(QDir(root).filePath("store.db"));
    store.Upsert("Notes", "1", Json::parse("{\"ID\":\"1\"}"));
    for (const char *name : {"store.db", "store.db-wal", "store.db-shm"})
        EXPECT_EQ(modeOf(QDir(root).filePath(name)), 0600u) << name;
}

TEST_F(DataRoot, LeftReadableByAnEarlierVersionIsTightenedAtStart)
{
    const QString root = Core::AppBuilder::Root();
    ASSERT_TRUE(QDir().mkpath(root + "/LocalStorage/1700000000000"));
    for (const QString &folder : {root, root + "/LocalStorage", root + "/LocalStorage/1700000000000"})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    for (const char *name : {"store.db", "store.db-wal", "LocalStorage/1700000000000/Preferences"}) {
        QFile f(QDir(root).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0644), 0);
    }
    Core::AppBuilder::PreparePrivateRoot(root);
    for (const char *folder : {"", "/LocalStorage", "/LocalStorage/1700000000000"})
        EXPECT_EQ(modeOf(root + folder), 0700u) << folder;
    for (const char *name : {"store.db", "store.db-wal", "LocalStorage/1700000000000/Preferences"})
        EXPECT_EQ(modeOf(QDir(root).filePath(name)), 0600u) << name;
}

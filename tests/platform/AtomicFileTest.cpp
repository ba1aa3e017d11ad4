/*
 * Checks AtomicFile on a real folder: the tests write through it, then compare the file's content
 * and mostly the folder's listing too, so that a leftover temporary file shows up as well as a
 * wrong result. WriteNew reports a taken name by returning false, while a write that cannot be
 * completed throws FileError from either writer. Racing creators, a write cut off by a size limit
 * and the removal of old temporaries are covered too.
 */
#include "platform/AtomicFile.h"

#include "tests/platform/FileLimit.h"
#include "tests/support/TempDataDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

using namespace Corvanti;
using namespace Corvanti::Platform;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

QStringList filesIn(const QString &folder)
{
    // Hidden files are listed too, so a leftover whose name starts with a dot fails the
    // comparison.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

class AtomicFileTest : public Testing::TempDataDirTest {};

} // namespace

TEST_F(AtomicFileTest, WriteNewNeverReplacesAndLeavesNoTemporaryFile)
{
    const QString path = temp.file("key");
    EXPECT_TRUE(AtomicFile::WriteNew(path, "first"));
    EXPECT_FALSE(AtomicFile::WriteNew(path, "second"));
    EXPECT_EQ(readAll(path), "first");
    EXPECT_EQ(filesIn(temp.path()), QStringList{"key"});

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicFileTest, WriteReplacingSwapsContent)
{
    const QString path = temp.file("creds");
    AtomicFile::WriteReplacing(path, "one");
    AtomicFile::WriteReplacing(path, "two two");
    EXPECT_EQ(readAll(path), "two two");
    EXPECT_EQ(filesIn(temp.path()), QStringList{"creds"});
}

TEST_F(AtomicFileTest, RacingCreatorsLeaveExactlyOneWinner)
{
    const QString path = temp.file("raced");
    std::atomic<int> winners = 0;
    QList<QFuture<void>> runs;
    for (int i = 0; i < 16; ++i)
        runs << QtConcurrent::run([&, i] {
            // i is captured by value because the loop goes on changing it while tasks run; path
            // and winners are shared by reference, which holds because every task is waited for
            // below.
            if (AtomicFile::WriteNew(path, QByteArray::number(i)))
                ++winners;
        });
    for (auto &r : runs)
        r.waitForFinished();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(filesIn(temp.path()), QStringList{"raced"});
}

TEST_F(AtomicFileTest, AWriteThatBreaksOffKeepsTheOldFile)
{
    const QString path = temp.file("creds");
    AtomicFile::WriteReplacing(path, "old");
    {
        // With 8 bytes allowed, neither 4096-byte write can finish; "old" was written before the
        // limit applied. The limit covers the whole process, so it is kept to this block.
        Testing::FileSizeLimit limit(8);
        EXPECT_THROW(AtomicFile::WriteReplacing(path, QByteArray(4096, 'x')), FileError);
        EXPECT_THROW(AtomicFile::WriteNew(temp.file("other"), QByteArray(4096, 'x')), FileError);
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(filesIn(temp.path()), QStringList{"creds"});
}

TEST_F(AtomicFileTest, MissingFolderIsAnError)
{
    EXPECT_THROW(AtomicFile::WriteReplacing(temp.file("no/such/file"), "x"), FileError);
}

TEST_F(AtomicFileTest, OnlyStaleTemporariesOfTheFileAreRemoved)
{
    const QString target = temp.file("credentials.bin");
    AtomicFile::WriteReplacing(target, "data");
    // Last written before this process started: what a cut-off write of an earlier run left.
    auto makeStale = [](const QString &path) {
        QFile f(path);
        // ReadWrite keeps the content, where WriteOnly alone would empty the target, which must
        // still read "data" at the end.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    };
    // To be removed, a file needs the target's name, ".tmp-" and exactly 16 lowercase hex digits,
    // and also an old write time. The near misses have 15 or 17 digits, or capitals.
    const struct {
        const char *name;
        bool stale;
        bool removed;
    } cases[] = {
        {"credentials.bin.tmp-0123456789abcdef", true, true},
        {"credentials.bin.tmp-fedcba9876543210", false, false}, // a write that may be going on now
        {"credentials.bin.tmp-0123456789ABCDEF", true, false},  // not a name the writer makes
        {"credentials.bin.tmp-0123456789abcde", true, false},
        {"credentials.bin.tmp-0123456789abcdef0", true, false},
        {"other.bin.tmp-0123456789abcdef", true, false}, // another file's
        {"credentials.bin.old", true, false},
    };
    for (const auto &c : cases) {
        QFile f(temp.file(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        if (c.stale)
            makeStale(f.fileName());
    }
    // The target is made old as well, to show that age alone does not remove it.
    makeStale(target);

    AtomicFile::RemoveStaleTemporaries(target);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(temp.file(c.name)), !c.removed) << c.name;
    EXPECT_EQ(readAll(target), "data");
}

// The instance's private temporary folder: owner-only folders, new owner-only files, never a write
// through a file that is there already.

#include "platform/PrivateTempFolder.h"

#include "common/Errors.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using Corvanti::Platform::PrivateTempFolder;

namespace {

constexpr QFileDevice::Permissions ModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QFileDevice::Permissions Mode(const QString &path)
{
    return QFile::permissions(path) & ModeBits;
}

} // namespace

TEST(PrivateTempFolder, FoldersAndFilesAreTheOwnersAloneAndAnExistingFileIsNeverWrittenThrough)
{
    Corvanti::Testing::TempDataDir temp;
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const PrivateTempFolder folder(temp.file(QStringLiteral("data")));
    EXPECT_EQ(folder.Path(), QDir(temp.file(QStringLiteral("data"))).filePath(QStringLiteral("tmp")));

    // A folder left open by someone is closed again.
    QDir().mkpath(QDir(folder.Path()).filePath(QStringLiteral("sub")));
    QFile::setPermissions(folder.Path(), QFileDevice::Permissions(0x7777));
    const QString sub = folder.Ensure(QStringLiteral("sub"));
    EXPECT_EQ(Mode(folder.Path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(Mode(sub), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A data directory not made yet is made owner-only on the way.
    const PrivateTempFolder fresh(temp.file(QStringLiteral("fresh")));
    fresh.Ensure();
    EXPECT_EQ(Mode(temp.file(QStringLiteral("fresh"))),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString path = folder.WriteNew(QStringLiteral("a.gif"), QByteArrayLiteral("GIF89a"), QStringLiteral("sub"));
    EXPECT_EQ(path, QDir(sub).filePath(QStringLiteral("a.gif")));
    EXPECT_EQ(Mode(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_THROW(folder.WriteNew(QStringLiteral("a.gif"), QByteArrayLiteral("other"), QStringLiteral("sub")),
                 Corvanti::StorageException);
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArrayLiteral("GIF89a"));

    // Emptying takes the folder's own files of that prefix only: another user's files of the folder
    // (one still being sent) and its sub-folders stay.
    const QString mine = folder.WriteNew(QStringLiteral("mine-1.jpg"), QByteArrayLiteral("JFIF"));
    const QString other = folder.WriteNew(QStringLiteral("other-1.wav"), QByteArrayLiteral("RIFF"));
    folder.Empty(QStringLiteral("mine-"));
    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(path));
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
}

/*
 * Makes folders and files that only their owner can use, and takes group and other access away
 * from existing ones. EnsureFolder and CreateEmpty give owner-only modes to what they create and
 * leave what is already there as it is. Tighten corrects one path and TightenTree a whole tree,
 * both without changing links.
 */
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvanti::Platform::PrivateFiles {

namespace {

constexpr mode_t GroupAndOthers = S_IRWXG | S_IRWXO;

// nftw passes no argument of the caller's to its callback, so the count goes through this
// variable; being per thread, it keeps parallel walks apart.
thread_local int t_changed = 0;

int tightenEntry(const char *path, const struct stat *info, int kind, struct FTW *)
{
    // Links are not followed (FTW_PHYS) and not changed: chmod would change what they point to.
    if (kind == FTW_SL || kind == FTW_SLN || kind == FTW_NS)
        return 0;
    // The mask 07700 keeps the owner's bits and the special bits: 0644 becomes 0600, 0755 becomes
    // 0700.
    if ((info->st_mode & GroupAndOthers) != 0 && ::chmod(path, info->st_mode & 07700) == 0)
        ++t_changed;
    return 0;
}

} // namespace

bool EnsureFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // From the top down, each missing folder made owner-only as it is made (whatever the umask).
    QString current;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0) {
            ::chmod(native.constData(), 0700);
            continue;
        }
        // EEXIST is also reported for a file in the way; the next mkdir or the isDir test at the
        // end then fails.
        if (errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

int TightenTree(const QString &root)
{
    t_changed = 0;
    const QByteArray native = QFile::encodeName(root);
    ::nftw(native.constData(), tightenEntry, 16, FTW_PHYS);
    return t_changed;
}

bool Tighten(const QString &path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    // A missing path has nothing to tighten and counts as success.
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    if (S_ISLNK(info.st_mode) || (info.st_mode & GroupAndOthers) == 0)
        return true;
    return ::chmod(native.constData(), info.st_mode & 07700) == 0;
}

bool CreateEmpty(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ::fchmod(fd, 0600);
    ::close(fd);
    return true;
}

} // namespace Corvanti::Platform::PrivateFiles

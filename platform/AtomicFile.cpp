#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvanti::Platform {

FileError::FileError(const QString &message, int errorNumber)
    : StorageException(QStringLiteral("%1: %2").arg(message, QString::fromLocal8Bit(std::strerror(errorNumber)))),
      m_errno(errorNumber)
{}

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, int err)
{
    throw FileError(QStringLiteral("%1 \"%2\"").arg(what, path), err);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// When this process started, in Unix milliseconds (rounded down); 0 when the kernel does not say.
qint64 processStartMs()
{
    static const qint64 start = [] {
        // The start in clock ticks after boot is field 22 of /proc/self/stat (the 20th after the
        // command name, which may itself hold spaces); the boot time is "btime" in /proc/stat.
        std::ifstream self("/proc/self/stat");
        const std::string stat((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            return qint64(0);
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        for (int i = 0; i < 20 && fields >> field; ++i) {
        }
        const long long ticks = std::strtoll(field.c_str(), nullptr, 10);
        std::ifstream system("/proc/stat");
        long long bootSeconds = 0;
        for (std::string line; std::getline(system, line);)
            if (line.rfind("btime ", 0) == 0)
                bootSeconds = std::strtoll(line.c_str() + 6, nullptr, 10);
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        if (bootSeconds <= 0 || ticks <= 0 || perSecond <= 0)
            return qint64(0);
        return qint64(bootSeconds) * 1000 + qint64(ticks) * 1000 / perSecond;
    }();
    return start;
}

void syncFolderOf(const QString &path)
{
    const QByteArray folder = encoded(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open folder"), QFileInfo(path).absolutePath(), errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) // some file systems cannot sync a folder
        fail(QStringLiteral("cannot flush folder"), QFileInfo(path).absolutePath(), err);
}

// Writes and flushes a fresh temporary file beside path; returns its name.
QString writeTemporary(const QString &path, const QByteArray &content, mode_t mode)
{
    for (int attempt = 0;; ++attempt) {
        const QString tmp =
            path + QStringLiteral(".tmp-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const int fd = ::open(encoded(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 8)
                continue;
            fail(QStringLiteral("cannot create"), tmp, errno);
        }
        const char *data = content.constData();
        qsizetype left = content.size();
        int err = 0;
        while (left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            data += n;
            left -= n;
        }
        if (err == 0 && ::fsync(fd) != 0)
            err = errno;
        if (::close(fd) != 0 && err == 0)
            err = errno;
        if (err != 0) {
            ::unlink(encoded(tmp).constData());
            fail(QStringLiteral("cannot write"), tmp, err);
        }
        return tmp;
    }
}

} // namespace

namespace AtomicFile {

void WriteReplacing(const QString &path, const QByteArray &content, mode_t mode)
{
    const QString tmp = writeTemporary(path, content, mode);
    if (::rename(encoded(tmp).constData(), encoded(path).constData()) != 0) {
        const int err = errno;
        ::unlink(encoded(tmp).constData());
        fail(QStringLiteral("cannot replace"), path, err);
    }
    syncFolderOf(path);
}

bool WriteNew(const QString &path, const QByteArray &content, mode_t mode)
{
    const QString tmp = writeTemporary(path, content, mode);
    const QByteArray from = encoded(tmp), to = encoded(path);
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    int err = rc == 0 ? 0 : errno;
    if (rc != 0 && (err == EINVAL || err == ENOSYS)) {
        // File systems without no-replace renames: a hard link fails the same way on an existing name.
        rc = ::link(from.constData(), to.constData());
        err = rc == 0 ? 0 : errno;
        ::unlink(from.constData());
    } else if (rc != 0) {
        ::unlink(from.constData());
    }
    if (rc != 0) {
        if (err == EEXIST)
            return false;
        fail(QStringLiteral("cannot create"), path, err);
    }
    syncFolderOf(path);
    return true;
}

void RemoveStaleTemporaries(const QString &path)
{
    const qint64 startMs = processStartMs();
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QStringLiteral(".tmp-");
    static const QRegularExpression suffix(QStringLiteral("^[0-9a-f]{16}$")); // as writeTemporary names them
    const QDir folder = target.absoluteDir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || !suffix.match(name.mid(prefix.size())).hasMatch())
            continue;
        const QByteArray file = encoded(folder.filePath(name));
        struct stat st {};
        if (::lstat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const qint64 writtenMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        if (writtenMs < startMs)
            ::unlink(file.constData());
    }
}

} // namespace AtomicFile
} // namespace Corvanti::Platform

#include "platform/HeldFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

namespace Corvanti::Platform::HeldFiles {

namespace {

// The process and all it started, by the kernel's lists of each thread's children.
QList<qint64> programProcesses()
{
    QList<qint64> pids{qint64(::getpid())};
    for (qsizetype i = 0; i < pids.size(); ++i) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pids[i]);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &id : children.readAll().split(' '))
                if (const qint64 pid = id.trimmed().toLongLong(); pid > 0 && !pids.contains(pid))
                    pids << pid;
        }
    }
    return pids;
}

bool isRegularFile(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void add(QSet<QString> &held, const QString &path)
{
    // A file deleted while open reads "<path> (deleted)": nothing of it is left to keep.
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1String(" (deleted)")))
        return;
    if (isRegularFile(QFile::encodeName(path)))
        held.insert(QDir::cleanPath(path));
}

} // namespace

QSet<QString> Now()
{
    QSet<QString> held;
    for (const qint64 pid : programProcesses()) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
            if (n > 0 && size_t(n) < sizeof target)
                add(held, QFile::decodeName(QByteArray(target, n)));
        }
        // Mapped files (a database's memory map) are held as open ones are.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (!maps.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf(" /");
            if (slash >= 0)
                add(held, QFile::decodeName(line.mid(slash + 1)));
        }
    }
    return held;
}

bool AnyBelow(const QSet<QString> &held, const QString &folder)
{
    // The kernel names a held file by its real path: a folder reached through a link (a home on
    // another disk) is compared by its real path too.
    const QFileInfo info(folder);
    const QString real = info.canonicalFilePath();
    const QString prefix = (real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real) + QLatin1Char('/');
    for (const QString &path : held)
        if (path.startsWith(prefix))
            return true;
    return false;
}

} // namespace Corvanti::Platform::HeldFiles

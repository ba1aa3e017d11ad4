/*
 * Hands out owner-only files in one folder whose path is fixed when the object is built. Creating
 * a file goes through Ensure first, so the folder and any sub-folder exist with mode 0700 before a
 * name is opened in them. WriteNew builds on CreateNew and adds the clean-up after a failed write.
 * The object holds nothing but the path, so each call looks at the disk afresh.
 */
#include "platform/PrivateTempFolder.h"

#include "common/Errors.h"
#include "platform/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace Corvanti::Platform {

namespace {

constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The owner, group and others bits; Qt adds the current user's as well.
constexpr QFileDevice::Permissions ModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The tag is taken from the absolute, cleaned path, so "/home/u/data" and "/home/u/x/../data" lead
// to the same folder. Sixteen hex digits keep the name short and free of slashes.
QString folderFor(const QString &dataDirectory)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.trimmed().isEmpty())
        return QDir(dataDirectory).filePath(QStringLiteral("tmp"));
    // One folder per instance: each empties its own at start-up.
    const QByteArray key = QDir::cleanPath(QFileInfo(dataDirectory).absoluteFilePath()).toUtf8();
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    return QDir(QString::fromLocal8Bit(runtime)).filePath(QStringLiteral("quelvan-vo-") + tag);
}

void ensureOwnerOnly(const QString &path)
{
    // Missing folders on the way (a data directory not made yet) are owner-only from the start.
    if (!PrivateFiles::EnsureFolder(path))
        throw Corvanti::StorageException(QStringLiteral("cannot create ") + path);
    // Only the nine mode bits are compared, as the current user's bits would make an exact 0700
    // look different. The mode is set only where it differs.
    if ((QFile::permissions(path) & ModeBits) != OwnerOnlyFolder && !QFile::setPermissions(path, OwnerOnlyFolder))
        throw Corvanti::StorageException(QStringLiteral("cannot protect ") + path);
}

} // namespace

PrivateTempFolder::PrivateTempFolder(const QString &dataDirectory) : m_path(folderFor(dataDirectory)) {}

QString PrivateTempFolder::Ensure(const QString &subFolder) const
{
    // The main folder comes first: a sub-folder is reached through it, so its rights must be right
    // before anything is made below.
    ensureOwnerOnly(m_path);
    if (subFolder.isEmpty())
        return m_path;
    const QString path = QDir(m_path).filePath(subFolder);
    ensureOwnerOnly(path);
    return path;
}

std::unique_ptr<QFile> PrivateTempFolder::CreateNew(const QString &name, const QString &subFolder) const
{
    const QString path = QDir(Ensure(subFolder)).filePath(name);
    auto file = std::make_unique<QFile>(path);
    // Created with its final mode: there is no moment in which others could open it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnlyFile))
        throw Corvanti::StorageException(QStringLiteral("cannot write ") + path);
    return file;
}

QString PrivateTempFolder::WriteNew(const QString &name, const QByteArray &bytes, const QString &subFolder) const
{
    auto file = CreateNew(name, subFolder);
    const QString path = file->fileName();
    // write() may only fill QFile's buffer, so a full disk can show first at flush(); both must
    // succeed.
    const bool written = file->write(bytes) == bytes.size() && file->flush();
    file->close();
    if (!written) {
        QFile::remove(path);
        throw Corvanti::StorageException(QStringLiteral("cannot write ") + path);
    }
    return path;
}

// Does nothing when the folder was never made. The listing includes hidden names, and a symbolic
// link is removed itself, not its target.
void PrivateTempFolder::Empty(const QString &prefix) const
{
    QDir dir(m_path);
    if (!dir.exists())
        return;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (entry.fileName().startsWith(prefix))
            QFile::remove(entry.absoluteFilePath());
}

} // namespace Corvanti::Platform

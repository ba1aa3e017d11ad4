#include "client/client/files/ViewOnceFolder.h"

#include "common/Errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace Quelvan::Client::Files {

namespace {

constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The owner, group and others bits; Qt adds the current user's as well.
constexpr QFileDevice::Permissions ModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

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

} // namespace

ViewOnceFolder::ViewOnceFolder(QString dataDirectory) : m_path(folderFor(dataDirectory)) {}

void ViewOnceFolder::Ensure() const
{
    if (!QDir().mkpath(m_path))
        throw Corvanti::StorageException(QStringLiteral("cannot create ") + m_path);
    if ((QFile::permissions(m_path) & ModeBits) != OwnerOnlyFolder && !QFile::setPermissions(m_path, OwnerOnlyFolder))
        throw Corvanti::StorageException(QStringLiteral("cannot protect ") + m_path);
}

QString ViewOnceFolder::Reveal(const QString &sourcePath, const QString &extension) const
{
    Ensure();
    const QString path = QDir(m_path).filePath(CopyPrefix + QUuid::createUuid().toString(QUuid::Id128) + extension);
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw Corvanti::StorageException(QStringLiteral("cannot read ") + sourcePath);
    QFile copy(path);
    // Created with its final mode: there is no moment in which others could open it.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnlyFile))
        throw Corvanti::StorageException(QStringLiteral("cannot write ") + path);
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        if (copy.write(chunk) != chunk.size()) {
            copy.close();
            QFile::remove(path);
            throw Corvanti::StorageException(QStringLiteral("cannot write ") + path);
        }
    }
    copy.close();
    return path;
}

void ViewOnceFolder::Empty() const
{
    QDir dir(m_path);
    if (!dir.exists())
        return;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QFile::remove(entry.absoluteFilePath());
}

} // namespace Quelvan::Client::Files

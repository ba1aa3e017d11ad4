/*
 * Makes and clears temporary plaintext copies of view-once media, delegating folder creation, file
 * creation and prefix-based clearing to the shared private temp folder.
 */
#include "client/client/files/ViewOnceFolder.h"

#include "common/Errors.h"

#include <QFile>
#include <QUuid>

namespace Quelvan::Client::Files {

ViewOnceFolder::ViewOnceFolder(QString dataDirectory) : m_folder(dataDirectory) {}

void ViewOnceFolder::Ensure() const
{
    m_folder.Ensure();
}

QString ViewOnceFolder::Reveal(const QString &sourcePath, const QString &extension) const
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw Corvanti::StorageException(QStringLiteral("cannot read ") + sourcePath);
    // The random 32-digit id gives each reveal its own name, even for the same source, and
    // CopyPrefix marks the file for Empty().
    auto copy = m_folder.CreateNew(CopyPrefix + QUuid::createUuid().toString(QUuid::Id128) + extension);
    const QString path = copy->fileName();
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        // A short write counts as failure. The partial copy is removed before the throw, since the
        // caller never learns its path.
        if (copy->write(chunk) != chunk.size()) {
            copy->close();
            QFile::remove(path);
            throw Corvanti::StorageException(QStringLiteral("cannot write ") + path);
        }
    }
    copy->close();
    return path;
}

void ViewOnceFolder::Empty() const
{
    m_folder.Empty(CopyPrefix);
}

} // namespace Quelvan::Client::Files

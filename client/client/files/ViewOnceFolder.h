#pragma once
// Where view-once media is revealed: the instance's private temporary folder (PrivateTempFolder),
// each copy created 0600. The copies are removed when the instance starts and when it is disposed,
// so a revealed copy does not outlive the session that showed it; the composer's files in the same
// folder are left to the sends that use them.

#include "platform/PrivateTempFolder.h"

#include <QString>

namespace Quelvan::Client::Files {

class ViewOnceFolder {
public:
    static inline const QString CopyPrefix = QStringLiteral("quelvan-vo-");

    explicit ViewOnceFolder(QString dataDirectory);

    // The folder of this instance (not created).
    const QString &Path() const { return m_folder.Path(); }
    // Creates the folder with mode 0700 (and sets that mode on one found with another).
    void Ensure() const;
    // Copies the file to a new reveal copy created 0600 and returns its path; raises
    // StorageException when it cannot be written.
    QString Reveal(const QString &sourcePath, const QString &extension) const;
    // Removes every view-once copy in the folder; a file that cannot be removed is left.
    void Empty() const;

private:
    Corvanti::Platform::PrivateTempFolder m_folder;
};

} // namespace Quelvan::Client::Files

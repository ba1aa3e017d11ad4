#pragma once
// The private temporary folder of one instance: readable only by the user (0700), under
// $XDG_RUNTIME_DIR when that is set (one folder per data directory), else "tmp" in the data
// directory. Files are created in it with mode 0600 and never over an existing one, so no other
// user can read them and no planted file or link is written through.

#include <QFile>
#include <QString>

#include <memory>

namespace Corvanti::Platform {

class PrivateTempFolder {
public:
    explicit PrivateTempFolder(const QString &dataDirectory);

    // The folder (not created).
    const QString &Path() const { return m_path; }
    // Creates the folder (or the named sub-folder of it) with mode 0700, and sets that mode on one
    // found with another; returns its path. Raises StorageException when it cannot.
    QString Ensure(const QString &subFolder = QString()) const;
    // A new file of that name in the folder (or its sub-folder), open for writing, created 0600.
    // Raises StorageException when it exists already or cannot be created.
    std::unique_ptr<QFile> CreateNew(const QString &name, const QString &subFolder = QString()) const;
    // Writes bytes to a new file as CreateNew makes it and returns its path; a file written only in
    // part is removed.
    QString WriteNew(const QString &name, const QByteArray &bytes, const QString &subFolder = QString()) const;
    // Removes the files directly in the folder (not its sub-folders) whose names start with the
    // prefix: each user of the folder sweeps only its own, never a file another is still using. A
    // file that cannot be removed is left.
    void Empty(const QString &prefix) const;

private:
    QString m_path;
};

} // namespace Corvanti::Platform

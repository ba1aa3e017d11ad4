#pragma once
// Crash-safe file writes: the content goes to a uniquely named temporary file beside the target,
// is flushed to disk, and is moved into place in one step; the folder is flushed afterwards, so the
// target holds either the old or the new content, never a torn one.

#include "common/Errors.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace Corvanti::Platform {

// A failed file operation; the message ends with the system's text for errorNumber.
class FileError : public Corvanti::StorageException {
public:
    FileError(const QString &message, int errorNumber);
    int errorNumber() const noexcept { return m_errno; }

private:
    int m_errno;
};

namespace AtomicFile {

// Replaces the file (or creates it).
void WriteReplacing(const QString &path, const QByteArray &content, mode_t mode = 0600);

// Creates the file only when it does not exist yet; returns false (and leaves the existing file
// untouched) when another writer got there first.
bool WriteNew(const QString &path, const QByteArray &content, mode_t mode = 0600);

// Removes the temporary files that writes of this file left behind when they were cut off (a crash,
// a kill): those last written before this process started. A newer one may belong to another
// process that is writing right now, and stays. A file that cannot be removed stays, silently.
void RemoveStaleTemporaries(const QString &path);

} // namespace AtomicFile
} // namespace Corvanti::Platform

#pragma once
// Files only the user may read: folders 0700 and files 0600. Other users of the machine must not
// read the data root (the local store, the engine's profiles, logs).

#include <QString>

namespace Corvanti::Platform::PrivateFiles {

// Makes the folder and its missing parents, each owner-only as it is made (folders that were there
// already keep their rights). False when it is not a folder afterwards.
bool EnsureFolder(const QString &path);

// Takes the group's and others' rights from the folder and from everything below it (symbolic links
// are neither followed nor changed); what cannot be changed stays, silently. Returns how many
// entries were changed.
int TightenTree(const QString &root);

// Takes the group's and others' rights from one file or folder when it exists; false when that failed.
bool Tighten(const QString &path);

// Creates an empty file readable and writable by the owner only unless it exists.
bool CreateEmpty(const QString &path);

} // namespace Corvanti::Platform::PrivateFiles

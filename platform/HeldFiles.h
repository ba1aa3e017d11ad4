#pragma once
// The files this program holds open: the process itself and every process it started, its
// children's children included (the browser engine's helper processes). Here a file in use can be
// deleted, where on Windows its deletion fails: a folder that must not go while the engine works in
// it is told by this list.

#include <QSet>
#include <QString>

namespace Corvanti::Platform::HeldFiles {

// The absolute paths of the regular files the program's processes have open or mapped, each path
// cleaned (QDir::cleanPath). What cannot be read (a process that ended meanwhile) is left out.
QSet<QString> Now();

// True when one of `held` lies below the folder (at any depth), the folder taken by its real path.
bool AnyBelow(const QSet<QString> &held, const QString &folder);

} // namespace Corvanti::Platform::HeldFiles

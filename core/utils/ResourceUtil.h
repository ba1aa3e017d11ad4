#pragma once
// The program's resources: "res://Corvanti/..." addresses name the files of the Qt resource
// ":/Corvanti/..." compiled into corvanti_core.

#include <QString>

namespace Corvanti::Core::Utils {

class ResourceUtil {
public:
    // Registers the resources of this library (needed once: it is a static library).
    static void EnsureRegistered();

    // "res://Corvanti/Resources/x" -> ":/Corvanti/Resources/x"; any other text is returned as is.
    static QString ToFilePath(const QString &address);
};

} // namespace Corvanti::Core::Utils

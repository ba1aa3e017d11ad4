#pragma once
// Registers the process's document store in the service container.

#include "core/utils/IocUtil.h"

#include <QString>

namespace Corvanti::Core::Store {

class DocumentStoreModule {
public:
    // Remembers the path and adds the store as a singleton that opens the file on first resolution.
    static Utils::ServiceCollection &AddDocumentStore(Utils::ServiceCollection &services, const QString &path);
    static QString StorePath();
};

} // namespace Corvanti::Core::Store

#include "core/store/DocumentStoreModule.h"

#include "core/store/DocumentStore.h"

#include <QMutex>

namespace Corvanti::Core::Store {

namespace {
QMutex g_mutex;
QString g_path;
} // namespace

Utils::ServiceCollection &DocumentStoreModule::AddDocumentStore(Utils::ServiceCollection &services, const QString &path)
{
    {
        QMutexLocker lock(&g_mutex);
        g_path = path;
    }
    return services.AddSingleton<DocumentStore>(
        [path](Utils::ServiceProvider &) { return std::make_shared<DocumentStore>(path); });
}

QString DocumentStoreModule::StorePath()
{
    QMutexLocker lock(&g_mutex);
    return g_path;
}

} // namespace Corvanti::Core::Store

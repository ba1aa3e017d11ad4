#include "core/utils/ResourceUtil.h"

#include <QtCore/qglobal.h>

#include <mutex>

static void registerCoreResources()
{
    Q_INIT_RESOURCE(CoreResources);
}

namespace Corvanti::Core::Utils {

void ResourceUtil::EnsureRegistered()
{
    static std::once_flag once;
    std::call_once(once, registerCoreResources);
}

QString ResourceUtil::ToFilePath(const QString &address)
{
    static const QString scheme = QStringLiteral("res://");
    if (address.startsWith(scheme, Qt::CaseInsensitive)) {
        EnsureRegistered();
        return QStringLiteral(":/") + address.mid(scheme.size());
    }
    if (address.startsWith(QLatin1String(":/")))
        EnsureRegistered();
    return address;
}

} // namespace Corvanti::Core::Utils

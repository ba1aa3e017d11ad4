#include "client/core/identity/AciBytes.h"

#include "client/core/HelperErrors.h"
#include "client/core/identity/Uuid.h"

namespace Quelvan::Core::Util::AciBytes {

QByteArray ToUuidBytes(const QString &aci)
{
    const QStringView rest = ServiceIds::WithoutPniPrefix(aci);
    const auto uuid = rest.isEmpty() ? std::nullopt : Uuid::TryParse(rest);
    if (!uuid)
        throw ArgumentException(QStringLiteral("invalid ACI"), QStringLiteral("aci"));
    return Uuid::ToBytes(*uuid);
}

} // namespace Quelvan::Core::Util::AciBytes

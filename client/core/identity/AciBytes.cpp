#include "client/core/identity/AciBytes.h"

#include "common/Errors.h"
#include "common/Identifiers.h"

namespace Quelvan::Core::Util::AciBytes {

QByteArray ToUuidBytes(const QString &aci)
{
    const QStringView rest = Corvanti::ServiceIds::WithoutPniPrefix(aci);
    const auto uuid = rest.isEmpty() ? std::nullopt : Corvanti::Uuid::TryParse(rest);
    if (!uuid)
        throw Corvanti::ArgumentException(QStringLiteral("invalid ACI"), QStringLiteral("aci"));
    return Corvanti::Uuid::ToBytes(*uuid);
}

} // namespace Quelvan::Core::Util::AciBytes

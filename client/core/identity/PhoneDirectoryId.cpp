#include "client/core/identity/PhoneDirectoryId.h"

#include "client/core/text/TextScan.h"
#include "common/Identifiers.h"

namespace Quelvan::Core::Util::PhoneDirectoryId {

std::optional<QString> FromCdsi(const QString &aci, const QString &pni)
{
    if (!TextScan::IsBlank(aci))
        if (const auto canonical = Corvanti::Uuid::TryCanonical(QStringView(aci).trimmed()))
            return canonical;
    return FormatPni(pni);
}

std::optional<QString> FormatPni(const QString &pni)
{
    if (TextScan::IsBlank(pni))
        return std::nullopt;
    const QStringView rest = Corvanti::ServiceIds::WithoutPniPrefix(QStringView(pni).trimmed());
    const auto canonical = Corvanti::Uuid::TryCanonical(rest);
    if (!canonical)
        return std::nullopt;
    return QString::fromUtf16(PniPrefix) + *canonical;
}

bool IsPni(const QString &serviceId)
{
    return !TextScan::IsBlank(serviceId) && Corvanti::ServiceIds::HasPniPrefix(serviceId);
}

} // namespace Quelvan::Core::Util::PhoneDirectoryId

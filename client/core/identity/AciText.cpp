#include "client/core/identity/AciText.h"

#include "common/Identifiers.h"

namespace Quelvan::Core::Util::AciText {

QString NormalizeAci(const QString &aci)
{
    if (const auto canonical = Corvanti::Uuid::TryCanonical(aci))
        return *canonical;
    return aci.trimmed().toLower();
}

} // namespace Quelvan::Core::Util::AciText

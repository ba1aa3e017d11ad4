#pragma once
// Service ids built from contact-discovery results.

#include "common/Identifiers.h"

#include <QString>

#include <optional>

namespace Quelvan::Core::Util::PhoneDirectoryId {

using Corvanti::ServiceIds::PniPrefix; // "PNI:"

// The canonical ACI when aci is a UUID, otherwise FormatPni(pni).
std::optional<QString> FromCdsi(const QString &aci, const QString &pni);
// "PNI:" and the canonical UUID of a PNI given with or without its prefix, or none.
std::optional<QString> FormatPni(const QString &pni);
// Starts with "pni:" in any case; not trimmed first.
bool IsPni(const QString &serviceId);

} // namespace Quelvan::Core::Util::PhoneDirectoryId

#pragma once
// The 16 bytes that the service's byte-form id fields carry for a service id.

#include <QByteArray>
#include <QString>

namespace Quelvan::Core::Util::AciBytes {

// Drops a leading "pni:" (any case), parses the rest as a UUID in any standard text form and
// returns its bytes in RFC 4122 order. Raises ArgumentException("invalid ACI", "aci") otherwise.
QByteArray ToUuidBytes(const QString &aci);

} // namespace Quelvan::Core::Util::AciBytes

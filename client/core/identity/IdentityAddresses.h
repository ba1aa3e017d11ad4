#pragma once
// The identity-store keys under which an identity may have been stored for one protocol address.

#include <QString>
#include <QStringList>

namespace Quelvan::Core::Util::IdentityAddresses {

// In the order to try them: the trimmed address, then for "<uuid>.<device>" or a bare UUID the
// canonical UUID and the canonical UUID with ".1"; unique ignoring case; a PNI address gives only
// itself; a blank address nothing.
QStringList KeysFor(const QString &address);

} // namespace Quelvan::Core::Util::IdentityAddresses

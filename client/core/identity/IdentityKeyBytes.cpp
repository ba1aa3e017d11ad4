#include "client/core/identity/IdentityKeyBytes.h"

namespace Quelvan::Core::Util::IdentityKeyBytes {

bool Equal(QByteArrayView left, QByteArrayView right)
{
    if (left == right)
        return true;
    if (left.isEmpty() || right.isEmpty() || !IsCurveKey(left) || !IsCurveKey(right))
        return false;
    return Normalize(left) == Normalize(right);
}

QByteArray Normalize(QByteArrayView key)
{
    if (key.size() == 32) {
        QByteArray serialised;
        serialised.reserve(33);
        serialised.append(char(0x05));
        serialised.append(key);
        return serialised;
    }
    return key.toByteArray();
}

bool IsCurveKey(QByteArrayView key)
{
    return key.size() == 32 || key.size() == 33;
}

} // namespace Quelvan::Core::Util::IdentityKeyBytes

#pragma once
// Identity public keys in their serialised (0x05 type byte + 32 bytes) and raw (32 bytes) forms.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::Core::Util::IdentityKeyBytes {

// A raw key equals its serialised form only when that form starts with 0x05; two serialised
// keys are equal only when identical.
bool Equal(QByteArrayView left, QByteArrayView right);
// A 32-byte key gains the 0x05 type byte; every other length is copied unchanged.
QByteArray Normalize(QByteArrayView key);
// 32 or 33 bytes; the type byte is not examined.
bool IsCurveKey(QByteArrayView key);

} // namespace Quelvan::Core::Util::IdentityKeyBytes

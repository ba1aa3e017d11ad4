#pragma once
// The random source of call ids, call-link keys and passkeys: n bytes per call. Tests hand in a
// scripted one; everything else takes the cryptographic generator.

#include <QByteArray>

#include <functional>

namespace Quelvan::Core::Util {

using CallRandomSource = std::function<QByteArray(qsizetype size)>;

// Corvanti::Crypto::randomBytes.
CallRandomSource CryptoRandomSource();

} // namespace Quelvan::Core::Util

#pragma once
// Signatures of the fallback protocol's pre-keys. The Ed25519 key is derived from a hash of the
// Curve25519 private key, so a signature does not verify against the Curve25519 public key; nothing
// in the program verifies these signatures.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::LibRovozi::Managed {

class XEd25519 {
public:
    // seed = SHA-512(curve25519PrivateKey)[0..32]; the Ed25519 (RFC 8032) signature under that seed,
    // by libsodium, or by libcrypto when libsodium cannot start (the same 64 bytes).
    static QByteArray Sign(QByteArrayView curve25519PrivateKey, QByteArrayView message);
    // The libcrypto path.
    static QByteArray SignManaged(QByteArrayView seed, QByteArrayView message);
};

} // namespace Quelvan::LibRovozi::Managed

#pragma once
// The X25519 operations of the fallback protocol over the service's key forms (0x05 before the 32-byte
// point). libsodium does the arithmetic; if it cannot start, libcrypto's RFC 7748 X25519 does, with
// the same results.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::LibRovozi::Managed {

struct X25519KeyPair {
    QByteArray PrivateKey; // 32 bytes, clamped
    QByteArray PublicKey;  // 33 bytes: 0x05 and the point
};

class X25519 {
public:
    static constexpr char DjbType = 0x05;

    static X25519KeyPair GenerateKeyPair();
    // The 33-byte public key of a 32-byte private key.
    static QByteArray PublicKey(QByteArrayView privateKey);
    // Their key may be 33 (0x05 first) or 32 bytes. An all-zero result (a small-order point) raises
    // InvalidOperationException "X25519 agreement failed".
    static QByteArray CalculateAgreement(QByteArrayView theirPublicKey, QByteArrayView ourPrivateKey);
    // 32 raw bytes from a 33-byte key with 0x05 first or a 32-byte key; other forms raise ArgumentException.
    static QByteArray StripTypeByte(QByteArrayView publicKey);
    // The key with the top bit of its last byte cleared: X25519 ignores that bit, so two keys that
    // differ only there are the same key.
    static QByteArray Canonical(QByteArrayView rawPublicKey);

    // Whether libsodium started; decided once per process.
    static bool SodiumReady();
};

} // namespace Quelvan::LibRovozi::Managed

#pragma once
// X25519 key pairs in the service's DJB serialisation (0x05 before the 32-byte point) and their key
// agreement. libsodium does the arithmetic when it initialises; otherwise libcrypto's RFC 7748 X25519 does.
// Both paths give the same results, so callers never see which one ran.

#include "common/Errors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <exception>

namespace Quelvan::Protocol::Crypto {

class Curve25519KeyPair {
public:
    static constexpr unsigned char DjbType = 0x05;

    // Copies both keys; the private key is checked first.
    Curve25519KeyPair(QByteArrayView privateKey, QByteArrayView publicKeyRaw);

    const QByteArray &PrivateKey() const { return m_privateKey; }
    const QByteArray &PublicKeyRaw() const { return m_publicKeyRaw; }

    // 33 bytes: 0x05 and the raw public key.
    QByteArray SerializePublicKey() const;
    // 32 bytes from a 33-byte DJB key or a 32-byte raw key.
    static QByteArray StripTypeByte(QByteArrayView serializedPublicKey);

    bool operator==(const Curve25519KeyPair &) const = default;

private:
    QByteArray m_privateKey;
    QByteArray m_publicKeyRaw;
};

class Curve25519 {
public:
    static Curve25519KeyPair GenerateKeyPair();
    // The pair of a given 32-byte private key; the caller's bytes are not changed (a clamped copy is kept).
    static Curve25519KeyPair CreateKeyPair(QByteArrayView incomingPrivateKey);
    // Raw 32-byte shared secret; their key may be 33 (DJB) or 32 bytes. An all-zero result raises
    // InvalidOperationException "X25519 agreement failed".
    static QByteArray CalculateAgreement(QByteArrayView theirPublicKeySerialized, QByteArrayView ourPrivateKey);

    // RFC 7748 clamping of a 32-byte private key, in place.
    static void ClampPrivateKey(QByteArray &privateKey);

    // The two paths; only the operations above and the tests that compare the paths call them.
    static Curve25519KeyPair GenerateKeyPairSodium();
    static Curve25519KeyPair GenerateKeyPairManaged();
    static QByteArray PublicKeySodium(QByteArrayView clampedPrivateKey);
    static QByteArray PublicKeyManaged(QByteArrayView clampedPrivateKey);
    static QByteArray CalculateAgreementSodium(QByteArrayView theirRaw, QByteArrayView ourPrivateKey);
    static QByteArray CalculateAgreementManaged(QByteArrayView theirRaw, QByteArrayView ourPrivateKey);
};

// Raised when libsodium cannot be initialised.
class SodiumUnavailableException : public Corvanti::Exception {
public:
    using Corvanti::Exception::Exception;
};

// Remembers for the life of the process whether libsodium could be initialised.
class SodiumAvailability {
public:
    // True when libsodium's X25519 may be used. A failed initialisation switches to the built-in path for good.
    static bool TryX25519();
    // True when the error or one of the errors nested in it says that libsodium is missing.
    static bool IsMissingSodium(const std::exception &error);
};

} // namespace Quelvan::Protocol::Crypto

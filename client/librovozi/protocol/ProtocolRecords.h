#pragma once
// The values that cross the protocol service: generated device keys, a recipient's pre-key bundle,
// one encrypted message and one decrypted envelope.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Protocol {

struct SignedPreKeyRecord {
    quint32 KeyId = 0;
    // 0x05 and the 32 key bytes.
    QByteArray PublicKey{};
    QByteArray PrivateKey{};
    // By the identity key: over the 33-byte form (native) or the 32 raw key bytes (fallback).
    QByteArray Signature{};
    // The native library's own record; absent when the fallback made the key.
    std::optional<QByteArray> SerializedRecord{};

    bool operator==(const SignedPreKeyRecord &) const = default;
};

struct KyberPreKeyRecord {
    quint32 KeyId = 0;
    QByteArray PublicKey{};
    QByteArray Signature{};
    // Empty from the native library (the secret lives in SerializedRecord only).
    QByteArray PrivateKey{};
    std::optional<QByteArray> SerializedRecord{};

    bool operator==(const KyberPreKeyRecord &) const = default;
};

struct OneTimePreKeyRecord {
    quint32 KeyId = 0;
    QByteArray PublicKey{};
    QByteArray PrivateKey{};
    std::optional<QByteArray> SerializedRecord{};

    bool operator==(const OneTimePreKeyRecord &) const = default;
};

struct GeneratedDeviceKeys {
    SignedPreKeyRecord AciSignedPreKey{};
    SignedPreKeyRecord PniSignedPreKey{};
    // Absent when post-quantum keys were not asked for.
    std::optional<KyberPreKeyRecord> AciPqLastResortPreKey{};
    std::optional<KyberPreKeyRecord> PniPqLastResortPreKey{};
    QList<OneTimePreKeyRecord> OneTimePreKeys{};
    QList<KyberPreKeyRecord> OneTimeKyberPreKeys{};

    bool operator==(const GeneratedDeviceKeys &) const = default;
};

// One device's pre-key bundle as the service hands it out.
struct RemotePreKeyBundle {
    // 33-byte serialised or 32 raw bytes.
    QByteArray IdentityKey{};
    qint32 RegistrationId = 0;
    std::optional<quint32> PreKeyId{};
    std::optional<QByteArray> PreKeyPublic{};
    quint32 SignedPreKeyId = 0;
    QByteArray SignedPreKeyPublic{};
    QByteArray SignedPreKeySignature{};
    std::optional<quint32> KyberPreKeyId{};
    std::optional<QByteArray> KyberPreKeyPublic{};
    std::optional<QByteArray> KyberPreKeySignature{};

    bool operator==(const RemotePreKeyBundle &) const = default;
};

struct EncryptedPayload {
    // The envelope type to send: 1, 3 or 6.
    qint32 Type = 0;
    QByteArray Ciphertext{};
    // The destination device's registration id as the session holds it; 0 when none could be read.
    qint32 RegistrationId = 0;

    bool operator==(const EncryptedPayload &) const = default;
};

struct DecryptResult {
    QByteArray Plaintext{};
    // For sealed sender, the one named in the sender certificate.
    QString SenderServiceId{};
    qint32 SenderDeviceId = 0;

    bool operator==(const DecryptResult &) const = default;
};

} // namespace Quelvan::LibRovozi::Protocol

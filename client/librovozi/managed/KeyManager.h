#pragma once
// The device keys of the fallback protocol: signed pre-keys of both identities, one-time pre-keys and
// Kyber placeholders that hold no usable post-quantum key.
//
// Stored forms: a signed pre-key as compact JSON {"KeyId","PublicKey","PrivateKey","Signature"}
// (bytes as Base64), a one-time pre-key as its raw 32-byte private key; Kyber placeholders are not
// stored.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/protocol/ProtocolRecords.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace Quelvan::LibRovozi::Managed {

class KeyManager {
public:
    static constexpr quint32 AciSignedPreKeyStoreId = 1;
    static constexpr quint32 PniSignedPreKeyStoreId = 1001;
    static constexpr quint32 OneTimePreKeyCount = 100;
    static constexpr qsizetype KyberPlaceholderPublicKeySize = 1568;

    explicit KeyManager(std::shared_ptr<Core::Abstractions::IProtocolStore> store);

    QCoro::Task<Protocol::GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials,
                                                                       bool enablePq, std::stop_token ct = {});

    // A new key pair signed by the identity over its 32 raw public key bytes.
    static Protocol::SignedPreKeyRecord CreateSignedPreKey(quint32 keyId, QByteArrayView identityPrivate);
    static Protocol::KyberPreKeyRecord CreatePlaceholderKyber(quint32 keyId, QByteArrayView identityPrivate);
    // The stored form of a signed pre-key, and back (JSON that is not of that shape raises the JSON
    // reader's error).
    static QByteArray SerializeKeyPair(const Protocol::SignedPreKeyRecord &record);
    static Protocol::SignedPreKeyRecord DeserializeKeyPair(const QByteArray &stored);

private:
    QCoro::Task<Protocol::GeneratedDeviceKeys> generateAsync(Core::Models::AccountCredentials credentials,
                                                             bool enablePq, std::stop_token ct);

    std::shared_ptr<Core::Abstractions::IProtocolStore> _store;
};

} // namespace Quelvan::LibRovozi::Managed

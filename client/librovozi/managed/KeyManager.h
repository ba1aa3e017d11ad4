#pragma once
// The device keys of the fallback protocol: signed pre-keys of both identities, one-time pre-keys and
// Kyber placeholders that hold no usable post-quantum key.
//
// Stored forms: a signed pre-key as compact JSON {"KeyId","PublicKey","PrivateKey","Signature"}
// (bytes as Base64) under its key id, a one-time pre-key as its raw 32-byte private key; Kyber
// placeholders are not stored. Every key gets a fresh id and replaced keys are kept by the rule of
// PreKeyBook.h.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/protocol/ProtocolRecords.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::LibRovozi::Managed {

class KeyManager {
public:
    // Where earlier versions stored both signed pre-keys (each with key id 1); still read.
    static constexpr quint32 AciSignedPreKeyStoreId = 1;
    static constexpr quint32 PniSignedPreKeyStoreId = 1001;
    static constexpr quint32 OneTimePreKeyCount = 100;
    static constexpr qsizetype KyberPlaceholderPublicKeySize = 1568;

    // Milliseconds since the epoch; the keep rule of replaced keys reads it.
    using Clock = std::function<qint64()>;

    explicit KeyManager(std::shared_ptr<Core::Abstractions::IProtocolStore> store, Clock now = {});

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
    Clock _now;
};

} // namespace Quelvan::LibRovozi::Managed

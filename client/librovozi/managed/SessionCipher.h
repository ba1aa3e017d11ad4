#pragma once
// Sessions, encryption and decryption of the fallback protocol.
//
// A session record holds two independent halves per remote device (SessionState.h). The send half
// comes from the device's pre-key bundle; every message sent on it is a pre-key message (type 3)
// that carries what the receiver needs to rebuild the half's keys, so any one of them can start the
// receiver's half and a lost message costs only itself:
//
//   counter (4, little-endian) | ephemeral key (33) | sender identity key (33) |
//   signed pre-key id (4, little-endian) | one-time pre-key id (4, little-endian, 0xFFFFFFFF: none) | body
//
// A ratchet message (type 1) is counter (4) | ephemeral key (33) | body; it is still read on an
// existing receive half but never sent. The body is version 0x03 | IV (16) | AES-256-CBC ciphertext |
// the first 8 bytes of HMAC-SHA256 over the version, IV and ciphertext.
//
// The message key of counter n is n steps down the chain, so messages may be lost or skipped (up to
// 2000 ahead); a counter below the receive half's is a replay. Every operation on one address runs
// alone, and a refused message changes nothing in the store.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/managed/AddressLock.h"
#include "client/librovozi/protocol/ProtocolRecords.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <memory>
#include <stop_token>
#include <utility>

namespace Quelvan::LibRovozi::Managed {

class SessionCipher {
public:
    static constexpr char Version = 0x03;
    static constexpr quint32 NoPreKeyId = 0xFFFFFFFFu;
    static constexpr qsizetype PreKeyHeaderSize = 4 + 33 + 33 + 4 + 4;
    static constexpr qsizetype RatchetHeaderSize = 4 + 33;
    static constexpr qsizetype MinimumBodySize = 1 + 16 + 8;
    static constexpr qint64 MaximumCounterGap = 2000;

    SessionCipher(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                  std::shared_ptr<const Core::Models::AccountCredentials> credentials);

    // Replaces the send half of the device's session; the receive half stays.
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId,
                                               Protocol::RemotePreKeyBundle bundle, std::stop_token ct = {});
    // Without a send half: InvalidOperationException "No session for <address>".
    QCoro::Task<Protocol::EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                         QByteArray plaintext, std::stop_token ct = {});
    QCoro::Task<Protocol::DecryptResult> DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                      qint32 envelopeType, QByteArray ciphertext,
                                                      std::stop_token ct = {});
    // Reads and writes the session, identity and pre-key through `state` instead.
    QCoro::Task<Protocol::DecryptResult> DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                      qint32 envelopeType, QByteArray ciphertext,
                                                      std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                      std::stop_token ct);

    // HKDF-SHA256 of master with 32 zero bytes of salt and "RovoziText": (root, chain).
    static std::pair<QByteArray, QByteArray> DeriveRootAndChain(QByteArrayView master);
    // (HMAC(chainKey, 0x01), HMAC(chainKey, 0x02)): the message key and the next chain key.
    static std::pair<QByteArray, QByteArray> DeriveMessageKey(QByteArrayView chainKey);
    // serviceId + "." + deviceId; device 0 (unknown) is the primary device 1.
    static QString Address(const QString &serviceId, qint32 deviceId);
    static QByteArray Concat(std::initializer_list<QByteArrayView> parts);

private:
    struct Message;

    QCoro::Task<void> processBundleAsync(QString recipientServiceId, QString address,
                                         Protocol::RemotePreKeyBundle bundle, std::stop_token ct);
    QCoro::Task<Protocol::EncryptedPayload> encryptAsync(QString address, QByteArray plaintext, std::stop_token ct);
    QCoro::Task<Protocol::DecryptResult> decryptAsync(QString senderServiceId, qint32 senderDeviceId, QString address,
                                                      Message message,
                                                      std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                                      std::stop_token ct);
    QByteArray ownIdentityPrivate() const;

    std::shared_ptr<Core::Abstractions::IProtocolStore> _store;
    std::shared_ptr<const Core::Models::AccountCredentials> _credentials;
    AddressLock _locks;
};

} // namespace Quelvan::LibRovozi::Managed

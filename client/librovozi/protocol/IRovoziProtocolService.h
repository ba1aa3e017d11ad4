#pragma once
// The one-to-one protocol service every end-to-end operation goes through (the native library's, or
// the built-in fallback when the library is missing), and the sender-key protocol for groups, which
// only the native service offers.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/protocol/ProtocolRecords.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace Quelvan::LibRovozi::Protocol {

// Safe to use from several threads at once.
class IRovoziProtocolService {
public:
    virtual ~IRovoziProtocolService() = default;

    virtual bool UsesNativeFfi() const = 0;
    // 1..16382.
    virtual qint32 GenerateRegistrationId() = 0;
    // Makes the signed pre-keys of both identities, a batch of one-time pre-keys and, when asked, the
    // Kyber keys, and writes them to the store as it makes them.
    virtual QCoro::Task<GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials,
                                                                     bool enablePq, std::stop_token ct = {}) = 0;
    // Starts a new session with that device from its bundle.
    virtual QCoro::Task<void> ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId,
                                                       RemotePreKeyBundle bundle, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                       QByteArray plaintext, std::stop_token ct = {}) = 0;
    // A present, non-empty certificate asks for sealed sender where the service offers it.
    virtual QCoro::Task<EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                       QByteArray plaintext, QByteArray senderCertificate,
                                                       std::stop_token ct = {}) = 0;
    // For a sealed envelope (type 6) the sender comes from inside the message.
    virtual QCoro::Task<DecryptResult> DecryptAsync(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                                    QByteArray ciphertext, std::stop_token ct = {}) = 0;
    // The same with every protocol-state read and write through `state` instead of the service's
    // store, so that the caller commits the writes with what the message yields. A service that
    // cannot do so writes to its own store.
    virtual QCoro::Task<DecryptResult> DecryptStagedAsync(QString senderServiceId, qint32 senderDeviceId,
                                                          qint32 envelopeType, QByteArray ciphertext,
                                                          std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                          std::stop_token ct = {})
    {
        (void)state;
        return DecryptAsync(std::move(senderServiceId), senderDeviceId, envelopeType, std::move(ciphertext),
                            std::move(ct));
    }
};

class IGroupSenderKeyProtocol {
public:
    virtual ~IGroupSenderKeyProtocol() = default;

    // The own device's distribution message for a 16-byte distribution id, creating the key when needed.
    virtual QCoro::Task<QByteArray> CreateDistributionMessageAsync(QByteArray distributionId,
                                                                   std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> ProcessDistributionMessageAsync(QString senderServiceId, qint32 senderDeviceId,
                                                              QByteArray serializedSkdm, std::stop_token ct = {}) = 0;
    // The same through `state` (see IRovoziProtocolService::DecryptStagedAsync).
    virtual QCoro::Task<void> ProcessDistributionMessageStagedAsync(
        QString senderServiceId, qint32 senderDeviceId, QByteArray serializedSkdm,
        std::shared_ptr<Core::Abstractions::IProtocolStore> state, std::stop_token ct = {})
    {
        (void)state;
        return ProcessDistributionMessageAsync(std::move(senderServiceId), senderDeviceId, std::move(serializedSkdm),
                                               std::move(ct));
    }
    virtual QCoro::Task<QByteArray> EncryptGroupMessageAsync(QByteArray distributionId, QByteArray plaintext,
                                                             std::stop_token ct = {}) = 0;
    virtual QCoro::Task<EncryptedPayload> SealSenderKeyAsync(QString recipientServiceId, qint32 deviceId,
                                                             QByteArray senderKeyMessage, QByteArray senderCertificate,
                                                             std::optional<QByteArray> groupId,
                                                             std::stop_token ct = {}) = 0;
    // One sealed payload for every listed device that has a session.
    virtual QCoro::Task<QByteArray> EncryptMultiRecipientSenderKeyAsync(QList<std::pair<QString, qint32>> recipients,
                                                                        QByteArray senderKeyMessage,
                                                                        QByteArray senderCertificate,
                                                                        std::optional<QByteArray> groupId,
                                                                        std::stop_token ct = {}) = 0;
};

// A registration id drawn uniformly from 1..16382 by a secure generator.
qint32 NewRegistrationId();

} // namespace Quelvan::LibRovozi::Protocol

#pragma once
// The protocol service used when the native library cannot be loaded: a scheme of the program's own
// (SessionCipher.h) that only another copy of this program reads. It offers no sealed sender and no
// sender keys.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/librovozi/managed/KeyManager.h"
#include "client/librovozi/managed/SessionCipher.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"

#include <memory>

namespace Quelvan::LibRovozi::Managed {

class ManagedRovoziProtocol final : public Protocol::IRovoziProtocolService {
public:
    // Both are shared with the caller; later changes to the credentials are seen.
    ManagedRovoziProtocol(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                          std::shared_ptr<const Core::Models::AccountCredentials> credentials);

    bool UsesNativeFfi() const override { return false; }
    qint32 GenerateRegistrationId() override;
    QCoro::Task<Protocol::GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials,
                                                                       bool enablePq, std::stop_token ct = {}) override;
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId,
                                               Protocol::RemotePreKeyBundle bundle, std::stop_token ct = {}) override;
    QCoro::Task<Protocol::EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                         QByteArray plaintext, std::stop_token ct = {}) override;
    // The certificate is ignored: the message goes out unsealed.
    QCoro::Task<Protocol::EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                         QByteArray plaintext, QByteArray senderCertificate,
                                                         std::stop_token ct = {}) override;
    // A sealed envelope (type 6) raises NotSupportedException before the store is read.
    QCoro::Task<Protocol::DecryptResult> DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                      qint32 envelopeType, QByteArray ciphertext,
                                                      std::stop_token ct = {}) override;
    QCoro::Task<Protocol::DecryptResult> DecryptStagedAsync(QString senderServiceId, qint32 senderDeviceId,
                                                            qint32 envelopeType, QByteArray ciphertext,
                                                            std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                            std::stop_token ct = {}) override;

private:
    KeyManager _keyManager;
    SessionCipher _sessionCipher;
};

} // namespace Quelvan::LibRovozi::Managed

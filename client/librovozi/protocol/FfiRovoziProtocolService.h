#pragma once
// The protocol service of the native library: pre-keys, sessions, one-to-one messages (ratchet,
// pre-key and sealed sender) and sender keys for groups. It keeps no protocol state: everything lives
// in the message store and reaches the library through the store tables (LibRovoziStoreContext.h).
//
// Every operation that calls the library with stores runs on the caller's thread, under this
// service's one lock, and is done when the call returns: the task it hands back is already complete,
// and a failure is raised by the call itself. Key generation takes no lock and awaits the store.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/native/RovoziFfi.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <mutex>

namespace Quelvan::LibRovozi::Protocol {

class LibRovoziStoreContext;

class FfiRovoziProtocolService final : public IRovoziProtocolService, public IGroupSenderKeyProtocol {
public:
    // Where earlier versions stored the keys they gave fixed ids (the phone-number identity's under
    // an offset); still read. New keys are stored under their own ids (PreKeyBook.h).
    static constexpr quint32 AciSignedPreKeyStoreId = 1;
    static constexpr quint32 PniSignedPreKeyStoreId = 1001;
    static constexpr quint32 AciKyberPreKeyStoreId = 1;
    static constexpr quint32 PniKyberPreKeyStoreId = 2001;
    static constexpr quint32 OneTimePreKeyCount = 100;
    static constexpr quint32 FirstOneTimeKyberPreKeyId = 2;

    // Both are shared with the caller; the credentials are read on every use. Sender certificates
    // are checked against the built-in trust root (RovoziServerOptions::DefaultSealedSenderTrustRoot).
    FfiRovoziProtocolService(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                             std::shared_ptr<const Core::Models::AccountCredentials> credentials);
    // `sealedSenderTrustRoot`: the public key sender certificates must be signed with (the
    // configured one, RovoziServerOptions::SealedSenderTrustRootKey).
    FfiRovoziProtocolService(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                             std::shared_ptr<const Core::Models::AccountCredentials> credentials,
                             QByteArray sealedSenderTrustRoot);

    bool UsesNativeFfi() const override { return true; }
    qint32 GenerateRegistrationId() override;
    QCoro::Task<GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials,
                                                             bool enablePq, std::stop_token ct = {}) override;
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId, RemotePreKeyBundle bundle,
                                               std::stop_token ct = {}) override;
    QCoro::Task<EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId, QByteArray plaintext,
                                               std::stop_token ct = {}) override;
    QCoro::Task<EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId, QByteArray plaintext,
                                               QByteArray senderCertificate, std::stop_token ct = {}) override;
    // Device 0 is taken (and reported) as device 1; a sealed envelope names its sender inside.
    QCoro::Task<DecryptResult> DecryptAsync(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                            QByteArray ciphertext, std::stop_token ct = {}) override;
    QCoro::Task<DecryptResult> DecryptStagedAsync(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                                  QByteArray ciphertext,
                                                  std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                  std::stop_token ct = {}) override;

    QCoro::Task<QByteArray> CreateDistributionMessageAsync(QByteArray distributionId, std::stop_token ct = {}) override;
    QCoro::Task<void> ProcessDistributionMessageAsync(QString senderServiceId, qint32 senderDeviceId,
                                                      QByteArray serializedSkdm, std::stop_token ct = {}) override;
    QCoro::Task<void> ProcessDistributionMessageStagedAsync(QString senderServiceId, qint32 senderDeviceId,
                                                            QByteArray serializedSkdm,
                                                            std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                            std::stop_token ct = {}) override;
    QCoro::Task<QByteArray> EncryptGroupMessageAsync(QByteArray distributionId, QByteArray plaintext,
                                                     std::stop_token ct = {}) override;
    QCoro::Task<EncryptedPayload> SealSenderKeyAsync(QString recipientServiceId, qint32 deviceId,
                                                     QByteArray senderKeyMessage, QByteArray senderCertificate,
                                                     std::optional<QByteArray> groupId,
                                                     std::stop_token ct = {}) override;
    // Devices without a usable session are left out; none left raises "multi-recipient 没有可用会话".
    QCoro::Task<QByteArray> EncryptMultiRecipientSenderKeyAsync(QList<std::pair<QString, qint32>> recipients,
                                                                QByteArray senderKeyMessage,
                                                                QByteArray senderCertificate,
                                                                std::optional<QByteArray> groupId,
                                                                std::stop_token ct = {}) override;

    // The key creators touch no store and take no lock.
    static SignedPreKeyRecord CreateSignedPreKey(quint32 keyId, QByteArrayView identityPrivate, quint64 timestamp);
    static OneTimePreKeyRecord CreateOneTimePreKey(quint32 keyId);
    static KyberPreKeyRecord CreateKyberPreKey(quint32 keyId, QByteArrayView identityPrivate, quint64 timestamp);
    // Exactly 32 bytes gain the 0x05 type byte; anything else comes back unchanged.
    static QByteArray EnsureDjb(QByteArrayView key);

private:
    QCoro::Task<GeneratedDeviceKeys> generateAsync(Core::Models::AccountCredentials credentials, bool enablePq,
                                                   std::stop_token ct);
    EncryptedPayload encrypt(const QString &recipientServiceId, qint32 deviceId, const QByteArray &plaintext,
                             const QByteArray &senderCertificate);
    QByteArray DecryptIdentified(const QString &sender, qint32 deviceId, qint32 envelopeType,
                                 const QByteArray &ciphertext,
                                 const std::shared_ptr<Core::Abstractions::IProtocolStore> &store);
    QByteArray DecryptSenderKey(const QString &sender, qint32 deviceId, const QByteArray &ciphertext,
                                const LibRovoziStoreContext &storeCtx);
    DecryptResult DecryptSealed(const QByteArray &ciphertext,
                                const std::shared_ptr<Core::Abstractions::IProtocolStore> &store);
    QCoro::Task<DecryptResult> decrypt(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                       QByteArray ciphertext, std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                       std::stop_token ct);
    QCoro::Task<void> processDistribution(QString senderServiceId, qint32 senderDeviceId, QByteArray serializedSkdm,
                                          std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                          std::stop_token ct);
    QByteArray Seal(const QByteArray &ciphertext, quint32 ciphertextType, const QByteArray &senderCertificate,
                    Native::RovoziConstPointer destination, const LibRovoziStoreContext &storeCtx,
                    const std::optional<QByteArray> &groupId);
    QByteArray EncryptMultiRecipient(const QList<std::pair<QString, qint32>> &recipients,
                                     const QByteArray &senderKeyMessage, const QByteArray &senderCertificate,
                                     const LibRovoziStoreContext &storeCtx, const std::optional<QByteArray> &groupId);
    // The remote registration id of the stored session of that device; 0 when none can be read.
    qint32 StoredRegistrationId(const QString &serviceId, qint32 deviceId, bool managedJsonIsAbsent);
    std::unique_ptr<LibRovoziStoreContext> newStoreContext() const;

    std::shared_ptr<Core::Abstractions::IProtocolStore> _store;
    std::shared_ptr<const Core::Models::AccountCredentials> _credentials;
    std::mutex _gate;
    QByteArray _sealedSenderTrustRoot;
};

} // namespace Quelvan::LibRovozi::Protocol

#pragma once
// A protocol service whose operations wait while the receive loop holds the turn (Turns): the loop
// decrypts a run of envelopes with their state writes held back (StagedProtocolStore) and commits
// them with the decrypted rows, and no send may read or write a session in between, or the commit
// would overwrite what the send wrote. Outside a run the operations go straight through, several
// at once as the service itself allows.

#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "common/AsyncSemaphore.h"

#include <memory>

namespace Quelvan::LibRovozi::Protocol {

class GuardedProtocolService : public IRovoziProtocolService {
public:
    // The service guarded; one offering sender keys stays one.
    static std::shared_ptr<IRovoziProtocolService> Wrap(std::shared_ptr<IRovoziProtocolService> inner);

    explicit GuardedProtocolService(std::shared_ptr<IRovoziProtocolService> inner);
    ~GuardedProtocolService() override;

    // Up to this many operations run at once; a run holds them all.
    static constexpr int Permits = 64;

    // Taken by a run for its decryptions and its commit, once the operations under way are done;
    // the operations below wait while it is held. Raises OperationCanceled when `ct` fires first,
    // holding nothing then.
    QCoro::Task<void> BeginRunAsync(std::stop_token ct = {});
    void EndRun();
    // For the run that holds the turn.
    const std::shared_ptr<IRovoziProtocolService> &Inner() const { return _inner; }

    bool UsesNativeFfi() const override { return _inner->UsesNativeFfi(); }
    qint32 GenerateRegistrationId() override { return _inner->GenerateRegistrationId(); }
    QCoro::Task<GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials,
                                                             bool enablePq, std::stop_token ct = {}) override;
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId, RemotePreKeyBundle bundle,
                                               std::stop_token ct = {}) override;
    QCoro::Task<EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId, QByteArray plaintext,
                                               std::stop_token ct = {}) override;
    QCoro::Task<EncryptedPayload> EncryptAsync(QString recipientServiceId, qint32 deviceId, QByteArray plaintext,
                                               QByteArray senderCertificate, std::stop_token ct = {}) override;
    QCoro::Task<DecryptResult> DecryptAsync(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                            QByteArray ciphertext, std::stop_token ct = {}) override;
    QCoro::Task<DecryptResult> DecryptStagedAsync(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                                  QByteArray ciphertext,
                                                  std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                  std::stop_token ct = {}) override;

protected:
    // Holds one permit while the task the call makes runs.
    template <typename R, typename Call>
    QCoro::Task<R> underPermit(Call call, std::stop_token ct);

    std::shared_ptr<IRovoziProtocolService> _inner;
    std::shared_ptr<Corvanti::AsyncSemaphore> _permits;
    std::shared_ptr<Corvanti::AsyncSemaphore> _runs;
};

} // namespace Quelvan::LibRovozi::Protocol

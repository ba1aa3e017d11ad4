/*
 * Implements the protocol service by passing its work to two members: the key manager makes the
 * device keys, the session cipher sets up sessions, encrypts and decrypts. Both hold the same
 * store, so the pre-keys written by the one are those the other loads when a first message
 * arrives. The forwarding methods are not coroutines themselves, so the checks the cipher makes
 * before it starts a task throw straight from the call.
 */
#include "client/librovozi/managed/ManagedRovoziProtocol.h"

namespace Quelvan::LibRovozi::Managed {

using Protocol::DecryptResult;
using Protocol::EncryptedPayload;
using Protocol::GeneratedDeviceKeys;

// `store` is copied into both members; moving it into the first would leave the second with null.
// A null store or null credentials raise ArgumentNullException from the members' constructors.
ManagedRovoziProtocol::ManagedRovoziProtocol(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                             std::shared_ptr<const Core::Models::AccountCredentials> credentials)
    : _keyManager(store), _sessionCipher(store, std::move(credentials))
{}

qint32 ManagedRovoziProtocol::GenerateRegistrationId()
{
    return Protocol::NewRegistrationId();
}

QCoro::Task<GeneratedDeviceKeys>
ManagedRovoziProtocol::GenerateDeviceKeysAsync(Core::Models::AccountCredentials credentials, bool enablePq,
                                               std::stop_token ct)
{
    // The signing identities come from this argument, not from the shared credentials given to the
    // constructor, which only the session cipher reads.
    return _keyManager.GenerateDeviceKeysAsync(std::move(credentials), enablePq, std::move(ct));
}

QCoro::Task<void> ManagedRovoziProtocol::ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId,
                                                                  Protocol::RemotePreKeyBundle bundle,
                                                                  std::stop_token ct)
{
    return _sessionCipher.ProcessPreKeyBundleAsync(std::move(recipientServiceId), deviceId, std::move(bundle),
                                                   std::move(ct));
}

QCoro::Task<EncryptedPayload> ManagedRovoziProtocol::EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                                  QByteArray plaintext, std::stop_token ct)
{
    return _sessionCipher.EncryptAsync(std::move(recipientServiceId), deviceId, std::move(plaintext), std::move(ct));
}

QCoro::Task<EncryptedPayload> ManagedRovoziProtocol::EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                                  QByteArray plaintext, QByteArray, std::stop_token ct)
{
    // Takes the same path as the overload above, so the result has the same envelope type and
    // format.
    return _sessionCipher.EncryptAsync(std::move(recipientServiceId), deviceId, std::move(plaintext), std::move(ct));
}

QCoro::Task<DecryptResult> ManagedRovoziProtocol::DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                               qint32 envelopeType, QByteArray ciphertext,
                                                               std::stop_token ct)
{
    return _sessionCipher.DecryptAsync(std::move(senderServiceId), senderDeviceId, envelopeType, std::move(ciphertext),
                                       std::move(ct));
}

QCoro::Task<DecryptResult>
ManagedRovoziProtocol::DecryptStagedAsync(QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType,
                                          QByteArray ciphertext,
                                          std::shared_ptr<Core::Abstractions::IProtocolStore> state, std::stop_token ct)
{
    // `state` takes the place of the cipher's own store for every read and write of this message,
    // including the removal of a used one-time pre-key. The address lock is still the cipher's, so
    // staged and direct decryption for one address take turns.
    return _sessionCipher.DecryptAsync(std::move(senderServiceId), senderDeviceId, envelopeType, std::move(ciphertext),
                                       std::move(state), std::move(ct));
}

} // namespace Quelvan::LibRovozi::Managed

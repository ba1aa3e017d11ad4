#pragma once
// A view of the protocol store whose writes stay in memory: reads see them first, then the store.
// The receive loop decrypts a run of envelopes through one, and the message store then commits the
// writes (Writes) in one transaction with the decrypted rows. Checkpoint and Rollback drop what one
// refused message wrote. Safe from any thread (the native library's store callbacks included).

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/abstractions/ProtocolStateWrites.h"

#include <memory>
#include <mutex>

namespace Quelvan::LibRovozi::Protocol {

class StagedProtocolStore final : public Core::Abstractions::IProtocolStore {
public:
    explicit StagedProtocolStore(std::shared_ptr<Core::Abstractions::IProtocolStore> store);

    Core::Abstractions::ProtocolStateWrites Writes() const;
    // What was written up to now, to go back to.
    void Checkpoint();
    void Rollback();

    QCoro::Task<void> SaveSessionAsync(QString address, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadSessionAsync(QString address, std::stop_token ct = {}) override;
    // Not staged: it is no part of receiving.
    QCoro::Task<void> PurgeManagedJsonSessionsAsync(std::stop_token ct = {}) override;
    QCoro::Task<void> SaveIdentityAsync(QString address, QByteArray identityKey, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadIdentityAsync(QString address, std::stop_token ct = {}) override;
    QCoro::Task<Core::Models::IdentityTrust> GetIdentityTrustAsync(QString address, std::stop_token ct = {}) override;
    QCoro::Task<void> SavePreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<void> SaveSignedPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<void> SaveKyberPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<void> RemovePreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<void> RemoveKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    // Not staged: only key generation removes signed pre-keys, never receiving.
    QCoro::Task<void> RemoveSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) override;
    QCoro::Task<void> SaveSenderKeyAsync(QString address, QByteArray distributionId, QByteArray record,
                                         std::stop_token ct = {}) override;
    QCoro::Task<std::optional<QByteArray>> LoadSenderKeyAsync(QString address, QByteArray distributionId,
                                                              std::stop_token ct = {}) override;

private:
    template <typename Map, typename Key>
    std::optional<std::optional<QByteArray>> staged(const Map &map, const Key &key) const;

    std::shared_ptr<Core::Abstractions::IProtocolStore> _store;
    mutable std::mutex _lock;
    Core::Abstractions::ProtocolStateWrites _writes;
    Core::Abstractions::ProtocolStateWrites _checkpoint;
};

} // namespace Quelvan::LibRovozi::Protocol

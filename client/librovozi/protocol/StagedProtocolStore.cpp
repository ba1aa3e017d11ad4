#include "client/librovozi/protocol/StagedProtocolStore.h"

#include "common/Errors.h"
#include "common/Tasks.h"

namespace Quelvan::LibRovozi::Protocol {

namespace {

QCoro::Task<void> done()
{
    co_return;
}

QCoro::Task<std::optional<QByteArray>> value(std::optional<QByteArray> v)
{
    co_return v;
}

} // namespace

StagedProtocolStore::StagedProtocolStore(std::shared_ptr<Core::Abstractions::IProtocolStore> store)
    : _store(std::move(store))
{
    if (!_store)
        throw Corvanti::ArgumentNullException(QStringLiteral("store"));
}

Core::Abstractions::ProtocolStateWrites StagedProtocolStore::Writes() const
{
    std::lock_guard guard(_lock);
    return _writes;
}

void StagedProtocolStore::Checkpoint()
{
    std::lock_guard guard(_lock);
    _checkpoint = _writes;
}

void StagedProtocolStore::Rollback()
{
    std::lock_guard guard(_lock);
    _writes = _checkpoint;
}

template <typename Map, typename Key>
std::optional<std::optional<QByteArray>> StagedProtocolStore::staged(const Map &map, const Key &key) const
{
    std::lock_guard guard(_lock);
    const auto it = map.constFind(key);
    if (it == map.cend())
        return std::nullopt;
    return std::optional<std::optional<QByteArray>>(std::optional<QByteArray>(it.value()));
}

QCoro::Task<void> StagedProtocolStore::SaveSessionAsync(QString address, QByteArray record, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.Sessions.insert(address, record);
    return done();
}

QCoro::Task<std::optional<QByteArray>> StagedProtocolStore::LoadSessionAsync(QString address, std::stop_token ct)
{
    if (auto found = staged(_writes.Sessions, address))
        return value(*found);
    return _store->LoadSessionAsync(std::move(address), std::move(ct));
}

QCoro::Task<void> StagedProtocolStore::PurgeManagedJsonSessionsAsync(std::stop_token ct)
{
    return _store->PurgeManagedJsonSessionsAsync(std::move(ct));
}

QCoro::Task<void> StagedProtocolStore::SaveIdentityAsync(QString address, QByteArray identityKey, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.Identities.insert(address, identityKey);
    return done();
}

QCoro::Task<std::optional<QByteArray>> StagedProtocolStore::LoadIdentityAsync(QString address, std::stop_token ct)
{
    if (auto found = staged(_writes.Identities, address))
        return value(*found);
    return _store->LoadIdentityAsync(std::move(address), std::move(ct));
}

QCoro::Task<Core::Models::IdentityTrust> StagedProtocolStore::GetIdentityTrustAsync(QString address,
                                                                                  std::stop_token ct)
{
    return _store->GetIdentityTrustAsync(std::move(address), std::move(ct));
}

QCoro::Task<void> StagedProtocolStore::SavePreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.PreKeys.insert(keyId, record);
    return done();
}

QCoro::Task<void> StagedProtocolStore::SaveSignedPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.SignedPreKeys.insert(keyId, record);
    return done();
}

QCoro::Task<void> StagedProtocolStore::SaveKyberPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.KyberPreKeys.insert(keyId, record);
    return done();
}

QCoro::Task<std::optional<QByteArray>> StagedProtocolStore::LoadPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    if (auto found = staged(_writes.PreKeys, keyId))
        return value(*found);
    return _store->LoadPreKeyAsync(keyId, std::move(ct));
}

QCoro::Task<std::optional<QByteArray>> StagedProtocolStore::LoadSignedPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    if (auto found = staged(_writes.SignedPreKeys, keyId))
        return value(*found);
    return _store->LoadSignedPreKeyAsync(keyId, std::move(ct));
}

QCoro::Task<std::optional<QByteArray>> StagedProtocolStore::LoadKyberPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    if (auto found = staged(_writes.KyberPreKeys, keyId))
        return value(*found);
    return _store->LoadKyberPreKeyAsync(keyId, std::move(ct));
}

QCoro::Task<void> StagedProtocolStore::RemovePreKeyAsync(quint32 keyId, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.PreKeys.insert(keyId, std::nullopt);
    return done();
}

QCoro::Task<void> StagedProtocolStore::RemoveKyberPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.KyberPreKeys.insert(keyId, std::nullopt);
    return done();
}

QCoro::Task<void> StagedProtocolStore::RemoveSignedPreKeyAsync(quint32 keyId, std::stop_token ct)
{
    return _store->RemoveSignedPreKeyAsync(keyId, std::move(ct));
}

QCoro::Task<void> StagedProtocolStore::SaveSenderKeyAsync(QString address, QByteArray distributionId,
                                                          QByteArray record, std::stop_token ct)
{
    Corvanti::throwIfStopRequested(ct);
    std::lock_guard guard(_lock);
    _writes.SenderKeys.insert({address, distributionId}, record);
    return done();
}

QCoro::Task<std::optional<QByteArray>> StagedProtocolStore::LoadSenderKeyAsync(QString address,
                                                                               QByteArray distributionId,
                                                                               std::stop_token ct)
{
    if (auto found = staged(_writes.SenderKeys, QPair<QString, QByteArray>{address, distributionId}))
        return value(*found);
    return _store->LoadSenderKeyAsync(std::move(address), std::move(distributionId), std::move(ct));
}

} // namespace Quelvan::LibRovozi::Protocol

#pragma once
// The protocol state of the message store, as the protocol library sees it: sessions, identities and
// pre-keys. The protocol library sits beside the storage library, so it reaches the store only
// through this interface, which the store implements.
//
// Every operation may be awaited or waited for from any thread; none of them needs the waiting
// thread or any lock of the protocol service to complete.

#include "client/core/models/ContactModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>

namespace Quelvan::Core::Abstractions {

class IProtocolStore {
public:
    virtual ~IProtocolStore() = default;

    // Sessions under "<service id>.<device id>"; records are opaque bytes (the fallback protocol's
    // start with "{").
    virtual QCoro::Task<void> SaveSessionAsync(QString address, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSessionAsync(QString address, std::stop_token ct = {}) = 0;
    // Deletes every session record whose first byte is "{".
    virtual QCoro::Task<void> PurgeManagedJsonSessionsAsync(std::stop_token ct = {}) = 0;

    // Identities under the bare service id. A key other than the stored one marks the identity
    // changed and unverified.
    virtual QCoro::Task<void> SaveIdentityAsync(QString address, QByteArray identityKey, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadIdentityAsync(QString address, std::stop_token ct = {}) = 0;
    // Whether the user confirmed the stored key (Verified) and whether another key replaced it since.
    virtual QCoro::Task<Models::IdentityTrust> GetIdentityTrustAsync(QString address, std::stop_token ct = {}) = 0;

    // Pre-keys by id; saving replaces, removing an unknown id is no error.
    virtual QCoro::Task<void> SavePreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveSignedPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveKyberPreKeyAsync(quint32 keyId, QByteArray record, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemovePreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> RemoveKyberPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;
    // Only key generation removes signed pre-keys (those past their keep rule).
    virtual QCoro::Task<void> RemoveSignedPreKeyAsync(quint32 keyId, std::stop_token ct = {}) = 0;

    // Sender keys of (address, 16-byte distribution id).
    virtual QCoro::Task<void> SaveSenderKeyAsync(QString address, QByteArray distributionId, QByteArray record,
                                                 std::stop_token ct = {}) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> LoadSenderKeyAsync(QString address, QByteArray distributionId,
                                                                      std::stop_token ct = {}) = 0;
};

} // namespace Quelvan::Core::Abstractions

#pragma once
// Keeps the account's keys on the service: tops the one-time pre-keys up below the waterline,
// uploads key sets for either identity, and keeps the sender certificate sealed sends carry.
//
// A top-up is due when fewer than Waterline one-time keys of the last upload are stored (those of
// earlier uploads, kept for late messages, are no longer on the service), or when the last upload
// of this instance did not reach the service (refused or failed): local rows alone do not say the
// service holds them. Top-ups and repairs run one at a time.

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/protocol/ProtocolRecords.h"
#include "client/net/rest/ServiceRecords.h"
#include "common/AsyncSemaphore.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
class ICredentialStore;
} // namespace Quelvan::Storage

namespace Quelvan::Client::Handlers {

class ClientState;

class PreKeyManager {
public:
    static constexpr qint32 Waterline = 20;
    static inline const QString AciPath = QStringLiteral("v2/keys?identity=aci");
    static inline const QString PniPath = QStringLiteral("v2/keys?identity=pni");

    PreKeyManager(std::shared_ptr<const Core::RovoziServerOptions> options,
                  std::shared_ptr<Storage::IMessageStore> store, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                  ClientState &state);

    // Never fails.
    QCoro::Task<void> EnsureWaterlineAsync(std::stop_token ct = {});
    // True when the service took the keys, false when it refused them (an answer of the service);
    // every other failure is raised. Linking and registration treat false as their own failure.
    QCoro::Task<bool> TryRegisterAsync(QString path, LibRovozi::Protocol::SignedPreKeyRecord signedPreKey,
                                       QList<LibRovozi::Protocol::OneTimePreKeyRecord> oneTimePreKeys,
                                       std::optional<LibRovozi::Protocol::KyberPreKeyRecord> lastResortKey,
                                       QList<LibRovozi::Protocol::KyberPreKeyRecord> kyberPreKeys,
                                       std::stop_token ct = {});
    // When the account is marked as not having its keys on the service (a registration whose upload
    // was refused or broke off), uploads fresh key sets for both identities, then records their ids
    // and clears the mark in the saved account. True when it repaired; never fails, and the mark
    // stays for the next connect when the service does not take both sets.
    QCoro::Task<bool> RepairPendingUploadAsync(Storage::ICredentialStore &credentials, std::stop_token ct = {});
    // The generated signed and last-resort key ids become the account's current ones.
    static void RecordKeyIds(Core::Models::AccountCredentials &account,
                             const LibRovozi::Protocol::GeneratedDeviceKeys &keys);
    // Never fails; an empty answer keeps the stored certificate.
    QCoro::Task<void> RefreshSenderCertificateAsync(std::stop_token ct = {});

    static Net::Http::SignedPreKeyEntity ToSignedEntity(const LibRovozi::Protocol::SignedPreKeyRecord &key);
    static Net::Http::KyberPreKeyEntity ToKyberEntity(const LibRovozi::Protocol::KyberPreKeyRecord &key);
    static Net::Http::PreKeyUploadRequest
    BuildUploadRequest(const LibRovozi::Protocol::SignedPreKeyRecord &signedPreKey,
                       const QList<LibRovozi::Protocol::OneTimePreKeyRecord> &oneTimePreKeys,
                       const std::optional<LibRovozi::Protocol::KyberPreKeyRecord> &lastResortKey,
                       const QList<LibRovozi::Protocol::KyberPreKeyRecord> &kyberPreKeys);

    // Whether the last ACI upload of this instance was refused or failed.
    bool UploadOutstanding() const { return _uploadOutstanding; }

private:
    QCoro::Task<void> ensureWaterline(std::stop_token ct);
    QCoro::Task<bool> repairPendingUpload(Storage::ICredentialStore &credentials, std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _store;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    ClientState &_state;
    std::atomic<bool> _uploadOutstanding{false};
    // One key generation and upload at a time: the next one counts what the last one left, and
    // the service gets the batches in the order they were made.
    Corvanti::AsyncSemaphore _generating{1, 1};
};

} // namespace Quelvan::Client::Handlers

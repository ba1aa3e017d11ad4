#pragma once
// The lower half of the send pipeline: one serialised content to every device of one service id.
// It pads, encrypts per device (sealed when a certificate is at hand and the profile allows it),
// builds sessions from pre-key bundles where none serves, posts all device messages in one request
// and repairs the device list when the service names missing, extra or stale devices.
//
// Only the bundle cache is guarded (its own mutex, never held across an await); sends to one
// recipient are not serialised here. A one-time pre-key serves one session only: the first send
// that builds from it claims it, and another send holding the same bundle asks for a fresh one. The
// native protocol's one-time Kyber pre-keys are claimed the same way.

#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/ProtocolRecords.h"
#include "client/net/rest/ServiceRecords.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <tuple>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::LibRovozi::Protocol {
class IRovoziProtocolService;
}

namespace Quelvan::Client::Sending {

// The two service calls of a send; on the official profiles they travel over the library's chat
// connections, so tests of those paths script them here.
class ISendServiceCalls {
public:
    virtual ~ISendServiceCalls() = default;
    // A negative device asks for all devices; none when the service knows no such device.
    virtual QCoro::Task<std::optional<Net::Http::PreKeyBundleResponse>>
    GetPreKeyBundleAsync(QString serviceId, qint32 deviceId, std::stop_token ct) = 0;
    virtual QCoro::Task<void> SendMessagesAsync(QString destination, Net::Http::OutgoingMessageRequest request,
                                                std::optional<bool> story, std::optional<QByteArray> accessKey,
                                                std::stop_token ct) = 0;
};

std::shared_ptr<ISendServiceCalls> ServiceCallsOf(std::shared_ptr<Net::Http::RovoziRestClient> rest);

class EncryptedContentSender {
public:
    using DelayFunction = std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)>;
    using Clock = std::function<QDateTime()>;
    using CertificateRefresh = std::function<QCoro::Task<void>(std::stop_token)>;
    using SelfAci = std::function<QString()>;

    static constexpr std::chrono::seconds BundleCacheLifetime{600};
    static constexpr std::chrono::milliseconds RateLimitStep{800};
    static constexpr int BundleFetchAttempts = 4;
    static constexpr int DeliveryAttempts = 3;

    struct Parts {
        DelayFunction Delay; // empty: a real timer
        Clock Now;           // empty: the UTC clock
    };

    EncryptedContentSender(std::shared_ptr<const Core::RovoziServerOptions> options,
                           std::shared_ptr<Storage::IMessageStore> messages, std::shared_ptr<ISendServiceCalls> rest,
                           SelfAci selfAci, CertificateRefresh refreshCertificate, Parts parts = {});

    // True when the messages went out sealed.
    QCoro::Task<bool> SendEncryptedContentAsync(std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> protocol,
                                                QString destinationServiceId, QByteArray plaintext,
                                                QByteArray senderCert, std::optional<qint32> skipDeviceId,
                                                qint64 timestamp, QString emptyDevicesError, std::stop_token ct,
                                                bool urgent = true, bool online = false,
                                                std::optional<qint32> onlyDeviceId = std::nullopt, bool story = false);

    QCoro::Task<LibRovozi::Protocol::EncryptedPayload>
    EncryptWithOptionalSealAsync(std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> protocol,
                                 QString destinationServiceId, qint32 deviceId, QByteArray paddedPlaintext,
                                 QByteArray senderCert, std::stop_token ct);
    QCoro::Task<LibRovozi::Protocol::EncryptedPayload>
    EncryptForDeviceAsync(std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> protocol,
                          QString destinationServiceId, Net::Http::DevicePreKeys device, QByteArray identityKey,
                          QByteArray paddedPlaintext, QByteArray senderCert, std::stop_token ct);
    QCoro::Task<std::optional<Net::Http::PreKeyBundleResponse>> GetPreKeyBundleCachedAsync(QString serviceId,
                                                                                           std::stop_token ct);
    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token ct);
    QCoro::Task<bool> SendOutgoingMessagesAsync(QString destinationServiceId, Net::Http::OutgoingMessageRequest request,
                                                std::stop_token ct, bool story);
    QCoro::Task<bool> TrySendUnidentifiedAsync(QString destinationServiceId, Net::Http::OutgoingMessageRequest request,
                                               std::stop_token ct, bool story);
    QCoro::Task<std::optional<QByteArray>> TryGetUnidentifiedAccessKeyAsync(QString destinationServiceId,
                                                                            std::stop_token ct);
    QCoro::Task<void> ApplyDeviceMismatchAsync(std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> protocol,
                                               QString destinationServiceId,
                                               std::shared_ptr<Net::Http::OutgoingMessageRequest> request,
                                               Net::Http::DeviceMismatch mismatch, QByteArray padded,
                                               QByteArray senderCert, std::optional<qint32> skipDeviceId,
                                               std::stop_token ct);

    static LibRovozi::Protocol::RemotePreKeyBundle ToRemoteBundle(const QByteArray &identityKey,
                                                                  const Net::Http::DevicePreKeys &device);
    static std::optional<std::pair<quint32, QByteArray>>
    TryOptionalEcPreKey(const std::optional<Net::Http::PreKeyEntity> &key);
    static std::optional<std::tuple<quint32, QByteArray, QByteArray>>
    TryOptionalKyberPreKey(const std::optional<Net::Http::KyberPreKeyEntity> &key);
    // "<service id>.<device>".
    static QString SessionAddress(const QString &serviceId, qint32 deviceId);

private:
    struct CachedBundle {
        Net::Http::PreKeyBundleResponse Bundle;
        QDateTime FetchedAt;
    };

    QCoro::Task<bool> sendAsync(std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> protocol,
                                QString destinationServiceId, QByteArray plaintext, QByteArray senderCert,
                                std::optional<qint32> skipDeviceId, qint64 timestamp, QString emptyDevicesError,
                                std::stop_token ct, bool urgent, bool online, std::optional<qint32> onlyDeviceId,
                                bool story);
    QCoro::Task<std::optional<Net::Http::PreKeyBundleResponse>> fetchBundleAsync(QString serviceId, std::stop_token ct);
    QCoro::Task<void> buildSessionAsync(std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService> protocol,
                                        QString destinationServiceId, Net::Http::DevicePreKeys device,
                                        QByteArray identityKey, std::stop_token ct);
    QCoro::Task<void> deleteSessionQuietlyAsync(QString address, std::stop_token ct);
    QCoro::Task<QList<qint32>> sessionDevicesAsync(const LibRovozi::Protocol::IRovoziProtocolService &protocol,
                                                   QString serviceId, std::stop_token ct);
    void forgetCachedDevice(const QString &serviceId, qint32 deviceId);
    // False when a session was already built from that one-time pre-key.
    bool claimPreKey(const QString &serviceId, qint32 deviceId, quint32 preKeyId);
    // The same for a one-time Kyber pre-key; a device's last-resort Kyber key is never refused.
    bool claimKyberPreKey(const QString &serviceId, qint32 deviceId, quint32 kyberId);
    void markLastResortKyber(const QString &serviceId, qint32 deviceId, quint32 kyberId);
    void forgetCachedBundle(const QString &serviceId);
    // A cached bundle that still serves (devices left and young enough), by lower-case service id.
    std::optional<Net::Http::PreKeyBundleResponse> servingCachedBundle(const QString &key);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<ISendServiceCalls> _rest;
    SelfAci _selfAci;
    CertificateRefresh _refreshCertificate;
    DelayFunction _delay;
    Clock _now;
    std::mutex _preKeyCacheGate;
    QHash<QString, CachedBundle> _preKeyCache; // by lower-case service id
    // "<lower-case service id>.<device>.<pre-key id>" of every one-time pre-key a session was built
    // from; one entry per session set-up, kept as long as the cache.
    QSet<QString> _claimedPreKeys;
    // "<lower-case service id>.<device>.kyber.<id>" of the devices' last-resort Kyber keys.
    QSet<QString> _lastResortKyber;
};

} // namespace Quelvan::Client::Sending

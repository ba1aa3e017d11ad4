#include "client/client/sending/EncryptedContentSender.h"

#include "client/core/text/RovoziBase64.h"
#include "client/librovozi/managed/ManagedRovoziProtocol.h"
#include "client/librovozi/protocol/GuardedProtocolService.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/net/crypto/ciphers/ProfileCipher.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"

#include <exception>
#include <functional>

namespace Quelvan::Client::Sending {

using LibRovozi::Protocol::EncryptedPayload;
using LibRovozi::Protocol::IRovoziProtocolService;
using LibRovozi::Protocol::RemotePreKeyBundle;
using Net::Http::DeviceMismatch;
using Net::Http::DevicePreKeys;
using Net::Http::OutgoingMessage;
using Net::Http::OutgoingMessageRequest;
using Net::Http::PreKeyBundleResponse;
using Net::Http::RovoziApiException;
using ProtocolPtr = std::shared_ptr<IRovoziProtocolService>;

namespace {

constexpr qint32 SealedSenderType = 6;
// The id the protocol reads as "no key".
constexpr quint32 NoKeyId = 0xFFFFFFFFu;

const QString NoBundleText = QStringLiteral("无法获取对方 PreKey 包。请确认对方已注册 Rovozi 且网络正常。");
const QString RateLimitedText = QStringLiteral("发送过于频繁，服务器限流（429）。请等待约 30 秒后再试。");

class RestServiceCalls final : public ISendServiceCalls {
public:
    explicit RestServiceCalls(std::shared_ptr<Net::Http::RovoziRestClient> rest) : m_rest(std::move(rest)) {}

    QCoro::Task<std::optional<PreKeyBundleResponse>> GetPreKeyBundleAsync(QString serviceId, qint32 deviceId,
                                                                          std::stop_token ct) override
    {
        return m_rest->GetPreKeyBundleAsync(std::move(serviceId), deviceId, std::move(ct));
    }
    QCoro::Task<void> SendMessagesAsync(QString destination, OutgoingMessageRequest request, std::optional<bool> story,
                                        std::optional<QByteArray> accessKey, std::stop_token ct) override
    {
        return m_rest->SendMessagesAsync(std::move(destination), std::move(request), story, std::move(accessKey),
                                         std::move(ct));
    }

private:
    std::shared_ptr<Net::Http::RovoziRestClient> m_rest;
};

bool IsManaged(const IRovoziProtocolService &protocol)
{
    // The receive path's guard wraps the service; what counts is the service inside.
    if (const auto *guarded = dynamic_cast<const LibRovozi::Protocol::GuardedProtocolService *>(&protocol))
        return IsManaged(*guarded->Inner());
    return dynamic_cast<const LibRovozi::Managed::ManagedRovoziProtocol *>(&protocol) != nullptr;
}

bool IsManagedRecord(const std::optional<QByteArray> &record)
{
    return record && !record->isEmpty() && record->front() == '{';
}

// Raises an invalid-operation error with `inner` nested as its cause.
[[noreturn]] void ThrowWithInner(const QString &text, const std::exception_ptr &inner)
{
    if (!inner)
        throw Corvanti::InvalidOperationException(text);
    try {
        std::rethrow_exception(inner);
    } catch (...) {
        std::throw_with_nested(Corvanti::InvalidOperationException(text));
    }
}

void RemoveMessagesFor(OutgoingMessageRequest &request, qint32 deviceId)
{
    request.Messages.removeIf([deviceId](const OutgoingMessage &m) { return m.DestinationDeviceId == deviceId; });
}

OutgoingMessage MessageOf(const EncryptedPayload &payload, qint32 deviceId, qint32 fallbackRegistrationId)
{
    OutgoingMessage message;
    message.Type = payload.Type;
    message.DestinationDeviceId = deviceId;
    message.DestinationRegistrationId = payload.RegistrationId != 0 ? payload.RegistrationId : fallbackRegistrationId;
    message.Content = QString::fromLatin1(payload.Ciphertext.toBase64());
    return message;
}

// One encryption attempt: its payload, or the failure it ended with. Cancellation and store
// failures are no failed attempt and go on up.
struct Attempt {
    std::optional<EncryptedPayload> Payload;
    std::exception_ptr Failure;
};

QCoro::Task<Attempt> AttemptAsync(std::function<QCoro::Task<EncryptedPayload>()> encrypt)
{
    Attempt out;
    try {
        auto encrypting = encrypt();
        out.Payload = co_await std::move(encrypting);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (const Corvanti::StorageException &) {
        throw;
    } catch (...) {
        out.Failure = std::current_exception();
    }
    co_return out;
}

} // namespace

std::shared_ptr<ISendServiceCalls> ServiceCallsOf(std::shared_ptr<Net::Http::RovoziRestClient> rest)
{
    return std::make_shared<RestServiceCalls>(std::move(rest));
}

EncryptedContentSender::EncryptedContentSender(std::shared_ptr<const Core::RovoziServerOptions> options,
                                               std::shared_ptr<Storage::IMessageStore> messages,
                                               std::shared_ptr<ISendServiceCalls> rest, SelfAci selfAci,
                                               CertificateRefresh refreshCertificate, Parts parts)
    : _options(std::move(options)),
      _messages(std::move(messages)),
      _rest(std::move(rest)),
      _selfAci(std::move(selfAci)),
      _refreshCertificate(std::move(refreshCertificate)),
      _delay(std::move(parts.Delay)),
      _now(std::move(parts.Now))
{
    if (!_delay)
        _delay = [](std::chrono::milliseconds delay, std::stop_token ct) {
            return Corvanti::delayAsync(delay, std::move(ct));
        };
    if (!_now)
        _now = [] { return QDateTime::currentDateTimeUtc(); };
}

QString EncryptedContentSender::SessionAddress(const QString &serviceId, qint32 deviceId)
{
    return serviceId + u'.' + QString::number(deviceId);
}

QCoro::Task<bool> EncryptedContentSender::SendEncryptedContentAsync(ProtocolPtr protocol, QString destinationServiceId,
                                                                    QByteArray plaintext, QByteArray senderCert,
                                                                    std::optional<qint32> skipDeviceId,
                                                                    qint64 timestamp, QString emptyDevicesError,
                                                                    std::stop_token ct, bool urgent, bool online,
                                                                    std::optional<qint32> onlyDeviceId, bool story)
{
    if (!protocol)
        throw Corvanti::ArgumentNullException(QStringLiteral("protocol"));
    if (destinationServiceId.trimmed().isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("A destination is required."),
                                          QStringLiteral("destinationServiceId"));
    return sendAsync(std::move(protocol), std::move(destinationServiceId), std::move(plaintext), std::move(senderCert),
                     skipDeviceId, timestamp, std::move(emptyDevicesError), std::move(ct), urgent, online, onlyDeviceId,
                     story);
}

QCoro::Task<QList<qint32>> EncryptedContentSender::sessionDevicesAsync(const IRovoziProtocolService &protocol,
                                                                       QString serviceId, std::stop_token ct)
{
    // The store's plain listing leaves the fallback's JSON records out, which only the native
    // protocol must not read.
    if (IsManaged(protocol)) {
        auto listing = _messages->ListManagedSessionDeviceIdsAsync(serviceId, ct);
        QList<qint32> ids = co_await std::move(listing);
        co_return ids;
    }
    auto listing = _messages->ListSessionDeviceIdsAsync(serviceId, ct);
    QList<qint32> ids = co_await std::move(listing);
    co_return ids;
}

QCoro::Task<bool> EncryptedContentSender::sendAsync(ProtocolPtr protocol, QString destinationServiceId,
                                                    QByteArray plaintext, QByteArray senderCert,
                                                    std::optional<qint32> skipDeviceId, qint64 timestamp,
                                                    QString emptyDevicesError, std::stop_token ct, bool urgent,
                                                    bool online, std::optional<qint32> onlyDeviceId, bool story)
{
    const QByteArray padded = Protocol::Crypto::MessagePadding::Pad(plaintext);
    const bool managed = IsManaged(*protocol);
    const auto takesPart = [&](qint32 deviceId) {
        if (skipDeviceId && *skipDeviceId == deviceId)
            return false;
        if (onlyDeviceId && *onlyDeviceId != deviceId)
            return false;
        return true;
    };
    QList<OutgoingMessage> outgoing;
    std::exception_ptr lastEncryptError;
    // One device's message, over its session or a bundle's. A failure is kept as the last one and
    // the device is left out; cancellation and store failures go on up.
    int attempted = 0;
    const auto encryptFor = [&](qint32 deviceId, qint32 registrationId,
                                std::function<QCoro::Task<EncryptedPayload>()> encrypt) -> QCoro::Task<void> {
        if (!takesPart(deviceId))
            co_return;
        ++attempted;
        auto attempting = AttemptAsync(std::move(encrypt));
        const Attempt attempt = co_await std::move(attempting);
        if (attempt.Failure) {
            lastEncryptError = attempt.Failure;
            // A fallback record also holds the receive half the peer is still sending on.
            if (!managed) {
                auto deleting = deleteSessionQuietlyAsync(SessionAddress(destinationServiceId, deviceId), ct);
                co_await std::move(deleting);
            }
            co_return;
        }
        outgoing.append(MessageOf(*attempt.Payload, deviceId, registrationId));
    };

    auto listing = sessionDevicesAsync(*protocol, destinationServiceId, ct);
    const QList<qint32> sessionDevices = co_await std::move(listing);
    for (const qint32 deviceId : sessionDevices) {
        auto encrypting = encryptFor(deviceId, 0, [&, deviceId] {
            return EncryptWithOptionalSealAsync(protocol, destinationServiceId, deviceId, padded, senderCert, ct);
        });
        co_await std::move(encrypting);
    }

    // A cached bundle may predate a device linked since (the account's own new device above all):
    // when none of its devices takes part, it is asked for afresh once.
    const bool cachedFirst = outgoing.isEmpty() && servingCachedBundle(destinationServiceId.toLower()).has_value();
    for (int pass = 0; outgoing.isEmpty() && pass < (cachedFirst ? 2 : 1); ++pass) {
        if (pass > 0) {
            if (attempted > 0)
                break;
            forgetCachedBundle(destinationServiceId);
        }
        attempted = 0;
        auto fetching = GetPreKeyBundleCachedAsync(destinationServiceId, ct);
        const std::optional<PreKeyBundleResponse> bundle = co_await std::move(fetching);
        if (!bundle || !bundle->Devices || bundle->Devices->isEmpty() || !bundle->IdentityKey ||
            bundle->IdentityKey->trimmed().isEmpty()) {
            QString text = NoBundleText;
            if (lastEncryptError)
                text += QStringLiteral("（会话加密失败：") + Corvanti::describeException(lastEncryptError) +
                        QStringLiteral("）");
            throw Corvanti::InvalidOperationException(text);
        }
        const QByteArray identityKey =
            Core::Util::RovoziBase64::Decode(*bundle->IdentityKey, QStringLiteral("identityKey"));
        for (const DevicePreKeys &device : *bundle->Devices) {
            auto encrypting = encryptFor(device.DeviceId, device.RegistrationId, [&] {
                return EncryptForDeviceAsync(protocol, destinationServiceId, device, identityKey, padded, senderCert,
                                             ct);
            });
            co_await std::move(encrypting);
        }
    }

    if (outgoing.isEmpty()) {
        QString text = emptyDevicesError;
        if (lastEncryptError)
            text += QStringLiteral("：") + Corvanti::describeException(lastEncryptError);
        ThrowWithInner(text, lastEncryptError);
    }

    auto request = std::make_shared<OutgoingMessageRequest>();
    request->Messages = outgoing;
    request->Timestamp = timestamp;
    request->Online = online;
    request->Urgent = urgent;

    for (int attempt = 0; attempt < DeliveryAttempts; ++attempt) {
        std::exception_ptr conflict;
        DeviceMismatch mismatch;
        try {
            auto sending = SendOutgoingMessagesAsync(destinationServiceId, *request, ct, story);
            const bool sealed = co_await std::move(sending);
            co_return sealed;
        } catch (const RovoziApiException &e) {
            // A 410 names stale devices (re-registered ones) and is renewed the same way; without
            // it a peer that re-registered could never be reached again.
            const bool mismatchStatus = e.StatusCode() == 409 || e.StatusCode() == 410;
            if (!mismatchStatus || attempt + 1 >= DeliveryAttempts ||
                !DeviceMismatch::TryParse(e.ResponseBody(), mismatch))
                throw;
            conflict = std::current_exception();
        }
        auto repairing = ApplyDeviceMismatchAsync(protocol, destinationServiceId, request, mismatch, padded, senderCert,
                                                  skipDeviceId, ct);
        co_await std::move(repairing);
        if (request->Messages.isEmpty())
            std::rethrow_exception(conflict);
    }
    co_return false; // not reached: the last attempt returns or throws
}

QCoro::Task<EncryptedPayload>
EncryptedContentSender::EncryptWithOptionalSealAsync(ProtocolPtr protocol, QString destinationServiceId,
                                                     qint32 deviceId, QByteArray paddedPlaintext, QByteArray senderCert,
                                                     std::stop_token ct)
{
    if (IsManaged(*protocol)) {
        // The fallback never seals; the certificate is of no use to it.
        auto encrypting = protocol->EncryptAsync(destinationServiceId, deviceId, paddedPlaintext, ct);
        EncryptedPayload payload = co_await std::move(encrypting);
        co_return payload;
    }
    if (senderCert.isEmpty()) {
        auto encrypting = protocol->EncryptAsync(destinationServiceId, deviceId, paddedPlaintext, QByteArray(), ct);
        EncryptedPayload payload = co_await std::move(encrypting);
        co_return payload;
    }
    auto sealing = AttemptAsync(
        [&] { return protocol->EncryptAsync(destinationServiceId, deviceId, paddedPlaintext, senderCert, ct); });
    Attempt sealed = co_await std::move(sealing);
    if (sealed.Payload) {
        EncryptedPayload payload = std::move(*sealed.Payload);
        co_return payload;
    }
    auto encrypting = protocol->EncryptAsync(destinationServiceId, deviceId, paddedPlaintext, QByteArray(), ct);
    EncryptedPayload payload = co_await std::move(encrypting);
    co_return payload;
}

QCoro::Task<void> EncryptedContentSender::buildSessionAsync(ProtocolPtr protocol, QString destinationServiceId,
                                                            DevicePreKeys device, QByteArray identityKey,
                                                            std::stop_token ct)
{
    RemotePreKeyBundle bundle = ToRemoteBundle(identityKey, device);
    // Only the native protocol takes the Kyber key into the session; its one-time Kyber keys are
    // spent like the elliptic-curve ones.
    const bool native = protocol->UsesNativeFfi();
    const auto kyberId = [native](const RemotePreKeyBundle &b) -> std::optional<quint32> {
        if (!native || !b.KyberPreKeyId || *b.KyberPreKeyId == NoKeyId || !b.KyberPreKeyPublic ||
            b.KyberPreKeyPublic->isEmpty())
            return std::nullopt;
        return b.KyberPreKeyId;
    };
    bool claimed = true;
    if (bundle.PreKeyId && !claimPreKey(destinationServiceId, device.DeviceId, *bundle.PreKeyId))
        claimed = false;
    const std::optional<quint32> firstKyber = kyberId(bundle);
    if (firstKyber && !claimKyberPreKey(destinationServiceId, device.DeviceId, *firstKyber))
        claimed = false;
    if (!claimed) {
        // Another send (a typing notice beside the first message) built its session from this same
        // copy of the bundle: the receiver takes a one-time pre-key once and would drop whichever
        // message came second. The service hands out another key with a fresh bundle.
        auto fetching = _rest->GetPreKeyBundleAsync(destinationServiceId, device.DeviceId, ct);
        const std::optional<PreKeyBundleResponse> fresh = co_await std::move(fetching);
        std::optional<DevicePreKeys> picked;
        if (fresh && fresh->Devices && fresh->IdentityKey && !fresh->IdentityKey->trimmed().isEmpty())
            for (const DevicePreKeys &candidate : *fresh->Devices)
                if (candidate.DeviceId == device.DeviceId) {
                    picked = candidate;
                    break;
                }
        if (!picked)
            throw Corvanti::InvalidOperationException(NoBundleText);
        bundle = ToRemoteBundle(Core::Util::RovoziBase64::Decode(*fresh->IdentityKey, QStringLiteral("identityKey")),
                                *picked);
        if (bundle.PreKeyId)
            claimPreKey(destinationServiceId, device.DeviceId, *bundle.PreKeyId);
        if (const std::optional<quint32> freshKyber = kyberId(bundle)) {
            // The service hands a one-time Kyber key out once: the same id again is the device's
            // last-resort key, which every session may use.
            if (!claimKyberPreKey(destinationServiceId, device.DeviceId, *freshKyber))
                markLastResortKyber(destinationServiceId, device.DeviceId, *freshKyber);
        }
    }
    auto processing = protocol->ProcessPreKeyBundleAsync(destinationServiceId, device.DeviceId, bundle, ct);
    co_await std::move(processing);
    // Its one-time pre-key is spent: the receiver would refuse a second session from it.
    forgetCachedDevice(destinationServiceId, device.DeviceId);
}

QCoro::Task<EncryptedPayload>
EncryptedContentSender::EncryptForDeviceAsync(ProtocolPtr protocol, QString destinationServiceId, DevicePreKeys device,
                                              QByteArray identityKey, QByteArray paddedPlaintext, QByteArray senderCert,
                                              std::stop_token ct)
{
    const QString address = SessionAddress(destinationServiceId, device.DeviceId);
    auto loading = _messages->LoadSessionAsync(address, ct);
    const std::optional<QByteArray> record = co_await std::move(loading);
    const bool hasFfiSession = record && !record->isEmpty() && !IsManagedRecord(record);
    if (!hasFfiSession) {
        if (!device.SignedPreKey)
            throw Corvanti::InvalidOperationException(QStringLiteral("设备 ") + QString::number(device.DeviceId) +
                                                      QStringLiteral(" 缺少 SignedPreKey"));
        // Only the native service replaces a fallback record; the fallback itself renews just
        // the send half and keeps the receive half.
        if (IsManagedRecord(record) && protocol->UsesNativeFfi()) {
            auto deleting = deleteSessionQuietlyAsync(address, ct);
            co_await std::move(deleting);
        }
        auto building = buildSessionAsync(protocol, destinationServiceId, device, identityKey, ct);
        co_await std::move(building);
    }
    auto attempting = AttemptAsync([&] {
        return EncryptWithOptionalSealAsync(protocol, destinationServiceId, device.DeviceId, paddedPlaintext,
                                            senderCert, ct);
    });
    Attempt first = co_await std::move(attempting);
    if (first.Payload) {
        EncryptedPayload payload = std::move(*first.Payload);
        co_return payload;
    }
    if (!hasFfiSession || !device.SignedPreKey)
        std::rethrow_exception(first.Failure);
    auto deleting = deleteSessionQuietlyAsync(address, ct);
    co_await std::move(deleting);
    auto building = buildSessionAsync(protocol, destinationServiceId, device, identityKey, ct);
    co_await std::move(building);
    auto encrypting =
        EncryptWithOptionalSealAsync(protocol, destinationServiceId, device.DeviceId, paddedPlaintext, senderCert, ct);
    EncryptedPayload payload = co_await std::move(encrypting);
    co_return payload;
}

RemotePreKeyBundle EncryptedContentSender::ToRemoteBundle(const QByteArray &identityKey, const DevicePreKeys &device)
{
    if (!device.SignedPreKey)
        throw Corvanti::InvalidOperationException(QStringLiteral("SignedPreKey is required"));
    RemotePreKeyBundle bundle;
    bundle.IdentityKey = identityKey;
    bundle.RegistrationId = device.RegistrationId;
    if (const auto preKey = TryOptionalEcPreKey(device.PreKey)) {
        bundle.PreKeyId = preKey->first;
        bundle.PreKeyPublic = preKey->second;
    }
    bundle.SignedPreKeyId = device.SignedPreKey->KeyId;
    bundle.SignedPreKeyPublic =
        Core::Util::RovoziBase64::Decode(device.SignedPreKey->PublicKey, QStringLiteral("signedPreKey.publicKey"));
    bundle.SignedPreKeySignature =
        Core::Util::RovoziBase64::Decode(device.SignedPreKey->Signature, QStringLiteral("signedPreKey.signature"));
    if (const auto kyber = TryOptionalKyberPreKey(device.PqPreKey)) {
        bundle.KyberPreKeyId = std::get<0>(*kyber);
        bundle.KyberPreKeyPublic = std::get<1>(*kyber);
        bundle.KyberPreKeySignature = std::get<2>(*kyber);
    }
    return bundle;
}

std::optional<std::pair<quint32, QByteArray>>
EncryptedContentSender::TryOptionalEcPreKey(const std::optional<Net::Http::PreKeyEntity> &key)
{
    if (!key || key->PublicKey.trimmed().isEmpty())
        return std::nullopt;
    QByteArray publicKey = Core::Util::RovoziBase64::Decode(key->PublicKey, QStringLiteral("preKey.publicKey"));
    if (publicKey.isEmpty())
        return std::nullopt;
    return std::make_pair(key->KeyId, std::move(publicKey));
}

std::optional<std::tuple<quint32, QByteArray, QByteArray>>
EncryptedContentSender::TryOptionalKyberPreKey(const std::optional<Net::Http::KyberPreKeyEntity> &key)
{
    if (!key || key->KeyId == 0 || key->PublicKey.trimmed().isEmpty())
        return std::nullopt;
    QByteArray publicKey = Core::Util::RovoziBase64::Decode(key->PublicKey, QStringLiteral("pqPreKey.publicKey"));
    if (publicKey.isEmpty())
        return std::nullopt;
    QByteArray signature;
    if (!key->Signature.trimmed().isEmpty())
        signature = Core::Util::RovoziBase64::Decode(key->Signature, QStringLiteral("pqPreKey.signature"));
    return std::make_tuple(key->KeyId, std::move(publicKey), std::move(signature));
}

QCoro::Task<std::optional<PreKeyBundleResponse>> EncryptedContentSender::fetchBundleAsync(QString serviceId,
                                                                                          std::stop_token ct)
{
    auto all = _rest->GetPreKeyBundleAsync(serviceId, -1, ct);
    std::optional<PreKeyBundleResponse> bundle = co_await std::move(all);
    if (!bundle) {
        auto primary = _rest->GetPreKeyBundleAsync(serviceId, 1, ct);
        bundle = co_await std::move(primary);
    }
    co_return bundle;
}

QCoro::Task<std::optional<PreKeyBundleResponse>> EncryptedContentSender::GetPreKeyBundleCachedAsync(QString serviceId,
                                                                                                    std::stop_token ct)
{
    const QString key = serviceId.toLower();
    if (std::optional<PreKeyBundleResponse> cached = servingCachedBundle(key))
        co_return cached;
    for (int attempt = 0; attempt < BundleFetchAttempts; ++attempt) {
        std::exception_ptr limited;
        try {
            auto fetching = fetchBundleAsync(serviceId, ct);
            std::optional<PreKeyBundleResponse> bundle = co_await std::move(fetching);
            if (bundle) {
                std::lock_guard lock(_preKeyCacheGate);
                _preKeyCache.insert(key, CachedBundle{*bundle, _now()});
            }
            co_return bundle;
        } catch (const RovoziApiException &e) {
            if (e.StatusCode() != 429)
                throw;
            limited = std::current_exception();
        }
        auto waiting = _delay(RateLimitStep * (attempt + 1), ct);
        co_await std::move(waiting);
        if (attempt + 1 == BundleFetchAttempts)
            ThrowWithInner(RateLimitedText, limited);
    }
    co_return std::nullopt;
}

void EncryptedContentSender::forgetCachedDevice(const QString &serviceId, qint32 deviceId)
{
    std::lock_guard lock(_preKeyCacheGate);
    const auto it = _preKeyCache.find(serviceId.toLower());
    if (it == _preKeyCache.end() || !it->Bundle.Devices)
        return;
    it->Bundle.Devices->removeIf([deviceId](const DevicePreKeys &d) { return d.DeviceId == deviceId; });
}

bool EncryptedContentSender::claimPreKey(const QString &serviceId, qint32 deviceId, quint32 preKeyId)
{
    const QString key = serviceId.toLower() + u'.' + QString::number(deviceId) + u'.' + QString::number(preKeyId);
    std::lock_guard lock(_preKeyCacheGate);
    if (_claimedPreKeys.contains(key))
        return false;
    _claimedPreKeys.insert(key);
    return true;
}

bool EncryptedContentSender::claimKyberPreKey(const QString &serviceId, qint32 deviceId, quint32 kyberId)
{
    const QString key =
        serviceId.toLower() + u'.' + QString::number(deviceId) + QStringLiteral(".kyber.") + QString::number(kyberId);
    std::lock_guard lock(_preKeyCacheGate);
    if (_lastResortKyber.contains(key))
        return true;
    if (_claimedPreKeys.contains(key))
        return false;
    _claimedPreKeys.insert(key);
    return true;
}

void EncryptedContentSender::markLastResortKyber(const QString &serviceId, qint32 deviceId, quint32 kyberId)
{
    const QString key =
        serviceId.toLower() + u'.' + QString::number(deviceId) + QStringLiteral(".kyber.") + QString::number(kyberId);
    std::lock_guard lock(_preKeyCacheGate);
    _lastResortKyber.insert(key);
}

std::optional<PreKeyBundleResponse> EncryptedContentSender::servingCachedBundle(const QString &key)
{
    std::lock_guard lock(_preKeyCacheGate);
    const auto it = _preKeyCache.constFind(key);
    if (it != _preKeyCache.cend() && it->Bundle.Devices && !it->Bundle.Devices->isEmpty() &&
        it->FetchedAt.msecsTo(_now()) < std::chrono::milliseconds(BundleCacheLifetime).count())
        return it->Bundle;
    return std::nullopt;
}

void EncryptedContentSender::forgetCachedBundle(const QString &serviceId)
{
    std::lock_guard lock(_preKeyCacheGate);
    _preKeyCache.remove(serviceId.toLower());
}

QCoro::Task<std::optional<QByteArray>> EncryptedContentSender::EnsureSenderCertificateAsync(std::stop_token ct)
{
    auto loading = _messages->LoadSenderCertificateAsync(ct);
    std::optional<QByteArray> certificate = co_await std::move(loading);
    if (certificate && !certificate->isEmpty())
        co_return certificate;
    if (_refreshCertificate) {
        auto refreshing = _refreshCertificate(ct);
        co_await std::move(refreshing);
    }
    auto again = _messages->LoadSenderCertificateAsync(ct);
    certificate = co_await std::move(again);
    if (certificate && certificate->isEmpty())
        certificate.reset();
    co_return certificate;
}

QCoro::Task<bool> EncryptedContentSender::SendOutgoingMessagesAsync(QString destinationServiceId,
                                                                    OutgoingMessageRequest request, std::stop_token ct,
                                                                    bool story)
{
    auto trying = TrySendUnidentifiedAsync(destinationServiceId, request, ct, story);
    if (co_await std::move(trying))
        co_return true;
    const std::optional<bool> storyFlag = story ? std::optional<bool>(true) : std::nullopt;
    auto sending = _rest->SendMessagesAsync(destinationServiceId, request, storyFlag, std::nullopt, ct);
    co_await std::move(sending);
    co_return false;
}

QCoro::Task<bool> EncryptedContentSender::TrySendUnidentifiedAsync(QString destinationServiceId,
                                                                   OutgoingMessageRequest request, std::stop_token ct,
                                                                   bool story)
{
    if (!_options->IsOfficialLike() || request.Messages.isEmpty())
        co_return false;
    for (const OutgoingMessage &message : request.Messages)
        if (message.Type != SealedSenderType)
            co_return false;
    const QString self = _selfAci ? _selfAci() : QString();
    if (!self.isEmpty() && self.compare(destinationServiceId, Qt::CaseInsensitive) == 0)
        co_return false;
    auto deriving = TryGetUnidentifiedAccessKeyAsync(destinationServiceId, ct);
    const std::optional<QByteArray> accessKey = co_await std::move(deriving);
    if (!accessKey)
        co_return false;
    bool sent = false;
    try {
        const std::optional<bool> storyFlag = story ? std::optional<bool>(true) : std::nullopt;
        auto sending = _rest->SendMessagesAsync(destinationServiceId, request, storyFlag, accessKey, ct);
        co_await std::move(sending);
        sent = true;
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // 401, 404 or anything else: the caller repeats the request authenticated.
        sent = false;
    }
    co_return sent;
}

QCoro::Task<std::optional<QByteArray>>
EncryptedContentSender::TryGetUnidentifiedAccessKeyAsync(QString destinationServiceId, std::stop_token ct)
{
    // One keyed read, so a send costs the same however many contacts are stored.
    auto reading = _messages->GetContactAsync(destinationServiceId, ct);
    const std::optional<Storage::ContactRecord> found = co_await std::move(reading);
    if (!found || !found->ProfileKey || found->ProfileKey->size() != 32)
        co_return std::nullopt;
    if (auto key = LibRovozi::Native::ProfileKeyNative::TryDeriveAccessKey(*found->ProfileKey))
        co_return key;
    std::optional<QByteArray> legacy =
        Protocol::Crypto::ProfileCipher::DeriveLegacyUnidentifiedAccessKey(*found->ProfileKey);
    co_return legacy;
}

QCoro::Task<void> EncryptedContentSender::deleteSessionQuietlyAsync(QString address, std::stop_token ct)
{
    try {
        auto deleting = _messages->DeleteSessionAsync(address, ct);
        co_await std::move(deleting);
    } catch (const Corvanti::OperationCanceled &) {
        throw;
    } catch (...) {
        // The session is tried again, and renewed, on the next send.
    }
}

QCoro::Task<void> EncryptedContentSender::ApplyDeviceMismatchAsync(ProtocolPtr protocol, QString destinationServiceId,
                                                                   std::shared_ptr<OutgoingMessageRequest> request,
                                                                   DeviceMismatch mismatch, QByteArray padded,
                                                                   QByteArray senderCert,
                                                                   std::optional<qint32> skipDeviceId,
                                                                   std::stop_token ct)
{
    forgetCachedBundle(destinationServiceId);
    for (const qint32 deviceId : mismatch.ExtraDevices) {
        RemoveMessagesFor(*request, deviceId);
        auto deleting = deleteSessionQuietlyAsync(SessionAddress(destinationServiceId, deviceId), ct);
        co_await std::move(deleting);
    }
    QList<qint32> renew;
    for (const qint32 deviceId : mismatch.StaleDevices + mismatch.MissingDevices)
        if (!(skipDeviceId && *skipDeviceId == deviceId))
            renew.append(deviceId);
    for (const qint32 deviceId : renew) {
        RemoveMessagesFor(*request, deviceId);
        auto deleting = deleteSessionQuietlyAsync(SessionAddress(destinationServiceId, deviceId), ct);
        co_await std::move(deleting);
        auto fetching = _rest->GetPreKeyBundleAsync(destinationServiceId, deviceId, ct);
        const std::optional<PreKeyBundleResponse> bundle = co_await std::move(fetching);
        if (!bundle || !bundle->Devices || !bundle->IdentityKey || bundle->IdentityKey->trimmed().isEmpty())
            continue;
        // Only the device asked for: another one in its place would put two messages for one
        // device into the request.
        std::optional<DevicePreKeys> picked;
        for (const DevicePreKeys &device : *bundle->Devices)
            if (device.DeviceId == deviceId) {
                picked = device;
                break;
            }
        if (!picked || !picked->SignedPreKey)
            continue;
        const QByteArray identityKey =
            Core::Util::RovoziBase64::Decode(*bundle->IdentityKey, QStringLiteral("identityKey"));
        auto encrypting =
            EncryptForDeviceAsync(protocol, destinationServiceId, *picked, identityKey, padded, senderCert, ct);
        const EncryptedPayload payload = co_await std::move(encrypting);
        request->Messages.append(MessageOf(payload, picked->DeviceId, picked->RegistrationId));
    }
}

} // namespace Quelvan::Client::Sending

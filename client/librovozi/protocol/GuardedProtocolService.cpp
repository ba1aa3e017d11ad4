/*
 * Puts a gate of 64 permits in front of a protocol service. An ordinary operation goes through
 * underPermit, which takes one permit, makes the inner call and gives the permit back when the
 * task ends. BeginRunAsync collects all 64, which waits out the operations under way and holds
 * back later ones until EndRun. Staged calls skip the gate because they belong to the run that
 * already holds it.
 */
#include "client/librovozi/protocol/GuardedProtocolService.h"

#include "common/Errors.h"
#include "common/Tasks.h"

#include <type_traits>

namespace Quelvan::LibRovozi::Protocol {

namespace {

// Gives back one permit when the scope ends, by return or by exception. It must be built only
// after the permit was obtained and must not be copied, since each copy would release once more.
struct Permit {
    std::shared_ptr<Corvanti::AsyncSemaphore> semaphore;
    ~Permit() { semaphore->Release(); }
};

// Adds the sender key operations for an inner service that has them. They share the permits of the
// base class, so a run holds back group messages as well as one-to-one ones.
class GuardedSenderKeyProtocolService final : public GuardedProtocolService, public IGroupSenderKeyProtocol {
public:
    GuardedSenderKeyProtocolService(std::shared_ptr<IRovoziProtocolService> inner, IGroupSenderKeyProtocol &keys)
        : GuardedProtocolService(std::move(inner)), _keys(keys)
    {}

    QCoro::Task<QByteArray> CreateDistributionMessageAsync(QByteArray distributionId, std::stop_token ct) override
    {
        return underPermit<QByteArray>(
            [this, distributionId, ct]() { return _keys.CreateDistributionMessageAsync(distributionId, ct); }, ct);
    }
    QCoro::Task<void> ProcessDistributionMessageAsync(QString senderServiceId, qint32 senderDeviceId,
                                                      QByteArray serializedSkdm, std::stop_token ct) override
    {
        return underPermit<void>(
            [this, senderServiceId, senderDeviceId, serializedSkdm, ct]() {
                return _keys.ProcessDistributionMessageAsync(senderServiceId, senderDeviceId, serializedSkdm, ct);
            },
            ct);
    }
    // Takes no permit. The run calling this holds all 64, so waiting for one here would never end.
    QCoro::Task<void> ProcessDistributionMessageStagedAsync(QString senderServiceId, qint32 senderDeviceId,
                                                            QByteArray serializedSkdm,
                                                            std::shared_ptr<Core::Abstractions::IProtocolStore> state,
                                                            std::stop_token ct) override
    {
        return _keys.ProcessDistributionMessageStagedAsync(std::move(senderServiceId), senderDeviceId,
                                                           std::move(serializedSkdm), std::move(state), std::move(ct));
    }
    QCoro::Task<QByteArray> EncryptGroupMessageAsync(QByteArray distributionId, QByteArray plaintext,
                                                     std::stop_token ct) override
    {
        return underPermit<QByteArray>(
            [this, distributionId, plaintext, ct]() { return _keys.EncryptGroupMessageAsync(distributionId, plaintext, ct); },
            ct);
    }
    QCoro::Task<EncryptedPayload> SealSenderKeyAsync(QString recipientServiceId, qint32 deviceId,
                                                     QByteArray senderKeyMessage, QByteArray senderCertificate,
                                                     std::optional<QByteArray> groupId, std::stop_token ct) override
    {
        return underPermit<EncryptedPayload>(
            [=, this]() {
                return _keys.SealSenderKeyAsync(recipientServiceId, deviceId, senderKeyMessage, senderCertificate,
                                                groupId, ct);
            },
            ct);
    }
    // One permit covers the whole recipient list, however long, so a run cannot start between two
    // recipients.
    QCoro::Task<QByteArray> EncryptMultiRecipientSenderKeyAsync(QList<std::pair<QString, qint32>> recipients,
                                                                QByteArray senderKeyMessage,
                                                                QByteArray senderCertificate,
                                                                std::optional<QByteArray> groupId,
                                                                std::stop_token ct) override
    {
        return underPermit<QByteArray>(
            [=, this]() {
                return _keys.EncryptMultiRecipientSenderKeyAsync(recipients, senderKeyMessage, senderCertificate,
                                                                 groupId, ct);
            },
            ct);
    }

private:
    // The same object as the base's _inner, seen through its other interface; _inner keeps it
    // alive.
    IGroupSenderKeyProtocol &_keys;
};

} // namespace

// Callers find out about sender key support by the type of the result, so the wrapper offers that
// interface only when the inner service does.
std::shared_ptr<IRovoziProtocolService> GuardedProtocolService::Wrap(std::shared_ptr<IRovoziProtocolService> inner)
{
    if (!inner)
        throw Corvanti::ArgumentNullException(QStringLiteral("inner"));
    // A second layer would have its own permits, and a run begun on one layer would not hold those
    // of the other. Returning the same instance keeps one gate.
    if (std::dynamic_pointer_cast<GuardedProtocolService>(inner))
        return inner;
    // The cast reads the raw pointer before inner is moved from. The object itself stays where it
    // is, so the reference remains valid.
    if (auto *keys = dynamic_cast<IGroupSenderKeyProtocol *>(inner.get()))
        return std::make_shared<GuardedSenderKeyProtocolService>(std::move(inner), *keys);
    return std::make_shared<GuardedProtocolService>(std::move(inner));
}

// Both semaphores start with everything free. They are shared pointers so that a suspended
// coroutine can hold its own reference to them.
GuardedProtocolService::GuardedProtocolService(std::shared_ptr<IRovoziProtocolService> inner)
    : _inner(std::move(inner)),
      _permits(std::make_shared<Corvanti::AsyncSemaphore>(Permits, Permits)),
      _runs(std::make_shared<Corvanti::AsyncSemaphore>(1, 1))
{
    if (!_inner)
        throw Corvanti::ArgumentNullException(QStringLiteral("inner"));
}

GuardedProtocolService::~GuardedProtocolService() = default;

// Takes the single run slot first, then the permits one at a time. Without the slot two runs could
// each collect part of the permits, say 32 and 32, and wait for each other forever.
QCoro::Task<void> GuardedProtocolService::BeginRunAsync(std::stop_token ct)
{
    const std::shared_ptr<Corvanti::AsyncSemaphore> runs = _runs;
    const std::shared_ptr<Corvanti::AsyncSemaphore> permits = _permits;
    // A cancellation during this wait leaves the coroutine directly, with nothing yet to give
    // back.
    auto waiting = runs->WaitAsync(ct);
    co_await std::move(waiting);
    int taken = 0;
    bool cancelled = false;
    try {
        // Waiters queue in arrival order, so operations that come meanwhile wait behind the run.
        for (; taken < Permits; ++taken) {
            auto permit = permits->WaitAsync(ct);
            co_await std::move(permit);
        }
    } catch (const Corvanti::OperationCanceled &) {
        cancelled = true;
    }
    // Gives back exactly what was taken: if cancelled while waiting for the eleventh permit, taken
    // is 10, so ten are released and then the run slot.
    if (cancelled) {
        for (int i = 0; i < taken; ++i)
            permits->Release();
        runs->Release();
        throw Corvanti::OperationCanceled();
    }
}

// Call it once for each BeginRunAsync that completed, and not after one that raised, which holds
// nothing. The permits go back before the slot, so operations already queued can proceed before
// the next run starts collecting.
void GuardedProtocolService::EndRun()
{
    for (int i = 0; i < Permits; ++i)
        _permits->Release();
    _runs->Release();
}

// The call is kept by value in the coroutine, and the callers' lambdas capture their arguments by
// copy, because it may run long after the method that built it has returned.
template <typename R, typename Call>
QCoro::Task<R> GuardedProtocolService::underPermit(Call call, std::stop_token ct)
{
    const std::shared_ptr<Corvanti::AsyncSemaphore> permits = _permits;
    // Keeps the inner service alive while this coroutine is suspended.
    const std::shared_ptr<IRovoziProtocolService> keep = _inner;
    auto waiting = permits->WaitAsync(ct);
    co_await std::move(waiting);
    // Only reached once the wait has succeeded, so a cancelled wait releases nothing.
    const Permit held{permits};
    if constexpr (std::is_void_v<R>) {
        // The call is made under the permit, not just awaited under it: an inner service may do
        // all its work before it hands back the task.
        auto task = call();
        co_await std::move(task);
    } else {
        auto task = call();
        R result = co_await std::move(task);
        co_return result;
    }
}

// Key generation may suspend on the store; the permit stays held across that, so a run cannot
// begin halfway through.
QCoro::Task<GeneratedDeviceKeys> GuardedProtocolService::GenerateDeviceKeysAsync(
    Core::Models::AccountCredentials credentials, bool enablePq, std::stop_token ct)
{
    return underPermit<GeneratedDeviceKeys>(
        [this, credentials, enablePq, ct]() { return _inner->GenerateDeviceKeysAsync(credentials, enablePq, ct); }, ct);
}

QCoro::Task<void> GuardedProtocolService::ProcessPreKeyBundleAsync(QString recipientServiceId, qint32 deviceId,
                                                                   RemotePreKeyBundle bundle, std::stop_token ct)
{
    return underPermit<void>(
        [this, recipientServiceId, deviceId, bundle, ct]() {
            return _inner->ProcessPreKeyBundleAsync(recipientServiceId, deviceId, bundle, ct);
        },
        ct);
}

// Permits keep operations apart from runs, not from one another. Two encryptions may both hold
// one, and their order is left to the inner service.
QCoro::Task<EncryptedPayload> GuardedProtocolService::EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                                   QByteArray plaintext, std::stop_token ct)
{
    return underPermit<EncryptedPayload>(
        [this, recipientServiceId, deviceId, plaintext, ct]() {
            return _inner->EncryptAsync(recipientServiceId, deviceId, plaintext, ct);
        },
        ct);
}

QCoro::Task<EncryptedPayload> GuardedProtocolService::EncryptAsync(QString recipientServiceId, qint32 deviceId,
                                                                   QByteArray plaintext, QByteArray senderCertificate,
                                                                   std::stop_token ct)
{
    return underPermit<EncryptedPayload>(
        [this, recipientServiceId, deviceId, plaintext, senderCertificate, ct]() {
            return _inner->EncryptAsync(recipientServiceId, deviceId, plaintext, senderCertificate, ct);
        },
        ct);
}

// For use outside a run. Called and awaited by the holder of the turn, it would wait for a permit
// that the holder itself has; such a caller uses DecryptStagedAsync.
QCoro::Task<DecryptResult> GuardedProtocolService::DecryptAsync(QString senderServiceId, qint32 senderDeviceId,
                                                                qint32 envelopeType, QByteArray ciphertext,
                                                                std::stop_token ct)
{
    return underPermit<DecryptResult>(
        [this, senderServiceId, senderDeviceId, envelopeType, ciphertext, ct]() {
            return _inner->DecryptAsync(senderServiceId, senderDeviceId, envelopeType, ciphertext, ct);
        },
        ct);
}

QCoro::Task<DecryptResult> GuardedProtocolService::DecryptStagedAsync(
    QString senderServiceId, qint32 senderDeviceId, qint32 envelopeType, QByteArray ciphertext,
    std::shared_ptr<Core::Abstractions::IProtocolStore> state, std::stop_token ct)
{
    // Only the run that holds the turn decrypts staged.
    return _inner->DecryptStagedAsync(std::move(senderServiceId), senderDeviceId, envelopeType, std::move(ciphertext),
                                      std::move(state), std::move(ct));
}

} // namespace Quelvan::LibRovozi::Protocol

/*
 * Lets the native protocol library read and write protocol state in the asynchronous message store
 * through plain C callbacks. A store table carries a context number and function pointers; when
 * the library calls one, the entry point takes over the handles it was passed, looks the number up
 * in a process-wide registry, and runs the matching method of the context. That method turns
 * handles into strings and bytes, waits for the store and hands back a new native object or a
 * flag. Exceptions end at the entry point as -1. A context has to stay registered and alive for as
 * long as a native call may use its tables.
 */
#include "client/librovozi/protocol/LibRovoziStoreContext.h"
#include "client/librovozi/protocol/PreKeyBook.h"

#include "client/core/identity/IdentityKeyBytes.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "common/Errors.h"
#include "common/SerialWorker.h"

#include <mutex>
#include <unordered_map>

namespace Quelvan::LibRovozi::Protocol {

namespace {

using Native::EntryPoint;
using Native::LibRovoziInterop;
using Native::LibRovoziNative;
using Native::NativeHandle;
using Native::RovoziBorrowedBuffer;
using Native::RovoziConstPointer;
using Native::RovoziMutPointer;
using Native::RovoziOwnedBuffer;
using Native::RovoziUuid;

using SerializeExport = EntryPoint<Native::RovoziError *(RovoziOwnedBuffer *, RovoziConstPointer)>;
using DeserializeExport = EntryPoint<Native::RovoziError *(RovoziMutPointer *, RovoziBorrowedBuffer)>;

// Contexts by their ctx value. Values are never reused, so a stale one resolves to nothing.
struct Registry {
    // Guards both fields below; it is held only for a lookup or a change of the map, never while a
    // store operation runs.
    std::mutex mutex;
    std::unordered_map<quintptr, LibRovoziStoreContext *> live;
    // The last number given out. The first context gets 1, so 0 never names a context and From can
    // refuse it outright.
    quintptr last = 0;
};

Registry &registry()
{
    static Registry *const r = new Registry; // callbacks may still resolve while the process exits
    return *r;
}

// The callbacks run on the thread of the native call (or one of the library's), which must not go
// back to an event loop while the library waits: every store operation is waited for in place.
template <typename Start>
auto waitForStore(Start &&start)
{
    // The callables passed in capture their caller's locals by reference. That holds only because
    // this call does not return before the store operation has finished.
    return Corvanti::SerialWorker::WaitInPlace(std::forward<Start>(start));
}

// The name is copied out and the native address released before the caller starts waiting for the
// store, so no address handle is held during the wait.
QString takeName(NativeHandle &address)
{
    const QString name = LibRovoziInterop::GetAddressName(address.Const());
    address.Reset();
    return name;
}

// Both parts must be read before the handle is reset. An address with name "abc" and device 2
// becomes "abc.2", the key used for sessions and sender keys alike.
QString takeSessionAddress(NativeHandle &address)
{
    const QString name = LibRovoziInterop::GetAddressName(address.Const());
    const quint32 deviceId = LibRovoziInterop::GetAddressDeviceId(address.Const());
    address.Reset();
    return LibRovoziStoreContext::SessionAddress(name, deviceId);
}

QByteArray takePublicKey(NativeHandle &key)
{
    const QByteArray bytes = LibRovoziInterop::SerializePublicKey(key.Const());
    key.Reset();
    return bytes;
}

// Turns a native record into bytes and releases the record. Check comes before TakeBuffer, so a
// failed serialisation raises and the output buffer is never read as a result.
QByteArray takeRecord(const SerializeExport &serialize, NativeHandle &record)
{
    RovoziOwnedBuffer out{nullptr, 0};
    LibRovoziInterop::Check(serialize(&out, record.Const()));
    QByteArray bytes = LibRovoziInterop::TakeBuffer(out);
    record.Reset();
    return bytes;
}

// Builds a native record from stored bytes, which are lent only for the duration of the call. The
// raw pointer returned has no owner here: it travels through the callback's result place to the
// library.
RovoziMutPointer newRecord(const DeserializeExport &deserialize, QByteArrayView bytes)
{
    RovoziMutPointer record{nullptr};
    LibRovoziInterop::WithBorrowedBuffer(
        bytes, [&](RovoziBorrowedBuffer data) { LibRovoziInterop::Check(deserialize(&record, data)); });
    return record;
}

// Being marked as never returning, it lets the loaders dereference their optional straight after
// the check. An absent pre-key 7 raises "Missing prekey 7".
[[noreturn]] void missing(const char *what, quint32 id)
{
    throw Corvanti::InvalidOperationException(QLatin1String(what) + QString::number(id));
}

// ---- the entry points the tables hold: one frame each, any failure answers -1 ----

// A callback on a thread of the library's own works for the operation's thread, which is blocked in
// the native call: it takes that thread's worker turn, so a store running on that very worker can
// still answer.
template <typename Body>
std::int32_t frame(void *ctx, Body &&body) noexcept
{
    // No exception may cross into the native caller, and leaving this noexcept function with one
    // would end the process. Looking up the context is inside the try as well, so a stale or zero
    // ctx also answers -1.
    try {
        const LibRovoziStoreContext &context = LibRovoziStoreContext::From(ctx);
        // Must be set up before the body, whose store waits depend on it, and lasts until the body
        // has finished, whether it returns or throws.
        const Corvanti::LentWorkerTurn turn(context.CallerTurn());
        body(context);
        return 0;
    } catch (...) {
        // The exception's text is dropped here; the library learns only that the callback failed.
        return -1;
    }
}

// Entry points wrap their arguments before entering frame, so ownership is settled even when the
// context does not resolve and the body never runs.
NativeHandle addressHandle(RovoziMutPointer address) noexcept
{
    return NativeHandle(address, LibRovoziNative::AddressDestroy);
}

NativeHandle publicKeyHandle(RovoziMutPointer key) noexcept
{
    return NativeHandle(key, LibRovoziNative::PublicKeyDestroy);
}

// Empties the result place before the body runs. If the body then throws, the library finds null
// or 0 there beside the -1, not leftover memory. A null place raises inside the frame and so
// becomes -1 too.
template <typename Out>
void clear(Out *out)
{
    if (!out)
        throw Corvanti::InvalidOperationException(QStringLiteral("store callback without a result place"));
    *out = Out{};
}

std::int32_t onGetLocalIdentityKeyPair(void *ctx, Native::RovoziPairPrivatePublic *out)
{
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.GetLocalIdentityKeyPair();
    });
}

std::int32_t onGetLocalRegistrationId(void *ctx, std::uint32_t *out)
{
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.GetLocalRegistrationId();
    });
}

std::int32_t onGetIdentityKey(void *ctx, RovoziMutPointer *out, RovoziMutPointer address)
{
    NativeHandle a = addressHandle(address);
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.GetIdentityKey(std::move(a));
    });
}

// The answer in outChanged is 1 only when a different key was replaced; a first key or the same
// key again gives 0. The return value tells success or failure separately.
std::int32_t onSaveIdentityKey(void *ctx, std::uint8_t *outChanged, RovoziMutPointer address,
                               RovoziMutPointer publicKey)
{
    NativeHandle a = addressHandle(address);
    NativeHandle k = publicKeyHandle(publicKey);
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(outChanged);
        *outChanged = c.SaveIdentityKey(std::move(a), std::move(k)) ? 1 : 0;
    });
}

std::int32_t onIsTrustedIdentity(void *ctx, std::uint8_t *outTrusted, RovoziMutPointer address,
                                 RovoziMutPointer publicKey, std::uint32_t direction)
{
    NativeHandle a = addressHandle(address);
    NativeHandle k = publicKeyHandle(publicKey);
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(outTrusted);
        *outTrusted = c.IsTrustedIdentity(std::move(a), std::move(k), direction) ? 1 : 0;
    });
}

// A null record with return value 0 means that there is no session, which is an ordinary answer;
// -1 means that the lookup itself failed.
std::int32_t onLoadSession(void *ctx, RovoziMutPointer *out, RovoziMutPointer address)
{
    NativeHandle a = addressHandle(address);
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.LoadSession(std::move(a));
    });
}

std::int32_t onStoreSession(void *ctx, RovoziMutPointer address, RovoziMutPointer record)
{
    NativeHandle a = addressHandle(address);
    NativeHandle r(record, LibRovoziNative::SessionRecordDestroy);
    return frame(ctx, [&](const LibRovoziStoreContext &c) { c.StoreSession(std::move(a), std::move(r)); });
}

// Unlike a session, an absent pre-key is a failure: the body raises, so the library gets -1 and
// not a null record with 0.
std::int32_t onLoadPreKey(void *ctx, RovoziMutPointer *out, std::uint32_t id)
{
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.LoadPreKey(id);
    });
}

std::int32_t onStorePreKey(void *ctx, std::uint32_t id, RovoziMutPointer record)
{
    NativeHandle r(record, LibRovoziNative::PreKeyRecordDestroy);
    return frame(ctx, [&](const LibRovoziStoreContext &c) { c.StorePreKey(id, std::move(r)); });
}

std::int32_t onRemovePreKey(void *ctx, std::uint32_t id)
{
    return frame(ctx, [&](const LibRovoziStoreContext &c) { c.RemovePreKey(id); });
}

std::int32_t onLoadSignedPreKey(void *ctx, RovoziMutPointer *out, std::uint32_t id)
{
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.LoadSignedPreKey(id);
    });
}

std::int32_t onStoreSignedPreKey(void *ctx, std::uint32_t id, RovoziMutPointer record)
{
    NativeHandle r(record, LibRovoziNative::SignedPreKeyRecordDestroy);
    return frame(ctx, [&](const LibRovoziStoreContext &c) { c.StoreSignedPreKey(id, std::move(r)); });
}

std::int32_t onLoadKyberPreKey(void *ctx, RovoziMutPointer *out, std::uint32_t id)
{
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.LoadKyberPreKey(id);
    });
}

std::int32_t onStoreKyberPreKey(void *ctx, std::uint32_t id, RovoziMutPointer record)
{
    NativeHandle r(record, LibRovoziNative::KyberPreKeyRecordDestroy);
    return frame(ctx, [&](const LibRovoziStoreContext &c) { c.StoreKyberPreKey(id, std::move(r)); });
}

// The second id is not used, but the base key still arrives as an owned handle and has to be taken
// over, or it would leak.
std::int32_t onMarkKyberPreKeyUsed(void *ctx, std::uint32_t kyberPreKeyId, std::uint32_t, RovoziMutPointer baseKey)
{
    NativeHandle k = publicKeyHandle(baseKey);
    return frame(ctx, [&](const LibRovoziStoreContext &c) { c.MarkKyberPreKeyUsed(kyberPreKeyId, std::move(k)); });
}

std::int32_t onLoadSenderKey(void *ctx, RovoziMutPointer *out, RovoziMutPointer address, RovoziUuid distributionId)
{
    NativeHandle a = addressHandle(address);
    return frame(ctx, [&](const LibRovoziStoreContext &c) {
        clear(out);
        *out = c.LoadSenderKey(std::move(a), distributionId);
    });
}

std::int32_t onStoreSenderKey(void *ctx, RovoziMutPointer address, RovoziUuid distributionId, RovoziMutPointer record)
{
    NativeHandle a = addressHandle(address);
    NativeHandle r(record, LibRovoziNative::SenderKeyRecordDestroy);
    return frame(ctx,
                 [&](const LibRovoziStoreContext &c) { c.StoreSenderKey(std::move(a), distributionId, std::move(r)); });
}

// The library never releases a context; the operation that made it does.
void onDestroy(void *) {}

} // namespace

// Has to run on the thread of the operation that will make the native call, because the worker
// turn is read from the current thread here and lent to callbacks later.
LibRovoziStoreContext::LibRovoziStoreContext(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                                             std::shared_ptr<const Core::Models::AccountCredentials> credentials)
    : _store(std::move(store)), _credentials(std::move(credentials)), _callerTurn(Corvanti::LentWorkerTurn::Held())
{
    // Both checks come before the registration. A constructor that throws gets no destructor call,
    // so an entry made earlier would stay in the registry pointing at a dead object.
    if (!_store)
        throw Corvanti::ArgumentNullException(QStringLiteral("store"));
    if (!_credentials)
        throw Corvanti::ArgumentNullException(QStringLiteral("credentials"));
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // The counter moves only after the insertion has succeeded. With last at 4 the context gets 5;
    // if emplace throws, last stays 4 and nothing is registered.
    const quintptr handle = r.last + 1;
    r.live.emplace(handle, this); // std::bad_alloc when it cannot be made
    r.last = handle;
    _selfHandle = handle;
}

void LibRovoziStoreContext::Dispose() noexcept
{
    // The exchange lets one caller through, so an explicit Dispose followed by the destructor, or
    // two at once, erases the entry a single time.
    if (_disposed.exchange(true))
        return;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.live.erase(_selfHandle);
}

LibRovoziStoreContext &LibRovoziStoreContext::From(void *ctx)
{
    // The value is a number in the shape of a pointer and is never dereferenced, so a callback
    // arriving with an old ctx fails the lookup and touches no freed memory.
    const auto handle = reinterpret_cast<quintptr>(ctx);
    if (handle == 0)
        throw Corvanti::InvalidOperationException(QStringLiteral("Store callback without a context"));
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.live.find(handle);
    if (it == r.live.end())
        throw Corvanti::InvalidOperationException(QStringLiteral("Store context is no longer registered"));
    // The lock ends with this return and does not protect the context afterwards. Whoever owns it
    // must not dispose of or destroy it until the native call has come back.
    return *it->second;
}

Native::RovoziFfiIdentityKeyStore LibRovoziStoreContext::CreateIdentityStore() const noexcept
{
    // The initialisers are positional: their order has to follow the fields of the native table,
    // here and in the other five tables. The context number is copied in, so a table stops working
    // once its context is disposed.
    return {Ctx(),
            &onGetLocalIdentityKeyPair,
            &onGetLocalRegistrationId,
            &onGetIdentityKey,
            &onSaveIdentityKey,
            &onIsTrustedIdentity,
            &onDestroy};
}

Native::RovoziFfiSessionStore LibRovoziStoreContext::CreateSessionStore() const noexcept
{
    return {Ctx(), &onLoadSession, &onStoreSession, &onDestroy};
}

Native::RovoziFfiPreKeyStore LibRovoziStoreContext::CreatePreKeyStore() const noexcept
{
    return {Ctx(), &onLoadPreKey, &onStorePreKey, &onRemovePreKey, &onDestroy};
}

Native::RovoziFfiSignedPreKeyStore LibRovoziStoreContext::CreateSignedPreKeyStore() const noexcept
{
    return {Ctx(), &onLoadSignedPreKey, &onStoreSignedPreKey, &onDestroy};
}

Native::RovoziFfiKyberPreKeyStore LibRovoziStoreContext::CreateKyberPreKeyStore() const noexcept
{
    return {Ctx(), &onLoadKyberPreKey, &onStoreKyberPreKey, &onMarkKyberPreKeyUsed, &onDestroy};
}

Native::RovoziFfiSenderKeyStore LibRovoziStoreContext::CreateSenderKeyStore() const noexcept
{
    return {Ctx(), &onLoadSenderKey, &onStoreSenderKey, &onDestroy};
}

bool LibRovoziStoreContext::LooksLikeManagedJson(QByteArrayView record) noexcept
{
    // The emptiness test has to come first, since front() on an empty view is undefined. An empty
    // record therefore gives false, and callers check for it themselves.
    return !record.isEmpty() && record.front() == '{';
}

QByteArray LibRovoziStoreContext::EnsureDjbTypeByte(QByteArrayView key)
{
    // A bare 32-byte key becomes 33 bytes starting with 0x05, while a 33-byte key that already has
    // its type byte passes through untouched.
    if (key.size() == 32)
        return QByteArray(1, '\x05') + key.toByteArray();
    return key.toByteArray();
}

QString LibRovoziStoreContext::SessionAddress(const QString &name, quint32 deviceId)
{
    return name + u'.' + QString::number(deviceId);
}

// ---- the bodies ----

Native::RovoziPairPrivatePublic LibRovoziStoreContext::GetLocalIdentityKeyPair() const
{
    // Every native operation acts as the account identity (ACI); the phone-number identity is never offered.
    NativeHandle privateKey(LibRovoziInterop::DeserializePrivateKey(_credentials->AciIdentityPrivateKey),
                            LibRovoziNative::PrivateKeyDestroy);
    // The public half is derived from the private key and not read from the credentials, so the
    // two halves always belong together.
    NativeHandle publicKey(LibRovoziNative::PublicKeyDestroy);
    LibRovoziInterop::Check(LibRovoziNative::PrivateKeyGetPublicKey(publicKey.Out(), privateKey.Const()));
    // Ownership is given up only here, after every step that can throw. Until then both handles
    // still belong to this frame, so a failure leaves nothing behind.
    return {privateKey.Release(), publicKey.Release()};
}

quint32 LibRovoziStoreContext::GetLocalRegistrationId() const
{
    return static_cast<quint32>(_credentials->RegistrationId);
}

RovoziMutPointer LibRovoziStoreContext::GetIdentityKey(NativeHandle address) const
{
    // Only the name is used and the device id ignored, so all devices of one contact share a
    // single stored identity.
    const QString name = takeName(address);
    const std::optional<QByteArray> stored = waitForStore([&] { return _store->LoadIdentityAsync(name); });
    if (!stored || stored->isEmpty())
        return RovoziMutPointer{nullptr};
    return LibRovoziInterop::DeserializePublicKey(EnsureDjbTypeByte(*stored));
}

bool LibRovoziStoreContext::SaveIdentityKey(NativeHandle address, NativeHandle publicKey) const
{
    const QString name = takeName(address);
    const QByteArray key = takePublicKey(publicKey);
    // The old key must be read before the new one is written; afterwards the comparison would find
    // the new key against itself and never report a change. The save happens even when the key is
    // the same.
    const std::optional<QByteArray> existing = waitForStore([&] { return _store->LoadIdentityAsync(name); });
    waitForStore([&] { return _store->SaveIdentityAsync(name, key); });
    return existing.has_value() && !Core::Util::IdentityKeyBytes::Equal(*existing, key);
}

bool LibRovoziStoreContext::IsTrustedIdentity(NativeHandle address, NativeHandle publicKey, quint32 direction) const
{
    const QString name = takeName(address);
    const QByteArray key = takePublicKey(publicKey);
    // A contact who registered again must stay readable: what arrives is trusted, and the library
    // saves the key once the message is read, which the store records as a change (unverified).
    if (direction == Native::RovoziIdentityDirection::Receiving)
        return true;
    // With nothing stored yet the first key is accepted. Otherwise the trust record is fetched
    // only if the keys differ, which spares the usual case a second wait.
    const std::optional<QByteArray> stored = waitForStore([&] { return _store->LoadIdentityAsync(name); });
    if (!stored || Core::Util::IdentityKeyBytes::Equal(*stored, key))
        return true;
    // Sending to a new key: refused only where the user confirmed the one it replaces, so a changed
    // safety number the user vouched for is never passed over in silence.
    const Core::Models::IdentityTrust trust = waitForStore([&] { return _store->GetIdentityTrustAsync(name); });
    // With key A stored and B offered for sending, the answer is yes while A is unverified and no
    // once the user has verified it.
    return !trust.Verified;
}

RovoziMutPointer LibRovoziStoreContext::LoadSession(NativeHandle address) const
{
    const QString key = takeSessionAddress(address);
    const std::optional<QByteArray> raw = waitForStore([&] { return _store->LoadSessionAsync(key); });
    // Null makes the library treat the device as having none. A JSON record stays in the store
    // until StoreSession writes a native one under the same address.
    if (!raw || raw->isEmpty() || LooksLikeManagedJson(*raw))
        return RovoziMutPointer{nullptr};
    return newRecord(LibRovoziNative::SessionRecordDeserialize, *raw);
}

void LibRovoziStoreContext::StoreSession(NativeHandle address, NativeHandle record) const
{
    // Key and bytes are complete before the store is called, so a record that cannot be serialised
    // leaves the stored session as it was.
    const QString key = takeSessionAddress(address);
    const QByteArray bytes = takeRecord(LibRovoziNative::SessionRecordSerialize, record);
    waitForStore([&] { return _store->SaveSessionAsync(key, bytes); });
}

RovoziMutPointer LibRovoziStoreContext::LoadPreKey(quint32 id) const
{
    const std::optional<QByteArray> raw = waitForStore([&] { return _store->LoadPreKeyAsync(id); });
    if (!raw)
        missing("Missing prekey ", id);
    return newRecord(LibRovoziNative::PreKeyRecordDeserialize, *raw);
}

void LibRovoziStoreContext::StorePreKey(quint32 id, NativeHandle record) const
{
    const QByteArray bytes = takeRecord(LibRovoziNative::PreKeyRecordSerialize, record);
    waitForStore([&] { return _store->SavePreKeyAsync(id, bytes); });
}

void LibRovoziStoreContext::RemovePreKey(quint32 id) const
{
    waitForStore([&] { return _store->RemovePreKeyAsync(id); });
}

RovoziMutPointer LibRovoziStoreContext::LoadSignedPreKey(quint32 id) const
{
    // Id 0 holds the key book, never a key.
    const std::optional<QByteArray> raw =
        id == PreKeyBook::StoreId ? std::nullopt : waitForStore([&] { return _store->LoadSignedPreKeyAsync(id); });
    // Id 0 arrives here without a store read and fails as "Missing signed prekey 0", so the book's
    // bytes are never handed to the deserialiser as a key.
    if (!raw)
        missing("Missing signed prekey ", id);
    return newRecord(LibRovoziNative::SignedPreKeyRecordDeserialize, *raw);
}

void LibRovoziStoreContext::StoreSignedPreKey(quint32 id, NativeHandle record) const
{
    const QByteArray bytes = takeRecord(LibRovoziNative::SignedPreKeyRecordSerialize, record);
    waitForStore([&] { return _store->SaveSignedPreKeyAsync(id, bytes); });
}

RovoziMutPointer LibRovoziStoreContext::LoadKyberPreKey(quint32 id) const
{
    const std::optional<QByteArray> raw = waitForStore([&] { return _store->LoadKyberPreKeyAsync(id); });
    if (!raw)
        missing("Missing kyber prekey ", id);
    return newRecord(LibRovoziNative::KyberPreKeyRecordDeserialize, *raw);
}

void LibRovoziStoreContext::StoreKyberPreKey(quint32 id, NativeHandle record) const
{
    const QByteArray bytes = takeRecord(LibRovoziNative::KyberPreKeyRecordSerialize, record);
    waitForStore([&] { return _store->SaveKyberPreKeyAsync(id, bytes); });
}

void LibRovoziStoreContext::MarkKyberPreKeyUsed(quint32 id, NativeHandle baseKey) const
{
    // The base key plays no part in the decision, so it is released before any waiting.
    baseKey.Reset();
    // Ids 0 and 1 are kept without consulting the book, so no store access happens for them.
    if (id <= LastResortKyberPreKeyId)
        return;
    // Last-resort keys survive being used, whatever their id.
    const std::optional<QByteArray> book =
        waitForStore([&] { return _store->LoadSignedPreKeyAsync(PreKeyBook::StoreId); });
    // The book is read afresh on each call. If it lists id 7 as last-resort, key 7 stays; if it
    // does not, or there is no book that parses, key 7 counts as one-time and is removed below.
    if (const std::optional<PreKeyBook> parsed = PreKeyBook::Parse(book); parsed && parsed->IsLastResortKyber(id))
        return;
    waitForStore([&] { return _store->RemoveKyberPreKeyAsync(id); });
}

RovoziMutPointer LibRovoziStoreContext::LoadSenderKey(NativeHandle address, RovoziUuid distributionId) const
{
    // A sender key is found by two things together, the sending device and the distribution id, so
    // one device can have separate keys for several distributions.
    const QString key = takeSessionAddress(address);
    const QByteArray distribution = distributionId.ToArray();
    const std::optional<QByteArray> raw = waitForStore([&] { return _store->LoadSenderKeyAsync(key, distribution); });
    // No key yet is an ordinary answer here, as with sessions, and is given as null instead of an
    // exception.
    if (!raw || raw->isEmpty())
        return RovoziMutPointer{nullptr};
    return newRecord(LibRovoziNative::SenderKeyRecordDeserialize, *raw);
}

void LibRovoziStoreContext::StoreSenderKey(NativeHandle address, RovoziUuid distributionId, NativeHandle record) const
{
    // Must build the same address and distribution bytes as LoadSenderKey, or a key saved here
    // would not be found again.
    const QString key = takeSessionAddress(address);
    const QByteArray distribution = distributionId.ToArray();
    const QByteArray bytes = takeRecord(LibRovoziNative::SenderKeyRecordSerialize, record);
    waitForStore([&] { return _store->SaveSenderKeyAsync(key, distribution, bytes); });
}

} // namespace Quelvan::LibRovozi::Protocol

#pragma once
// The store tables through which the native protocol library reads and writes all protocol state: the
// client's message store and the account's credentials behind the library's callback shapes.
//
// The library keeps no state of its own; during one native call it calls back into these tables, and
// every callback waits in place, without a time limit, for the message store. The store must therefore
// complete without the waiting thread and without the protocol service's lock (its serial worker does).
// Nothing is cached between callbacks: the library always sees what the store holds.
//
// Stored forms: sessions, pre-keys and sender keys as the library's own serialised records, sessions
// under "<service id>.<device id>", identities under the bare service id. A session record starting
// with "{" is the fallback protocol's JSON and counts as no session.

#include "client/core/abstractions/IProtocolStore.h"
#include "client/core/models/AccountCredentials.h"
#include "client/librovozi/native/NativeHandle.h"
#include "client/librovozi/native/RovoziFfi.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace Quelvan::LibRovozi::Protocol {

class LibRovoziStoreContext {
public:
    // Registers the context so that Ctx() resolves to it.
    LibRovoziStoreContext(std::shared_ptr<Core::Abstractions::IProtocolStore> store,
                          std::shared_ptr<const Core::Models::AccountCredentials> credentials);
    ~LibRovoziStoreContext() { Dispose(); }
    LibRovoziStoreContext(const LibRovoziStoreContext &) = delete;
    LibRovoziStoreContext &operator=(const LibRovoziStoreContext &) = delete;

    // Releases the registration once: Ctx() no longer resolves afterwards.
    void Dispose() noexcept;

    void *Ctx() const noexcept { return reinterpret_cast<void *>(_selfHandle); }
    // The live context registered under `ctx`; InvalidOperationException for 0 or a released one.
    static LibRovoziStoreContext &From(void *ctx);

    Native::RovoziFfiIdentityKeyStore CreateIdentityStore() const noexcept;
    Native::RovoziFfiSessionStore CreateSessionStore() const noexcept;
    Native::RovoziFfiPreKeyStore CreatePreKeyStore() const noexcept;
    Native::RovoziFfiSignedPreKeyStore CreateSignedPreKeyStore() const noexcept;
    Native::RovoziFfiKyberPreKeyStore CreateKyberPreKeyStore() const noexcept;
    Native::RovoziFfiSenderKeyStore CreateSenderKeyStore() const noexcept;

    // The callback bodies in the program's own terms. Each takes over the handles it is given and
    // raises on failure; the callback entry points answer -1 for that. Returned handles are new.
    Native::RovoziPairPrivatePublic GetLocalIdentityKeyPair() const;
    quint32 GetLocalRegistrationId() const;
    // A null handle when nothing (or an empty key) is stored.
    Native::RovoziMutPointer GetIdentityKey(Native::NativeHandle address) const;
    // True when a different key was replaced.
    bool SaveIdentityKey(Native::NativeHandle address, Native::NativeHandle publicKey) const;
    bool IsTrustedIdentity(Native::NativeHandle address, Native::NativeHandle publicKey, quint32 direction) const;
    Native::RovoziMutPointer LoadSession(Native::NativeHandle address) const;
    void StoreSession(Native::NativeHandle address, Native::NativeHandle record) const;
    // A missing key raises InvalidOperationException "Missing prekey <id>" (signed, kyber alike).
    Native::RovoziMutPointer LoadPreKey(quint32 id) const;
    void StorePreKey(quint32 id, Native::NativeHandle record) const;
    void RemovePreKey(quint32 id) const;
    Native::RovoziMutPointer LoadSignedPreKey(quint32 id) const;
    void StoreSignedPreKey(quint32 id, Native::NativeHandle record) const;
    Native::RovoziMutPointer LoadKyberPreKey(quint32 id) const;
    void StoreKyberPreKey(quint32 id, Native::NativeHandle record) const;
    void MarkKyberPreKeyUsed(quint32 id, Native::NativeHandle baseKey) const;
    Native::RovoziMutPointer LoadSenderKey(Native::NativeHandle address, Native::RovoziUuid distributionId) const;
    void StoreSenderKey(Native::NativeHandle address, Native::RovoziUuid distributionId,
                        Native::NativeHandle record) const;

    // Non-empty and first byte "{".
    static bool LooksLikeManagedJson(QByteArrayView record) noexcept;
    // Exactly 32 bytes gain the 0x05 type byte; anything else comes back unchanged.
    static QByteArray EnsureDjbTypeByte(QByteArrayView key);
    // "<name>.<device id>".
    static QString SessionAddress(const QString &name, quint32 deviceId);

    // The worker turn held by the thread that made the context (the operation's thread), if any.
    const QThreadPool *CallerTurn() const noexcept { return _callerTurn; }

    // Ids 0 and 1 are kept when used: 1 is the last-resort Kyber key.
    static constexpr quint32 LastResortKyberPreKeyId = 1;

private:
    std::shared_ptr<Core::Abstractions::IProtocolStore> _store;
    std::shared_ptr<const Core::Models::AccountCredentials> _credentials;
    quintptr _selfHandle = 0;
    std::atomic<bool> _disposed{false};
    const QThreadPool *_callerTurn;
};

// The five tables of one context, kept in place for the native call that gets their addresses; the
// sender-key table is made on demand. Lives in the frame of the operation making the call.
class PinnedStores {
public:
    explicit PinnedStores(const LibRovoziStoreContext &context) noexcept
        : _ctx(context),
          _identity(context.CreateIdentityStore()),
          _session(context.CreateSessionStore()),
          _preKey(context.CreatePreKeyStore()),
          _signed(context.CreateSignedPreKeyStore()),
          _kyber(context.CreateKyberPreKeyStore())
    {}
    PinnedStores(const PinnedStores &) = delete;
    PinnedStores &operator=(const PinnedStores &) = delete;

    // action(identity, session, preKey, signedPreKey, kyber), synchronously; the addresses are valid
    // only during the call.
    template <typename StorePointersAction>
    decltype(auto) WithPointers(StorePointersAction &&action) const
    {
        return std::forward<StorePointersAction>(action)(pointer(_identity), pointer(_session), pointer(_preKey),
                                                         pointer(_signed), pointer(_kyber));
    }

    // action(senderKey), synchronously.
    template <typename SenderKeyStoreAction>
    decltype(auto) WithSenderKey(SenderKeyStoreAction &&action) const
    {
        const Native::RovoziFfiSenderKeyStore senderKey = _ctx.CreateSenderKeyStore();
        return std::forward<SenderKeyStoreAction>(action)(pointer(senderKey));
    }

private:
    template <typename Table>
    static Native::RovoziConstPointerStore pointer(const Table &table) noexcept
    {
        return Native::RovoziConstPointerStore{&table};
    }

    const LibRovoziStoreContext &_ctx;
    Native::RovoziFfiIdentityKeyStore _identity;
    Native::RovoziFfiSessionStore _session;
    Native::RovoziFfiPreKeyStore _preKey;
    Native::RovoziFfiSignedPreKeyStore _signed;
    Native::RovoziFfiKyberPreKeyStore _kyber;
};

} // namespace Quelvan::LibRovozi::Protocol

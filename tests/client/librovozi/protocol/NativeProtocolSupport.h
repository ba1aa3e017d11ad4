#pragma once
// The native protocol service over the stand-in library: two accounts with real message stores, a
// store wrapper that notes every operation (with the thread it ran on) and can be slowed down, the
// stand-in's record format, and the store-callback probes.

#include "BuildPaths.h"
#include "client/librovozi/native/LibRovoziException.h"
#include "client/librovozi/protocol/FfiRovoziProtocolService.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "common/SerialWorker.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"

#include "tests/client/librovozi/fake/FakeControl.h"
#include "tests/client/librovozi/native/FakeLibrary.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace NativeTesting {

using Quelvan::Core::Abstractions::IProtocolStore;
using Quelvan::Core::Models::AccountCredentials;
using Quelvan::Core::Models::IdentityTrust;
using Quelvan::LibRovozi::Native::LibRovoziException;
using Quelvan::LibRovozi::Protocol::DecryptResult;
using Quelvan::LibRovozi::Protocol::EncryptedPayload;
using Quelvan::LibRovozi::Protocol::FfiRovoziProtocolService;
using Quelvan::LibRovozi::Protocol::GeneratedDeviceKeys;
using Quelvan::LibRovozi::Protocol::RemotePreKeyBundle;
namespace Crypto = Corvanti::Crypto;

// For tasks that may still be waiting on other threads, such as store operations; the task is
// consumed. Use take for a task that is already complete.
template <typename T>
T sync(QCoro::Task<T> &&task)
{
    return Corvanti::Testing::waitFor(std::move(task));
}

// The result of a task the native service hands back complete, on any thread.
template <typename T>
T take(QCoro::Task<T> &&task)
{
    // The lambda moves the task out, so it can hand it over only once.
    return Corvanti::SerialWorker::WaitInPlace([&] { return std::move(task); });
}

// The message of what fn throws, or "<no error>".
inline QString errorOf(const std::function<void()> &fn)
{
    // Only exceptions derived from std::exception become text; anything else passes through to the
    // test.
    try {
        fn();
    } catch (const std::exception &e) {
        return Corvanti::describeException(e);
    }
    return QStringLiteral("<no error>");
}

// ---- the stand-in ----

template <typename Fn>
Fn fakeExport(const char *name)
{
    // RTLD_NOLOAD returns a handle only if the library is already in the process and never loads a
    // second copy, whose settings and counters would be separate. The handle is looked up once for
    // each Fn type, so the library must be loaded before the first call.
    static void *const library = dlopen(QUELVAN_FAKE_ROVOZI_FFI, RTLD_NOW | RTLD_NOLOAD);
    // A library that is not loaded ends in the same exception as a missing export.
    void *address = library ? dlsym(library, name) : nullptr;
    if (!address)
        throw std::runtime_error(std::string("the stand-in library lacks ") + name);
    // Nothing checks the cast, so Fn must match the signature of the export called `name`.
    return reinterpret_cast<Fn>(address);
}

inline void StoreCallsInline(bool inlineOnCaller)
{
    fakeExport<FakeStoreCallsInlineFn>("fake_rovozi_store_calls_inline")(inlineOnCaller);
}

inline long MaxInFlight()
{
    return fakeExport<FakeMaxInFlightFn>("fake_rovozi_max_in_flight")();
}

// Run by SetUp, so that the peak one test reached does not show up in the next.
inline void ResetInFlight()
{
    fakeExport<FakeResetInFlightFn>("fake_rovozi_reset_in_flight")();
}

// The stand-in's record form: "<kind>|" then "<name>=<hex>;" per field.
using Fields = std::map<QByteArray, QByteArray>;

// The map sorts fields by name, so equal fields give equal bytes and tests can compare whole
// records. For kind "prekey" with id "7" the result is "prekey|id=37;". Values may hold any bytes,
// since hex contains neither '=' nor ';'; the names must avoid both.
inline QByteArray Encode(const QByteArray &kind, const Fields &fields)
{
    QByteArray out = kind + '|';
    for (const auto &[name, value] : fields)
        out += name + '=' + value.toHex() + ';';
    return out;
}

// Undoes Encode, and gives nullopt when the bytes are of another kind. The '|' is part of the
// comparison, so a kind does not match a longer one that begins with it.
inline std::optional<Fields> Decode(const QByteArray &kind, const QByteArray &bytes)
{
    if (!bytes.startsWith(kind + '|'))
        return std::nullopt;
    Fields fields;
    // Every field ends in ';', so the split leaves an empty last part, which is skipped.
    for (const QByteArray &part : bytes.sliced(kind.size() + 1).split(';')) {
        if (part.isEmpty())
            continue;
        // Relies on an '=' in each part that is not empty, as Encode writes it.
        const qsizetype eq = part.indexOf('=');
        fields[part.first(eq)] = QByteArray::fromHex(part.sliced(eq + 1));
    }
    return fields;
}

// A stand-in public key: 0x05 and the private key bytes each XOR 0x5A.
inline QByteArray PublicOf(const QByteArray &privateKey)
{
    // A 32-byte private key gives 33 bytes. XOR with the same value undoes itself, so the private
    // bytes can be had back from the public ones.
    QByteArray out(1, '\x05');
    for (char c : privateKey)
        out += char(c ^ 0x5A);
    return out;
}

// The stand-in's signature of a message with a private key.
inline QByteArray FakeSignature(const QByteArray &privateKey, const QByteArray &message)
{
    // Key and message are repeated to fill 64 bytes: for a 33-byte message, byte 40 is key byte 8
    // XOR message byte 7. The key needs at least 32 bytes and the message must not be empty, as
    // its size is the divisor. Message bytes past the 64th have no effect.
    QByteArray out(64, '\0');
    for (int i = 0; i < 64; ++i)
        out[i] = char(privateKey[i % 32] ^ message[i % message.size()]);
    return out;
}

// Numbers go in as decimal text before the hex step, so device 1 reads "device=31;". The signer
// bytes are taken as given.
inline QByteArray Certificate(const QString &sender, quint32 device, qint64 expires, const QByteArray &signer)
{
    return Encode("certificate", {{"sender", sender.toUtf8()},
                                  {"device", QByteArray::number(device)},
                                  {"expires", QByteArray::number(expires)},
                                  {"signer", signer}});
}

// One store callback, called through the stand-in as the library calls it.
struct Probe {
    // Zeroed before the call, so that Present, Flag and the lengths read as 0 wherever the probe
    // sets nothing.
    FakeProbeResult Result{};

    // The call happens in the constructor, so a temporary Probe is enough to run a callback.
    // Unused arguments are passed as zeros or left empty to reach a later one.
    Probe(int op, Quelvan::LibRovozi::Native::RovoziConstPointerStore table, const QString &name = {},
          quint32 device = 0, QByteArray bytes = {}, quint32 id = 0, quint32 other = 0, quint32 direction = 0,
          const QByteArray &distribution = QByteArray(16, '\0'))
    {
        // Has to stay a named local: the probe gets a bare pointer into it, which must hold until
        // the call returns.
        const QByteArray utf8 = name.toUtf8();
        FakeProbe p{};
        p.Op = op;
        p.Table = table.Raw;
        p.Name = utf8.constData();
        p.DeviceId = device;
        p.Id = id;
        p.OtherId = other;
        p.Bytes = reinterpret_cast<const std::uint8_t *>(bytes.constData());
        p.Length = std::size_t(bytes.size());
        p.Direction = direction;
        // Copies 16 bytes whatever the array's size, so a distribution id must have at least that
        // many.
        std::memcpy(p.DistributionId, distribution.constData(), 16);
        fakeExport<FakeProbeFn>("fake_rovozi_probe")(&p, &Result);
    }
    // Makes a copy of the first output, such as the loaded record or the public key of the pair.
    QByteArray First() const
    {
        return QByteArray(reinterpret_cast<const char *>(Result.First), qsizetype(Result.FirstLength));
    }
    // Used for the private half of the identity key pair.
    QByteArray Second() const
    {
        return QByteArray(reinterpret_cast<const char *>(Result.Second), qsizetype(Result.SecondLength));
    }
};

// ---- the store ----

// Forwards to the real store; notes "<operation>:<key>" and the thread of every call, and can make
// session reads slow (the delay runs on a pool thread, like a slow disk).
class WatchedStore final : public IProtocolStore {
public:
    // What is the operation and its key, as in "LoadPreKey:7"; an operation without a key has no
    // colon.
    struct Call {
        QString What;
        std::thread::id Thread;
    };

    explicit WatchedStore(std::shared_ptr<IProtocolStore> inner) : m_inner(std::move(inner)) {}

    // Returns a copy, so a caller can go through it without the lock while other threads keep
    // adding entries.
    QList<Call> Calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QStringList Names(const QString &prefix = {}) const
    {
        QStringList out;
        for (const Call &c : Calls())
            if (c.What.startsWith(prefix))
                out << c.What;
        return out;
    }
    // Lets a test drop the entries of its preparation before the part it wants to check.
    void Clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }
    // To be set before the operation under test starts, as reads look at the delay without taking
    // the lock.
    void SlowSessionReads(std::chrono::milliseconds delay) { m_delay = delay; }
    // How many slowed reads have begun.
    int SlowReadsStarted() const { return m_slowStarted.load(); }
    // Session reads take a turn of `worker` first, as a store on that serial worker would.
    void SessionReadsOn(Corvanti::SerialWorker *worker) { m_sessionWorker = worker; }

    // The overrides are plain functions, not coroutines: each notes the call first, on the
    // caller's thread, and then returns a task. The log therefore shows the order and thread of
    // the calls, not when the work was finished.
    QCoro::Task<void> SaveSessionAsync(QString a, QByteArray r, std::stop_token ct) override
    {
        note("SaveSession:" + a);
        return m_inner->SaveSessionAsync(a, r, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadSessionAsync(QString a, std::stop_token ct) override
    {
        note("LoadSession:" + a);
        // A set worker takes precedence over a delay; with both set, the delay has no effect.
        if (m_sessionWorker)
            return loadInTurn(a, ct);
        // Without a delay the inner task is returned as it is, so an ordinary test gets no extra
        // thread switch.
        if (m_delay.count() == 0)
            return m_inner->LoadSessionAsync(a, ct);
        return slowLoad(a, ct);
    }
    QCoro::Task<void> PurgeManagedJsonSessionsAsync(std::stop_token ct) override
    {
        note("PurgeManagedJsonSessions");
        return m_inner->PurgeManagedJsonSessionsAsync(ct);
    }
    QCoro::Task<void> SaveIdentityAsync(QString a, QByteArray k, std::stop_token ct) override
    {
        note("SaveIdentity:" + a);
        return m_inner->SaveIdentityAsync(a, k, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadIdentityAsync(QString a, std::stop_token ct) override
    {
        note("LoadIdentity:" + a);
        return m_inner->LoadIdentityAsync(a, ct);
    }
    QCoro::Task<IdentityTrust> GetIdentityTrustAsync(QString a, std::stop_token ct) override
    {
        note("GetIdentityTrust:" + a);
        return m_inner->GetIdentityTrustAsync(a, ct);
    }
    QCoro::Task<void> SavePreKeyAsync(quint32 id, QByteArray r, std::stop_token ct) override
    {
        note("SavePreKey:" + QString::number(id));
        return m_inner->SavePreKeyAsync(id, r, ct);
    }
    QCoro::Task<void> SaveSignedPreKeyAsync(quint32 id, QByteArray r, std::stop_token ct) override
    {
        note("SaveSignedPreKey:" + QString::number(id));
        return m_inner->SaveSignedPreKeyAsync(id, r, ct);
    }
    QCoro::Task<void> SaveKyberPreKeyAsync(quint32 id, QByteArray r, std::stop_token ct) override
    {
        note("SaveKyberPreKey:" + QString::number(id));
        return m_inner->SaveKyberPreKeyAsync(id, r, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("LoadPreKey:" + QString::number(id));
        return m_inner->LoadPreKeyAsync(id, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadSignedPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("LoadSignedPreKey:" + QString::number(id));
        return m_inner->LoadSignedPreKeyAsync(id, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadKyberPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("LoadKyberPreKey:" + QString::number(id));
        return m_inner->LoadKyberPreKeyAsync(id, ct);
    }
    QCoro::Task<void> RemovePreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("RemovePreKey:" + QString::number(id));
        return m_inner->RemovePreKeyAsync(id, ct);
    }
    QCoro::Task<void> RemoveKyberPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("RemoveKyberPreKey:" + QString::number(id));
        return m_inner->RemoveKyberPreKeyAsync(id, ct);
    }
    QCoro::Task<void> RemoveSignedPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("RemoveSignedPreKey:" + QString::number(id));
        return m_inner->RemoveSignedPreKeyAsync(id, ct);
    }
    // Only the address is noted; two distributions of one sender look the same in the log.
    QCoro::Task<void> SaveSenderKeyAsync(QString a, QByteArray d, QByteArray r, std::stop_token ct) override
    {
        note("SaveSenderKey:" + a);
        return m_inner->SaveSenderKeyAsync(a, d, r, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadSenderKeyAsync(QString a, QByteArray d, std::stop_token ct) override
    {
        note("LoadSenderKey:" + a);
        return m_inner->LoadSenderKeyAsync(a, d, ct);
    }

private:
    // The address is taken by value because the coroutine must own it across its suspensions.
    QCoro::Task<std::optional<QByteArray>> slowLoad(QString address, std::stop_token ct)
    {
        // Counted before the sleep, so a test can tell that a read is under way and act while it
        // is still pending.
        ++m_slowStarted;
        // A local copy keeps the pool thread from reading the member.
        const std::chrono::milliseconds delay = m_delay;
        co_await Corvanti::runOnWorker([delay] { std::this_thread::sleep_for(delay); });
        std::optional<QByteArray> loaded = co_await m_inner->LoadSessionAsync(address, ct);
        co_return loaded;
    }

    QCoro::Task<std::optional<QByteArray>> loadInTurn(QString address, std::stop_token ct)
    {
        // The empty job waits behind whatever the worker already has, so the read starts only once
        // the worker is free. If the worker itself is blocked waiting for this read, neither can
        // go on, and that is the deadlock a test can provoke this way.
        co_await m_sessionWorker->run([] {});
        std::optional<QByteArray> loaded = co_await m_inner->LoadSessionAsync(address, ct);
        co_return loaded;
    }

    void note(const QString &what)
    {
        // Callbacks may arrive from the library's threads as well as from the test's.
        QMutexLocker lock(&m_mutex);
        m_calls << Call{what, std::this_thread::get_id()};
    }

    std::shared_ptr<IProtocolStore> m_inner;
    // Mutable because the const method Calls has to lock it too.
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    std::chrono::milliseconds m_delay{0};
    std::atomic<int> m_slowStarted{0};
    // Not owned: the worker has to outlive the reads that take a turn on it. Null means no turn is
    // taken.
    Corvanti::SerialWorker *m_sessionWorker = nullptr;
};

// Ends the process when a test body does not finish in time: a deadlock must fail, not hang.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : m_thread([this, limit] { watch(limit); }) {}
    // The flag is set under the lock, so the watching thread cannot miss it between its test of
    // the flag and its sleep. The join keeps the members alive until that thread has finished with
    // them.
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers wake-ups without cause and a flag that was set before the wait
        // began. The result is false only if the limit passed with the flag still unset.
        if (!m_wake.wait_for(lock, limit, [this] { return m_done; })) {
            std::fprintf(stderr, "deadlock: the protocol operation did not return\n");
            // A thread stuck in a deadlock cannot be unwound from here, so the whole process is
            // ended.
            std::abort();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    // Declared last: the thread starts in the constructor and uses the members above at once, so
    // they must exist by then.
    std::thread m_thread;
};

// ---- two accounts ----

// The sealed-sender trust root the tests' certificates are signed with.
inline QByteArray TrustRoot()
{
    // The matching private key is 32 bytes of 0x11, so the root is 0x05 followed by 32 bytes of
    // 0x4B.
    return PublicOf(QByteArray(32, '\x11'));
}

// Store and Watched are two ways to the same data: the service uses Watched, and the helpers here
// use Store. Service comes after the stores and credentials, so it is destroyed before they are
// released.
struct Party {
    QString Aci;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> Store;
    std::shared_ptr<WatchedStore> Watched;
    std::shared_ptr<AccountCredentials> Credentials;
    std::unique_ptr<FfiRovoziProtocolService> Service;
    GeneratedDeviceKeys Keys;

    QByteArray IdentityPublic() const { return PublicOf(Credentials->AciIdentityPrivateKey); }

    // Signed pre-key 1, one-time pre-keys 1..3 and one-time Kyber pre-key 2, stored as the service would.
    void MakeKeys()
    {
        // Saves through Store, so these writes do not appear in the log of Watched. Bundle needs
        // the keys made here, so this has to run before it.
        const QByteArray identity = Credentials->AciIdentityPrivateKey;
        Keys = GeneratedDeviceKeys{};
        Keys.AciSignedPreKey = FfiRovoziProtocolService::CreateSignedPreKey(1, identity, 1);
        sync(Store->SaveSignedPreKeyAsync(1, *Keys.AciSignedPreKey.SerializedRecord));
        // The ids start at 1 and are appended in order, so id n sits at index n - 1; Bundle counts
        // on that.
        for (quint32 id = 1; id <= 3; ++id) {
            Keys.OneTimePreKeys.append(FfiRovoziProtocolService::CreateOneTimePreKey(id));
            sync(Store->SavePreKeyAsync(id, *Keys.OneTimePreKeys.last().SerializedRecord));
        }
        // The last-resort key gets id 1, which the store callbacks keep after use even without a
        // key book; the one-time key with id 2 is removed once used.
        Keys.AciPqLastResortPreKey = FfiRovoziProtocolService::CreateKyberPreKey(1, identity, 1);
        sync(Store->SaveKyberPreKeyAsync(1, *Keys.AciPqLastResortPreKey->SerializedRecord));
        Keys.OneTimeKyberPreKeys.append(FfiRovoziProtocolService::CreateKyberPreKey(2, identity, 1));
        sync(Store->SaveKyberPreKeyAsync(2, *Keys.OneTimeKyberPreKeys.last().SerializedRecord));
    }

    // The bundle the service would hand out for device 1: one-time pre-key `oneTime`, Kyber key `kyber`.
    RemotePreKeyBundle Bundle(std::optional<quint32> oneTime = 1, std::optional<quint32> kyber = 2) const
    {
        RemotePreKeyBundle b;
        b.IdentityKey = IdentityPublic();
        b.RegistrationId = Credentials->RegistrationId;
        b.SignedPreKeyId = Keys.AciSignedPreKey.KeyId;
        b.SignedPreKeyPublic = Keys.AciSignedPreKey.PublicKey;
        b.SignedPreKeySignature = Keys.AciSignedPreKey.Signature;
        // Passing nullopt leaves the one-time key out, as when a contact's supply has run out.
        if (oneTime) {
            b.PreKeyId = oneTime;
            // Takes ids 1 to 3, the ones MakeKeys creates: id 3 reads index 2.
            b.PreKeyPublic = Keys.OneTimePreKeys.at(qsizetype(*oneTime) - 1).PublicKey;
        }
        if (kyber) {
            // Pass 1 for the last-resort key or 2 for the one-time key. Any other number would be
            // sent as the id together with the key material of key 2.
            const auto &key = *kyber == 1 ? *Keys.AciPqLastResortPreKey : Keys.OneTimeKyberPreKeys.first();
            b.KyberPreKeyId = kyber;
            b.KyberPreKeyPublic = key.PublicKey;
            b.KyberPreKeySignature = key.Signature;
        }
        return b;
    }

    // The address includes the device, as addressOf builds it, whereas Identity takes the bare
    // service id.
    std::optional<QByteArray> Session(const QString &address) const { return sync(Store->LoadSessionAsync(address)); }
    std::optional<Fields> SessionFields(const QString &address) const
    {
        const auto raw = Session(address);
        return raw ? Decode("session", *raw) : std::nullopt;
    }
    std::optional<QByteArray> Identity(const QString &serviceId) const
    {
        return sync(Store->LoadIdentityAsync(serviceId));
    }
};

// Two accounts over the stand-in, Alice and Bob, each with a real store; the library's objects are
// counted, so every case also proves it released what it was handed.
class NativeProtocolTest : public FakeLibraryTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the calls after it look up exports of the loaded
        // library.
        FakeLibraryTest::SetUp();
        StoreCallsInline(false);
        ResetInFlight();
        alice = makeParty(QStringLiteral("a11ce000-0000-4000-8000-000000000001"), QStringLiteral("alice"), 1111);
        bob = makeParty(QStringLiteral("b0b00000-0000-4000-8000-000000000002"), QStringLiteral("bob"), 2222);
    }
    void TearDown() override
    {
        for (Party *p : {&alice, &bob}) {
            // The service goes before its store is disposed, since it works on that store.
            p->Service.reset();
            // Store is still null if SetUp stopped before this party was made.
            if (p->Store)
                sync(p->Store->DisposeAsync());
        }
        StoreCallsInline(false);
        FakeLibraryTest::TearDown();
    }

    // Makes an account with an empty store of its own and no pre-keys; a test that needs them
    // calls MakeKeys.
    Party makeParty(const QString &aci, const QString &folder, qint32 registrationId)
    {
        Party p;
        p.Aci = aci;
        p.Store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(temp.file(folder));
        sync(p.Store->InitializeAsync());
        p.Watched = std::make_shared<WatchedStore>(p.Store);
        p.Credentials = std::make_shared<AccountCredentials>();
        p.Credentials->Aci = aci;
        p.Credentials->DeviceId = 1;
        p.Credentials->RegistrationId = registrationId;
        // Fresh on every run, so tests have to derive the expected keys from the credentials and
        // not from constants.
        p.Credentials->AciIdentityPrivateKey = Crypto::randomBytes(32);
        p.Credentials->PniIdentityPrivateKey = Crypto::randomBytes(32);
        // Gets the wrapper and not the real store, so that everything the service does is logged
        // and can be slowed down.
        p.Service = std::make_unique<FfiRovoziProtocolService>(p.Watched, p.Credentials, TrustRoot());
        return p;
    }

    // The form under which sessions and sender keys are stored, "<service id>.<device>".
    static QString addressOf(const Party &p, qint32 device = 1) { return p.Aci + '.' + QString::number(device); }

    // Declared before the parties, so the directory outlives the stores whose files are in it.
    Corvanti::Testing::TempDataDir temp;
    Party alice;
    Party bob;
};

} // namespace NativeTesting

/*
 * Builds parties whose protocol object works through a recording wrapper, while the tests read the
 * same store directly, so their own look-ups don't show up in the record. A test usually calls
 * connect to hand the sender the receiver's bundle, then send, then receive or refusal. The free
 * functions form a second path beside the protocol: WireMessage cuts up a real message,
 * masterSecretAt and firstChainKey derive the chain from it, and messageKeyAt and forge build
 * further messages on that chain. Asynchronous calls go through sync, which lets the tests read as
 * straight-line code.
 */
#pragma once
// Two parties of the fallback protocol in one process, each with its own real message store and key
// set, a store wrapper that records which operations reached the store, and an independent reading
// of the wire format (keys agreed from the receiver's private keys, messages forged from them).

#include "client/librovozi/managed/KeyManager.h"
#include "client/librovozi/managed/ManagedRovoziProtocol.h"
#include "client/librovozi/managed/X25519.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/StoreWorker.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QMutex>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <memory>
#include <optional>

namespace ManagedTesting {

using Quelvan::Core::Abstractions::IProtocolStore;
using Quelvan::Core::Models::AccountCredentials;
using Quelvan::LibRovozi::Managed::ManagedRovoziProtocol;
using Quelvan::LibRovozi::Protocol::DecryptResult;
using Quelvan::LibRovozi::Protocol::EncryptedPayload;
using Quelvan::LibRovozi::Protocol::GeneratedDeviceKeys;
using Quelvan::LibRovozi::Protocol::RemotePreKeyBundle;
namespace Crypto = Corvanti::Crypto;

// Takes the task as an rvalue, so it is used up by the call. A failure inside the task comes out
// here as an exception, which errorOf relies on to see refusals.
template <typename T>
T sync(QCoro::Task<T> &&task)
{
    return Corvanti::Testing::waitFor(std::move(task));
}

// The message of what fn throws, or "<no error>".
inline QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        // Only exceptions derived from std::exception become text; anything else passes through to
        // the test framework.
        return Corvanti::describeException(e);
    }
    return QStringLiteral("<no error>");
}

// Forwards to the real store and notes the name of every operation that reached it.
class RecordingStore final : public IProtocolStore {
public:
    // Shares ownership of the inner store, so the party can keep using the same object directly.
    explicit RecordingStore(std::shared_ptr<IProtocolStore> inner) : m_inner(std::move(inner)) {}

    QStringList Calls() const
    {
        // Returns a copy made under the lock, so the caller can walk it while other operations are
        // still being noted.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // The calls that change the store.
    QStringList Writes() const
    {
        // Picks by name prefix and keeps call order. An operation that changes the store under
        // another prefix would be missed here, so new overrides need one of these three.
        QStringList out;
        for (const QString &c : Calls())
            if (c.startsWith(u"Save") || c.startsWith(u"Remove") || c.startsWith(u"Purge"))
                out << c;
        return out;
    }
    // Lets a test drop the calls made during its preparation and look only at those that follow.
    void Clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

    QCoro::Task<void> SaveSessionAsync(QString a, QByteArray r, std::stop_token ct) override
    {
        // Noted before forwarding, as in the other overrides, so an operation that then fails in
        // the inner store is still on record. Only the name is kept, without the address or data.
        note("SaveSession");
        return m_inner->SaveSessionAsync(a, r, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadSessionAsync(QString a, std::stop_token ct) override
    {
        note("LoadSession");
        return m_inner->LoadSessionAsync(a, ct);
    }
    QCoro::Task<void> PurgeManagedJsonSessionsAsync(std::stop_token ct) override
    {
        // Counts as a write through its Purge prefix.
        note("PurgeManagedJsonSessions");
        return m_inner->PurgeManagedJsonSessionsAsync(ct);
    }
    QCoro::Task<void> SaveIdentityAsync(QString a, QByteArray k, std::stop_token ct) override
    {
        note("SaveIdentity");
        return m_inner->SaveIdentityAsync(a, k, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadIdentityAsync(QString a, std::stop_token ct) override
    {
        note("LoadIdentity");
        return m_inner->LoadIdentityAsync(a, ct);
    }
    QCoro::Task<Quelvan::Core::Models::IdentityTrust> GetIdentityTrustAsync(QString a, std::stop_token ct) override
    {
        // A pure query: it appears in Calls but not in Writes.
        note("GetIdentityTrust");
        return m_inner->GetIdentityTrustAsync(a, ct);
    }
    QCoro::Task<void> SavePreKeyAsync(quint32 id, QByteArray r, std::stop_token ct) override
    {
        note("SavePreKey");
        return m_inner->SavePreKeyAsync(id, r, ct);
    }
    QCoro::Task<void> SaveSignedPreKeyAsync(quint32 id, QByteArray r, std::stop_token ct) override
    {
        note("SaveSignedPreKey");
        return m_inner->SaveSignedPreKeyAsync(id, r, ct);
    }
    QCoro::Task<void> SaveKyberPreKeyAsync(quint32 id, QByteArray r, std::stop_token ct) override
    {
        note("SaveKyberPreKey");
        return m_inner->SaveKyberPreKeyAsync(id, r, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("LoadPreKey");
        return m_inner->LoadPreKeyAsync(id, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadSignedPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("LoadSignedPreKey");
        return m_inner->LoadSignedPreKeyAsync(id, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadKyberPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("LoadKyberPreKey");
        return m_inner->LoadKyberPreKeyAsync(id, ct);
    }
    QCoro::Task<void> RemovePreKeyAsync(quint32 id, std::stop_token ct) override
    {
        // Consuming a one-time key shows up under this name, apart from the signed and Kyber
        // removals.
        note("RemovePreKey");
        return m_inner->RemovePreKeyAsync(id, ct);
    }
    QCoro::Task<void> RemoveKyberPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("RemoveKyberPreKey");
        return m_inner->RemoveKyberPreKeyAsync(id, ct);
    }
    QCoro::Task<void> RemoveSignedPreKeyAsync(quint32 id, std::stop_token ct) override
    {
        note("RemoveSignedPreKey");
        return m_inner->RemoveSignedPreKeyAsync(id, ct);
    }
    QCoro::Task<void> SaveSenderKeyAsync(QString a, QByteArray d, QByteArray r, std::stop_token ct) override
    {
        note("SaveSenderKey");
        return m_inner->SaveSenderKeyAsync(a, d, r, ct);
    }
    QCoro::Task<std::optional<QByteArray>> LoadSenderKeyAsync(QString a, QByteArray d, std::stop_token ct) override
    {
        note("LoadSenderKey");
        return m_inner->LoadSenderKeyAsync(a, d, ct);
    }

private:
    void note(const char *name)
    {
        // Guards the list against store calls made on different threads; the lock is released
        // before the inner store is called.
        QMutexLocker lock(&m_mutex);
        m_calls << QString::fromLatin1(name);
    }

    std::shared_ptr<IProtocolStore> m_inner;
    // Mutable because Calls is const and still has to take the lock.
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// Derives the X25519 public key with libsodium directly, so results can be compared with the
// library under test. The private key must hold 32 bytes, as its pointer is passed without a
// length. The result has no 0x05 type byte; callers that need the 33-byte form put it in front.
inline QByteArray rawPublic(const QByteArray &privateKey)
{
    QByteArray pub(32, '\0');
    crypto_scalarmult_base(reinterpret_cast<unsigned char *>(pub.data()),
                           reinterpret_cast<const unsigned char *>(privateKey.constData()));
    return pub;
}

inline QByteArray dh(const QByteArray &privateKey, QByteArrayView theirPublic)
{
    // Accepts both key forms: 33 bytes lose the leading type byte, 32 bytes are used as they are.
    if (theirPublic.size() == 33)
        theirPublic = theirPublic.sliced(1);
    QByteArray out(32, '\0');
    // libsodium reports failure when the shared result would be all zeros, as with a low-order
    // public key. The test is then marked failed, but the function still returns its buffer
    // because it can't abort the caller.
    if (crypto_scalarmult(reinterpret_cast<unsigned char *>(out.data()),
                          reinterpret_cast<const unsigned char *>(privateKey.constData()),
                          reinterpret_cast<const unsigned char *>(theirPublic.data())) != 0)
        ADD_FAILURE() << "agreement failed";
    return out;
}

// Fixes the byte order whatever the host's: 1 becomes 01 00 00 00.
inline QByteArray le32(quint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

// One account of the fallback protocol: its store, credentials, service and generated keys.
struct Party {
    QString Aci;
    // The store itself, used for preparation and checks; access through it is not recorded.
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> Store;
    // Wraps Store and is what Protocol was given, so it shows the operations the protocol
    // performed.
    std::shared_ptr<RecordingStore> Recorder;
    std::shared_ptr<AccountCredentials> Credentials;
    std::unique_ptr<ManagedRovoziProtocol> Protocol;
    // Public and private halves of the generated keys, which is what lets the helpers below
    // recompute the receiver's side.
    GeneratedDeviceKeys Keys;

    QByteArray IdentityPublic() const { return QByteArray(1, '\x05') + rawPublic(Credentials->AciIdentityPrivateKey); }

    // The one-time key at that place (from 1) of the generated batch.
    const Quelvan::LibRovozi::Protocol::OneTimePreKeyRecord &OneTime(quint32 nth) const
    {
        // Place 1 is index 0. Place 0 is out of range, and so is a place beyond the batch.
        return Keys.OneTimePreKeys.at(qsizetype(nth) - 1);
    }
    // Its id.
    quint32 OneTimeId(quint32 nth) const { return OneTime(nth).KeyId; }
    // Looks up by id instead of by place, since ids need not start at 1. The pointer is into Keys
    // and goes stale when that list is changed or replaced.
    const Quelvan::LibRovozi::Protocol::OneTimePreKeyRecord *OneTimeById(quint32 id) const
    {
        for (const auto &key : Keys.OneTimePreKeys)
            if (key.KeyId == id)
                return &key;
        return nullptr;
    }

    // The bundle the service would hand out for this account's device 1, with the one-time key at
    // that place of the batch.
    RemotePreKeyBundle Bundle(std::optional<quint32> nth = 1) const
    {
        RemotePreKeyBundle b;
        b.IdentityKey = IdentityPublic();
        b.RegistrationId = Credentials->RegistrationId;
        b.SignedPreKeyId = Keys.AciSignedPreKey.KeyId;
        b.SignedPreKeyPublic = Keys.AciSignedPreKey.PublicKey;
        b.SignedPreKeySignature = Keys.AciSignedPreKey.Signature;
        // With nullopt both one-time fields stay unset, giving the bundle of an account that has
        // no one-time key to offer.
        if (nth) {
            b.PreKeyId = OneTime(*nth).KeyId;
            b.PreKeyPublic = OneTime(*nth).PublicKey;
        }
        return b;
    }

    // Reads from Store, so checking for a session adds no LoadSession to the recorded calls.
    std::optional<QByteArray> Session(const QString &address) const { return sync(Store->LoadSessionAsync(address)); }
    std::optional<QByteArray> Identity(const QString &serviceId) const
    {
        return sync(Store->LoadIdentityAsync(serviceId));
    }
    std::optional<QByteArray> PreKey(quint32 id) const { return sync(Store->LoadPreKeyAsync(id)); }
};

// A received pre-key message cut into its fields.
struct WireMessage {
    // The fields are filled by position in Of, so their order here has to match the initializer
    // there.
    qint32 Counter;
    QByteArray Ephemeral, Identity;
    quint32 SignedPreKeyId, OneTimePreKeyId;
    QByteArray Body;

    static WireMessage Of(const QByteArray &c)
    {
        // Fixed layout: counter at 0 (4 bytes), ephemeral key at 4 (33), identity key at 37 (33),
        // signed pre-key id at 70 (4), one-time key id at 74 (4), body from 78. The integers are
        // read straight from memory, so the input must have at least 78 bytes.
        return {qFromLittleEndian<qint32>(c.constData()),
                c.mid(4, 33),
                c.mid(37, 33),
                qFromLittleEndian<quint32>(c.constData() + 70),
                qFromLittleEndian<quint32>(c.constData() + 74),
                c.sliced(78)};
    }
};

// The receiver's side of the agreement, from its own private keys and the header of a pre-key message.
inline QByteArray masterSecretAt(const Party &receiver, const WireMessage &m)
{
    // The order of the agreements is part of the protocol: identity with identity, signed pre-key
    // with ephemeral, identity with ephemeral, then the one-time key. Swapping two gives another
    // secret. Without a one-time key the result has 96 bytes, with one 128. The signed pre-key is
    // taken from Keys and not looked up by the id in the message, so the message must be made for
    // that key.
    const QByteArray own = receiver.Credentials->AciIdentityPrivateKey;
    QByteArray master =
        dh(own, m.Identity) + dh(receiver.Keys.AciSignedPreKey.PrivateKey, m.Ephemeral) + dh(own, m.Ephemeral);
    // The largest id value marks a message made without a one-time key, so the fourth agreement is
    // left out.
    if (m.OneTimePreKeyId != 0xFFFFFFFFu) {
        const auto *oneTime = receiver.OneTimeById(m.OneTimePreKeyId);
        if (!oneTime) {
            ADD_FAILURE() << "no one-time key " << m.OneTimePreKeyId;
            // The secret is incomplete here; the failure is already reported, and returning avoids
            // using the null pointer.
            return master;
        }
        master += dh(oneTime->PrivateKey, m.Ephemeral);
    }
    return master;
}

inline QByteArray firstChainKey(const QByteArray &master)
{
    // Derives 64 bytes and keeps the last 32 as the chain key. The first 32 are not needed for
    // reading or forging messages on this chain.
    return Crypto::hkdfSha256(master, QByteArray(32, '\0'), "RovoziText", 64).sliced(32);
}

inline QByteArray messageKeyAt(QByteArray chain, qint32 counter)
{
    // Each step with 0x02 moves the chain on by one, and 0x01 then takes the message key from it.
    // Counter 0 uses the chain as given; counter 2 advances it twice first. The chain is a
    // by-value copy, so the caller can derive keys for other counters from the same start.
    for (qint32 i = 0; i < counter; ++i)
        chain = Crypto::hmacSha256(chain, "\x02");
    return Crypto::hmacSha256(chain, "\x01");
}

// A pre-key message with the given header fields, made from the chain as a sender would.
inline QByteArray forge(const WireMessage &header, const QByteArray &chain, qint32 counter, const QByteArray &plaintext,
                        char version = 0x03)
{
    const QByteArray key = messageKeyAt(chain, counter);
    // A fixed IV makes the forged message repeatable for the same key and plaintext.
    const QByteArray iv(16, 'v');
    // The version byte and IV are covered by the MAC together with the ciphertext, so a message
    // forged with another version still carries a matching MAC.
    const QByteArray maced = QByteArray(1, version) + iv + Crypto::aesCbcEncrypt(key, iv, plaintext);
    // Writes the layout WireMessage::Of reads. The counter comes from the argument, not from the
    // header, so one header serves for many messages. The MAC is keyed with the SHA-256 of the
    // message key and cut to its first 8 bytes.
    return le32(quint32(counter)) + header.Ephemeral + header.Identity + le32(header.SignedPreKeyId) +
           le32(header.OneTimePreKeyId) + maced + Crypto::hmacSha256(Crypto::sha256(key), maced).first(8);
}

// A ratchet message (type 1) on the same chain: counter, ephemeral key, body.
inline QByteArray forgeRatchet(const WireMessage &header, const QByteArray &chain, qint32 counter,
                               const QByteArray &plaintext)
{
    const QByteArray preKey = forge(header, chain, counter, plaintext);
    // Keeps the counter and ephemeral key (4 + 33 = 37 bytes) and the body from 78, dropping the
    // 41 bytes of identity key and key ids between them. The body's MAC stays valid because it
    // doesn't cover the header.
    return preKey.first(37) + preKey.sliced(78);
}

// Two accounts with fresh stores and keys: Alice and Bob.
class TwoPartiesTest : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        // The folders differ so that each party has a store of its own.
        alice = makeParty(QStringLiteral("a11ce000-0000-4000-8000-000000000001"), QStringLiteral("alice"), 1111);
        bob = makeParty(QStringLiteral("b0b00000-0000-4000-8000-000000000002"), QStringLiteral("bob"), 2222);
    }
    void TearDown() override
    {
        for (Party *p : {&alice, &bob}) {
            // The protocol goes first, since it still reaches the store through the recorder.
            p->Protocol.reset();
            // The store can be null if preparation stopped before the party was made.
            if (p->Store)
                sync(p->Store->DisposeAsync());
        }
    }

    Party makeParty(const QString &aci, const QString &folder, qint32 registrationId)
    {
        Party p;
        p.Aci = aci;
        p.Store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(temp.file(folder));
        // Has to finish before keys are saved into the store below.
        sync(p.Store->InitializeAsync());
        p.Recorder = std::make_shared<RecordingStore>(p.Store);
        p.Credentials = std::make_shared<AccountCredentials>();
        p.Credentials->Aci = aci;
        p.Credentials->DeviceId = 1;
        p.Credentials->RegistrationId = registrationId;
        // New random identity keys for each party, so no test can rely on fixed key bytes.
        p.Credentials->AciIdentityPrivateKey = Crypto::randomBytes(32);
        p.Credentials->PniIdentityPrivateKey = Crypto::randomBytes(32);
        // Gets the recorder, not the bare store; otherwise Calls and Writes would stay empty.
        p.Protocol = std::make_unique<ManagedRovoziProtocol>(p.Recorder, p.Credentials);
        // The keys the service would make, fewer of them (the key generation itself is tested on its own).
        using Quelvan::LibRovozi::Managed::KeyManager;
        p.Keys.AciSignedPreKey = KeyManager::CreateSignedPreKey(1, p.Credentials->AciIdentityPrivateKey);
        // Saved through the store itself, so the record is still empty when the test begins. The
        // key is needed there because the receiving side loads it when a first message arrives.
        sync(p.Store->SaveSignedPreKeyAsync(KeyManager::AciSignedPreKeyStoreId,
                                            KeyManager::SerializeKeyPair(p.Keys.AciSignedPreKey)));
        for (quint32 id = 1; id <= 4; ++id) {
            const auto pair = Quelvan::LibRovozi::Managed::X25519::GenerateKeyPair();
            // Ids 1 to 4 equal their places in the batch, so OneTime(2) has id 2 until a test
            // replaces Keys.
            p.Keys.OneTimePreKeys.append({id, pair.PublicKey, pair.PrivateKey, std::nullopt});
            // Only the private half is stored; the public half stays in Keys for the bundle.
            sync(p.Store->SavePreKeyAsync(id, pair.PrivateKey));
        }
        return p;
    }

    // `from` starts a send half to `to` from `to`'s bundle.
    void connect(Party &from, const Party &to, std::optional<quint32> oneTimeId = 1)
    {
        // The number is handed to Bundle, which reads it as a place in the batch. Pass nullopt to
        // connect without a one-time key.
        sync(from.Protocol->ProcessPreKeyBundleAsync(to.Aci, 1, to.Bundle(oneTimeId)));
    }
    QByteArray send(Party &from, const Party &to, const QByteArray &text)
    {
        const EncryptedPayload p = sync(from.Protocol->EncryptAsync(to.Aci, 1, text));
        // Type 3 is a pre-key message, the form that still carries the header WireMessage reads. A
        // mismatch fails the test but the ciphertext is returned all the same.
        EXPECT_EQ(p.Type, 3);
        return p.Ciphertext;
    }
    DecryptResult receive(Party &at, const Party &from, const QByteArray &ciphertext, qint32 type = 3)
    {
        // The sender's address is device 1, matching the DeviceId makeParty gives. For a forged
        // ratchet message pass type 1.
        return sync(at.Protocol->DecryptAsync(from.Aci, 1, type, ciphertext));
    }
    QString refusal(Party &at, const Party &from, const QByteArray &ciphertext, qint32 type = 3)
    {
        // Gives "<no error>" when the message is accepted, so comparing with the expected text
        // also catches a message that should have been refused. The plaintext is dropped.
        return errorOf([&] { receive(at, from, ciphertext, type); });
    }

    Party alice;
    Party bob;
};

} // namespace ManagedTesting

// Peer messages into the fallback protocol's decryption: two real accounts (each its own encrypted
// message store and keys) and real sessions between them. Alice's messages to Bob arrive whole,
// damaged at chosen bytes, cut or lengthened, out of order, replayed, as the other envelope type,
// or as bytes of no session at all. A message that decrypts gives what was sent, and one that is
// refused leaves Bob's session and Alice's identity as they were; anything else aborts.
#include "client/librovozi/managed/KeyManager.h"
#include "client/librovozi/managed/ManagedRovoziProtocol.h"
#include "client/librovozi/managed/X25519.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/crypto/Crypto.h"
#include "tests/fuzz/targets/FuzzTargets.h"
#include "tests/support/TaskWait.h"

#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace Corvanti::Fuzz {

namespace {

using Quelvan::Core::Models::AccountCredentials;
using Quelvan::LibRovozi::Managed::KeyManager;
using Quelvan::LibRovozi::Managed::ManagedRovoziProtocol;
using Quelvan::LibRovozi::Protocol::RemotePreKeyBundle;

constexpr quint32 OneTimeKeys = 4;

struct Party {
    QString Aci;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> Store;
    std::shared_ptr<AccountCredentials> Credentials;
    std::unique_ptr<ManagedRovoziProtocol> Protocol;
    Quelvan::LibRovozi::Protocol::SignedPreKeyRecord SignedPreKey;
    QList<Quelvan::LibRovozi::Managed::X25519KeyPair> OneTime;

    Party(const QString &aci, const QString &folder, qint32 registrationId) : Aci(aci)
    {
        Store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(folder);
        Testing::waitFor(Store->InitializeAsync());
        Credentials = std::make_shared<AccountCredentials>();
        Credentials->Aci = aci;
        Credentials->DeviceId = 1;
        Credentials->RegistrationId = registrationId;
        Credentials->AciIdentityPrivateKey = Crypto::randomBytes(32);
        Credentials->PniIdentityPrivateKey = Crypto::randomBytes(32);
        Protocol = std::make_unique<ManagedRovoziProtocol>(Store, Credentials);
        SignedPreKey = KeyManager::CreateSignedPreKey(1, Credentials->AciIdentityPrivateKey);
        Testing::waitFor(Store->SaveSignedPreKeyAsync(KeyManager::AciSignedPreKeyStoreId,
                                                      KeyManager::SerializeKeyPair(SignedPreKey)));
        for (quint32 id = 1; id <= OneTimeKeys; ++id)
            OneTime.append(Quelvan::LibRovozi::Managed::X25519::GenerateKeyPair());
    }

    // A used one-time pre-key is gone from the store; every run starts with all of them.
    void RestoreOneTimeKeys()
    {
        for (quint32 id = 1; id <= OneTimeKeys; ++id)
            Testing::waitFor(Store->SavePreKeyAsync(id, OneTime.at(qsizetype(id) - 1).PrivateKey));
    }

    RemotePreKeyBundle Bundle(std::optional<quint32> oneTimeId) const
    {
        RemotePreKeyBundle b;
        b.IdentityKey = Quelvan::LibRovozi::Managed::X25519::PublicKey(Credentials->AciIdentityPrivateKey);
        b.RegistrationId = Credentials->RegistrationId;
        b.SignedPreKeyId = SignedPreKey.KeyId;
        b.SignedPreKeyPublic = SignedPreKey.PublicKey;
        b.SignedPreKeySignature = SignedPreKey.Signature;
        if (oneTimeId) {
            b.PreKeyId = oneTimeId;
            b.PreKeyPublic = OneTime.at(qsizetype(*oneTimeId) - 1).PublicKey;
        }
        return b;
    }

    ~Party()
    {
        Protocol.reset();
        if (Store)
            Testing::waitFor(Store->DisposeAsync());
    }
};

struct Harness {
    QTemporaryDir dir;
    Party alice{QStringLiteral("a11ce000-0000-4000-8000-000000000001"), dir.filePath(QStringLiteral("alice")), 1111};
    Party bob{QStringLiteral("b0b00000-0000-4000-8000-000000000002"), dir.filePath(QStringLiteral("bob")), 2222};
};

using Slot = HarnessSlot<Harness>;

[[noreturn]] void fault(const char *what)
{
    std::fprintf(stderr, "fallback protocol: %s\n", what);
    std::abort();
}

struct BobsView {
    std::optional<QByteArray> session, identity;
    bool operator==(const BobsView &) const = default;
};

BobsView bobsView(Harness &h)
{
    return {Testing::waitFor(h.bob.Store->LoadSessionAsync(h.alice.Aci + QStringLiteral(".1"))),
            Testing::waitFor(h.bob.Store->LoadIdentityAsync(h.alice.Aci))};
}

// Bob receives: true with the plaintext when it decrypted; a refusal must change nothing.
std::optional<QByteArray> receive(Harness &h, qint32 type, const QByteArray &ciphertext)
{
    const BobsView before = bobsView(h);
    try {
        return Testing::waitFor(h.bob.Protocol->DecryptAsync(h.alice.Aci, 1, type, ciphertext)).Plaintext;
    } catch (const Corvanti::Exception &) {
        if (bobsView(h) != before)
            fault("a refused message changed the store");
        return std::nullopt;
    }
}

QByteArray encrypt(Harness &h, const QByteArray &plaintext)
{
    return Testing::waitFor(h.alice.Protocol->EncryptAsync(h.bob.Aci, 1, plaintext)).Ciphertext;
}

// Damage from the input: pairs of (position, xor mask), then a cut or an added tail.
QByteArray damaged(QByteArray bytes, InputReader &in)
{
    const int edits = in.byte() % 8;
    for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
        const qsizetype at = qsizetype(quint16(in.byte() << 8 | in.byte())) % bytes.size();
        bytes[at] = char(bytes[at] ^ char(in.byte()));
    }
    const quint8 end = in.byte();
    if (end & 0x80)
        bytes.chop(qMin<qsizetype>(end & 0x7F, bytes.size()));
    else if (end & 0x40)
        bytes += in.take(end & 0x3F);
    return bytes;
}

} // namespace

void RunFallbackProtocol(QByteArrayView data)
{
    Harness &h = Slot::get();
    InputReader in(data);
    const quint8 mode = in.byte();
    static const qint32 types[] = {3, 1, 3, 6, 2, 8, 0, -1};
    if ((mode & 3) == 0) {
        // Bytes of no session (or of the current one, when they happen to match).
        const qint32 type = types[(mode >> 2) & 7];
        RejectingCleanly([&] { (void)receive(h, type, in.rest()); });
        return;
    }
    // A fresh send half from Bob's bundle, with or without a one-time pre-key.
    h.bob.RestoreOneTimeKeys();
    const quint8 oneTime = in.byte() % (OneTimeKeys + 1);
    Testing::waitFor(h.alice.Protocol->ProcessPreKeyBundleAsync(
        h.bob.Aci, 1, h.bob.Bundle(oneTime ? std::optional<quint32>(oneTime) : std::nullopt)));
    // Up to four messages, sent in order, received in the order and as often as the input says.
    const int count = 1 + in.byte() % 4;
    QList<QByteArray> plaintexts, ciphertexts;
    for (int i = 0; i < count; ++i) {
        plaintexts.append(in.take(in.byte() % 48));
        ciphertexts.append(encrypt(h, plaintexts.last()));
    }
    // The messages Bob took on this half: each is taken once, in whatever order it arrives.
    QSet<int> taken;
    const int deliveries = 1 + in.byte() % 6;
    for (int i = 0; i < deliveries; ++i) {
        const quint8 pick = in.byte();
        const int n = pick % count;
        const bool damage = pick & 0x10;
        const qint32 type = (pick & 0x20) ? types[(pick >> 6) & 3] : 3;
        const QByteArray sent = ciphertexts.at(n);
        const QByteArray arriving = damage ? damaged(sent, in) : sent;
        const std::optional<QByteArray> got = receive(h, type, arriving);
        const bool intact = arriving == sent && type == 3;
        if (got && intact && *got != plaintexts.at(n))
            fault("a message decrypted to other text than was sent");
        if (intact && !taken.contains(n) && !got)
            fault("an intact message not taken before was refused");
        if (intact && taken.contains(n) && got)
            fault("a message was taken twice");
        if (got && !intact && *got != plaintexts.at(n) && (type == 3 || type == 1)) {
            // A damaged message that decrypts must still be one Alice sent (its MAC held).
            bool known = false;
            for (const QByteArray &p : std::as_const(plaintexts))
                known = known || p == *got;
            if (!known)
                fault("a damaged message decrypted to text nobody sent");
        }
        if (got)
            taken.insert(n);
    }
}

QList<QByteArray> FallbackProtocolSeeds()
{
    QList<QByteArray> seeds;
    // No session: raw bytes as a pre-key and as a ratchet message.
    seeds << QByteArray(1, char(0)) + QByteArray(120, 'x');
    seeds << QByteArray(1, char(1 << 2)) + QByteArray(70, 'y');
    // One message, intact; one with a one-time pre-key, damaged in the body; three out of order and replayed.
    QByteArray one;
    one += char(1);
    one += char(0); // no one-time pre-key
    one += char(0); // one message
    one += char(5) + QByteArray("hello");
    one += char(0); // one delivery
    one += char(0); // message 0, intact
    seeds << one;
    QByteArray hurt;
    hurt += char(2);
    hurt += char(2); // one-time pre-key 2
    hurt += char(0);
    hurt += char(4) + QByteArray("ping");
    hurt += char(1);                                                    // two deliveries
    hurt += char(0x10);                                                 // damaged:
    hurt += char(1) + QByteArray("\x00\x60", 2) + char(0x01) + char(0); // one flipped bit at 96
    hurt += char(0);                                                    // then intact
    seeds << hurt;
    QByteArray order;
    order += char(3);
    order += char(0);
    order += char(2); // three messages
    for (const char *text : {"first", "second", "third"})
        order += char(qstrlen(text)) + QByteArray(text);
    order += char(4);                               // five deliveries
    order += QByteArray("\x01\x00\x02\x01\x22", 5); // 1, 0 (old), 2, 1 (replay), 2 as a ratchet message
    seeds << order;
    return seeds;
}

void ReleaseFallbackProtocol()
{
    Slot::reset();
}

} // namespace Corvanti::Fuzz

// Which keys a first message can still be read with once the account made new key sets: the key a
// message consumed goes, and only it; a replaced signed pre-key reads within its keep rule and is
// refused after it.

#include "tests/client/librovozi/managed/ManagedTestSupport.h"

#include "client/librovozi/managed/KeyManager.h"
#include "client/librovozi/protocol/PreKeyBook.h"

#include <QSet>

using namespace ManagedTesting;
using Quelvan::LibRovozi::Managed::KeyManager;
using Quelvan::LibRovozi::Protocol::PreKeyBook;

namespace {

constexpr qint64 Day = 24LL * 60 * 60 * 1000;
constexpr qint64 Start = 1'700'000'000'000LL;

class PreKeyRemovalTest : public TwoPartiesTest {
protected:
    // The bundle of one generated set, with the one-time key at that place of it.
    static RemotePreKeyBundle bundleOf(const Party &owner, const GeneratedDeviceKeys &keys, int nth)
    {
        RemotePreKeyBundle b;
        b.IdentityKey = owner.IdentityPublic();
        b.RegistrationId = owner.Credentials->RegistrationId;
        b.SignedPreKeyId = keys.AciSignedPreKey.KeyId;
        b.SignedPreKeyPublic = keys.AciSignedPreKey.PublicKey;
        b.SignedPreKeySignature = keys.AciSignedPreKey.Signature;
        b.PreKeyId = keys.OneTimePreKeys.at(nth - 1).KeyId;
        b.PreKeyPublic = keys.OneTimePreKeys.at(nth - 1).PublicKey;
        return b;
    }
    static QSet<quint32> storedOneTimeIds(const Party &p, const QList<GeneratedDeviceKeys> &sets)
    {
        QSet<quint32> ids;
        for (quint32 id = 1; id <= 4; ++id) // the keys the party was made with
            if (p.PreKey(id))
                ids.insert(id);
        for (const auto &set : sets)
            for (const auto &key : set.OneTimePreKeys)
                if (p.PreKey(key.KeyId))
                    ids.insert(key.KeyId);
        return ids;
    }
};

} // namespace

TEST_F(PreKeyRemovalTest, AMessageReadsWithTheKeysItNamesWhileTheKeepRuleHoldsThem)
{
    // earlier: the keys the party was made with (fixed ids, as an earlier version stored them).
    constexpr int Earlier = -1;
    const struct Case {
        const char *name;
        QList<qint64> generatedOnDay; // key generations, in days after Start
        int bundleOf;                 // which generation the sender's bundle is of
        bool read;
    } cases[] = {
        {"the current keys", {0}, 0, true},
        {"keys of an earlier version, after a generation", {0}, Earlier, true},
        {"the signed pre-key replaced a moment ago", {0, 0}, 0, true},
        {"the signed pre-key replaced a day ago", {0, 1}, 0, true},
        {"replaced 29 days before the latest generation", {0, 1, 30}, 0, true},
        {"replaced two generations back, within the rule", {0, 1, 2, 3}, 0, true},
        {"replaced 31 days before the latest generation", {0, 1, 32}, 0, false},
        {"keys of an earlier version past the rule", {0, 31}, Earlier, false},
        {"the middle one of three past the rule", {0, 1, 2, 40}, 1, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Party receiver = makeParty(QStringLiteral("b0b00000-0000-4000-8000-0000000001%1").arg(n, 2, 10, QLatin1Char('0')),
                                   QStringLiteral("receiver%1").arg(n), 3000 + n);
        ++n;
        qint64 now = Start;
        KeyManager keys(receiver.Store, [&now] { return now; });
        QList<GeneratedDeviceKeys> sets;
        for (qint64 day : c.generatedOnDay) {
            now = Start + day * Day;
            sets.append(sync(keys.GenerateDeviceKeysAsync(*receiver.Credentials, false)));
        }
        const RemotePreKeyBundle bundle = c.bundleOf == Earlier ? receiver.Bundle(2) : bundleOf(receiver, sets[c.bundleOf], 2);
        const QSet<quint32> before = storedOneTimeIds(receiver, sets);

        sync(alice.Protocol->ProcessPreKeyBundleAsync(receiver.Aci, 1, bundle));
        const QByteArray ciphertext = send(alice, receiver, "first words");
        if (c.read) {
            std::optional<DecryptResult> read;
            EXPECT_EQ(errorOf([&] { read = receive(receiver, alice, ciphertext); }), QStringLiteral("<no error>"));
            EXPECT_EQ(read ? read->Plaintext : QByteArray(), QByteArray("first words"));
            // The key it consumed is gone, and only that one.
            QSet<quint32> expected = before;
            expected.remove(*bundle.PreKeyId);
            EXPECT_TRUE(before.contains(*bundle.PreKeyId));
            EXPECT_EQ(storedOneTimeIds(receiver, sets), expected);
        } else {
            EXPECT_EQ(refusal(receiver, alice, ciphertext),
                      QStringLiteral("Unknown signed pre-key id ") + QString::number(bundle.SignedPreKeyId));
            EXPECT_EQ(receiver.Session(alice.Aci + QStringLiteral(".1")), std::nullopt);
        }
        receiver.Protocol.reset();
        sync(receiver.Store->DisposeAsync());
    }
}

TEST_F(PreKeyRemovalTest, EveryGenerationGivesIdsOfItsOwnAndTheBookSurvivesAReopen)
{
    qint64 now = Start;
    std::optional<KeyManager> keys(std::in_place, bob.Store, [&now] { return now; });
    QList<quint32> signedIds, oneTimeIds;
    for (int i = 0; i < 3; ++i) {
        if (i == 2) {
            // A store opened again reads the counters where they were.
            sync(bob.Store->DisposeAsync());
            bob.Store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(temp.file(QStringLiteral("bob")));
            sync(bob.Store->InitializeAsync());
            keys.emplace(bob.Store, [&now] { return now; });
        }
        const GeneratedDeviceKeys set = sync(keys->GenerateDeviceKeysAsync(*bob.Credentials, true));
        signedIds << set.AciSignedPreKey.KeyId << set.PniSignedPreKey.KeyId;
        for (const auto &key : set.OneTimePreKeys)
            oneTimeIds << key.KeyId;
        // Each stored under its own id.
        EXPECT_EQ(KeyManager::DeserializeKeyPair(sync(bob.Store->LoadSignedPreKeyAsync(set.AciSignedPreKey.KeyId)).value()),
                  set.AciSignedPreKey);
        EXPECT_EQ(sync(bob.Store->LoadPreKeyAsync(set.OneTimePreKeys.last().KeyId)), set.OneTimePreKeys.last().PrivateKey);
    }
    EXPECT_EQ(QSet<quint32>(signedIds.cbegin(), signedIds.cend()).size(), 6);
    EXPECT_EQ(QSet<quint32>(oneTimeIds.cbegin(), oneTimeIds.cend()).size(), 300);
    // None of them is one the party's own keys (as an earlier version made them) hold.
    for (quint32 id : oneTimeIds)
        EXPECT_GT(id, 4u);
    EXPECT_FALSE(signedIds.contains(1u));
    EXPECT_FALSE(signedIds.contains(PreKeyBook::StoreId));

    // The counters wrap at the end of the id range and skip the ids still stored there (1-4, the
    // party's own keys).
    PreKeyBook book = sync(PreKeyBook::LoadAsync(*bob.Store));
    book.NextPreKeyId = PreKeyBook::MaxKeyId;
    ASSERT_TRUE(bob.PreKey(4));
    EXPECT_EQ(sync(book.TakeIdAsync(*bob.Store, PreKeyBook::Kind::OneTime)), PreKeyBook::MaxKeyId);
    EXPECT_EQ(sync(book.TakeIdAsync(*bob.Store, PreKeyBook::Kind::OneTime)), 5u);
}

TEST_F(PreKeyRemovalTest, AMessageNamingTheBooksIdIsRefusedAsNamingAnUnknownKey)
{
    KeyManager keys(bob.Store);
    bob.Keys = sync(keys.GenerateDeviceKeysAsync(*bob.Credentials, false));
    RemotePreKeyBundle bundle = bundleOf(bob, bob.Keys, 1);
    bundle.SignedPreKeyId = PreKeyBook::StoreId;
    sync(alice.Protocol->ProcessPreKeyBundleAsync(bob.Aci, 1, bundle));
    EXPECT_EQ(refusal(bob, alice, send(alice, bob, "hi")), QStringLiteral("Unknown signed pre-key id 0"));
}

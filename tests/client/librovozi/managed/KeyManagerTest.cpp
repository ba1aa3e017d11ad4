/*
 * Generates device keys through one party's protocol object and checks the records returned
 * against what the store then holds. One test covers the full set: JSON form of the signed keys,
 * raw form of the one-time keys, and post-quantum keys that are signed but not written. The other
 * generates without a PNI identity key and without post-quantum keys. Expected public keys and
 * signatures are recomputed from the private keys instead of being taken from the result.
 */
#include "tests/client/librovozi/managed/ManagedTestSupport.h"

#include "client/librovozi/managed/KeyManager.h"
#include "client/librovozi/managed/XEd25519.h"
#include "common/Json.h"

using namespace ManagedTesting;
using Quelvan::LibRovozi::Managed::KeyManager;
using Quelvan::LibRovozi::Managed::XEd25519;
using Quelvan::LibRovozi::Protocol::SignedPreKeyRecord;

namespace {

class KeyManagerTest : public TwoPartiesTest {};

// Names come back in the order the parsed object iterates them. The caller compares that with a
// fixed list, so a change in the order of the stored fields fails the test as well as a missing
// field.
QStringList namesOf(const QByteArray &json)
{
    QStringList names;
    const Corvanti::Json::Value j = Corvanti::Json::parse(json);
    for (auto it = j.begin(); it != j.end(); ++it)
        names << QString::fromStdString(it.key());
    return names;
}

} // namespace

TEST_F(KeyManagerTest, DeviceKeysAreStoredInTheirForms)
{
    AccountCredentials credentials = *bob.Credentials;
    const GeneratedDeviceKeys keys = sync(bob.Protocol->GenerateDeviceKeysAsync(credentials, true));

    const struct {
        quint32 storeId;
        SignedPreKeyRecord record;
        QByteArray identity;
    } signedKeys[] = {{2, keys.AciSignedPreKey, credentials.AciIdentityPrivateKey},
                      {3, keys.PniSignedPreKey, *credentials.PniIdentityPrivateKey}};
    // Each key under an id of its own, above the ones earlier versions gave (signed 1 is the
    // party's own key, kept).
    for (const auto &k : signedKeys) {
        // Names the store id in each failure below, since both keys run through the same checks.
        SCOPED_TRACE(k.storeId);
        const QByteArray stored = sync(bob.Store->LoadSignedPreKeyAsync(k.storeId)).value();
        EXPECT_EQ(stored.left(1), "{");
        EXPECT_EQ(namesOf(stored), (QStringList{"KeyId", "PublicKey", "PrivateKey", "Signature"}));
        // The stored form is compact JSON. Base64 contains no blanks or line breaks, so one found
        // here could only come from formatting.
        EXPECT_FALSE(stored.contains(' ') || stored.contains('\n'));
        const Corvanti::Json::Value j = Corvanti::Json::parse(stored);
        EXPECT_EQ(j["KeyId"], k.storeId);
        EXPECT_EQ(j["PublicKey"], k.record.PublicKey.toBase64().toStdString());
        EXPECT_EQ(j["PrivateKey"], k.record.PrivateKey.toBase64().toStdString());
        EXPECT_EQ(j["Signature"], k.record.Signature.toBase64().toStdString());
        EXPECT_EQ(KeyManager::DeserializeKeyPair(stored), k.record);
        EXPECT_EQ(k.record.KeyId, k.storeId);
        EXPECT_EQ(k.record.PublicKey, QByteArray(1, '\x05') + rawPublic(k.record.PrivateKey));
        // The signature covers the 32 raw key bytes, without the leading 0x05. Comparing two
        // signatures for equality works because the same key and message give the same bytes.
        EXPECT_EQ(k.record.Signature, XEd25519::Sign(k.identity, k.record.PublicKey.sliced(1)));
        EXPECT_EQ(k.record.SerializedRecord, std::nullopt);
    }

    // Stops the test here on a wrong size, because the loop below indexes the list up to 99.
    ASSERT_EQ(keys.OneTimePreKeys.size(), 100);
    EXPECT_TRUE(sync(bob.Store->LoadSignedPreKeyAsync(1)).has_value());
    for (quint32 id = 101; id <= 200; ++id) {
        // Ids run without gaps in list order: id 101 is at index 0 and id 200 at index 99.
        const auto &k = keys.OneTimePreKeys[id - 101];
        EXPECT_EQ(k.KeyId, id);
        // One-time keys are stored as the bare 32-byte private key, not as the JSON used for
        // signed keys.
        EXPECT_EQ(sync(bob.Store->LoadPreKeyAsync(id)), k.PrivateKey);
        EXPECT_EQ(k.PrivateKey.size(), 32);
        EXPECT_EQ(k.PublicKey, QByteArray(1, '\x05') + rawPublic(k.PrivateKey));
    }

    // Kyber placeholders are made, signed and never stored.
    for (const auto &pq : {keys.AciPqLastResortPreKey, keys.PniPqLastResortPreKey}) {
        ASSERT_TRUE(pq.has_value());
        EXPECT_EQ(pq->PublicKey.size(), 1568);
        EXPECT_EQ(pq->PrivateKey.size(), 32);
    }
    // Here the whole 1568-byte public key is signed; no type byte is cut off as for the signed
    // pre-keys.
    EXPECT_EQ(keys.AciPqLastResortPreKey->Signature,
              XEd25519::Sign(credentials.AciIdentityPrivateKey, keys.AciPqLastResortPreKey->PublicKey));
    EXPECT_EQ(keys.PniPqLastResortPreKey->Signature,
              XEd25519::Sign(*credentials.PniIdentityPrivateKey, keys.PniPqLastResortPreKey->PublicKey));
    EXPECT_TRUE(keys.OneTimeKyberPreKeys.isEmpty());
    EXPECT_EQ(sync(bob.Store->LoadKyberPreKeyAsync(1)), std::nullopt);
    // The protocol writes through the recorder, so an empty list rules out both saving and
    // removing Kyber keys.
    EXPECT_EQ(bob.Recorder->Writes().filter("Kyber"), QStringList());
}

TEST_F(KeyManagerTest, WithoutAPniKeyTheAciKeySignsAndNoPqKeysAreMade)
{
    AccountCredentials credentials = *bob.Credentials;
    // Clears the field in the local copy only; the credentials the party's protocol shares keep
    // their PNI key.
    credentials.PniIdentityPrivateKey.reset();
    const GeneratedDeviceKeys keys = sync(bob.Protocol->GenerateDeviceKeysAsync(credentials, false));
    EXPECT_EQ(keys.PniSignedPreKey.Signature,
              XEd25519::Sign(credentials.AciIdentityPrivateKey, keys.PniSignedPreKey.PublicKey.sliced(1)));
    // Sharing the signing key must not mean sharing the pre-key: the two are still separate pairs.
    EXPECT_NE(keys.PniSignedPreKey.PublicKey, keys.AciSignedPreKey.PublicKey);
    EXPECT_EQ(keys.AciPqLastResortPreKey, std::nullopt);
    EXPECT_EQ(keys.PniPqLastResortPreKey, std::nullopt);
}

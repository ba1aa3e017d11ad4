/*
 * Checks the wrappers for backup credentials, media ids and backup keys against a fake native
 * library whose results can be computed by hand. The tests rebuild the expected bytes from the
 * inputs, which shows that each argument compared this way reached the library in the right place.
 * Bad input and failed native calls must give an empty optional, and the recorded calls show which
 * refusals happen before the library is reached. Credentials follow a chain: request context,
 * request, received credential, presentation.
 */
#include "client/librovozi/zk/BackupNative.h"
#include "tests/client/librovozi/zk/ZkTestSupport.h"

using namespace Quelvan::LibRovozi::Native;
using namespace ZkTesting;

namespace {

// 64 characters, digits and lower-case letters only. The tests below break one of these rules at a
// time.
const QString Pool = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqr");

class BackupNativeTest : public ZkTest {
protected:
    // 32 bytes is the length the wrappers demand: 31 and 33 bytes are refused below.
    const QByteArray backupKey = Bytes(32, 0x70);
};

} // namespace

TEST(BackupMediaPathTest, MediaIdsAreUrlSafeWithoutPadding)
{
    // Standard base64: "++++////AAAAAAAAAAAA".
    const QByteArray mediaId = Hex("fbefbeffffff000000000000000000");
    ASSERT_EQ(mediaId.size(), 15);
    // The first three bytes give four times the value 62 and the next three four times 63, the two
    // values whose characters differ in the URL-safe alphabet ('-' for '+', '_' for '/'). The nine
    // zero bytes give the twelve 'A's.
    EXPECT_EQ(BackupMediaNative::MediaIdPath(mediaId), "----____AAAAAAAAAAAA");
    // 15 is a multiple of 3, so 15 / 3 * 4 = 20 characters come out and no padding arises.
    EXPECT_EQ(BackupMediaNative::MediaIdPath(Bytes(15)).size(), 20);
}

TEST_F(BackupNativeTest, BackupKeyFromThePoolIsLeftToLibrovozi)
{
    const std::optional<QByteArray> key = BackupAuthNative::TryBackupKeyFromAep(Pool);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32);
    // Not judged here: librovozi refuses the upper-case pool.
    EXPECT_EQ(BackupAuthNative::TryBackupKeyFromAep(Pool.toUpper()), std::nullopt);
    // Both pools, the good and the upper-case one, were passed on. The blank one below is refused
    // beforehand, so the count stays at 2.
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_account_entropy_pool_derive_backup_key"), 2);
    EXPECT_EQ(BackupAuthNative::TryBackupKeyFromAep("  "), std::nullopt);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_account_entropy_pool_derive_backup_key"), 2);
}

TEST_F(BackupNativeTest, CredentialExchange)
{
    const std::optional<QByteArray> context = BackupAuthNative::TryCreateRequestContext(backupKey, AliceUuid);
    ASSERT_TRUE(context);
    // The stand-in's context: "BC", backup key, ACI UUID; a "pni:" prefix does not change the UUID.
    EXPECT_EQ(*context, "BC" + backupKey + ServiceIdBytes(AliceUuid).mid(1));
    // Compared with the whole context, so the prefix must leave no trace in it.
    EXPECT_EQ(BackupAuthNative::TryCreateRequestContext(backupKey, "pni:" + AliceUuid), context);
    EXPECT_EQ(BackupAuthNative::TryCreateRequestContext(backupKey, "alice"), std::nullopt);
    EXPECT_EQ(BackupAuthNative::TryCreateRequestContext(Bytes(31), AliceUuid), std::nullopt);

    // Only the two-byte tag changes; the 32 key bytes and 16 UUID bytes behind it are carried
    // over.
    EXPECT_EQ(BackupAuthNative::TryGetRequest(*context), "BR" + context->mid(2));
    EXPECT_EQ(BackupAuthNative::TryGetRequest(QByteArray()), std::nullopt);

    const std::optional<QByteArray> credential =
        BackupAuthNative::TryReceiveCredential(*context, "\x03level", 172800, true);
    ASSERT_TRUE(credential);
    // The level is the first byte of the response, at offset 2 + 8 = 10 of the credential. In the
    // literal, the escape \x03 ends before 'l' because that is no hex digit; a text starting with
    // a to f would be drawn into it.
    EXPECT_EQ(*credential, "BK" + Le64(172800) + "\x03level");
    EXPECT_EQ(BackupAuthNative::TryGetBackupLevel(*credential), quint8(3));
    EXPECT_EQ(BackupAuthNative::TryGetBackupLevel("BK"), std::nullopt);
    EXPECT_EQ(BackupAuthNative::TryReceiveCredential(*context, QByteArray(), 172800, true), std::nullopt);

    const std::optional<QByteArray> first = BackupAuthNative::TryPresent(*credential, false);
    const std::optional<QByteArray> second = BackupAuthNative::TryPresent(*credential, false);
    // Needed before the comparison: an empty optional also differs from a filled one, so a single
    // failure would pass as a fresh presentation.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(BackupAuthNative::TryPresent(QByteArray(), false), std::nullopt);
}

TEST_F(BackupNativeTest, PresentationsAreSignedWithTheAccountsBackupKey)
{
    const std::optional<BackupAuthNative::ZkProof> proof =
        BackupAuthNative::TrySignPresentation(backupKey, "pni:" + AliceUuid, "presentation");
    ASSERT_TRUE(proof);
    // The stand-in's EC key: backup key xor the ACI (kind 0); its public key is 0x05 and each key
    // byte xor 0x5A.
    const QByteArray aci = ServiceIdBytes(AliceUuid, 0);
    QByteArray publicKey(1, '\x05');
    // The 17 ACI bytes repeat over the 32 key bytes: i = 16 takes the last one and i = 17 starts
    // again at aci[0]. The account was given with a "pni:" prefix, yet the ACI form is expected
    // here.
    for (int i = 0; i < 32; ++i)
        publicKey += char(backupKey[i] ^ aci[i % 17] ^ 0x5A);
    EXPECT_EQ(proof->PublicKey, publicKey);
    EXPECT_EQ(proof->Signature.size(), 64);
    // The same account without the prefix must give the same key and the same signature.
    EXPECT_EQ(BackupAuthNative::TrySignPresentation(backupKey, AliceUuid, "presentation"), proof);

    const QStringList calls = FakeRovozi::Calls();
    // The public key must be released before the private key. The last call of each kind belongs
    // to the second signing.
    EXPECT_LT(calls.lastIndexOf("rovozi_publickey_destroy"), calls.lastIndexOf("rovozi_privatekey_destroy"));

    // A failure after both keys exist still destroys both (the fixture counts them).
    FakeRovozi::FailNext("rovozi_privatekey_sign");
    EXPECT_EQ(BackupAuthNative::TrySignPresentation(backupKey, AliceUuid, "presentation"), std::nullopt);
    EXPECT_EQ(BackupAuthNative::TrySignPresentation(backupKey, AliceUuid, QByteArray()), std::nullopt);
    EXPECT_EQ(BackupAuthNative::TrySignPresentation(backupKey, "x", "presentation"), std::nullopt);
}

TEST_F(BackupNativeTest, MediaIdsAndKeys)
{
    const std::optional<QByteArray> mediaId = BackupMediaNative::TryMediaId(backupKey, "photo.jpg");
    ASSERT_TRUE(mediaId);
    EXPECT_EQ(mediaId->size(), 15);
    EXPECT_NE(BackupMediaNative::TryMediaId(backupKey, "other.jpg"), mediaId);
    EXPECT_EQ(BackupMediaNative::TryMediaId(Bytes(31), "photo.jpg"), std::nullopt);
    EXPECT_EQ(BackupMediaNative::TryMediaId(backupKey, " \t"), std::nullopt);

    // The key depends on an id of exactly 15 bytes, so the result of TryMediaId goes in unchanged;
    // one byte less is refused.
    const std::optional<QByteArray> key = BackupMediaNative::TryMediaEncryptionKey(backupKey, *mediaId);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 64);
    EXPECT_EQ(BackupMediaNative::TryMediaEncryptionKey(backupKey, mediaId->left(14)), std::nullopt);
    // 33 bytes fail as well, so the length must match exactly and extra bytes are not cut off.
    EXPECT_EQ(BackupMediaNative::TryMediaEncryptionKey(Bytes(33), *mediaId), std::nullopt);
}

TEST_F(BackupNativeTest, MessageBackupKeysFromThePool)
{
    const std::optional<MessageBackupKeys> keys = MessageBackupNative::TryKeysFromAep(Pool, AliceUuid);
    ASSERT_TRUE(keys);
    // The stand-in's keys: pool bytes 0..31 and 32..63, each xor the ACI's 17 bytes (kind 0).
    const QByteArray aci = ServiceIdBytes(AliceUuid, 0);
    QByteArray aes(32, '\0'), hmac(32, '\0');
    // The two halves of the pool feed one key each. At i = 0 the AES key takes '0' and the HMAC
    // key takes Pool[32], which is 'w', both xor aci[0]. Swapped keys would therefore be noticed.
    for (int i = 0; i < 32; ++i) {
        aes[i] = char(Pool[i].toLatin1() ^ aci[i % 17]);
        hmac[i] = char(Pool[i + 32].toLatin1() ^ aci[i % 17]);
    }
    EXPECT_EQ(keys->AesKey, aes);
    EXPECT_EQ(keys->HmacKey, hmac);

    // Clears the calls of the good case, so the empty list below speaks for the two bad pools
    // alone.
    FakeRovozi::ResetCalls();
    EXPECT_EQ(MessageBackupNative::TryKeysFromAep(Pool.left(63), AliceUuid), std::nullopt);
    // The right length with one upper-case letter. Unlike TryBackupKeyFromAep, this method checks
    // the pool itself and makes no native call for a bad one.
    EXPECT_EQ(MessageBackupNative::TryKeysFromAep(Pool.left(63) + "A", AliceUuid), std::nullopt);
    EXPECT_TRUE(FakeRovozi::Calls().isEmpty());
    EXPECT_EQ(MessageBackupNative::TryKeysFromAep(Pool, "alice"), std::nullopt);
    // The getter fails when the native key object already exists, so the single destroy counted
    // below shows that the object is released on the error path.
    FakeRovozi::FailNext("rovozi_message_backup_key_get_hmac_key");
    EXPECT_EQ(MessageBackupNative::TryKeysFromAep(Pool, AliceUuid), std::nullopt);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_message_backup_key_destroy"), 1);
}

TEST_F(BackupNativeTest, MessageBackupKeysFromAnEphemeralKey)
{
    const std::optional<MessageBackupKeys> keys = MessageBackupNative::TryKeysFromEphemeral(backupKey, AliceUuid);
    ASSERT_TRUE(keys);
    // The stand-in's backup id: key i xor key i + 16 xor ACI byte i + 1; AES key: key xor the id.
    const QByteArray aci = ServiceIdBytes(AliceUuid, 0);
    QByteArray aes(32, '\0');
    // One key byte always cancels out, since key[i] is also part of the id. For i = 3 this leaves
    // key[19] xor aci[4], and for i = 19 it leaves key[3] xor aci[4].
    for (int i = 0; i < 32; ++i)
        aes[i] = char(backupKey[i] ^ backupKey[i % 16] ^ backupKey[i % 16 + 16] ^ aci[i % 16 + 1]);
    EXPECT_EQ(keys->AesKey, aes);
    EXPECT_EQ(keys->HmacKey.size(), 32);
    EXPECT_EQ(MessageBackupNative::TryKeysFromEphemeral(Bytes(31), AliceUuid), std::nullopt);
    EXPECT_EQ(MessageBackupNative::TryKeysFromEphemeral(backupKey, "alice"), std::nullopt);
}

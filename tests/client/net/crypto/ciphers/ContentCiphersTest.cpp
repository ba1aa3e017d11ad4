#include "client/net/crypto/ciphers/ProfileCipher.h"
#include "client/net/crypto/ciphers/StickerPackCipher.h"
#include "client/net/crypto/ciphers/StorageCipher.h"
#include "client/net/crypto/primitives/CryptoCompat.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

#include <QMessageAuthenticationCode>

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;

namespace {

QByteArray counting(int from, int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(from + i);
    return out;
}

const QByteArray ProfileKey = counting(0, 32);

} // namespace

TEST(ProfileCipher, NamePadding)
{
    const QByteArray padded = ProfileCipher::PadName(QStringLiteral("Bob Lee"));
    EXPECT_EQ(padded, QByteArray("Bob\0Lee", 7) + QByteArray(46, '\0'));
    EXPECT_EQ(ProfileCipher::DecryptName(ProfileKey, ProfileCipher::EncryptName(ProfileKey, QStringLiteral("Bob Lee"))),
              QStringLiteral("Bob Lee"));

    // Trimmed first, split at the first space; the rest keeps its inner spaces.
    EXPECT_EQ(ProfileCipher::PadName(QStringLiteral("  Ann   Marie  Smith ")),
              QByteArray("Ann\0Marie  Smith", 16) + QByteArray(37, '\0'));
    EXPECT_EQ(ProfileCipher::PadName(std::nullopt), QByteArray(53, '\0'));
    EXPECT_EQ(ProfileCipher::PadName(QStringLiteral(" \t ")), QByteArray(53, '\0'));
    EXPECT_EQ(ProfileCipher::DecryptName(ProfileKey, ProfileCipher::EncryptName(ProfileKey, std::nullopt)),
              std::nullopt);

    // 54 bytes of parts take the long form; 258 are refused.
    EXPECT_EQ(ProfileCipher::PadName(QString(26, QLatin1Char('a')) + " " + QString(27, QLatin1Char('b'))).size(), 257);
    EXPECT_EQ(ProfileCipher::PadName(QString(26, QLatin1Char('a')) + " " + QString(26, QLatin1Char('b'))).size(), 53);
    EXPECT_EQ(ProfileCipher::PadName(QString(256, QLatin1Char('a'))).size(), 257);
    expectFailure<Corvanti::InvalidOperationException>([] { ProfileCipher::PadName(QString(257, QLatin1Char('a'))); },
                                                       QStringLiteral("显示名太长"));
    // UTF-8 length counts, not characters: 86 three-byte characters take 259 bytes with the separator.
    expectFailure<Corvanti::InvalidOperationException>([] { ProfileCipher::PadName(QString(86, QChar(0x540D))); },
                                                       QStringLiteral("显示名太长"));
}

TEST(ProfileCipher, DecryptNameOfOnePart)
{
    struct Case {
        QByteArray plaintext;
        std::optional<QString> name;
    } cases[] = {
        {QByteArray("Bob\0", 4) + QByteArray(49, '\0'), QStringLiteral("Bob")},
        {QByteArray("\0Lee", 4) + QByteArray(49, '\0'), QStringLiteral("Lee")},
        {QByteArray("Solo") + QByteArray(49, '\0'), QStringLiteral("Solo")},
        {QByteArray(" \0 ", 3) + QByteArray(50, '\0'), std::nullopt},
        {QByteArray("\xE5\x90\x8D\0\xE5\xAD\x97", 7), QStringLiteral("名 字")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProfileCipher::DecryptName(ProfileKey, ProfileCipher::Encrypt(ProfileKey, c.plaintext)), c.name);
}

TEST(ProfileCipher, ReadsAnIndependentBlob)
{
    // Nonce 00..0b, AES-256-GCM under key 00..1f of the padded "Bob Lee": python3-cryptography.
    const QByteArray blob =
        unhex("000102030405060708090a0b056db41b8980a71b8d41978bb1e9786d83d68734f07b5f7c3867e5851d6900b20110aefcafc11298"
              "74a47fed88872838ee59608d5a75e0045fdcc2e9a25a1f4ec6b56dc2e4");
    EXPECT_EQ(ProfileCipher::Decrypt(ProfileKey, blob), ProfileCipher::PadName(QStringLiteral("Bob Lee")));
    EXPECT_EQ(ProfileCipher::DecryptName(ProfileKey, blob), QStringLiteral("Bob Lee"));
    QByteArray tampered = blob;
    tampered[20] = char(tampered[20] ^ 1);
    EXPECT_THROW(ProfileCipher::Decrypt(ProfileKey, tampered), Corvanti::CryptographicException);
    EXPECT_EQ(ProfileCipher::DecryptName(ProfileKey, tampered), std::nullopt);
}

TEST(ProfileCipher, BlobLayoutAndChecks)
{
    const QByteArray blob = ProfileCipher::Encrypt(ProfileKey, {});
    EXPECT_EQ(blob.size(), 28);
    EXPECT_EQ(ProfileCipher::Encrypt(ProfileKey, "abc").size(), 31);
    EXPECT_NE(ProfileCipher::Encrypt(ProfileKey, "abc"), ProfileCipher::Encrypt(ProfileKey, "abc"));
    EXPECT_EQ(ProfileCipher::Decrypt(ProfileKey, blob), QByteArray());

    const QString badKey = QStringLiteral("ProfileKey must be 32 bytes");
    expectFailure<Corvanti::InvalidOperationException>([] { ProfileCipher::Encrypt(counting(0, 31), "x"); }, badKey);
    // The key is checked before the length of the blob.
    expectFailure<Corvanti::InvalidOperationException>([] { ProfileCipher::Decrypt(counting(0, 16), "short"); },
                                                       badKey);
    expectFailure<Corvanti::InvalidOperationException>([&] { ProfileCipher::Decrypt(ProfileKey, blob.first(27)); },
                                                       QStringLiteral("Profile ciphertext too short"));
}

TEST(ProfileCipher, AboutTexts)
{
    struct Case {
        int bytes;
        int padded;
    } cases[] = {{0, 128}, {1, 128}, {128, 128}, {129, 254}, {254, 254}, {255, 512}, {512, 512}};
    for (const auto &c : cases) {
        const QString text(c.bytes, QLatin1Char('x'));
        const QByteArray blob = ProfileCipher::EncryptUtf8Padded(ProfileKey, text, ProfileCipher::AboutPaddedLengths);
        EXPECT_EQ(blob.size(), c.padded + 28) << c.bytes;
        EXPECT_EQ(ProfileCipher::DecryptUtf8(ProfileKey, blob),
                  c.bytes == 0 ? std::optional<QString>() : std::optional<QString>(text));
    }
    expectFailure<Corvanti::InvalidOperationException>(
        [] {
            ProfileCipher::EncryptUtf8Padded(ProfileKey, QString(513, QLatin1Char('x')),
                                             ProfileCipher::AboutPaddedLengths);
        },
        QStringLiteral("简介太长"));
    expectFailure<Corvanti::InvalidOperationException>(
        [] {
            ProfileCipher::EncryptUtf8Padded(ProfileKey, QString(33, QLatin1Char('x')),
                                             ProfileCipher::AboutEmojiPaddedLengths);
        },
        QStringLiteral("简介太长"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QByteArray blob = ProfileCipher::EncryptUtf8Padded(ProfileKey, emoji, ProfileCipher::AboutEmojiPaddedLengths);
    EXPECT_EQ(blob.size(), 32 + 28);
    EXPECT_EQ(ProfileCipher::DecryptUtf8(ProfileKey, blob), emoji);
    EXPECT_EQ(ProfileCipher::DecryptUtf8(counting(1, 32), blob), std::nullopt);
}

TEST(ProfileCipher, BooleansAndAccessKey)
{
    EXPECT_EQ(ProfileCipher::TryDecryptBoolean(ProfileKey, ProfileCipher::EncryptBoolean(ProfileKey, true)), true);
    EXPECT_EQ(ProfileCipher::TryDecryptBoolean(ProfileKey, ProfileCipher::EncryptBoolean(ProfileKey, false)), false);
    EXPECT_EQ(ProfileCipher::TryDecryptBoolean(ProfileKey, ProfileCipher::Encrypt(ProfileKey, {})), false);
    // Made under another key: none, not false.
    EXPECT_EQ(ProfileCipher::TryDecryptBoolean(ProfileKey, ProfileCipher::EncryptBoolean(counting(9, 32), true)),
              std::nullopt);
    EXPECT_EQ(ProfileCipher::TryDecryptBoolean(ProfileKey, "short"), std::nullopt);
    // HMAC-SHA256(profile key, "UnidentifiedDelivery")[0..16): python3-cryptography.
    EXPECT_EQ(ProfileCipher::DeriveLegacyUnidentifiedAccessKey(ProfileKey).toHex(), "e1c498293c7757a457792649f680e6ad");
}

TEST(StickerPackCipher, KeysRoundTripAndFailures)
{
    // HKDF-SHA256(pack key 00..1f, 32 zero bytes, "Sticker Pack", 64): python3-cryptography.
    const auto [aesKey, macKey] = StickerPackCipher::DeriveKeys(ProfileKey);
    EXPECT_EQ(aesKey.toHex(), "64f46fd204462c27c05dd6f5db863edd9f286af100e5e9704efdd36ce89583ff");
    EXPECT_EQ(macKey.toHex(), "c483e5dfa58b86e9a7a2245b775677f5f6864b94f2302dcec6636f713de6de65");

    const QByteArray manifest = pattern(1234);
    const QByteArray blob = StickerPackCipher::Encrypt(manifest, ProfileKey);
    EXPECT_EQ(blob.size(), 16 + 1248 + 32);
    EXPECT_EQ(blob.sliced(blob.size() - 32),
              QMessageAuthenticationCode::hash(blob.first(blob.size() - 32), macKey, QCryptographicHash::Sha256));
    EXPECT_EQ(StickerPackCipher::Decrypt(blob, ProfileKey), manifest);

    // The blob length is checked before the key.
    expectFailure<Corvanti::InvalidOperationException>(
        [&] { StickerPackCipher::Decrypt(blob.first(47), counting(0, 5)); },
        QStringLiteral("Sticker ciphertext too short"));
    expectFailure<Corvanti::ArgumentException>([&] { StickerPackCipher::Decrypt(blob, counting(0, 31)); },
                                               QStringLiteral("Sticker pack key must be 32 bytes."));
    QByteArray tampered = blob;
    tampered[5] = char(tampered[5] ^ 0x80);
    expectFailure<Corvanti::InvalidOperationException>([&] { StickerPackCipher::Decrypt(tampered, ProfileKey); },
                                                       QStringLiteral("Sticker MAC mismatch"));
}

TEST(StorageCipher, KeyDerivation)
{
    // HMAC and HKDF values from python3-cryptography; master key c8..e7, record material 32..51.
    const QByteArray storageKey = StorageCipher::DeriveStorageServiceKey(counting(200, 32));
    EXPECT_EQ(storageKey.toHex(), "b057de7371c958f302a7cdf3d2c9b1b4179dcec8b8b5949271bf3d8843775fed");
    EXPECT_EQ(StorageCipher::DeriveManifestKey(storageKey, 7).toHex(),
              "070aa41de0531748eeed605259908d9934fc24476dbc80184268289aeb9dbecc");
    EXPECT_EQ(StorageCipher::DeriveManifestKey(storageKey, 0).toHex(),
              "aa0ef2723b8502e5e5631981caef0bde0a20506eb8b430d8ce6d81b4fe919f96");

    const QByteArray itemKey =
        StorageCipher::DeriveItemKey(storageKey, {}, QByteArray("ignored"), QStringLiteral("AAECAw=="));
    EXPECT_EQ(itemKey.toHex(), "553ee9cc67d4af712134c009f465dc51fc52e525714bd7d7a1175c628d75d8ac");
    EXPECT_EQ(StorageCipher::DeriveItemKey(storageKey, {}, QByteArray("other"), QStringLiteral("AAECAw==")), itemKey);

    const QByteArray recordKey =
        StorageCipher::DeriveItemKey(storageKey, counting(50, 32), unhex("09080706"), QStringLiteral("ignored"));
    EXPECT_EQ(recordKey.toHex(), "c4847f74d6d11cc5871b830caf3deb687c9b5f800447cdb03706bef74fb6344e");
    EXPECT_EQ(StorageCipher::DeriveItemKey(counting(1, 32), counting(50, 32), unhex("09080706"), QStringLiteral("x")),
              recordKey);
}

TEST(StorageCipher, RecordsRoundTripAndFailures)
{
    const QByteArray key = counting(7, 32);
    const QByteArray blob = StorageCipher::Encrypt(key, "record");
    EXPECT_EQ(blob.size(), 6 + 28);
    EXPECT_EQ(StorageCipher::Decrypt(key, blob), QByteArray("record"));
    EXPECT_EQ(openAesGcmBlob(key, blob), QByteArray("record"));
    expectFailure<Corvanti::InvalidOperationException>([] { StorageCipher::Encrypt(counting(0, 16), "x"); },
                                                       QStringLiteral("Storage key must be 32 bytes"));
    expectFailure<Corvanti::InvalidOperationException>([&] { StorageCipher::Decrypt(key, blob.first(27)); },
                                                       QStringLiteral("Storage ciphertext too short"));
    EXPECT_THROW(StorageCipher::Decrypt(counting(8, 32), blob), Corvanti::CryptographicException);
}

TEST(GuidCompat, ByteOrders)
{
    const QByteArray bytes = unhex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(GuidCompat::FromBytes(bytes, true), QUuid(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff")));
    EXPECT_EQ(GuidCompat::FromBytes(bytes, false), QUuid(QStringLiteral("33221100-5544-7766-8899-aabbccddeeff")));
    EXPECT_THROW(GuidCompat::FromBytes(bytes.first(15), true), Corvanti::ArgumentException);
}

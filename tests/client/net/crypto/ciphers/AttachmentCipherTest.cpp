#include "client/net/crypto/ciphers/AttachmentCipher.h"
#include "client/net/crypto/provisioning/ProvisioningCrypto.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QTemporaryFile>

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;

namespace {

// IV 10..1f, AES-256-CBC and HMAC-SHA256 under key material 00..3f of "hello attachment" padded to 541
// bytes: built with python3-cryptography.
const char *IndependentBlob =
    "101112131415161718191a1b1c1d1e1f9e6b78925005ea7b447be728fac78e378d64a9a3c99f7e98363172fb3c80fd4544e69caae5"
    "280ae72cf5e6345b66615ced79ff52723aad2c677a13e555600fe699fb8c02631a0c535d7b295d5c03e4e9d687489d3dabee72151b"
    "b3612b177b3988f48aec8d54afb083fcda526656aaa17c8fdbb3686b1584de81038ffddc8f219476677b2f5d157cd8f2109159ef45"
    "a2c52fec79103178cfe38c92219a96de61277f13aa64474d8477c9d49eae191beaf937b6111edf32b342935786ab42f72c2f0b85a5"
    "408b77e083cbdcb076afb72ab706ef0f0d3ef37b70eebc8a4c7651c989fcc2209fcb759dbcaf76f2ab3a8b13b26f751dace51d4104"
    "b35b158585b2e5292abad1f9eefd20507bf3eeff8f0a3efff7000dbabfe876e7567c934737e58c754860e8fea35b109a7b89ea440b"
    "f6d7e3ab02890f8b270bcc9277e8b13ddce977037fecdd15c1062adc432e51d6333656d8c88c877d6860e4d7df4bd15c9d75c65b85"
    "1f2b0e409042aea516a1c9ce44ce6a573ae5d500e1d1a9725b4bae827bd7e2efd10dd74d392ad5061b0492c4da1c2f1fcde9d947c7"
    "c4be722612560ad945499b3a7e5b2964f990eda9ed95cb52215fb1c0ae965a6198f81f3fbd118075be44bdd2e1b6734f5a8bfc0f3a"
    "dd06123de0c529b4048a1ac5ba8388b7b56bfdc6c48168a61e2040c2d6176a7a9c1c17986815c5ef20d5dd7666f897ba99a5d9c936"
    "3ee371cc4b484933183258ea5040eb6cc5589012a777d88c15eea24c8d63d1bfe7484201a6e21b3c1fbb473ffbd26362feadc23205"
    "80bc0bb41739a4dad9";

QByteArray keyMaterial()
{
    QByteArray key(64, Qt::Uninitialized);
    for (int i = 0; i < 64; ++i)
        key[i] = char(i);
    return key;
}

// A blob whose MAC is right for the given body.
QByteArray signBody(const QByteArray &body, const QByteArray &key)
{
    return body + QMessageAuthenticationCode::hash(body, key.sliced(32), QCryptographicHash::Sha256);
}

} // namespace

TEST(AttachmentCipher, PaddedLengths)
{
    // Expected values from floor(1.05^ceil(log(n)/log(1.05))), computed in python.
    struct Case {
        qsizetype n, padded;
    } cases[] = {{0, 541},   {1, 541},     {541, 541},   {542, 568},        {568, 568},
                 {569, 596}, {1000, 1020}, {1021, 1071}, {5242880, 5472642}};
    for (const auto &c : cases)
        EXPECT_EQ(AttachmentCipher::PaddedLength(c.n), c.padded) << c.n;
    EXPECT_EQ(AttachmentCipher::ApplyAttachmentPadding("ab"), QByteArray("ab") + QByteArray(539, '\0'));
}

TEST(AttachmentCipher, BlobSizesAndDigest)
{
    struct Case {
        qsizetype n, blob;
    } cases[] = {{0, 592}, {1, 592}, {100, 592}, {541, 592}, {542, 624}};
    QSet<QByteArray> keys;
    for (const auto &c : cases) {
        const QByteArray plaintext = pattern(c.n);
        const auto result = AttachmentCipher::Encrypt(plaintext);
        EXPECT_EQ(result.Ciphertext.size(), c.blob) << c.n;
        EXPECT_EQ(result.PlaintextLength, quint32(c.n));
        EXPECT_EQ(result.KeyMaterial.size(), 64);
        keys.insert(result.KeyMaterial);
        EXPECT_EQ(result.Digest, QCryptographicHash::hash(result.Ciphertext, QCryptographicHash::Sha256));
        EXPECT_EQ(AttachmentCipher::Decrypt(result.Ciphertext, result.KeyMaterial, quint32(c.n)), plaintext);
    }
    EXPECT_EQ(keys.size(), 5);
}

TEST(AttachmentCipher, DecryptsAnIndependentlyBuiltBlob)
{
    const QByteArray blob = unhex(IndependentBlob);
    const QByteArray text("hello attachment");
    EXPECT_EQ(AttachmentCipher::Decrypt(blob, keyMaterial(), 16u), text);
    // No size: the size padding stays; a size larger than the plaintext gives all of it.
    EXPECT_EQ(AttachmentCipher::Decrypt(blob, keyMaterial(), std::nullopt), text + QByteArray(525, '\0'));
    EXPECT_EQ(AttachmentCipher::Decrypt(blob, keyMaterial(), 100000u), text + QByteArray(525, '\0'));
}

TEST(AttachmentCipher, OurBlobReadsWithTheOpensslCommandLine)
{
    const QByteArray plaintext = pattern(1000, 5);
    const auto result = AttachmentCipher::Encrypt(plaintext);
    const QByteArray &blob = result.Ciphertext;
    const QByteArray iv = blob.first(16), body = blob.first(blob.size() - 32);

    const QByteArray decrypted =
        openssl({"enc", "-d", "-aes-256-cbc", "-K", QString::fromLatin1(result.KeyMaterial.first(32).toHex()), "-iv",
                 QString::fromLatin1(iv.toHex())},
                blob.sliced(16, blob.size() - 48));
    EXPECT_EQ(decrypted, plaintext + QByteArray(20, '\0'));

    const QByteArray mac = openssl({"dgst", "-sha256", "-mac", "HMAC", "-macopt",
                                    "hexkey:" + QString::fromLatin1(result.KeyMaterial.sliced(32).toHex()), "-r"},
                                   body);
    EXPECT_EQ(mac.left(64), blob.sliced(blob.size() - 32).toHex());
    const QByteArray digest = openssl({"dgst", "-sha256", "-r"}, blob);
    EXPECT_EQ(digest.left(64), result.Digest.toHex());
}

TEST(AttachmentCipher, LargeInputOnTheOverlappedPath)
{
    // Above the size where encryption, MAC and digest run on separate threads.
    const QByteArray plaintext = pattern(5 * 1024 * 1024 + 7, 9);
    const auto result = AttachmentCipher::Encrypt(plaintext);
    const QByteArray &blob = result.Ciphertext;
    EXPECT_EQ(blob.size(), 16 + (5472642 / 16 + 1) * 16 + 32);
    EXPECT_EQ(result.Digest, QCryptographicHash::hash(blob, QCryptographicHash::Sha256));
    EXPECT_EQ(blob.sliced(blob.size() - 32),
              QMessageAuthenticationCode::hash(blob.first(blob.size() - 32), result.KeyMaterial.sliced(32),
                                               QCryptographicHash::Sha256));
    EXPECT_EQ(AttachmentCipher::Decrypt(blob, result.KeyMaterial, result.PlaintextLength), plaintext);
}

TEST(AttachmentCipher, LargeBlobsDecryptAndFailAsSmallOnes)
{
    // Large enough that the MAC and the decryption overlap and the decryption runs in several parts.
    constexpr qsizetype MiB = 1024 * 1024;
    const QByteArray key = keyMaterial();
    const QByteArray iv = pattern(16, 3);
    const QByteArray plaintext = pattern(9 * MiB + 64, 11);
    ASSERT_NE(plaintext.back(), '\x01'); // so that a last block without its padding block is no padding
    // A whole number of blocks: the ciphertext ends in one block of padding.
    const QByteArray sealed = ProvisioningCrypto::EncryptAes256CbcPkcsPadding(key.first(32), plaintext, iv);
    const QByteArray blob = signBody(iv + sealed, key);
    EXPECT_EQ(AttachmentCipher::Decrypt(blob, key, std::nullopt), plaintext);
    EXPECT_EQ(AttachmentCipher::Decrypt(blob, key, 5u), plaintext.first(5));
    EXPECT_EQ(AttachmentCipher::Decrypt(blob, key, quint32(plaintext.size() + 1)), plaintext);

    // A changed byte in the IV, at the start, on both sides of a part boundary, in the last block, in the MAC.
    for (const qsizetype at :
         {qsizetype(0), qsizetype(16), 16 + 4 * MiB - 1, 16 + 4 * MiB, blob.size() - 33, blob.size() - 1}) {
        QByteArray tampered = blob;
        tampered[at] = char(tampered[at] ^ 0x01);
        expectFailure<Corvanti::InvalidOperationException>(
            [&] { AttachmentCipher::Decrypt(tampered, key, std::nullopt); }, QStringLiteral("Attachment MAC mismatch"));
    }

    // Under a valid MAC, the decryptor's own failures, with the messages a small blob gets.
    auto failure = [&](const QByteArray &body) {
        try {
            AttachmentCipher::Decrypt(signBody(body, key), key, std::nullopt);
            return QStringLiteral("no failure");
        } catch (const Corvanti::CryptographicException &e) {
            return e.message();
        }
    };
    const QByteArray small = ProvisioningCrypto::EncryptAes256CbcPkcsPadding(key.first(32), plaintext.last(64), iv);
    const QString badPadding = failure(iv + small.chopped(16));
    EXPECT_NE(badPadding, "no failure");
    EXPECT_EQ(failure(iv + sealed.chopped(16)), badPadding);
    EXPECT_EQ(failure(iv + sealed.chopped(1)), failure(iv + small.chopped(1))); // not whole blocks
}

TEST(AttachmentCipher, ChecksRunInOrder)
{
    const auto result = AttachmentCipher::Encrypt(pattern(300));
    const QByteArray &blob = result.Ciphertext;
    // Key length first, even for a blob that is too short.
    expectFailure<Corvanti::InvalidOperationException>(
        [&] { AttachmentCipher::Decrypt(blob.first(47), result.KeyMaterial.first(32), std::nullopt); },
        QStringLiteral("Attachment key must be 64 bytes"));
    expectFailure<Corvanti::InvalidOperationException>(
        [&] { AttachmentCipher::Decrypt(blob.first(47), result.KeyMaterial, std::nullopt); },
        QStringLiteral("Attachment ciphertext too short"));
    for (qsizetype at : {qsizetype(0), qsizetype(15), qsizetype(16), qsizetype(300), blob.size() - 33, blob.size() - 32,
                         blob.size() - 1}) {
        QByteArray tampered = blob;
        tampered[at] = char(tampered[at] ^ 0x01);
        expectFailure<Corvanti::InvalidOperationException>(
            [&] { AttachmentCipher::Decrypt(tampered, result.KeyMaterial, 300u); },
            QStringLiteral("Attachment MAC mismatch"));
    }
}

TEST(AttachmentCipher, EmptyCiphertextAndDecryptorFailures)
{
    const QByteArray key = keyMaterial();
    const QByteArray bare = signBody(pattern(16), key);
    EXPECT_EQ(AttachmentCipher::Decrypt(bare, key, std::nullopt), QByteArray());
    EXPECT_EQ(AttachmentCipher::Decrypt(bare, key, 0u), QByteArray());

    const auto empty = AttachmentCipher::Encrypt({});
    EXPECT_EQ(AttachmentCipher::Decrypt(empty.Ciphertext, empty.KeyMaterial, 0u), QByteArray());

    // A partial block and a block whose padding is wrong, both under a valid MAC, fail in the decryptor.
    const QByteArray iv = pattern(16, 3);
    const QByteArray partial = signBody(iv + pattern(17), key);
    EXPECT_THROW(AttachmentCipher::Decrypt(partial, key, std::nullopt), Corvanti::CryptographicException);
    QByteArray block = pattern(16, 4);
    block[15] = '\0';
    const QByteArray badPadding = ProvisioningCrypto::EncryptAes256CbcPkcsPadding(key.first(32), block, iv).first(16);
    EXPECT_THROW(AttachmentCipher::Decrypt(signBody(iv + badPadding, key), key, std::nullopt),
                 Corvanti::CryptographicException);
}

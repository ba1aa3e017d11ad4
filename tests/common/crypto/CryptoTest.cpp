/*
 * Holds the cipher, digest, signature and key agreement wrappers to published test vectors and to
 * rules of their own. One-shot and streaming calls must give the same bytes, and what was sealed
 * must open again. Failures come in three forms: ArgumentException with the parameter's name,
 * CryptographicException, and a plain false or empty optional from Open, ed25519Verify and
 * x25519Agreement. Tables of cases are walked in a loop, with SCOPED_TRACE naming the current one
 * where a failure would not show it. The last test starts a helper process, because it is about
 * how a process exits.
 */
#include "BuildPaths.h"
#include "common/crypto/Crypto.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <functional>

using namespace Corvanti;

namespace {

QByteArray unhex(const char *hex)
{
    // fromHex skips characters that are not hex digits, so a typing slip in a vector shows up as
    // wrong or missing bytes and not as an error here.
    return QByteArray::fromHex(QByteArray(hex));
}

// The four blocks of plaintext of the SP 800-38A examples and their keys.
const QByteArray Sp800Plaintext = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
// A key of 16 bytes selects AES-128, one of 32 bytes AES-256.
const QByteArray Sp800Key128 = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray Sp800Key256 = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

// Feeds data to update in pieces of growing size, so that no piece boundary falls on a block boundary.
void inPieces(QByteArrayView data, const std::function<void(const char *, qsizetype)> &update)
{
    // Sizes grow 1, 3, 5 and so on, and min cuts the last piece to what is left: the three bytes
    // of abc go in as 1 and then 2, and 64 bytes as eight pieces from 1 to 15. Empty data gives no
    // call at all, so a stream must also give its result without any update.
    for (qsizetype done = 0, piece = 1; done < data.size(); done += piece, piece += 2)
        update(data.data() + done, std::min(piece, data.size() - done));
}

} // namespace

TEST(CryptoTest, DigestsAndMacsMatchThePublishedVectors)
{
    // FIPS 180-2 examples and RFC 4231 test cases 1, 2 and 6; no key means a plain digest.
    const struct {
        const char *name;
        QByteArray key;
        QByteArray data;
        const char *expected;
    } cases[] = {
        {"sha256", {}, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", {}, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha512",
         {},
         "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"hmac", QByteArray(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"hmac", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"hmac", QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        const QByteArray expected = unhex(c.expected);
        // The view compares characters; == between two plain char pointers would compare
        // addresses.
        if (QByteArrayView(c.name) == "sha512") {
            EXPECT_EQ(Crypto::sha512(c.data).toHex(), expected.toHex());
        } else if (QByteArrayView(c.name) == "sha256") {
            EXPECT_EQ(Crypto::sha256(c.data).toHex(), expected.toHex());
            Crypto::Sha256Stream stream;
            inPieces(c.data, [&](const char *p, qsizetype n) { stream.update(p, n); });
            EXPECT_EQ(stream.final().toHex(), expected.toHex());
        } else {
            // Whatever is not a digest is an HMAC. The 131-byte key is longer than SHA-256's block
            // of 64 bytes, so HMAC has to hash it first, in the one-shot call and in the stream
            // alike.
            EXPECT_EQ(Crypto::hmacSha256(c.key, c.data).toHex(), expected.toHex());
            Crypto::HmacSha256Stream stream(c.key);
            inPieces(c.data, [&](const char *p, qsizetype n) { stream.update(p, n); });
            EXPECT_EQ(stream.final().toHex(), expected.toHex());
        }
    }
}

TEST(CryptoTest, LegacyDigestsMatchTheirReferenceVectors)
{
    // HMAC-SHA1: RFC 2202 cases 1 and 2; MD5: RFC 1321's suite.
    EXPECT_EQ(Crypto::hmacSha1(QByteArray(20, '\x0b'), "Hi There").toHex(),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    // A key of 4 bytes, far shorter than the 64-byte block; HMAC fills it up with zeros.
    EXPECT_EQ(Crypto::hmacSha1("Jefe", "what do ya want for nothing?").toHex(),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(Crypto::md5("").toHex(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crypto::md5("abc").toHex(), "900150983cd24fb0d6963f7d28e17f72");
}

// 42 bytes are more than one HMAC-SHA256 output, so the expand step has to run twice: 32 bytes
// come from the first round and 10 from the start of the second.
TEST(CryptoTest, HkdfMatchesRfc5869)
{
    // Test cases 1 and 3 (no salt, no info).
    EXPECT_EQ(Crypto::hkdfSha256(QByteArray(22, '\x0b'), unhex("000102030405060708090a0b0c"),
                                 unhex("f0f1f2f3f4f5f6f7f8f9"), 42)
                  .toHex(),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // With no salt HKDF uses 32 zero bytes in its place, so an empty argument must lead to that
    // result and not to an error.
    EXPECT_EQ(Crypto::hkdfSha256(QByteArray(22, '\x0b'), {}, {}, 42).toHex(),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(CryptoTest, AesCbcAndCtrMatchSp800_38a)
{
    // F.2.1, F.2.5 (CBC) and F.5.1, F.5.5 (CTR).
    const QByteArray cbcIv = unhex("000102030405060708090a0b0c0d0e0f");
    // The last byte is already ff, so the step to the second block needs a carry: the end fcfdfeff
    // becomes fcfdff00.
    const QByteArray counter = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const struct {
        bool cbc;
        QByteArray key;
        const char *expected;
    } cases[] = {
        {true, Sp800Key128,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {true, Sp800Key256,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {false, Sp800Key128,
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
        {false, Sp800Key256,
         "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c52b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        const QByteArray expected = unhex(c.expected);
        if (c.cbc) {
            // PKCS#7 adds one whole block of padding after the four of the example.
            const QByteArray sealed = Crypto::aesCbcEncrypt(c.key, cbcIv, Sp800Plaintext);
            EXPECT_EQ(sealed.size(), 80);
            // Padding comes last and a CBC block depends only on itself and those before it, so
            // the first 64 bytes are the published ones. Decrypting takes the padding off again.
            EXPECT_EQ(sealed.first(64).toHex(), expected.toHex());
            EXPECT_EQ(Crypto::aesCbcDecrypt(c.key, cbcIv, sealed), Sp800Plaintext);
        } else {
            EXPECT_EQ(Crypto::aesCtr(c.key, counter, Sp800Plaintext).toHex(), expected.toHex());
            // CTR only XORs a key stream over the data, so the same call turns the ciphertext
            // back, and no padding changes the length.
            EXPECT_EQ(Crypto::aesCtr(c.key, counter, expected), Sp800Plaintext);
        }
    }

    // The streaming encryptor gives the one-shot result whatever the pieces.
    const QByteArray sealed = Crypto::aesCbcEncrypt(Sp800Key256, cbcIv, Sp800Plaintext);
    Crypto::Aes256CbcEncryptStream stream(Sp800Key256, cbcIv);
    // Room for the longest result: 64 bytes of text and one block of padding, 80 in all.
    QByteArray streamed(Sp800Plaintext.size() + 16, Qt::Uninitialized);
    qsizetype written = 0;
    // A block can be written only when its 16 bytes are in, so update may return less than it
    // took, even 0. The returned count, not the piece size, therefore moves the write position,
    // and final puts the rest behind it.
    inPieces(Sp800Plaintext,
             [&](const char *p, qsizetype n) { written += stream.update(p, n, streamed.data() + written); });
    written += stream.final(streamed.data() + written);
    EXPECT_EQ(streamed.first(written).toHex(), sealed.toHex());
}

TEST(CryptoTest, CbcBlocksDecryptInPartsAndRefuseAPartialBlock)
{
    // Decrypted in parts, each started with the ciphertext block before it, the blocks give the
    // example's plaintext (the padding block left to the caller).
    const QByteArray cbcIv = unhex("000102030405060708090a0b0c0d0e0f");
    const QByteArray sealed = Crypto::aesCbcEncrypt(Sp800Key256, cbcIv, Sp800Plaintext);
    QByteArray parts(64, Qt::Uninitialized);
    Crypto::aesCbcDecryptBlocks(Sp800Key256, cbcIv, sealed.constData(), 16, parts.data());
    // CBC XORs each decrypted block with the ciphertext block before it, so a part that starts at
    // offset 16 takes the first 16 ciphertext bytes in place of the IV. The 48 bytes from here
    // complete the 64 of the example.
    Crypto::aesCbcDecryptBlocks(Sp800Key256, sealed.first(16), sealed.constData() + 16, 48, parts.data() + 16);
    EXPECT_EQ(parts, Sp800Plaintext);
    QByteArray withPadding(80, Qt::Uninitialized);
    Crypto::aesCbcDecryptBlocks(Sp800Key256, cbcIv, sealed.constData(), 80, withPadding.data());
    // PKCS#7 fills with the number of bytes added, here 16, so the fifth block is sixteen times
    // 0x10. This call leaves it in place, and the output needs room for all 80 bytes.
    EXPECT_EQ(withPadding, Sp800Plaintext + QByteArray(16, '\x10'));
    try {
        // 15 is not a multiple of the 16-byte block. It is refused here as a wrong argument,
        // whereas aesCbcDecrypt reports a cut ciphertext as a cryptographic failure.
        Crypto::aesCbcDecryptBlocks(Sp800Key256, cbcIv, sealed.constData(), 15, parts.data());
        ADD_FAILURE() << "no exception";
    } catch (const ArgumentException &e) {
        EXPECT_EQ(e.paramName(), "length");
    }
}

TEST(CryptoTest, AesGcmMatchesTheGcmTestCases)
{
    // Test cases 4, 13, 14 and 16 of the GCM paper (McGrew and Viega).
    const QByteArray text = unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const QByteArray aad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const QByteArray nonce = unhex("cafebabefacedbaddecaf888");
    const struct {
        QByteArray key, nonce, plaintext, aad;
        const char *ciphertext, *tag;
    } cases[] = {
        {unhex("feffe9928665731c6d6a8f9467308308"), nonce, text, aad,
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
         "5bc94fbc3221a5db94fae95ae7121a47"},
        {QByteArray(32, '\0'), QByteArray(12, '\0'), {}, {}, "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {QByteArray(32, '\0'),
         QByteArray(12, '\0'),
         QByteArray(16, '\0'),
         {},
         "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"), nonce, text, aad,
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    // The same text is expected for each of the three changes tried below, so the message does not
    // tell which input was altered.
    const QString mismatch =
        QStringLiteral("The computed authentication tag did not match the input authentication tag.");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        // The tag size is fixed by the object; Encrypt returns the ciphertext and leaves the tag
        // in the array passed to it. With an empty plaintext the ciphertext is empty, yet the tag
        // is still made and checked.
        const Crypto::AesGcm gcm(c.key, 16);
        QByteArray tag;
        const QByteArray ciphertext = gcm.Encrypt(c.nonce, c.plaintext, tag, c.aad);
        EXPECT_EQ(ciphertext.toHex(), QByteArray(c.ciphertext));
        EXPECT_EQ(tag.toHex(), QByteArray(c.tag));
        EXPECT_EQ(gcm.Decrypt(c.nonce, ciphertext, tag, c.aad), c.plaintext);

        // A shorter tag is the start of the full one.
        Crypto::AesGcm(c.key, 12).Encrypt(c.nonce, c.plaintext, tag, c.aad);
        // 12 bytes are 24 hex digits.
        EXPECT_EQ(tag.toHex(), QByteArray(c.tag).left(24));

        // Any changed tag, text or associated data fails the check, and so does a tag of another length.
        gcm.Encrypt(c.nonce, c.plaintext, tag, c.aad);
        // The 12-byte object had left its shorter tag in this variable, so the tag had to be made
        // again at full length: index 15 below needs all 16 bytes.
        QByteArray badTag = tag;
        badTag[15] = char(badTag[15] ^ 0x01);
        // The text is changed by appending a byte, since one of the cases has an empty ciphertext
        // with no byte to flip.
        const std::function<void()> tampered[] = {
            [&] { gcm.Decrypt(c.nonce, ciphertext, badTag, c.aad); },
            [&] { gcm.Decrypt(c.nonce, ciphertext, tag, c.aad + "x"); },
            [&] { gcm.Decrypt(c.nonce, ciphertext + "x", tag, c.aad); },
        };
        for (const auto &fn : tampered) {
            try {
                fn();
                ADD_FAILURE() << "no exception";
            } catch (const CryptographicException &e) {
                EXPECT_EQ(e.message(), mismatch);
            }
        }
        // The 12 bytes are correct ones, but the object was built for 16, so a shortened tag must
        // not pass as a match.
        EXPECT_THROW(gcm.Decrypt(c.nonce, ciphertext, tag.first(12), c.aad), CryptographicException);
    }
}

TEST(CryptoTest, AesGcmContextKeepsItsKeyAcrossMessagesDirectionsAndFailures)
{
    // Test cases 3 and 4 of the GCM paper (the key of AES-128, without and with associated data), then
    // case 16 (AES-256), each sealed and opened several times over on one context, failures between.
    const QByteArray key128 = unhex("feffe9928665731c6d6a8f9467308308");
    const QByteArray nonce = unhex("cafebabefacedbaddecaf888");
    // 60 bytes, so the last block is a partial one of 12; the first case adds 4 bytes to make four
    // whole blocks. Both kinds of ending are covered that way.
    const QByteArray text = unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const QByteArray aad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const struct {
        QByteArray key, plaintext, aad;
        const char *ciphertext, *tag;
    } cases[] = {
        {key128,
         text + unhex("1aafd255"),
         {},
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
        {key128, text, aad,
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
         "5bc94fbc3221a5db94fae95ae7121a47"},
        {unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"), text, aad,
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    // Lives outside the loop: the two AES-128 cases share it for six rounds with refused calls in
    // between, so state left over from one message would spoil the next.
    Crypto::AesGcmContext aes128(key128);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        Crypto::AesGcmContext own(c.key);
        // The AES-256 case cannot use the shared context and takes its own, which then lasts for
        // its three rounds.
        Crypto::AesGcmContext &gcm = c.key == key128 ? aes128 : own;
        for (int round = 0; round < 3; ++round) {
            QByteArray sealed(c.plaintext.size(), Qt::Uninitialized);
            char tag[16];
            // The buffers belong to the caller: sealed needs the size of the plaintext and tag 16
            // bytes. The nonce comes back in each round so that the result can be held against a
            // fixed vector; in real use GCM needs a new nonce for each message under one key.
            gcm.Seal(nonce.constData(), c.aad, c.plaintext.constData(), c.plaintext.size(), sealed.data(), tag);
            EXPECT_EQ(sealed.toHex(), QByteArray(c.ciphertext));
            EXPECT_EQ(QByteArray(tag, 16).toHex(), QByteArray(c.tag));

            QByteArray opened(sealed.size(), Qt::Uninitialized);
            // Open reports by its return value, not by an exception as AesGcm::Decrypt does, so
            // the result has to be checked before the output is used.
            ASSERT_TRUE(gcm.Open(nonce.constData(), c.aad, sealed.constData(), sealed.size(), tag, opened.data()));
            EXPECT_EQ(opened, c.plaintext);

            // In place, as the media packets use it.
            QByteArray inPlace = sealed;
            ASSERT_TRUE(gcm.Open(nonce.constData(), c.aad, inPlace.constData(), inPlace.size(), tag, inPlace.data()));
            EXPECT_EQ(inPlace, c.plaintext);

            // A changed tag, text, associated data or nonce is refused and nothing of the text comes out.
            QByteArray badTag(tag, 16), badText = sealed, badNonce = nonce;
            // The round number picks the changed byte, 0 to 2, and a single flipped bit must be
            // enough for a refusal.
            badTag[round] = char(badTag[round] ^ 0x80);
            badText[round] = char(badText[round] ^ 0x01);
            badNonce[11] = char(badNonce[11] ^ 0x01);
            // Filled with x so that the zeros expected after the refusal can only have come from
            // Open.
            QByteArray out(sealed.size(), 'x');
            EXPECT_FALSE(
                gcm.Open(nonce.constData(), c.aad, sealed.constData(), sealed.size(), badTag.constData(), out.data()));
            EXPECT_EQ(out, QByteArray(sealed.size(), '\0'));
            EXPECT_FALSE(gcm.Open(nonce.constData(), c.aad, badText.constData(), badText.size(), tag, out.data()));
            EXPECT_FALSE(gcm.Open(nonce.constData(), c.aad + "x", sealed.constData(), sealed.size(), tag, out.data()));
            // The next round begins with a Seal on the same context, so a refused Open must leave
            // the key and the context ready for use.
            EXPECT_FALSE(gcm.Open(badNonce.constData(), c.aad, sealed.constData(), sealed.size(), tag, out.data()));
        }
    }
}

TEST(CryptoTest, SingleBlocksAndX25519MatchTheirStandards)
{
    // FIPS-197 appendix C.3.
    const QByteArray block = unhex("00112233445566778899aabbccddeeff");
    QByteArray out(16, '\0');
    // ECB has neither IV nor padding, so 16 bytes in give 16 bytes out and the result can be held
    // directly against the standard's block.
    Crypto::AesEcb(unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"))
        .encryptBlocks(reinterpret_cast<const unsigned char *>(block.constData()),
                       reinterpret_cast<unsigned char *>(out.data()), 16);
    EXPECT_EQ(out.toHex(), "8ea2b7ca516745bfeafc49904b496089");

    // RFC 7748 section 6.1; a small-order point (zero) gives no shared secret.
    const QByteArray alice = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray bob = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const QByteArray alicePublic = Crypto::x25519PublicKey(alice), bobPublic = Crypto::x25519PublicKey(bob);
    EXPECT_EQ(alicePublic.toHex(), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(bobPublic.toHex(), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const char *shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret. With value_or a missing result shows up as a failed comparison instead of an
    // exception from an empty optional.
    EXPECT_EQ(Crypto::x25519Agreement(alice, bobPublic).value_or("none").toHex(), shared);
    EXPECT_EQ(Crypto::x25519Agreement(bob, alicePublic).value_or("none").toHex(), shared);
    // A public key of the right length that leads to no secret ends in an empty optional; one of
    // the wrong length throws instead.
    EXPECT_EQ(Crypto::x25519Agreement(alice, QByteArray(32, '\0')), std::nullopt);
}

// Ed25519 takes no random input when signing: the same seed and message give the same 64 bytes, so
// a signature can be compared with a fixed value. The first message is empty, which must be
// accepted; the second is the single byte 0x72.
TEST(CryptoTest, Ed25519SignaturesMatchTheStandard)
{
    // RFC 8032 section 7.1, tests 1 and 2.
    EXPECT_EQ(
        Crypto::ed25519Sign(unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"), {}).toHex(),
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_EQ(
        Crypto::ed25519Sign(unhex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"), unhex("72"))
            .toHex(),
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
}

TEST(CryptoTest, Ed25519VerifiesOnlyTheSignersSignatureOfTheMessage)
{
    // RFC 8032 section 7.1, test 2.
    const QByteArray seed = unhex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    const QByteArray publicKey = Crypto::ed25519PublicKey(seed);
    EXPECT_EQ(publicKey.toHex(), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray message = unhex("72");
    const QByteArray signature = Crypto::ed25519Sign(seed, message);
    EXPECT_TRUE(Crypto::ed25519Verify(publicKey, message, signature));
    QByteArray flipped = signature;
    // One bit in the first half of the signature. The checks after it keep the signature whole and
    // change the message to 0x73, then the signer.
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(Crypto::ed25519Verify(publicKey, message, flipped));
    EXPECT_FALSE(Crypto::ed25519Verify(publicKey, unhex("73"), signature));
    EXPECT_FALSE(Crypto::ed25519Verify(Crypto::ed25519PublicKey(QByteArray(32, '\x01')), message, signature));
    // Wrong lengths count as a signature that does not match: verification returns false, where
    // signing with a short seed throws.
    EXPECT_FALSE(Crypto::ed25519Verify(publicKey.first(31), message, signature));
    EXPECT_FALSE(Crypto::ed25519Verify(publicKey, message, signature.first(63)));
    EXPECT_FALSE(Crypto::ed25519Verify({}, message, {}));
}

TEST(CryptoTest, WrongLengthsAreArgumentErrorsNamingTheParameter)
{
    const QByteArray k16(16, 'k'), k32(32, 'k'), iv(16, 'i'), nonce(12, 'n');
    // Each call has one wrong length and is right otherwise, so the name in the exception can only
    // come from that argument. AesEcb is built with braces because with round ones the statement
    // would declare a variable called k16.
    const struct {
        std::function<void()> call;
        const char *paramName;
    } cases[] = {
        {[&] { Crypto::aesCbcEncrypt(k32.first(31), iv, "x"); }, "key"},
        {[&] { Crypto::aesCbcDecrypt(k32, iv.first(15), iv); }, "iv"},
        {[&] { Crypto::aesCtr(k16.first(8), iv, "x"); }, "key"},
        {[&] { Crypto::aesCtr(k16, QByteArrayView(), "x"); }, "iv"},
        {[&] { Crypto::Aes256CbcEncryptStream(k16, iv); }, "key"},
        {[&] { Crypto::AesEcb{k16}; }, "key"},
        {[&] { Crypto::AesGcm(k32.first(20), 16); }, "key"},
        {[&] { Crypto::AesGcm(k32, 11); }, "tagSizeInBytes"},
        {[&] { Crypto::AesGcmContext{k32.first(31)}; }, "key"},
        {[&] {
             // Encrypt writes the tag through a reference, so this call needs a variable to pass.
             // The nonce is 11 bytes long, one short of the 12 used elsewhere.
             QByteArray tag;
             Crypto::AesGcm(k32, 16).Encrypt(nonce.first(11), "x", tag);
         },
         "nonce"},
        {[&] { Crypto::x25519PublicKey(k16); }, "privateKey"},
        {[&] { Crypto::x25519Agreement(k32, k16); }, "theirPublicKey"},
        {[&] { Crypto::ed25519Sign(k16, "x"); }, "seed"},
        {[&] { Crypto::ed25519PublicKey(k16); }, "seed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramName);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const ArgumentException &e) {
            EXPECT_EQ(e.paramName(), QString::fromLatin1(c.paramName));
        }
    }
}

TEST(CryptoTest, DecryptorFailuresAreCryptographicErrors)
{
    const QByteArray iv(16, 'i');
    // The 16 bytes of text fill one block and the padding adds a second, so sealed holds 32 bytes.
    const QByteArray sealed = Crypto::aesCbcEncrypt(Sp800Key256, iv, "sixteen bytes!!!");
    EXPECT_THROW(Crypto::aesCbcDecrypt(Sp800Key256, iv, sealed.first(31)), CryptographicException); // partial block
    // The first block alone decrypts to the whole text. Its last byte is an exclamation mark, 0x21
    // or 33, which cannot be a padding length as those run from 1 to 16.
    EXPECT_THROW(Crypto::aesCbcDecrypt(Sp800Key256, iv, sealed.first(16)), CryptographicException); // no padding
    // Padding adds at least one byte, so even an empty text encrypts to a whole block, and an
    // empty ciphertext cannot be a valid one.
    EXPECT_THROW(Crypto::aesCbcDecrypt(Sp800Key256, iv, {}), CryptographicException);
}

TEST(CryptoTest, RandomBytesComparisonAndClearing)
{
    EXPECT_EQ(Crypto::randomBytes(0), QByteArray());
    const QByteArray a = Crypto::randomBytes(32), b = Crypto::randomBytes(32);
    EXPECT_EQ(a.size(), 32);
    // Two equal draws of 32 random bytes have a chance of 1 in 2 to the power of 256, so this does
    // not fail by accident.
    EXPECT_NE(a, b);

    // Arrays of different length are unequal and no error, even when one is empty or the start of
    // the other.
    const struct {
        QByteArray x, y;
        bool equal;
    } cases[] = {{"", "", true}, {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false}, {"", "a", false}};
    for (const auto &c : cases)
        EXPECT_EQ(Crypto::constantTimeEquals(c.x, c.y), c.equal) << c.x.toStdString() << "/" << c.y.toStdString();

    QByteArray secret("secret");
    // Overwrites the bytes in place; the array keeps its length, so six zero bytes remain to be
    // compared.
    Crypto::secureClear(secret.data(), secret.size());
    EXPECT_EQ(secret, QByteArray(6, '\0'));
}

// A thread that used the wrapper and ends late in the exit (Qt's proxy resolver thread ends from a
// static destructor) must find the library's state still there.
TEST(CryptoTest, AThreadEndingDuringTheExitLeavesTheProcessExitingCleanly)
{
    // A process of its own, as the behaviour shows only during an exit, and a crash there would
    // take the test program along.
    QProcess helper;
    helper.start(QStringLiteral(CORVANTI_CRYPTO_EXIT_HELPER), {});
    ASSERT_TRUE(helper.waitForFinished(30000));
    // A crash shows up here; the exit code means something only after a normal exit.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
}

/*
 * Holds the derivation, MAC and AES helpers to results computed elsewhere: fixed vectors or the
 * output of the openssl command line, so that a mistake made the same way in both directions still
 * shows. Inputs are built from fixed byte patterns, which keeps each expected value repeatable.
 * Failures are checked by exception type and, for MACs, by message, because a wrong length and a
 * wrong value are reported differently.
 */
#include "client/net/crypto/provisioning/ProvisioningCrypto.h"
#include "client/net/crypto/ciphers/DeviceNameCipher.h"

#include "tests/client/net/crypto/CryptoTestSupport.h"

using namespace Quelvan::Protocol::Crypto;
using namespace CryptoTest;

TEST(ProvisioningCrypto, DerivesSecretsLikeHkdf)
{
    QByteArray shared(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        shared[i] = char(100 + i);
    // HKDF-SHA256(shared 64..83, 32 zero bytes, "Rovozi Provisioning Message", 96): python3-cryptography.
    const auto [cipherKey, macKey, third] = ProvisioningCrypto::DeriveProvisioningSecrets(shared);
    EXPECT_EQ(cipherKey.toHex(), "59752fa81bead0f3dd14a280bddcd9bd8fc15287a1519bfdff0037b4a4952afb");
    EXPECT_EQ(macKey.toHex(), "47a489e4061b162013c4ac6e05566b2ed0e3082c868a2735c7dedaff3458ad55");
    EXPECT_EQ(third.toHex(), "bc93c42754427968276ff62ea597a96c6598d5cf78fc16d94f773e7c8a42c91e");

    // Empty salt and info, against the openssl command line.
    const auto [a, b, c] = ProvisioningCrypto::DeriveSecrets(shared, {}, {});
    // The tool prints upper-case hex pairs joined by colons, hence the clean-up before comparing.
    // Joining the three parts in order shows that they are consecutive slices of one 96-byte
    // output.
    const QByteArray cli = openssl({"kdf", "-keylen", "96", "-kdfopt", "digest:SHA256", "-kdfopt",
                                    "hexkey:" + QString::fromLatin1(shared.toHex()), "HKDF"});
    EXPECT_EQ(cli.trimmed().replace(":", "").toLower(), (a + b + c).toHex());
}

TEST(ProvisioningCrypto, VerifyHmac)
{
    const QByteArray key = pattern(32, 1), data = pattern(100, 2);
    const QByteArray mac = ProvisioningCrypto::HmacSha256(key, data);
    EXPECT_NO_THROW(ProvisioningCrypto::VerifyHmacSha256(data, key, mac, 32));
    // A shortened MAC is compared with the start of the full 32-byte one.
    EXPECT_NO_THROW(ProvisioningCrypto::VerifyHmacSha256(data, key, mac.first(10), 10));
    const QString length = QStringLiteral("Bad MAC length");
    expectFailure<Corvanti::CryptographicException>([&] { ProvisioningCrypto::VerifyHmacSha256(data, key, mac, 31); },
                                                    length);
    // Here size and stated length agree at 33, yet SHA-256 yields only 32 bytes, so agreement
    // alone is not enough.
    expectFailure<Corvanti::CryptographicException>(
        [&] { ProvisioningCrypto::VerifyHmacSha256(data, key, mac + "x", 33); }, length);
    QByteArray wrong = mac;
    // Flips one bit of the last byte, so a comparison that stops early would miss it.
    wrong[31] = char(wrong[31] ^ 1);
    expectFailure<Corvanti::CryptographicException>([&] { ProvisioningCrypto::VerifyHmacSha256(data, key, wrong, 32); },
                                                    QStringLiteral("Bad MAC"));
}

TEST(ProvisioningCrypto, AesCbcMatchesTheCommandLine)
{
    // 45 bytes is not a whole number of 16-byte blocks: padding adds three, giving 48.
    const QByteArray key = pattern(32, 3), iv = pattern(16, 4), plaintext = pattern(45, 5);
    const QByteArray ciphertext = ProvisioningCrypto::EncryptAes256CbcPkcsPadding(key, plaintext, iv);
    const QByteArray cli =
        openssl({"enc", "-aes-256-cbc", "-K", QString::fromLatin1(key.toHex()), "-iv", QString::fromLatin1(iv.toHex())},
                plaintext);
    EXPECT_EQ(ciphertext, cli);
    EXPECT_EQ(ProvisioningCrypto::DecryptAes256CbcPkcsPadding(key, ciphertext, iv), plaintext);
    // 40 bytes end in the middle of a block, which CBC cannot decrypt.
    EXPECT_THROW(ProvisioningCrypto::DecryptAes256CbcPkcsPadding(key, ciphertext.first(40), iv),
                 Corvanti::CryptographicException);
    EXPECT_EQ(ProvisioningCrypto::GetRandomBytes(40).size(), 40);
    EXPECT_NE(ProvisioningCrypto::GetRandomBytes(16), ProvisioningCrypto::GetRandomBytes(16));
}

TEST(DeviceNameCipher, AesCtrCountsBigEndianOver128Bits)
{
    QByteArray key(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        key[i] = char(i);
    // 40 bytes are two full blocks and half of a third, so a partial last block is covered too.
    QByteArray data(40, Qt::Uninitialized);
    for (int i = 0; i < 40; ++i)
        data[i] = char(i);
    // AES-256-CTR from python3-cryptography; the counter's low byte ff carries into byte 14.
    EXPECT_EQ(DeviceNameCipher::AesCtr(key, unhex("000102030405060708090a0b0c0d0eff"), data).toHex(),
              "12a2ebb0aafbf14dd977f66fc7176959bdca7e13a7fa865f7ec28fe2891ac14260ac7f643d0d4700");
    // A short IV is zero-filled; 17 bytes take two counter blocks.
    EXPECT_EQ(DeviceNameCipher::AesCtr(key, {}, data.first(17)).toHex(), "f29102b52e4c99d7a1fa9061d123798fe0");
    EXPECT_EQ(DeviceNameCipher::AesCtr(key, unhex("0000"), data.first(17)).toHex(),
              "f29102b52e4c99d7a1fa9061d123798fe0");
    EXPECT_EQ(DeviceNameCipher::AesCtr(key, {}, {}), QByteArray());
}

#include "core/utils/AESHelper.h"

#include <gtest/gtest.h>

using namespace Corvanti::Core::Utils;

// Vectors from: printf '%s' TEXT | openssl enc -aes-256-cbc -K <key bytes as hex> -iv 00..00 -base64 -A
// with the key bytes being the key's UTF-8 padded with '0' and cut at 32 bytes.
TEST(AESHelper, MatchesOpenSslVectors)
{
    struct Case {
        const char *text;
        const char *key;
        const char *cipher;
    } cases[] = {
        {"hello", "k", "vBCTe1ianVWEUEo3Fyxrqw=="},
        {"中文abc", "k", "hcYB6OaKii1PH6nc58i66A=="},
        {"", "k", "fVdG4552ipkm1Lk1doSvKQ=="},
        {"The quick brown fox jumps over the lazy dog", "Brevanto",
         "T4fKdTeYEOr1+YHuzvFbvcRiCmDBtJEODsv1mExO9wn1PnXUk3w6cFZQxIYfBQ2R"},
        {"0123456789abcdef", "0123456789abcdef0123456789abcdefXYZ12345",
         "+DyaYNwM25ghn3nW1dsWNRhWclz0EUq0zBE9AaMduUs="},
        // Non-ASCII keys are cut at 32 bytes, so AES-256 always gets its 32-byte key.
        {"智能体", "密钥", "D76lK2FXWk4BpLk4HUzVSQ=="},
        {"abc", "密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密密",
         "DOl72MXE9qAeCeMQPP5Cxg=="},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(AESHelper::Encrypt(text, key), QString::fromLatin1(c.cipher)) << c.text;
        EXPECT_EQ(AESHelper::Decrypt(QString::fromLatin1(c.cipher), key), text) << c.text;
    }
}

TEST(AESHelper, KeyPaddingFixedVectorAndLongKeys)
{
    const QString text = QStringLiteral("Hello, 世界");
    EXPECT_EQ(AESHelper::Encrypt(text, "k"), AESHelper::Encrypt(text, "k000"));
    EXPECT_EQ(AESHelper::Encrypt(text, "k"), AESHelper::Encrypt(text, "k"));
    EXPECT_NE(AESHelper::Encrypt(text, "k"), AESHelper::Encrypt(text, "j"));
    const QString key32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(AESHelper::Encrypt(text, key32 + "ABCDEFGH"), AESHelper::Encrypt(text, key32));
    EXPECT_NE(AESHelper::Encrypt(text, key32.left(31) + "X"), AESHelper::Encrypt(text, key32));
    EXPECT_EQ(AESHelper::DeriveKey(QStringLiteral("密钥")).size(), 32);
    EXPECT_EQ(AESHelper::Decrypt(AESHelper::Encrypt(QStringLiteral("中文abc"), "k"), "k"), QStringLiteral("中文abc"));
}

TEST(AESHelper, DecryptFailsOnWrongKeyOrDamagedInput)
{
    const QString cipher = AESHelper::Encrypt(QStringLiteral("secret text"), "right");
    // A wrong key almost always breaks the padding; these two do.
    EXPECT_THROW(AESHelper::Decrypt(cipher, "wrong"), Corvanti::CryptographicException);
    EXPECT_THROW(AESHelper::Decrypt(QStringLiteral("not base64 !!"), "right"), Corvanti::CryptographicException);
    EXPECT_THROW(AESHelper::Decrypt(cipher.left(cipher.size() - 4), "right"),
                 Corvanti::CryptographicException); // cut block
    EXPECT_THROW(AESHelper::Decrypt(QString(), "right"), Corvanti::CryptographicException);
}

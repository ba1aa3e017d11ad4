/*
 * Checks the cipher for call-link names against fixed answers, sizes, limits and bad input. An
 * encrypted name is a 12-byte nonce, the padded name and a 16-byte tag. The padding is one 0x80
 * byte and then zeros, until nonce and padded name together fill a multiple of 32 bytes. The
 * encrypting side throws ArgumentException for unusable arguments, while the decrypting side
 * returns no value. The tests share one root key and, where the output must be repeatable, one
 * nonce.
 */
#include "client/calling/CallLinkNameCipher.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

using Quelvan::Core::Util::CallLinkNameCipher;

namespace {

// Gives the bytes 0, 1, 2 and so on, so a key of a wrong length differs from RootKey in length
// alone.
QByteArray countingKey(int size)
{
    QByteArray key;
    for (int i = 0; i < size; ++i)
        key.append(char(i));
    return key;
}

const QByteArray RootKey = countingKey(16);
const QByteArray Nonce = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");

// Returns the message of an ArgumentException, or "no error" when the call succeeds. Other
// exceptions pass through and fail the test.
template <typename F>
QString argumentError(F &&call)
{
    try {
        call();
    } catch (const Corvanti::ArgumentException &e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

} // namespace

TEST(CallLinkNameCipher, KnownAnswers)
{
    // python3-cryptography: HKDF(SHA256(), 32, salt=None, info=b"20230501-Rovozi-CallLinkRootKey-AES")
    // .derive(bytes(range(16))).
    EXPECT_EQ(CallLinkNameCipher::DeriveKey(RootKey).toHex(),
              QByteArray("c4ec55626da0b9cfc0361c4d2f7b4f8fa36c9fd5c3ac094545d39d006d3fa2c7"));
    // python3-cryptography: nonce + AESGCMSIV(name key).encrypt(nonce, name + b"\x80" + 18 zeros, None).
    const QByteArray name = QStringLiteral("周会 Weekly").toUtf8();
    // The name is 13 bytes in UTF-8; with the marker and 6 zeros it is 20. Nonce 12, padded name
    // 20 and tag 16 make these 48 bytes.
    const QByteArray expected =
        QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab0fe1bf12a47d863e41f37fc4008a5c85f2cc96df21a5"
                            "ac8eb81776d286b84d80704c9c4f");
    EXPECT_EQ(CallLinkNameCipher::EncryptWithNonce(RootKey, Nonce, name), expected);
    EXPECT_EQ(CallLinkNameCipher::TryDecrypt(RootKey, expected), QStringLiteral("周会 Weekly"));
    EXPECT_EQ(CallLinkNameCipher::TryDecryptFromBase64(RootKey, QString::fromLatin1(expected.toBase64())),
              QStringLiteral("周会 Weekly"));
    // The random source supplies the nonce.
    EXPECT_EQ(CallLinkNameCipher::Encrypt(RootKey, name, [](qsizetype) { return Nonce; }), expected);

    // python3-cryptography: 20 zero bytes sealed under a zero nonce: a plaintext without the marker.
    const QByteArray unmarked = QByteArray::fromHex("0000000000000000000000006d999f219734247b9f368bec3c14cebffb7a43ed"
                                                    "dc8f789fdc0eaf6f63dd6c01b62fc968");
    EXPECT_FALSE(CallLinkNameCipher::TryDecrypt(RootKey, unmarked).has_value());
}

TEST(CallLinkNameCipher, SizesAndLimits)
{
    struct Case {
        int nameBytes;
        qsizetype encryptedBytes;
    } cases[] = {{1, 48}, {19, 48}, {20, 80}, {51, 80}, {52, 112}, {256, 304}};
    // The size steps by 32. A 19-byte name and its marker fill 12 + 20 = 32 bytes, 48 with the
    // tag; a 20-byte name needs 33, which rounds up to 64, so 80 with the tag.
    for (const Case &c : cases) {
        const QByteArray name(c.nameBytes, 'n');
        // No random source is passed, so the test compares sizes and the round trip, not the
        // encrypted bytes.
        const QByteArray encrypted = CallLinkNameCipher::Encrypt(RootKey, name);
        EXPECT_EQ(encrypted.size(), c.encryptedBytes) << c.nameBytes;
        EXPECT_EQ(CallLinkNameCipher::TryDecrypt(RootKey, encrypted), QString::fromLatin1(name)) << c.nameBytes;
        // Pad's second argument is the number of bytes ahead of the name, and its result leaves
        // them out. For 20 bytes it returns 52, and 52 + 12 = 80 - 16.
        EXPECT_EQ(CallLinkNameCipher::Pad(name, 12).size() + 12, c.encryptedBytes - 16) << c.nameBytes;
    }
    EXPECT_EQ(CallLinkNameCipher::Pad("ab", 12), QByteArray("ab\x80", 3) + QByteArray(17, '\0'));
    EXPECT_EQ(CallLinkNameCipher::Pad(QByteArray(19, 'x'), 12).size(), 20); // 12 + 20 = 32, no zeros

    // The limit counts bytes, not characters: 256 passes in the table above and 257 is refused.
    EXPECT_EQ(argumentError([] { CallLinkNameCipher::Encrypt(RootKey, QByteArray(257, 'n')); }),
              QStringLiteral("Call-link name too long"));
    EXPECT_EQ(argumentError([] { CallLinkNameCipher::DeriveKey(countingKey(15)); }),
              QStringLiteral("Call-link root key must be 16 bytes"));
    EXPECT_EQ(argumentError([] { CallLinkNameCipher::Encrypt(countingKey(17), "n"); }),
              QStringLiteral("Call-link root key must be 16 bytes"));
    EXPECT_EQ(argumentError([] { CallLinkNameCipher::EncryptWithNonce(RootKey, Nonce.left(11), "n"); }),
              QStringLiteral("Call-link name nonce must be 12 bytes"));
    // An empty name is not padded or sealed; it stays empty, and TryDecrypt turns it back into an
    // empty string.
    EXPECT_TRUE(CallLinkNameCipher::Encrypt(RootKey, QByteArray()).isEmpty());
}

TEST(CallLinkNameCipher, WhatDoesNotDecrypt)
{
    const QByteArray encrypted = CallLinkNameCipher::Encrypt(RootKey, "Weekly");
    QByteArray otherKey = RootKey;
    otherKey[0] = char(0x7f);
    QByteArray flipped = encrypted;
    // Byte 20 lies behind the nonce, in the encrypted name (bytes 12 to 31), so one changed bit
    // must fail the tag check.
    flipped[20] = char(flipped[20] ^ 1);
    EXPECT_FALSE(CallLinkNameCipher::TryDecrypt(otherKey, encrypted).has_value());
    EXPECT_FALSE(CallLinkNameCipher::TryDecrypt(RootKey, flipped).has_value());
    // One byte less than nonce and tag together, 12 + 16 = 28.
    EXPECT_FALSE(CallLinkNameCipher::TryDecrypt(RootKey, encrypted.left(27)).has_value());
    // A short key gives no value here, whereas DeriveKey throws for it.
    EXPECT_FALSE(CallLinkNameCipher::TryDecrypt(RootKey.left(15), encrypted).has_value());
    // Empty or missing input means a link without a name: the result holds an empty string, which
    // callers can tell from the missing value of a failed decryption.
    EXPECT_EQ(CallLinkNameCipher::TryDecrypt(RootKey, QByteArray()), QString());
    EXPECT_EQ(CallLinkNameCipher::TryDecryptFromBase64(RootKey, std::nullopt), QString());
    EXPECT_EQ(CallLinkNameCipher::TryDecryptFromBase64(RootKey, QString()), QString());
    EXPECT_FALSE(CallLinkNameCipher::TryDecryptFromBase64(RootKey, QStringLiteral("not base64!")).has_value());
    EXPECT_FALSE(CallLinkNameCipher::TryDecryptFromBase64(RootKey, QStringLiteral("名字")).has_value());

    // "À" is c3 80 in UTF-8: the marker is the last 0x80, so the name comes back whole.
    const QString accented = QStringLiteral("À la carte");
    // A search for the marker from the front would stop inside the first letter and keep only its
    // c3 byte.
    EXPECT_EQ(CallLinkNameCipher::TryDecrypt(RootKey, CallLinkNameCipher::Encrypt(RootKey, accented.toUtf8())),
              accented);
}

TEST(CallLinkNameCipher, Restrictions)
{
    EXPECT_EQ(CallLinkNameCipher::RestrictionsWire(true), QStringLiteral("adminApproval"));
    EXPECT_EQ(CallLinkNameCipher::RestrictionsWire(false), QStringLiteral("none"));
    // Only "none", in either case, lifts the approval. A missing, empty or padded value falls to
    // the stricter side, so text that is not understood never opens a link.
    for (const auto &[text, required] : {std::pair{std::optional<QString>(QStringLiteral("NONE")), false},
                                         {std::optional<QString>(QStringLiteral("none")), false},
                                         {std::optional<QString>(), true},
                                         {std::optional<QString>(QString()), true},
                                         {std::optional<QString>(QStringLiteral(" none")), true},
                                         {std::optional<QString>(QStringLiteral("adminApproval")), true}})
        EXPECT_EQ(CallLinkNameCipher::RequiresAdminApproval(text), required)
            << text.value_or("(missing)").toStdString();
}

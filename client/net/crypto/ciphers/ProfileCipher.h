#pragma once
// Profile fields under the 32-byte profile key: AES-256-GCM blobs (nonce, ciphertext, tag) of padded
// names, texts and booleans, and the legacy unidentified-access key.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Protocol::Crypto {

class ProfileCipher {
public:
    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;
    static constexpr int NamePaddedLength = 53;
    static constexpr int NameMaxPaddedLength = 257;
    static const QList<int> AboutPaddedLengths;      // 128, 254, 512
    static const QList<int> AboutEmojiPaddedLengths; // 32

    static QByteArray Encrypt(QByteArrayView profileKey, QByteArrayView plaintext);
    static QByteArray Decrypt(QByteArrayView profileKey, QByteArrayView encrypted);

    // Given name, 0x00, family name, zeros up to 53 (or 257) bytes; longer raises "显示名太长".
    static QByteArray PadName(const std::optional<QString> &displayName);
    static QByteArray EncryptName(QByteArrayView profileKey, const std::optional<QString> &displayName);
    static std::optional<QString> DecryptName(QByteArrayView profileKey, QByteArrayView encrypted);

    // Padded to the first allowed length that holds the text; none holds it: "简介太长".
    static QByteArray EncryptUtf8Padded(QByteArrayView profileKey, const std::optional<QString> &text,
                                        const QList<int> &paddedLengths);
    static std::optional<QString> DecryptUtf8(QByteArrayView profileKey, QByteArrayView encrypted);

    static QByteArray EncryptBoolean(QByteArrayView profileKey, bool value);
    static std::optional<bool> TryDecryptBoolean(QByteArrayView profileKey, QByteArrayView encrypted);

    static QByteArray DeriveLegacyUnidentifiedAccessKey(QByteArrayView profileKey);
};

} // namespace Quelvan::Protocol::Crypto

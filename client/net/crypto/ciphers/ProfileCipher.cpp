/*
 * Turns profile fields into AES-GCM blobs and back. The field methods first bring their value into
 * a byte form, padded for names and texts, and then go through Encrypt and Decrypt, which check
 * the sizes. Padding hides the exact length of a text, and the readers strip it as trailing zeros.
 * Encrypt and Decrypt throw on bad sizes, while the field readers turn exceptions into an empty
 * optional.
 */
#include "client/net/crypto/ciphers/ProfileCipher.h"

#include "client/net/crypto/primitives/CryptoCompat.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Protocol::Crypto {

namespace {

// Padding and content zeros look alike here, so a text that itself ends in NUL characters loses
// them.
QByteArrayView withoutTrailingZeros(QByteArrayView bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0')
        --end;
    return bytes.first(end);
}

} // namespace

// Keep the lengths ascending: EncryptUtf8Padded takes the first one that fits, not the smallest.
const QList<int> ProfileCipher::AboutPaddedLengths = {128, 254, 512};
const QList<int> ProfileCipher::AboutEmojiPaddedLengths = {32};

QByteArray ProfileCipher::Encrypt(QByteArrayView profileKey, QByteArrayView plaintext)
{
    if (profileKey.size() != 32)
        throw Corvanti::InvalidOperationException(QStringLiteral("ProfileKey must be 32 bytes"));
    return sealAesGcmBlob(profileKey, plaintext);
}

QByteArray ProfileCipher::Decrypt(QByteArrayView profileKey, QByteArrayView encrypted)
{
    if (profileKey.size() != 32)
        throw Corvanti::InvalidOperationException(QStringLiteral("ProfileKey must be 32 bytes"));
    // Nonce and tag alone take 28 bytes, which is the blob of an empty plaintext.
    if (encrypted.size() < NonceSize + TagSize)
        throw Corvanti::InvalidOperationException(QStringLiteral("Profile ciphertext too short"));
    return openAesGcmBlob(profileKey, encrypted);
}

QByteArray ProfileCipher::PadName(const std::optional<QString> &displayName)
{
    const QString s = displayName.value_or(QString()).trimmed();
    QString given = s, family;
    // Only the first space splits the name: "Ana Maria Silva" gives "Ana" and "Maria Silva".
    // Without a space the family name stays empty.
    const qsizetype space = s.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        given = s.left(space).trimmed();
        family = s.mid(space + 1).trimmed();
    }
    const QByteArray g = given.toUtf8(), f = family.toUtf8();
    // Counts UTF-8 bytes rather than characters, plus one for the separator. A total of 53 still
    // takes the short form, 54 takes 257 bytes.
    const qsizetype total = g.size() + 1 + f.size();
    if (total > NameMaxPaddedLength)
        throw Corvanti::InvalidOperationException(QStringLiteral("显示名太长"));
    // The zero fill supplies both the separator after the given name and the padding, so the two
    // copies below write neither.
    QByteArray out(total <= NamePaddedLength ? NamePaddedLength : NameMaxPaddedLength, '\0');
    memcpy(out.data(), g.constData(), size_t(g.size()));
    memcpy(out.data() + g.size() + 1, f.constData(), size_t(f.size()));
    return out;
}

QByteArray ProfileCipher::EncryptName(QByteArrayView profileKey, const std::optional<QString> &displayName)
{
    return Encrypt(profileKey, PadName(displayName));
}

std::optional<QString> ProfileCipher::DecryptName(QByteArrayView profileKey, QByteArrayView encrypted)
{
    QByteArray plaintext;
    try {
        plaintext = Decrypt(profileKey, encrypted);
    } catch (const std::exception &) {
        // Callers cannot tell a failed decryption from a blank name, since both give none.
        return std::nullopt;
    }
    const QByteArrayView bytes = withoutTrailingZeros(plaintext);
    if (bytes.isEmpty())
        return std::nullopt;
    // The first zero is the separator from PadName. When there is no family name it was stripped
    // along with the padding, so the whole text is the given name.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero < 0)
        return QString::fromUtf8(bytes).trimmed();
    const QString given = QString::fromUtf8(bytes.first(zero)).trimmed();
    const QString family = QString::fromUtf8(bytes.sliced(zero + 1)).trimmed();
    if (!given.isEmpty() && !family.isEmpty())
        return given + QLatin1Char(' ') + family;
    if (!given.isEmpty())
        return given;
    if (!family.isEmpty())
        return family;
    return std::nullopt;
}

QByteArray ProfileCipher::EncryptUtf8Padded(QByteArrayView profileKey, const std::optional<QString> &text,
                                            const QList<int> &paddedLengths)
{
    const QByteArray bytes = text.value_or(QString()).toUtf8();
    // Zero stands for "nothing fitted". With the lengths 128, 254 and 512, a text of 130 bytes
    // gets 254.
    int length = 0;
    for (int candidate : paddedLengths) {
        if (candidate >= bytes.size()) {
            length = candidate;
            break;
        }
    }
    if (length <= 0)
        throw Corvanti::InvalidOperationException(QStringLiteral("简介太长"));
    QByteArray padded(length, '\0');
    memcpy(padded.data(), bytes.constData(), size_t(bytes.size()));
    return Encrypt(profileKey, padded);
}

std::optional<QString> ProfileCipher::DecryptUtf8(QByteArrayView profileKey, QByteArrayView encrypted)
{
    QByteArray plaintext;
    try {
        plaintext = Decrypt(profileKey, encrypted);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // An empty text was encrypted as zeros only, so it comes back as none rather than as an empty
    // string.
    const QString text = QString::fromUtf8(withoutTrailingZeros(plaintext)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QByteArray ProfileCipher::EncryptBoolean(QByteArrayView profileKey, bool value)
{
    const char byte = value ? '\x01' : '\x00';
    return Encrypt(profileKey, QByteArrayView(&byte, 1));
}

// None means that decryption failed, which callers must keep apart from false. An empty plaintext
// reads as false and a non-zero first byte as true.
std::optional<bool> ProfileCipher::TryDecryptBoolean(QByteArrayView profileKey, QByteArrayView encrypted)
{
    try {
        const QByteArray plaintext = Decrypt(profileKey, encrypted);
        return !plaintext.isEmpty() && plaintext[0] != '\0';
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Keeps the first 16 of the 32 HMAC bytes; the same profile key gives the same result each time.
QByteArray ProfileCipher::DeriveLegacyUnidentifiedAccessKey(QByteArrayView profileKey)
{
    return Corvanti::Crypto::hmacSha256(profileKey, QByteArrayView("UnidentifiedDelivery")).first(16);
}

} // namespace Quelvan::Protocol::Crypto

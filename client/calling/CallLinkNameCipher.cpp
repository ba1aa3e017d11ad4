/*
 * Turns a call link's name into encrypted bytes and back, and maps the admin-approval choice to
 * and from its wire text. Encrypt checks the name and draws a nonce, EncryptWithNonce derives the
 * key, pads and seals, and TryDecryptFromBase64 unwraps the text for TryDecrypt, which reverses
 * those steps. Nothing is kept between calls: the key is derived anew from the root key each time.
 */
#include "client/calling/CallLinkNameCipher.h"

#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/CallingConstants.h"
#include "client/net/crypto/primitives/Aes256GcmSiv.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Core::Util {

using Quelvan::Protocol::Crypto::Aes256GcmSiv;

namespace {

constexpr int NameKeyLength = 32;

} // namespace

QByteArray CallLinkNameCipher::DeriveKey(QByteArrayView rootKey)
{
    if (rootKey.size() != CallLinkUrl::RootKeyLength)
        throw Corvanti::ArgumentException(QStringLiteral("Call-link root key must be 16 bytes"),
                                          QStringLiteral("rootKey"));
    return Corvanti::Crypto::hkdfSha256(rootKey, {}, QByteArrayView(HkdfInfo), NameKeyLength);
}

QByteArray CallLinkNameCipher::Encrypt(QByteArrayView rootKey, QByteArrayView utf8Name, const CallRandomSource &random)
{
    // An empty name gives an empty result before the root key is looked at, so a wrong key size
    // goes unreported here; TryDecrypt maps empty bytes back to an empty name.
    if (utf8Name.isEmpty())
        return {};
    if (utf8Name.size() > MaxNameBytes)
        throw Corvanti::ArgumentException(QStringLiteral("Call-link name too long"), QStringLiteral("utf8Name"));
    return EncryptWithNonce(rootKey, random(NonceLength), utf8Name);
}

QByteArray CallLinkNameCipher::EncryptWithNonce(QByteArrayView rootKey, QByteArrayView nonce, QByteArrayView utf8Name)
{
    if (nonce.size() != NonceLength)
        throw Corvanti::ArgumentException(QStringLiteral("Call-link name nonce must be 12 bytes"),
                                          QStringLiteral("nonce"));
    const QByteArray key = DeriveKey(rootKey);
    return nonce.toByteArray() + Aes256GcmSiv::Seal(key, nonce, Pad(utf8Name, NonceLength));
}

QByteArray CallLinkNameCipher::Pad(QByteArrayView utf8Name, qint32 nonceLength)
{
    // With a 5-byte name r is (12 + 5 + 1) % 32 = 18 and 14 zeros follow, so nonce and padded name
    // fill 32 bytes; with a 19-byte name r is 0 and no zeros are added.
    const qint64 r = (qint64(nonceLength) + utf8Name.size() + 1) % BlockSize;
    const qint64 zeros = r != 0 ? BlockSize - r : 0;
    QByteArray padded = utf8Name.toByteArray();
    padded.append(char(PadMarker));
    padded.append(QByteArray(qsizetype(zeros), '\0'));
    return padded;
}

std::optional<QString> CallLinkNameCipher::TryDecryptFromBase64(QByteArrayView rootKey,
                                                                const std::optional<QString> &nameBase64)
{
    if (!nameBase64 || nameBase64->isEmpty())
        return QString();
    const auto decoded =
        QByteArray::fromBase64Encoding(nameBase64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Characters outside Latin-1 become "?", which the strict decoder refuses too.
    if (!decoded)
        return std::nullopt;
    return TryDecrypt(rootKey, *decoded);
}

std::optional<QString> CallLinkNameCipher::TryDecrypt(QByteArrayView rootKey, QByteArrayView encrypted)
{
    if (encrypted.isEmpty())
        return QString();
    // Checked before first() and sliced(), which need the bytes to be there: 12 + 16 = 28 is the
    // least a sealed name can have.
    if (rootKey.size() != CallLinkUrl::RootKeyLength || encrypted.size() < NonceLength + TagLength)
        return std::nullopt;
    try {
        const std::optional<QByteArray> plain =
            Aes256GcmSiv::Open(DeriveKey(rootKey), encrypted.first(NonceLength), encrypted.sliced(NonceLength));
        if (!plain)
            return std::nullopt;
        // Searched from the end, since a UTF-8 name can itself hold 0x80 as a continuation byte,
        // while only zeros follow the marker.
        const qsizetype marker = plain->lastIndexOf(char(PadMarker));
        if (marker < 0)
            return std::nullopt;
        return QString::fromUtf8(plain->left(marker));
    } catch (const Corvanti::Exception &) {
        return std::nullopt;
    }
}

QString CallLinkNameCipher::RestrictionsWire(bool requireAdminApproval)
{
    return QString::fromUtf16(requireAdminApproval ? CallingConstants::AdminApprovalRestriction
                                                   : CallingConstants::NoRestriction);
}

bool CallLinkNameCipher::RequiresAdminApproval(const std::optional<QString> &restrictions)
{
    return !(restrictions &&
             restrictions->compare(QString::fromUtf16(CallingConstants::NoRestriction), Qt::CaseInsensitive) == 0);
}

} // namespace Quelvan::Core::Util

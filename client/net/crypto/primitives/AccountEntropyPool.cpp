/*
 * Creates and checks the account's entropy string and derives the 32-byte master key from it.
 * ResolveMasterKey picks the key to use when a stored key, a pool string or both may be present.
 */
#include "client/net/crypto/primitives/AccountEntropyPool.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Protocol::Crypto {

// Upper-case letters and surrounding spaces are refused, not normalised, so callers must pass the
// exact string.
bool AccountEntropyPool::IsValid(const std::optional<QString> &accountEntropyPool)
{
    if (!accountEntropyPool || accountEntropyPool->size() != Length)
        return false;
    for (QChar c : *accountEntropyPool) {
        const char16_t ch = c.unicode();
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z')))
            return false;
    }
    return true;
}

QString AccountEntropyPool::Generate()
{
    constexpr int alphabetSize = sizeof(Alphabet) - 1;
    // Bytes at or above the largest multiple of 36 are drawn again, so every character is equally likely.
    constexpr int limit = 256 - 256 % alphabetSize;
    QString pool;
    pool.reserve(Length);
    while (pool.size() < Length) {
        const QByteArray draw = Corvanti::Crypto::randomBytes(Length);
        for (char c : draw) {
            // With 36 characters the limit is 252: byte 37 picks index 1, while 252 to 255 are
            // dropped. Dropped bytes can leave the pool short, hence the outer loop.
            const int v = quint8(c);
            if (v < limit && pool.size() < Length)
                pool.append(QLatin1Char(Alphabet[v % alphabetSize]));
        }
    }
    return pool;
}

QByteArray AccountEntropyPool::DeriveMasterKey(const QString &accountEntropyPool)
{
    if (!IsValid(accountEntropyPool))
        throw Corvanti::ArgumentException(QStringLiteral("Invalid AccountEntropyPool"),
                                          QStringLiteral("accountEntropyPool"));
    // The key material is the text itself, so a change to any character gives a different master
    // key.
    return Corvanti::Crypto::hkdfSha256(accountEntropyPool.toUtf8(), {}, QByteArrayView(MasterKeyInfo), 32);
}

std::optional<QByteArray> AccountEntropyPool::ResolveMasterKey(const std::optional<QByteArray> &masterKey,
                                                               const std::optional<QString> &accountEntropyPool)
{
    // A stored key of the right size wins over the pool; one of another size is treated as absent.
    if (masterKey && masterKey->size() == 32)
        return masterKey;
    if (IsValid(accountEntropyPool))
        return DeriveMasterKey(*accountEntropyPool);
    return std::nullopt;
}

} // namespace Quelvan::Protocol::Crypto

#include "client/librovozi/zk/ZkSupport.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <QDateTime>

namespace Quelvan::LibRovozi::Native::Zk {

QByteArray Randomness()
{
    return Corvanti::Crypto::randomBytes(32);
}

quint64 NowUnixSeconds()
{
    return quint64(QDateTime::currentSecsSinceEpoch());
}

QString Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

bool IsAccountEntropyPool(QStringView pool)
{
    if (pool.size() != 64)
        return false;
    for (QChar c : pool) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z')))
            return false;
    }
    return true;
}

QByteArray AccountEntropyPoolMasterKey(const QString &pool)
{
    if (!IsAccountEntropyPool(pool))
        throw Corvanti::ArgumentException(QStringLiteral("Invalid AccountEntropyPool"),
                                          QStringLiteral("accountEntropyPool"));
    return Corvanti::Crypto::hkdfSha256(pool.toUtf8(), {}, QByteArrayView("20240801_ROVOZI_SVR_MASTER_KEY"), 32);
}

} // namespace Quelvan::LibRovozi::Native::Zk

#include "client/net/crypto/GroupInviteLinkCodec.h"

namespace Quelvan::Protocol::Crypto {

QString GroupInviteLinkCodec::ToBase64Url(QByteArrayView data)
{
    return QString::fromLatin1(data.toByteArray().toBase64(QByteArray::Base64UrlEncoding
                                                           | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> GroupInviteLinkCodec::TryFromBase64Url(const QString &text)
{
    QString s = text.trimmed();
    s.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    if (s.size() % 4 == 2)
        s += QStringLiteral("==");
    else if (s.size() % 4 == 3)
        s += QLatin1Char('=');
    if (s.size() % 4 != 0)
        return std::nullopt;
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace Quelvan::Protocol::Crypto

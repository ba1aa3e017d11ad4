/*
 * Assembles the device-linking address from separately escaped values and cleans up device names
 * entered by the user.
 */
#include "client/net/crypto/links/LinkDeviceUrl.h"

#include <QUrl>

namespace Quelvan::Protocol::Crypto {

namespace {

// Base64 may contain "+", "/" and "=", which would otherwise be misread in a query; "+" becomes
// "%2B".
QString escape(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString LinkDeviceUrl::Build(const QString &uuid, const QString &pubKeyBase64,
                             const std::optional<QStringList> &capabilities)
{
    // No list and an empty list both leave the capabilities parameter present but empty.
    const QString joined = capabilities ? capabilities->join(QLatin1Char(',')) : QString();
    return QLatin1String(Prefix) + escape(uuid) + QStringLiteral("&pub_key=") + escape(pubKeyBase64) +
           QStringLiteral("&capabilities=") + escape(joined);
}

QString LinkDeviceUrl::NormalizeDeviceName(const std::optional<QString> &rawDeviceName)
{
    if (!rawDeviceName)
        return {};
    QString name = rawDeviceName->trimmed();
    name.remove(QChar(u'\0'));
    return name;
}

} // namespace Quelvan::Protocol::Crypto

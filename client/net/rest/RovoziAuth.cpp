/*
 * Joins an identity and a password with a colon and encodes the pair as a Basic authorization
 * value.
 */
#include "client/net/rest/RovoziAuth.h"

#include "client/core/identity/AciText.h"

namespace Quelvan::Net::Http::RovoziAuth {

namespace {

AuthorizationValue basic(const QString &credentials)
{
    // Base64 output is pure ASCII, so reading it as Latin-1 loses nothing; characters beyond ASCII
    // were already turned into UTF-8.
    return AuthorizationValue{QStringLiteral("Basic"), QString::fromLatin1(credentials.toUtf8().toBase64())};
}

} // namespace

AuthorizationValue DeviceBasic(const QString &aci, qint32 deviceId, const QString &password)
{
    return basic(NormalizeAci(aci) + QLatin1Char('.') + QString::number(deviceId) + QLatin1Char(':') + password);
}

AuthorizationValue LinkBasic(const QString &aci, const QString &password)
{
    return basic(NormalizeAci(aci) + QLatin1Char(':') + password);
}

AuthorizationValue NumberBasic(const QString &e164, const QString &password)
{
    // Only white space at the ends goes; a leading "+" stays.
    return basic(e164.trimmed() + QLatin1Char(':') + password);
}

QString NormalizeAci(const QString &aci)
{
    return Core::Util::AciText::NormalizeAci(aci);
}

} // namespace Quelvan::Net::Http::RovoziAuth

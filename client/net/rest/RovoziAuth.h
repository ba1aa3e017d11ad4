#pragma once
// The account's HTTP Basic credentials in the forms the service expects.

#include <QString>

namespace Quelvan::Net::Http {

// An "Authorization" value: scheme and parameter.
struct AuthorizationValue {
    QString Scheme;
    QString Parameter;

    // "Basic dXNlcjpwYXNz".
    QString ToString() const { return Scheme + QLatin1Char(' ') + Parameter; }
    bool operator==(const AuthorizationValue &) const = default;
};

namespace RovoziAuth {

// "<aci>.<deviceId>:<password>": a registered device.
AuthorizationValue DeviceBasic(const QString &aci, qint32 deviceId, const QString &password);
// "<aci>:<password>": a device being linked.
AuthorizationValue LinkBasic(const QString &aci, const QString &password);
// "<e164>:<password>": a number being registered.
AuthorizationValue NumberBasic(const QString &e164, const QString &password);

// A UUID in any accepted form becomes its lower-case hyphenated text; other text is trimmed and
// lower-cased.
QString NormalizeAci(const QString &aci);

} // namespace RovoziAuth

} // namespace Quelvan::Net::Http

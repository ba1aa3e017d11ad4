#include "client/core/calls/DirectCallCoordinator.h"

#include "client/core/text/TextScan.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace Quelvan::Core::Util {

quint64 DirectCallCoordinator::CallIdFromEra(const QString &eraId)
{
    if (TextScan::IsBlank(eraId))
        return 0;
    if (eraId.size() == 16) {
        // White space around the digits is tolerated; a sign or "0x" is not.
        const QStringView digits = QStringView(eraId).trimmed();
        bool allHex = !digits.isEmpty();
        for (const QChar c : digits)
            allHex = allHex && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        bool ok = false;
        const quint64 value = allHex ? digits.toULongLong(&ok, 16) : 0;
        if (ok)
            return value == 0 ? ~quint64(0) : value;
    }
    const QByteArray digest = QCryptographicHash::hash(eraId.toUtf8(), QCryptographicHash::Sha256);
    return qFromLittleEndian<quint64>(digest.constData());
}

} // namespace Quelvan::Core::Util

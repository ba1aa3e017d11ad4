#include "client/client/backup/BackupSupport.h"

#include "common/Identifiers.h"

namespace Quelvan::LibRovozi::BackupSupport {

QString CaseKey(QStringView id)
{
    QString key(id.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < id.size(); ++i)
        key[i] = id[i].toUpper();
    return key;
}

std::optional<quint64> TryParseE164(QStringView text)
{
    quint64 number = 0;
    int digits = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            continue;
        if (++digits > 15)
            return std::nullopt;
        number = number * 10 + quint64(c.unicode() - u'0');
    }
    if (digits < 6 || number == 0)
        return std::nullopt;
    return number;
}

std::optional<QString> GuidFrom16(QByteArrayView bytes)
{
    if (bytes.size() != 16)
        return std::nullopt;
    const auto uuid = Corvanti::Uuid::TryFromBytes(bytes);
    if (!uuid)
        return std::nullopt;
    return Corvanti::Uuid::ToText(*uuid);
}

QString Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

} // namespace Quelvan::LibRovozi::BackupSupport

#include "client/core/identity/IdentityAddresses.h"

#include "client/core/text/TextScan.h"
#include "common/Identifiers.h"

#include <limits>

namespace Quelvan::Core::Util::IdentityAddresses {
namespace {

// A 32-bit integer with optional surrounding white space and an optional leading sign.
std::optional<qint32> parseInt32(QStringView text)
{
    QStringView s = text.trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'+' || s.front() == u'-')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return qint32(value);
}

void addUnique(QStringList &keys, const QString &key)
{
    for (const QString &k : std::as_const(keys))
        if (TextScan::EqualsOrdinalIgnoreCase(k, key))
            return;
    keys.append(key);
}

void addUuidForms(QStringList &keys, const QUuid &uuid)
{
    const QString canonical = Corvanti::Uuid::ToText(uuid);
    addUnique(keys, canonical);
    addUnique(keys, canonical + QStringLiteral(".1"));
}

} // namespace

QStringList KeysFor(const QString &address)
{
    if (TextScan::IsBlank(address))
        return {};
    const QString a = address.trimmed();
    QStringList keys{a};
    if (Corvanti::ServiceIds::HasPniPrefix(a))
        return keys;
    const qsizetype p = a.lastIndexOf(u'.');
    if (p > 0 && p < a.size() - 1) {
        const auto device = parseInt32(QStringView(a).mid(p + 1));
        const auto uuid = Corvanti::Uuid::TryParse(QStringView(a).first(p));
        if (device && *device > 0 && uuid) {
            addUuidForms(keys, *uuid);
            return keys;
        }
    }
    if (const auto uuid = Corvanti::Uuid::TryParse(a))
        addUuidForms(keys, *uuid);
    return keys;
}

} // namespace Quelvan::Core::Util::IdentityAddresses

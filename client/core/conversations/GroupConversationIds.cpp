#include "client/core/conversations/GroupConversationIds.h"

#include "client/core/text/TextScan.h"

namespace Quelvan::Core::Util {

bool GroupConversationIds::IsGroupConversationId(const QString &id)
{
    return TextScan::StartsWithAsciiIgnoreCase(id, u"group:") || TextScan::StartsWithAsciiIgnoreCase(id, u"gvmk:");
}

std::optional<QByteArray> GroupConversationIds::TryParseMasterKey(const QString &id)
{
    const QStringView text = QStringView(id).trimmed();
    QStringView hex;
    if (TextScan::StartsWithAsciiIgnoreCase(text, u"gvmk:"))
        hex = text.mid(5);
    else if (TextScan::StartsWithAsciiIgnoreCase(text, u"group:mk:"))
        hex = text.mid(9);
    else
        return std::nullopt;
    if (hex.size() != 64)
        return std::nullopt;
    for (QChar c : hex)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    return QByteArray::fromHex(hex.toLatin1());
}

QString GroupConversationIds::FromMasterKey(QByteArrayView masterKey, const GroupIdDeriver &deriveGroupId)
{
    if (deriveGroupId)
        if (const auto groupId = deriveGroupId(masterKey); groupId && !groupId->isEmpty())
            return QStringLiteral("group:") + QString::fromLatin1(groupId->toHex());
    return QStringLiteral("group:mk:") + QString::fromLatin1(masterKey.toByteArray().toHex());
}

} // namespace Quelvan::Core::Util

#include "client/core/calls/CallLinkStorage.h"

#include "client/core/calls/CallLinkUrl.h"
#include "client/core/text/TextScan.h"

namespace Quelvan::Core::Util::CallLinkStorage {

std::optional<QString> TryRoomIdFromConversation(const QString &conversationId)
{
    const QStringView prefix(CallLinkUrl::ConversationPrefix);
    if (TextScan::IsBlank(conversationId) || !TextScan::StartsWithAsciiIgnoreCase(conversationId, prefix))
        return std::nullopt;
    const QStringView rest = QStringView(conversationId).mid(prefix.size());
    if (rest.size() != 2 * CallLinkUrl::RoomIdLength)
        return std::nullopt;
    return rest.toString().toLower();
}

} // namespace Quelvan::Core::Util::CallLinkStorage

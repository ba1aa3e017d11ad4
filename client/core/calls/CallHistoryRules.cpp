#include "client/core/calls/CallHistoryRules.h"

#include "client/core/calls/CallLinkStorage.h"

namespace Quelvan::Core::Util {

std::optional<qint64> CallHistoryExpire::TryExpiresAt(qint64 timestampMs, qint32 expireTimerSeconds)
{
    if (timestampMs <= 0 || expireTimerSeconds <= 0)
        return std::nullopt;
    return timestampMs + qint64(expireTimerSeconds) * 1000;
}

bool CallHistoryUnseen::IsUnseenOnInsert(const Models::CallHistoryItem &item)
{
    return !item.IsOutgoing && !item.Accepted && item.EndReason == Models::DirectCallEndReason::Missed &&
           !CallLinkStorage::TryRoomIdFromConversation(item.ConversationId).has_value();
}

} // namespace Quelvan::Core::Util

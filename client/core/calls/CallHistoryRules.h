#pragma once
// When a call-history entry expires and whether a new entry counts as an unseen missed call.

#include "client/core/models/CallModels.h"

#include <optional>

namespace Quelvan::Core::Util {

namespace CallHistoryExpire {
// The timestamp plus the timer in milliseconds; none when either is 0 or less.
std::optional<qint64> TryExpiresAt(qint64 timestampMs, qint32 expireTimerSeconds);
} // namespace CallHistoryExpire

namespace CallHistoryUnseen {
// An incoming call that was not accepted and ended as missed, outside a call link's conversation.
// The item's own Unseen is not read.
bool IsUnseenOnInsert(const Models::CallHistoryItem &item);
} // namespace CallHistoryUnseen

} // namespace Quelvan::Core::Util

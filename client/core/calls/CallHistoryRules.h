#pragma once
// When a call-history entry expires, whether a new entry counts as an unseen missed call, when a
// joined call-link call is recorded as accepted, and the in-call overlay's title.

#include "client/core/models/CallModels.h"

#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

namespace CallHistoryExpire {
// The timestamp plus the timer in milliseconds; none when either is 0 or less.
std::optional<qint64> TryExpiresAt(qint64 timestampMs, qint32 expireTimerSeconds);
// A positive expiry that nowMs has reached.
bool IsExpired(std::optional<qint64> expiresAtMs, qint64 nowMs);
} // namespace CallHistoryExpire

namespace CallHistoryUnseen {
// An incoming call that was not accepted and ended as missed, outside a call link's conversation.
// The item's own Unseen is not read.
bool IsUnseenOnInsert(const Models::CallHistoryItem &item);
} // namespace CallHistoryUnseen

namespace CallHistoryAdhocJoin {
// A connected call-link session, no longer waiting for approval, whose call id is that of the era
// it is bound to (so of the call running now).
bool CanAccept(const Models::DirectCallSession &session);
// The accepted history entry of a joined call-link call; an existing entry's positive timestamp is
// kept, else the session's start.
Models::CallHistoryItem ToAccepted(const Models::DirectCallSession &session,
                                   const std::optional<Models::CallHistoryItem> &existing);
} // namespace CallHistoryAdhocJoin

namespace CallOverlayTitle {
// "通话" without a session; else the call link's name, the conversation title (an empty text
// counts as none, spaces do not), "通话链接" for a call link, or the conversation id.
QString From(const std::optional<Models::DirectCallSession> &session, const std::optional<QString> &conversationTitle);
} // namespace CallOverlayTitle

} // namespace Quelvan::Core::Util

#include "client/core/calls/CallHistoryRules.h"

#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/DirectCallCoordinator.h"
#include "client/core/text/TextScan.h"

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

bool CallHistoryExpire::IsExpired(std::optional<qint64> expiresAtMs, qint64 nowMs)
{
    return expiresAtMs && *expiresAtMs > 0 && nowMs >= *expiresAtMs;
}

bool CallHistoryAdhocJoin::CanAccept(const Models::DirectCallSession &session)
{
    if (!session.IsCallLink || session.WaitingForApproval || session.Phase != Models::DirectCallPhase::Connected)
        return false;
    if (!session.GroupEraId || TextScan::IsBlank(*session.GroupEraId))
        return false;
    return session.CallId != 0 && session.CallId == DirectCallCoordinator::CallIdFromEra(*session.GroupEraId);
}

Models::CallHistoryItem CallHistoryAdhocJoin::ToAccepted(const Models::DirectCallSession &session,
                                                         const std::optional<Models::CallHistoryItem> &existing)
{
    Models::CallHistoryItem item;
    item.CallId = session.CallId;
    item.ConversationId = session.ConversationId;
    item.PeerServiceId = session.PeerServiceId;
    item.IsOutgoing = false;
    item.Media = Models::DirectCallMediaKind::Group;
    item.Accepted = true;
    item.EndReason = Models::DirectCallEndReason::LocalHangup;
    item.TimestampMs = existing && existing->TimestampMs > 0 ? existing->TimestampMs : session.StartedAtMs;
    item.ExpiresAtMs = std::nullopt;
    item.Unseen = false;
    return item;
}

QString CallOverlayTitle::From(const std::optional<Models::DirectCallSession> &session,
                               const std::optional<QString> &conversationTitle)
{
    if (!session)
        return QStringLiteral("通话");
    if (session->CallLinkName && !session->CallLinkName->isEmpty())
        return *session->CallLinkName;
    if (conversationTitle && !conversationTitle->isEmpty())
        return *conversationTitle;
    if (session->IsCallLink ||
        TextScan::StartsWithAsciiIgnoreCase(session->ConversationId, CallLinkUrl::ConversationPrefix))
        return QStringLiteral("通话链接");
    return session->ConversationId;
}

} // namespace Quelvan::Core::Util

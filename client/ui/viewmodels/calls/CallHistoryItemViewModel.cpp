/*
 * Turns one stored call entry into the short texts that a calls row and its detail pane show.
 * Preview joins the direction and outcome labels, and DetailLine extends that preview with the
 * time. TimeLabel compares the call with the injected clock at each call, so the same row can
 * change its wording after midnight.
 */
#include "client/ui/viewmodels/calls/CallHistoryItemViewModel.h"

#include <QDateTime>
#include <QLocale>

namespace Quelvan::Controls::ViewModels {

using Core::Models::DirectCallEndReason;
using Core::Models::DirectCallMediaKind;

CallHistoryItemViewModel::CallHistoryItemViewModel(Core::Models::CallHistoryItem item, QString title,
                                                   ClockFunction now)
    : m_item(std::move(item)), m_title(std::move(title)), m_now(std::move(now))
{
    // Calling an empty std::function throws, and TimeLabel calls this without a test.
    if (!m_now)
        m_now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QString CallHistoryItemViewModel::DirectionLabel() const
{
    return m_item.IsOutgoing ? QStringLiteral("拨出") : QStringLiteral("呼入");
}

QString CallHistoryItemViewModel::OutcomeLabel() const
{
    // These four end reasons win over the media kind: a missed video call reads "未接", not "视频通话".
    switch (m_item.EndReason) {
    case DirectCallEndReason::Declined:
        return QStringLiteral("已拒绝");
    case DirectCallEndReason::Busy:
        return QStringLiteral("忙线");
    case DirectCallEndReason::Missed:
        return QStringLiteral("未接");
    case DirectCallEndReason::Failed:
        return QStringLiteral("失败");
    default:
        break;
    }
    if (m_item.Media == DirectCallMediaKind::Group)
        return QStringLiteral("群通话");
    return m_item.Media == DirectCallMediaKind::Video ? QStringLiteral("视频通话") : QStringLiteral("语音通话");
}

QString CallHistoryItemViewModel::Preview() const
{
    // An unseen outgoing call that was declined gives "未读 · 拨出 · 已拒绝".
    return (m_item.Unseen ? QStringLiteral("未读 · ") : QString()) + DirectionLabel() + QStringLiteral(" · ") +
           OutcomeLabel();
}

QString CallHistoryItemViewModel::TimeLabel() const
{
    if (m_item.TimestampMs <= 0)
        return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(m_item.TimestampMs);
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_now()).date();
    const QLocale locale;
    // Calendar days are compared, not elapsed hours: at 00:10 a call from 23:55 is already "昨天".
    if (at.date() == today)
        return locale.toString(at, QStringLiteral("HH:mm"));
    if (at.date() == today.addDays(-1))
        return QStringLiteral("昨天");
    return locale.toString(at, QStringLiteral("M/d"));
}

QString CallHistoryItemViewModel::DetailLine() const
{
    // Without this a missing time would print as a date around 1970.
    if (m_item.TimestampMs <= 0)
        return Preview();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(m_item.TimestampMs);
    return Preview() + QStringLiteral(" · ") + QLocale().toString(at, QLocale::ShortFormat);
}

Core::Models::CallHistoryItem CallHistoryItemViewModel::ToHistory() const
{
    Core::Models::CallHistoryItem item = m_item;
    // Clears the expiry in the copy; the row's own entry keeps it.
    item.ExpiresAtMs = std::nullopt;
    return item;
}

} // namespace Quelvan::Controls::ViewModels

#pragma once
// One row of the calls tab: a call-history entry with the title it is shown under. Immutable; a
// refresh builds new rows. Its time texts read the clock it was given, in the local time zone and
// the current locale.

#include "client/core/models/CallModels.h"

#include <QString>

#include <functional>
#include <memory>

namespace Quelvan::Controls::ViewModels {

class CallHistoryItemViewModel {
public:
    using ClockFunction = std::function<qint64()>;

    CallHistoryItemViewModel(Core::Models::CallHistoryItem item, QString title, ClockFunction now);

    quint64 CallId() const { return m_item.CallId; }
    const QString &ConversationId() const { return m_item.ConversationId; }
    const QString &PeerServiceId() const { return m_item.PeerServiceId; }
    const QString &Title() const { return m_title; }
    bool IsOutgoing() const { return m_item.IsOutgoing; }
    Core::Models::DirectCallMediaKind Media() const { return m_item.Media; }
    bool IsVideo() const { return m_item.Media == Core::Models::DirectCallMediaKind::Video; }
    bool IsGroup() const { return m_item.Media == Core::Models::DirectCallMediaKind::Group; }
    bool Accepted() const { return m_item.Accepted; }
    Core::Models::DirectCallEndReason EndReason() const { return m_item.EndReason; }
    qint64 TimestampMs() const { return m_item.TimestampMs; }
    bool Unseen() const { return m_item.Unseen; }

    // "拨出" or "呼入".
    QString DirectionLabel() const;
    // The outcome of a call that did not end in a hang-up, else its kind.
    QString OutcomeLabel() const;
    // ("未读 · ") direction " · " outcome.
    QString Preview() const;
    // "HH:mm" today, "昨天" yesterday, else "M/d"; empty without a time.
    QString TimeLabel() const;
    // The preview, then " · " and the locale's short date and time.
    QString DetailLine() const;
    // The entry as the facade addresses it (no expiry).
    Core::Models::CallHistoryItem ToHistory() const;

private:
    Core::Models::CallHistoryItem m_item;
    QString m_title;
    ClockFunction m_now;
};

using CallHistoryRow = std::shared_ptr<const CallHistoryItemViewModel>;

} // namespace Quelvan::Controls::ViewModels

/*
 * Decides whether a media key offered for a call device may be used, by comparing its sender with
 * the device's known owner. Offer answers at once when the owner is known and otherwise queues the
 * key; SetParticipants replaces the owners and settles the queue against them. Both sides of that
 * comparison pass through Normal, so spacing and letter case never decide it.
 */
#include "client/core/calls/GroupCallKeyCheck.h"

#include "client/core/text/TextScan.h"

#include <algorithm>

namespace Quelvan::Core::Util {

QString GroupCallKeyCheck::Normal(const QString &serviceId)
{
    return serviceId.trimmed().toLower();
}

QList<GroupCallKeyCheck::Key> GroupCallKeyCheck::SetParticipants(const QHash<quint32, QString> &owners,
                                                                 quint32 ownDemuxId)
{
    // Devices with id 0 or a blank owner stay out of the table, so a key for one that has an id
    // but no owner goes on waiting instead of being refused.
    m_owners.clear();
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        if (it.key() != 0 && !TextScan::IsBlank(it.value()))
            m_owners.insert(it.key(), Normal(it.value()));
    QList<Key> confirmed;
    QList<Held> waiting;
    for (Held &held : m_held) {
        if (held.Value.DemuxId == ownDemuxId)
            continue;
        const auto owner = m_owners.constFind(held.Value.DemuxId);
        if (owner == m_owners.cend())
            waiting.append(std::move(held));
        else if (*owner == held.Sender)
            confirmed.append(std::move(held.Value));
    }
    m_held = std::move(waiting);
    return confirmed;
}

GroupCallKeyCheck::Verdict GroupCallKeyCheck::Offer(const QString &senderServiceId, const Key &key, quint32 ownDemuxId)
{
    const QString sender = Normal(senderServiceId);
    if (key.DemuxId == 0 || key.DemuxId == ownDemuxId || sender.isEmpty())
        return Verdict::Refused;
    const auto owner = m_owners.constFind(key.DemuxId);
    if (owner != m_owners.cend())
        return *owner == sender ? Verdict::Accepted : Verdict::Refused;
    // A newer key of the same sender for the same device replaces the one held.
    m_held.removeIf([&](const Held &held) { return held.Sender == sender && held.Value.DemuxId == key.DemuxId; });
    // Bounded per sender as well, so that one member's claims cannot push out the others' keys.
    const auto oldestOf = [this](const QString &who) {
        for (qsizetype i = 0; i < m_held.size(); ++i)
            if (m_held[i].Sender == who)
                return i;
        return qsizetype(-1);
    };
    const auto heldBy = [this](const QString &who) {
        return std::count_if(m_held.cbegin(), m_held.cend(), [&](const Held &held) { return held.Sender == who; });
    };
    // Counted after the replacement above, so a resent key takes no second slot. A sender with
    // four keys waiting loses its own oldest when a fifth device is named.
    if (heldBy(sender) >= MaxHeldPerSender) {
        m_held.removeAt(oldestOf(sender));
    } else if (m_held.size() >= MaxHeld) {
        // With the queue full, the sender holding the most gives up its oldest key; on a tie the
        // strict comparison picks the one met first in the queue. The queue is not empty here, so
        // a sender is always found.
        QString most;
        qsizetype mostHeld = 0;
        for (const Held &held : m_held)
            if (const qsizetype n = heldBy(held.Sender); n > mostHeld) {
                most = held.Sender;
                mostHeld = n;
            }
        m_held.removeAt(oldestOf(most));
    }
    m_held.append({sender, key});
    return Verdict::Held;
}

void GroupCallKeyCheck::Clear()
{
    m_owners.clear();
    m_held.clear();
}

} // namespace Quelvan::Core::Util

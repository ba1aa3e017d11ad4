#pragma once
// Which member each device of a joined group call belongs to, so that a media key is taken only
// from the member whose device it is for. The owners come from the SFU's participant list (each
// device's opaque user id decrypted with the group's secret params); the sender of a key is the
// authenticated sender of the call message that carried it. A key for a device the list does not
// name yet is held until a later list names it: keys usually arrive before the next peek.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace Quelvan::Core::Util {

class GroupCallKeyCheck {
public:
    struct Key {
        quint32 DemuxId = 0;
        quint8 Ratchet = 0;
        QByteArray Secret;
        bool operator==(const Key &) const = default;
    };
    enum class Verdict { Accepted, Held, Refused };

    // Keys waiting for their device; beyond it the oldest goes.
    static constexpr qsizetype MaxHeld = 32;
    static constexpr qsizetype MaxHeldPerSender = 4;

    // The devices now in the call, each with its member's service id; the list replaces the last one.
    // Answers the held keys it now confirms, in arrival order; held keys it gives to another member
    // or that are for the own device are dropped.
    QList<Key> SetParticipants(const QHash<quint32, QString> &owners, quint32 ownDemuxId);
    // Accepted: apply the key now. Held: kept until a list names its device. Refused: never the
    // own device's key, nor one for a device of another member.
    Verdict Offer(const QString &senderServiceId, const Key &key, quint32 ownDemuxId);
    void Clear();

    qsizetype HeldCount() const { return m_held.size(); }

private:
    struct Held {
        QString Sender;
        Key Value;
    };
    static QString Normal(const QString &serviceId);

    QHash<quint32, QString> m_owners;
    QList<Held> m_held;
};

} // namespace Quelvan::Core::Util

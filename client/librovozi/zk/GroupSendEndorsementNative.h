#pragma once
// The group-send token of one multi-recipient sealed-sender message: from the endorsements response
// the groups service returned with the group state, the endorsements of the message's destinations
// are combined and turned into the full token the send presents.

#include "client/librovozi/native/RovoziFfi.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::LibRovozi::Native {

class GroupSendEndorsementNative {
public:
    // None when librovozi is not loaded, an input is missing or malformed, no destination other than
    // the local user is a member, the response has expired, or the native work fails. Destinations
    // that are not members are left out of the token. Raises only when librovozi refuses the built-in
    // server params (as GroupV2AuthNative does).
    static std::optional<QByteArray> TryBuildFullToken(bool staging, QByteArrayView secretParams289,
                                                       const QString &localAci,
                                                       const QStringList &groupMembersIncludingSelf,
                                                       const QStringList &destinations, QByteArrayView responseBytes);

    // 17 bytes per member in list order; none when one does not encode.
    static std::optional<QByteArray> ConcatenateServiceIds(const QStringList &serviceIds);
    // One endorsement per member in member order, then one that combines every member but the local user.
    static QList<QByteArray> Receive(QByteArrayView responseBytes, QByteArrayView concatenatedMembers,
                                     QByteArrayView localUser17, quint64 now, QByteArrayView secretParams289,
                                     RovoziConstPointer serverParams);
    // The one endorsement covering the wanted members (destinations without the local user), or none.
    static std::optional<QByteArray> CombineForDestinations(const QStringList &members, const QStringList &destinations,
                                                            const QString &localAci,
                                                            const QList<QByteArray> &endorsements);
    static QByteArray Combine(const QList<QByteArray> &endorsements);
    static QByteArray ToToken(QByteArrayView endorsement, QByteArrayView secretParams289);
    static QByteArray ToFullToken(QByteArrayView token, quint64 expiration);
    // Copies every item, then releases the array and clears the record (also when copying fails).
    static QList<QByteArray> TakeBytestringArray(RovoziBytestringArray &array);
};

} // namespace Quelvan::LibRovozi::Native

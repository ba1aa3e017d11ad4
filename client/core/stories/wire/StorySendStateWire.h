#pragma once
// Send states of an own story per recipient, and the grouped viewer list of the details panel.

#include "client/core/models/StoryModels.h"
#include "client/core/stories/StoryRules.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Core::Util {

// One line of the viewer list: a status header or a recipient.
struct StorySendStateLine {
    QString Text;
    bool IsHeader = false;

    bool operator==(const StorySendStateLine &) const = default;
};

namespace StorySendStateWire {

QString Label(Models::StorySendStatus status);
// Pending 0 .. Viewed 4; -1 for Failed and anything else.
int Rank(Models::StorySendStatus status);
// The status name.
QString Format(Models::StorySendStatus status);
// A status name in any letter case or its number 0..5.
std::optional<Models::StorySendStatus> TryParse(const QString &text);
// DELIVERY 0, READ 1 and VIEWED 2 of a receipt; none for any other type.
std::optional<Models::StorySendStatus> TryFromReceipt(int receiptType);
bool IsSender(const QString &recipientId, const QString &senderId);
// Headers in the order Failed, Viewed, Read, Delivered, Sent, Pending, each followed by its
// recipients by title; the sender's own state is left out.
QList<StorySendStateLine> Group(const QList<Models::StorySendState> &states,
                                const std::function<QString(const QString &recipientId)> &titleOf,
                                const QString &senderId);

} // namespace StorySendStateWire
} // namespace Quelvan::Core::Util

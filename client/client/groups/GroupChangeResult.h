#pragma once
// What one committed group change hands to its announcement, and what a join by invite link ends in.

#include "client/core/models/MessageModels.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Client::Groups {

struct GroupChangeResult {
    // The signed change as the groups service returned it (or its raw answer when unrecognised).
    QByteArray GroupChangeBytes;
    qint32 Revision = 0;
    // True when the change added members: the announcement must reach them through the group send.
    bool RefreshBeforeFanOut = false;
    // Accounts told one to one besides the group send (the members just added).
    QStringList ExtraDestinations;

    bool operator==(const GroupChangeResult &) const = default;
};

struct GroupJoinOutcome {
    Core::Models::Conversation Conversation;
    // None when nothing is to be announced (waiting for approval, already known, empty answer).
    std::optional<GroupChangeResult> Change;
    bool PendingAdminApproval = false;

    bool operator==(const GroupJoinOutcome &) const = default;
};

} // namespace Quelvan::Client::Groups

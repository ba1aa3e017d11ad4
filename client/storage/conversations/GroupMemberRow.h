#pragma once
// The stored copy of a group's state: one member row, and the composite values the group reads return.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Storage {

// One stored member of a group (role 2 = administrator, any other role a plain member).
struct GroupMemberRow {
    QString ServiceId;
    bool IsAdministrator = false;
    std::optional<QString> LabelEmoji{};
    std::optional<QString> LabelString{};

    bool operator==(const GroupMemberRow &) const = default;
};

// Who may change the group's attributes and who may add members (access levels 0..255).
struct GroupAccessControl {
    qint32 AttributesAccess = 0;
    qint32 MembersAccess = 0;

    bool operator==(const GroupAccessControl &) const = default;
};

// The invite-link password and who may join through the link.
struct GroupInviteLinkState {
    QByteArray Password;
    qint32 AddFromInviteLink = 0;

    bool operator==(const GroupInviteLinkState &) const = default;
};

// The latest group send endorsements and the members, self included, they were issued for.
struct GroupSendEndorsements {
    QByteArray Response;
    QStringList MembersIncludingSelf;

    bool operator==(const GroupSendEndorsements &) const = default;
};

} // namespace Quelvan::Storage

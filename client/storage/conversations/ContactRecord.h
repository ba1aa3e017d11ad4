#pragma once
// A row of `contacts`, and the username directory built from it.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Storage {

struct ContactRecord {
    QString ServiceId;
    std::optional<QString> Number;
    std::optional<QString> ProfileName;
    std::optional<QByteArray> ProfileKey;
    std::optional<QString> About;
    std::optional<QString> AboutEmoji;
    std::optional<QString> AvatarPath;
    std::optional<QString> Nickname;
    std::optional<QString> Note;
    std::optional<QString> Username;

    // Nickname, else profile name (each when not blank), else the number as it is, else the service id.
    QString DisplayName() const;

    bool operator==(const ContactRecord &) const = default;
};

struct ContactDirectoryEntry {
    QString ServiceId;
    QString Username;

    bool operator==(const ContactDirectoryEntry &) const = default;
};

} // namespace Quelvan::Storage

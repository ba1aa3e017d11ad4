#pragma once
// Groups with their members and change log, invite previews, sticker packs and GIF hits.

#include "client/core/models/ContactModels.h"

#include "common/Json.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Core::Models {

struct GroupMemberInfo {
    QString ServiceId;
    QString DisplayName;
    bool IsAdministrator = false;
    bool IsSelf = false;
    std::optional<QString> Label{};
    std::optional<QString> Username{};

    bool operator==(const GroupMemberInfo &) const = default;
};

struct GroupChangeLogEntry {
    quint32 Revision = 0;
    std::optional<QString> Summary;

    bool operator==(const GroupChangeLogEntry &) const = default;
};

struct GroupDetails {
    QString ConversationId;
    QString Title;
    std::optional<QString> Description;
    bool SelfIsAdministrator = false;
    bool AttributesRestrictedToAdmins = false;
    bool AddMembersRestrictedToAdmins = false;
    QList<GroupMemberInfo> Members;
    bool InviteLinkEnabled = false;
    bool InviteLinkRequiresAdminApproval = false;
    std::optional<QString> InviteLinkUrl{};
    bool IsTerminated = false;
    QList<GroupChangeLogEntry> RecentChanges{}; // oldest first
    std::optional<QString> SelfMemberLabel{};

    bool operator==(const GroupDetails &) const = default;
};

struct GroupJoinPreview {
    QString Title;
    std::optional<QString> Description;
    qint32 MemberCount = 0;
    bool RequiresAdminApproval = false;
    bool AlreadyPendingApproval = false;

    bool operator==(const GroupJoinPreview &) const = default;
};

struct StickerItemInfo {
    qint32 Id = 0;
    std::optional<QString> Emoji;
    QString LocalPath;

    bool operator==(const StickerItemInfo &) const = default;
};

struct StickerPackInfo {
    QString PackId;
    std::optional<QString> Title;
    std::optional<QString> Author;
    qint32 CoverId = 0;
    QList<StickerItemInfo> Stickers;

    bool operator==(const StickerPackInfo &) const = default;
};

struct GifSearchHit {
    QString Id;
    QString Title;
    QString PreviewUrl;
    QString DownloadUrl;
    bool IsRecent = false;

    bool operator==(const GifSearchHit &) const = default;
};

// The name the group panel shows for a member; `contact` is the stored contact with the
// member's service id, when there is one.
QString GroupMemberDisplayName(const QString &memberServiceId, bool isSelf, const std::optional<ContactInfo> &contact);

// Label emoji and label text, each trimmed, joined by one space; none when both are empty.
std::optional<QString> GroupMemberLabel(const std::optional<QString> &emoji, const std::optional<QString> &text);

inline constexpr int GroupChangeLogLimit = 40;

// Appends the entries in order, skipping any equal to one already held, and keeps the last 40.
QList<GroupChangeLogEntry> AppendGroupChangeLog(QList<GroupChangeLogEntry> log,
                                                const QList<GroupChangeLogEntry> &entries);

inline constexpr int RecentGifLimit = 16;

// Puts `hit` first in the recent list, followed by the earlier entries with another id, at most 16.
// Entries whose addresses `isAllowedUrl` refuses are dropped; a refused or id-less hit leaves the list as it was.
QList<GifSearchHit> RememberRecentGif(const QList<GifSearchHit> &existing, const GifSearchHit &hit,
                                      const std::function<bool(const QString &)> &isAllowedUrl);

} // namespace Quelvan::Core::Models

CORVANTI_JSON_RECORD(Quelvan::Core::Models::GroupChangeLogEntry, Revision, Summary)
CORVANTI_JSON_RECORD(Quelvan::Core::Models::GifSearchHit, Id, Title, PreviewUrl, DownloadUrl, IsRecent)

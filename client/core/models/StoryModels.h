#pragma once
// Stories as the list and the viewer show them, their viewers, send states and audiences.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Models {

struct StoryItem {
    QString AuthorServiceId;
    qint64 TimestampMs = 0;
    qint64 ExpiresAtMs = 0; // 0: never expires
    bool IsOutgoing = false;
    bool IsGroup = false;
    QString ConversationId;
    QString Preview;
    bool AllowsReplies = false;
    QByteArray Payload{}; // the story message in its wire form; empty when none
    std::optional<QString> LocalPath{};
    bool Viewed = false;
    bool HasReplies = false;
    bool HasRepliesFromSelf = false;

    bool operator==(const StoryItem &) const = default;
};

struct StoryReplyFlags {
    bool HasReplies = false;
    bool HasRepliesFromSelf = false;

    bool operator==(const StoryReplyFlags &) const = default;
};

enum class StoryViewKind : int {
    Text = 0,
    Image = 1,
    Video = 2,
    File = 3,
};

// The wire format's text-attachment styles; anything outside Bold..Condensed counts as Regular.
enum class StoryTextStyle : int {
    Default = 0,
    Regular = 1,
    Bold = 2,
    Serif = 3,
    Script = 4,
    Condensed = 5,
};

// The composer's text-background mode; anything else counts as None.
enum class StoryTextBackground : int {
    None = 0,
    Background = 1,
    Inverse = 2,
};

struct StoryView {
    StoryViewKind Kind = StoryViewKind::Text;
    std::optional<QString> Text;
    quint32 BackgroundColor = 0;
    quint32 ForegroundColor = 0;
    std::optional<QString> LocalPath;
    std::optional<QString> ContentType;
    StoryTextStyle TextStyle = StoryTextStyle::Regular;
    std::optional<QString> PreviewUrl{};
    std::optional<QString> PreviewTitle{};
    std::optional<QString> PreviewDescription{};
    std::optional<QString> PreviewImagePath{};
    std::optional<quint32> TextBackgroundColor{};
    std::optional<QString> Caption{};

    bool operator==(const StoryView &) const = default;
};

struct StoryViewer {
    QString ViewerServiceId;
    qint64 ViewedAtMs = 0;

    bool operator==(const StoryViewer &) const = default;
};

// Stored by member name.
enum class StorySendStatus : int {
    Pending = 0,
    Sent = 1,
    Delivered = 2,
    Read = 3,
    Viewed = 4,
    Failed = 5,
};

// "Pending", "Sent", ... as the message store keeps it.
QString StorySendStatusName(StorySendStatus status);

// A member name in any letter case or the number 0..5, white space around allowed; anything else is none.
std::optional<StorySendStatus> TryParseStorySendStatus(const QString &text);

struct StorySendState {
    QString RecipientServiceId;
    StorySendStatus Status = StorySendStatus::Pending;
    qint64 UpdatedAtMs = 0;

    bool operator==(const StorySendState &) const = default;
};

struct StoryDistributionList {
    QString Id;
    QString Name;
    QStringList RecipientServiceIds;
    qint64 DeletedAtMs = 0;
    bool AllowsReplies = false;
    bool IsBlockList = false;

    bool operator==(const StoryDistributionList &) const = default;
};

} // namespace Quelvan::Core::Models

/*
 * Holds conversations and messages as plain values, with no behaviour beyond memberwise equality
 * and three content-type tests on attachments. A ChatMessage holds its quote, poll, preview and
 * lists by value, so changing a copy leaves the first message as it was. Some of the parts are
 * registered at the end as JSON records, which ties their field names to the JSON text. The
 * structs are aggregates and can be filled by position, so moving a field can change what such an
 * initializer means.
 */
#pragma once
// One chat as the chat list shows it, and one message with all its parts.

#include "common/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Models {

// Stored as its number; a stored number outside 0..5 stays that number.
enum class MessageStatus : int {
    Unspecified = 0,
    Pending = 1,
    Sent = 2,
    Delivered = 3,
    Read = 4,
    // The highest number, yet not a stage after Read: a test such as Status >= Delivered would
    // take a failed message for a delivered one.
    Failed = 5,
};

// Same numbers as the service's body-range styles; there is deliberately no 0.
enum class MessageTextStyleKind : int {
    Bold = 1,
    Italic = 2,
    Spoiler = 3,
    Strikethrough = 4,
    Monospace = 5,
};

// The voice, sticker and GIF flags are set by whoever fills the struct and are not derived from
// ContentType, so a flag can be true together with IsImage, IsVideo or IsAudio.
struct AttachmentInfo {
    QString Id;
    QString MessageId;
    std::optional<QString> FileName;
    std::optional<QString> ContentType;
    qint64 Size = 0;
    std::optional<QString> LocalPath;
    qint64 SentAtMs = 0;
    bool IsVoiceMessage = false;
    bool IsSticker = false;
    bool IsGif = false;
    std::optional<QString> StickerPackId{};
    std::optional<qint32> StickerId{};
    bool IsOutgoing = false;
    std::optional<QString> SenderServiceId{};

    // Computed from ContentType only; not part of equality.
    bool IsImage() const;
    // False when there is no content type. Letter case is ignored and the slash is required:
    // "Video/MP4" passes, while "video" is one character too short.
    bool IsVideo() const;
    bool IsAudio() const;

    // LocalPath takes part, so an attachment no longer equals its earlier copy once its path is
    // filled in.
    bool operator==(const AttachmentInfo &) const = default;
};

// A quote whose fields are all unset is still a quote and is stored as one; only an empty
// ChatMessage::Quote means that nothing is quoted.
struct MessageQuote {
    std::optional<QString> AuthorServiceId;
    qint64 SentAtMs = 0;
    std::optional<QString> Text;
    std::optional<QString> AttachmentContentType{};
    std::optional<QString> AttachmentFileName{};
    std::optional<QString> ThumbnailPath{};

    bool operator==(const MessageQuote &) const = default;
};

// Needs both fields: with a blank author or the default time 0, SerializeStoryContext stores none
// and the context is lost.
struct MessageStoryContext {
    QString AuthorServiceId;
    qint64 SentAtMs = 0;

    bool operator==(const MessageStoryContext &) const = default;
};

struct MessageReaction {
    QString Emoji;
    QString AuthorServiceId;
    bool IsOutgoing = false;

    bool operator==(const MessageReaction &) const = default;
};

struct MessageMention {
    qint32 Start = 0;
    qint32 Length = 0;
    QString Aci;

    bool operator==(const MessageMention &) const = default;
};

struct MessageTextStyle {
    qint32 Start = 0;
    qint32 Length = 0;
    // Names a real style because the enumeration has no 0; plain value initialization would give a
    // kind without a name.
    MessageTextStyleKind Kind = MessageTextStyleKind::Bold;

    bool operator==(const MessageTextStyle &) const = default;
};

struct SharedContactInfo {
    QString DisplayName;
    QString Number;
    std::optional<QString> ServiceId{};

    bool operator==(const SharedContactInfo &) const = default;
};

struct PollVoteInfo {
    QString AuthorServiceId;
    QList<qint32> OptionIndexes;
    qint32 VoteCount = 0;

    bool operator==(const PollVoteInfo &) const = default;
};

struct PollInfo {
    QString Question;
    bool AllowMultiple = false;
    QStringList Options;
    QList<PollVoteInfo> Votes;
    bool IsTerminated = false;

    bool operator==(const PollInfo &) const = default;
};

struct LinkPreview {
    QString Url;
    std::optional<QString> Title;
    std::optional<QString> Description;
    std::optional<QString> ImagePath{};

    bool operator==(const LinkPreview &) const = default;
};

// List fields: an empty list stands for none; every reader treats both alike.
struct ChatMessage {
    QString Id;
    QString ConversationId;
    QString SenderServiceId;
    QString Body;
    qint64 SentAtMs = 0;
    qint64 ReceivedAtMs = 0;
    bool IsOutgoing = false;
    MessageStatus Status = MessageStatus::Unspecified;
    QList<AttachmentInfo> Attachments{};
    std::optional<MessageQuote> Quote{};
    QList<MessageReaction> Reactions{};
    bool IsDeleted = false;
    std::optional<qint64> EditedAtMs{};
    qint32 ExpireTimerSeconds = 0;
    std::optional<qint64> ExpiresAtMs{};
    QList<MessageMention> Mentions{};
    std::optional<QString> DeletedByAdminName{};
    // The type is qualified because the field has the same name; inside this struct, LinkPreview
    // alone means the field.
    std::optional<Models::LinkPreview> LinkPreview{};
    bool IsViewOnce = false;
    bool IsViewOnceOpened = false;
    std::optional<PollInfo> Poll{};
    std::optional<SharedContactInfo> SharedContact{};
    bool IsSealedSender = false;
    QList<MessageTextStyle> TextStyles{};
    std::optional<MessageStoryContext> StoryContext{};

    bool operator==(const ChatMessage &) const = default;
};

struct Conversation {
    QString Id;
    std::optional<QString> ServiceId; // none only in the placeholder of a deleted chat
    QString Title;
    std::optional<QString> LastMessagePreview;
    qint64 LastMessageAtMs = 0;
    qint32 UnreadCount = 0;
    bool IsGroup = false;
    bool IsPinned = false;
    std::optional<QString> AvatarPath{};
    qint32 ExpireTimerSeconds = 0;
    std::optional<QString> Draft{};
    bool IsArchived = false;
    qint64 MutedUntilMs = 0;
    bool IsBlocked = false;
    bool IsMessageRequest = false;
    bool IsMarkedUnread = false;
    bool DontNotifyForMentionsIfMuted = false;
    bool IsHidden = false;
    QList<MessageTextStyle> DraftStyles{};
    qint32 PinOrder = 0;
    std::optional<QString> Username{}; // filled by the listing, never stored
    bool HideStory = false;

    // Compares Username too, so a conversation from the listing can differ from the same one as
    // stored.
    bool operator==(const Conversation &) const = default;
};

} // namespace Quelvan::Core::Models

// These stand outside the namespace and name each type in full. The listed fields give the JSON
// member names, so renaming one makes texts written earlier miss it, and a field added to a struct
// stays out of the JSON until it is listed here.
CORVANTI_JSON_RECORD(Quelvan::Core::Models::MessageQuote, AuthorServiceId, SentAtMs, Text, AttachmentContentType,
                     AttachmentFileName, ThumbnailPath)
CORVANTI_JSON_RECORD(Quelvan::Core::Models::MessageStoryContext, AuthorServiceId, SentAtMs)
CORVANTI_JSON_RECORD(Quelvan::Core::Models::MessageMention, Start, Length, Aci)
CORVANTI_JSON_RECORD(Quelvan::Core::Models::MessageTextStyle, Start, Length, Kind)
CORVANTI_JSON_RECORD(Quelvan::Core::Models::LinkPreview, Url, Title, Description, ImagePath)
CORVANTI_JSON_RECORD(Quelvan::Core::Models::PollVoteInfo, AuthorServiceId, OptionIndexes, VoteCount)

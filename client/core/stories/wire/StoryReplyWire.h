#pragma once
// What a person does with a story once it exists: replies and emoji reactions (data messages with a
// story context), views (a VIEWED receipt and a sync message), deleting an own story for everyone,
// the viewer's menu.

#include "client/core/models/MessageModels.h"
#include "client/core/models/StoryModels.h"

#include "RovoziService.pb.h"
#include "RovoziStorage.pb.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Util::StoryReplyWire {

inline constexpr QStringView PreviewPrefix = u"回复动态：";
inline constexpr qint64 DeleteWindowMs = 86'400'000;

// The story allows replies, is someone else's, not expired, and a group story knows its group.
bool CanReply(const std::optional<Models::StoryItem> &item, const QString &localAci, qint64 nowMs);
QString ConversationId(const Models::StoryItem &item);
// The author; none for a group story (its replies go to the group).
std::optional<QString> RecipientServiceId(const Models::StoryItem &item);
Models::MessageStoryContext Create(const Models::StoryItem &item);
// Raises ArgumentException for a null author.
rovoziservice::DataMessage_StoryContext ToProto(const Models::MessageStoryContext &context);
std::optional<Models::MessageStoryContext> FromProto(const rovoziservice::DataMessage_StoryContext &context);
QString FormatPreview(const QString &body);
QString FormatQuoteLabel(bool storyFound, const QString &storyPreview);
bool Matches(const std::optional<Models::MessageStoryContext> &context, const QString &authorId, qint64 timestampMs);
bool ShouldList(const Models::ChatMessage &message, const QString &authorId, qint64 timestampMs);
bool CanDeleteForMe(const std::optional<Models::ChatMessage> &reply, const QString &selfAci);
bool CanDeleteForEveryone(const std::optional<Models::ChatMessage> &reply, const QString &selfAci, qint64 nowMs);
// The story a message replies to; none for a deleted message or an unusable context.
std::optional<Models::MessageStoryContext> TryGetTarget(const std::optional<Models::ChatMessage> &message);
bool ShouldHideFromConversation(const Models::ChatMessage &message, bool conversationIsGroup);
bool ShouldShowReplyBadge(bool isGroup, bool hasReplies, bool hasRepliesFromSelf);
// The author trimmed and lower-cased, a line feed and the timestamp.
QString FlagsKey(const QString &authorId, qint64 timestampMs);
bool ShouldNotify(bool isGroup, bool storyFound, bool storyFromSelf, bool hasPreviousReplyFromSelf);
QString FormatNotificationBody(const std::optional<Models::ChatMessage> &message, bool storyFromSelf);
bool IsReactionNotification(const Models::ChatMessage &message);

} // namespace Quelvan::Core::Util::StoryReplyWire

namespace Quelvan::Core::Util::StoryReactionWire {

inline constexpr int MaxEmojiChars = 32;

bool CanReact(const std::optional<Models::StoryItem> &item, const QString &localAci, qint64 nowMs);
// The trimmed text when it has at most 32 code units and no line break or space.
std::optional<QString> TryNormalizeEmoji(const QString &emoji);
bool IsReaction(const Models::ChatMessage &message);
// A stored reply taken for its sender's reaction: the emoji form, and each letter or digit inside an
// emoji ("1️⃣", "ℹ️"), so a one-word reply ("ok", "好", "5") is never rewritten or removed as one.
bool IsReactionReply(const Models::ChatMessage &message);
// Raises ArgumentException for a null emoji or author.
rovoziservice::DataMessage Create(const Models::StoryItem &item, const QString &emoji, qint64 nowMs);

} // namespace Quelvan::Core::Util::StoryReactionWire

namespace Quelvan::Core::Util::StoryViewedWire {

// The story-view setting when set, else the read-receipts setting.
bool IsEnabled(std::optional<bool> storyViewReceipts, bool readReceipts);
std::optional<bool> FromOptional(int optionalBool);
rovoziservice::OptionalBool ToOptional(bool value);
bool ShouldMarkViewed(const std::optional<Models::StoryItem> &item, const QString &localAci);
bool ShouldSendReceipt(const std::optional<Models::StoryItem> &item, const QString &localAci, bool readReceipts,
                       std::optional<bool> storyViewReceipts);
rovoziservice::ReceiptMessage CreateReceipt(quint64 timestamp);
// Raises ArgumentException for a null author.
rovoziservice::SyncMessage CreateViewedSync(const QString &authorId, quint64 timestamp);
// The canonical ACI of a viewer; none for a PNI, the local ACI or anything that does not parse.
std::optional<QString> TryViewerId(const QString &viewerId, const QString &localAci);
bool ShouldRecordViewer(const std::optional<Models::StoryItem> &item, const QString &viewerId, const QString &localAci);

} // namespace Quelvan::Core::Util::StoryViewedWire

namespace Quelvan::Core::Util::StoryDeleteWire {

// An own, unexpired story sent less than 24 hours ago.
bool CanDelete(const std::optional<Models::StoryItem> &item, const QString &selfAci, qint64 nowMs);
bool ShouldApply(const QString &authorId, qint64 targetTimestamp);
bool ShouldApplyRecipientUpdate(const std::optional<QStringList> &remainingRecipients);
rovoziservice::DataMessage Create(quint64 targetTimestamp, quint64 nowMs);
rovoziservice::SyncMessage_Sent CreateRecipientUpdate(quint64 storyTimestamp);
// Everyone who received the story directly: My Story's audience, then the active custom lists.
QStringList DirectRecipients(const QList<Models::Conversation> &conversations, const QString &localAci,
                             const std::optional<Models::StoryDistributionList> &myStory,
                             const QList<Models::StoryDistributionList> &customLists);

} // namespace Quelvan::Core::Util::StoryDeleteWire

namespace Quelvan::Core::Util::StoryViewerMenuWire {

bool CanHide(bool isOutgoing, const QString &conversationId);
bool CanOpenChat(bool isOutgoing, const QString &conversationId);
std::optional<QString> ConversationId(bool isOutgoing, const QString &conversationId);
bool CanHide(const Models::StoryItem &item);
bool CanOpenChat(const Models::StoryItem &item);
std::optional<QString> ConversationId(const Models::StoryItem &item);

} // namespace Quelvan::Core::Util::StoryViewerMenuWire

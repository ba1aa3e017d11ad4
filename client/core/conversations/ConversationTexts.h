#pragma once
// The small rules behind the conversation list and the chat view: pin order, preview lines,
// subtitle lines, about texts, day headers, the unread divider and badges, disappearing-message
// countdowns, notification redaction and a few flag conversions. Chat texts are Chinese.

#include "client/core/models/ContactModels.h"
#include "client/core/models/MessageModels.h"
#include "client/core/text/MentionCodec.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Quelvan::Core::Util {

namespace ConversationPinOrder {
inline constexpr int MaxPins = 10;
// The pinned ids in their new pin order after pinning or unpinning one chat.
QStringList NextIds(const QList<Models::Conversation> &all, const QString &conversationId, bool pinned);
QList<Models::Conversation> Sort(const QList<Models::Conversation> &conversations);
} // namespace ConversationPinOrder

namespace ConversationPreview {
// Mentions shown as names, styles moved onto the shown text, spoilers masked.
QString FromWire(const QString &wireBody, const QList<Models::MessageMention> &mentions,
                 const QList<Models::MessageTextStyle> &wireStyles, const MentionCodec::NameResolver &displayName);
QString MaskDisplay(const QString &displayBody, const QList<Models::MessageTextStyle> &displayStyles);
} // namespace ConversationPreview

namespace ConversationSubtitle {
std::optional<QString> PhoneLine(const QString &title, const QString &number, bool isGroup, bool isNoteToSelf);
std::optional<QString> CopyablePhone(const QString &title, const QString &number, bool isGroup, bool isNoteToSelf,
                                     bool isTyping);
std::optional<QString> SettingsPhone(const QString &number, bool isGroup, bool isNoteToSelf);
std::optional<QString> UsernameLine(const QString &title, const QString &username, bool isGroup, bool isNoteToSelf);
std::optional<QString> CopyableUsername(const QString &title, const QString &username, bool isGroup, bool isNoteToSelf,
                                        bool isTyping);
} // namespace ConversationSubtitle

namespace AboutEmojiText {
inline constexpr int MaxUtf8Bytes = 32;
// The first text element (grapheme cluster) of the trimmed text when it fits in 32 UTF-8 bytes.
std::optional<QString> Normalize(const QString &raw);
} // namespace AboutEmojiText

namespace ConversationAbout {
std::optional<QString> ForChatSettings(const QString &about, bool isGroup, bool isNoteToSelf,
                                       const QString &aboutEmoji);
} // namespace ConversationAbout

// Calendar days are taken in the UTC offset of `now`.
namespace ChatDayHeader {
std::optional<QString> ForMessage(qint64 sentAtMs, std::optional<qint64> previousSentAtMs, const QDateTime &now);
QList<std::optional<QString>> Labels(const QList<qint64> &sentAtMs, const QDateTime &now);
QString Format(qint64 sentAtMs, const QDateTime &now);
QDate CalendarDate(qint64 sentAtMs, const QDateTime &now);
} // namespace ChatDayHeader

namespace UnreadDivider {
// The index of the message above which "以下为新消息" is shown (messages oldest first).
std::optional<int> FirstIndex(const QList<bool> &isOutgoing, int unreadCount);
} // namespace UnreadDivider

namespace UnreadBadge {
int ForChat(int unreadCount, bool markedUnread, bool muted, bool blocked, bool hidden, bool countMuted);
QString OverlayLabel(int total);
QString WindowTitle(int total);
QString TrayTip(int total);
} // namespace UnreadBadge

namespace ExpireRemaining {
std::optional<QString> Label(std::optional<qint64> expiresAtMs, qint64 nowMs);
} // namespace ExpireRemaining

namespace NotificationPrivacy {
std::pair<QString, QString> Redact(Models::NotificationPreview preview, const QString &title, const QString &body);
} // namespace NotificationPrivacy

namespace MessageRequestState {
bool IsPending(bool whitelisted, bool blocked);
bool FromWhitelisted(bool whitelisted);
bool ToWhitelisted(bool isMessageRequest);
} // namespace MessageRequestState

namespace NumberPrivacy {
// Sharing the number needs being discoverable by it: (share and discoverable, discoverable).
std::pair<bool, bool> Coerce(bool share, bool discoverable);
} // namespace NumberPrivacy

} // namespace Quelvan::Core::Util

#include "client/core/conversations/ConversationTexts.h"

#include "client/core/identity/Usernames.h"
#include "client/core/text/SearchMatching.h"
#include "client/core/text/TextScan.h"
#include "client/core/text/TextStyleCodec.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Quelvan::Core::Util {

using Models::Conversation;

namespace ConversationPinOrder {

QStringList NextIds(const QList<Conversation> &all, const QString &conversationId, bool pinned)
{
    QList<Conversation> pins;
    for (const Conversation &c : all)
        if (c.IsPinned)
            pins.append(c);
    std::stable_sort(pins.begin(), pins.end(), [](const Conversation &a, const Conversation &b) {
        if (a.PinOrder != b.PinOrder)
            return a.PinOrder < b.PinOrder;
        return a.LastMessageAtMs > b.LastMessageAtMs;
    });
    QStringList ids;
    for (const Conversation &c : std::as_const(pins))
        if (!TextScan::EqualsOrdinalIgnoreCase(c.Id, conversationId))
            ids.append(c.Id);
    if (pinned) {
        ids.prepend(conversationId);
        if (ids.size() > MaxPins)
            ids = ids.first(MaxPins);
    }
    return ids;
}

QList<Conversation> Sort(const QList<Conversation> &conversations)
{
    QList<Conversation> sorted = conversations;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Conversation &a, const Conversation &b) {
        if (a.IsPinned != b.IsPinned)
            return a.IsPinned;
        const int orderA = a.IsPinned ? a.PinOrder : 0;
        const int orderB = b.IsPinned ? b.PinOrder : 0;
        if (orderA != orderB)
            return orderA < orderB;
        return a.LastMessageAtMs > b.LastMessageAtMs;
    });
    return sorted;
}

} // namespace ConversationPinOrder

namespace ConversationPreview {

QString FromWire(const QString &wireBody, const QList<Models::MessageMention> &mentions,
                 const QList<Models::MessageTextStyle> &wireStyles, const MentionCodec::NameResolver &displayName)
{
    const QString display = MentionCodec::FormatForDisplay(wireBody, mentions, displayName);
    const auto map = MentionCodec::WireToDisplayMap(wireBody, mentions, displayName);
    const auto styles = TextStyleCodec::RemapByIndexMap(wireStyles, map, qint32(display.size()));
    return SearchSnippet::MaskSpoilers(display, styles);
}

QString MaskDisplay(const QString &displayBody, const QList<Models::MessageTextStyle> &displayStyles)
{
    return SearchSnippet::MaskSpoilers(displayBody, displayStyles);
}

} // namespace ConversationPreview

namespace ConversationSubtitle {

std::optional<QString> PhoneLine(const QString &title, const QString &number, bool isGroup, bool isNoteToSelf)
{
    if (isGroup || isNoteToSelf || TextScan::IsBlank(number))
        return std::nullopt;
    const QString n = number.trimmed();
    if (TextScan::ContainsOrdinalIgnoreCase(QStringView(title).trimmed(), n))
        return std::nullopt;
    return n;
}

std::optional<QString> CopyablePhone(const QString &title, const QString &number, bool isGroup, bool isNoteToSelf,
                                     bool isTyping)
{
    if (isTyping)
        return std::nullopt;
    return PhoneLine(title, number, isGroup, isNoteToSelf);
}

std::optional<QString> SettingsPhone(const QString &number, bool isGroup, bool isNoteToSelf)
{
    if (isGroup || isNoteToSelf || TextScan::IsBlank(number))
        return std::nullopt;
    return number.trimmed();
}

std::optional<QString> UsernameLine(const QString &title, const QString &username, bool isGroup, bool isNoteToSelf)
{
    if (isGroup || isNoteToSelf)
        return std::nullopt;
    const auto full = UsernameNickname::TryNormalizeFull(username);
    if (!full)
        return std::nullopt;
    const QString line = u'@' + *full;
    const QStringView t = QStringView(title).trimmed();
    if (TextScan::ContainsOrdinalIgnoreCase(t, line) || TextScan::ContainsOrdinalIgnoreCase(t, *full))
        return std::nullopt;
    return line;
}

std::optional<QString> CopyableUsername(const QString &title, const QString &username, bool isGroup, bool isNoteToSelf,
                                        bool isTyping)
{
    if (isTyping)
        return std::nullopt;
    return UsernameLine(title, username, isGroup, isNoteToSelf);
}

} // namespace ConversationSubtitle

namespace AboutEmojiText {

std::optional<QString> Normalize(const QString &raw)
{
    if (TextScan::IsBlank(raw))
        return std::nullopt;
    const QString text = raw.trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    if (end <= 0)
        return std::nullopt;
    const QString element = text.left(end);
    if (TextScan::IsBlank(element) || element.toUtf8().size() > MaxUtf8Bytes)
        return std::nullopt;
    return element;
}

} // namespace AboutEmojiText

namespace ConversationAbout {

std::optional<QString> ForChatSettings(const QString &about, bool isGroup, bool isNoteToSelf, const QString &aboutEmoji)
{
    if (isGroup || isNoteToSelf)
        return std::nullopt;
    const std::optional<QString> e = AboutEmojiText::Normalize(aboutEmoji);
    const QString t = about.trimmed();
    if (!e && t.isEmpty())
        return std::nullopt;
    if (!e)
        return t;
    if (t.isEmpty())
        return e;
    return *e + u' ' + t;
}

} // namespace ConversationAbout

namespace ChatDayHeader {

QDate CalendarDate(qint64 sentAtMs, const QDateTime &now)
{
    return QDateTime::fromMSecsSinceEpoch(sentAtMs, Qt::OffsetFromUTC, now.offsetFromUtc()).date();
}

QString Format(qint64 sentAtMs, const QDateTime &now)
{
    const QDate date = CalendarDate(sentAtMs, now);
    const QDate today = now.date();
    if (date == today)
        return QStringLiteral("今天");
    if (date == today.addDays(-1))
        return QStringLiteral("昨天");
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

std::optional<QString> ForMessage(qint64 sentAtMs, std::optional<qint64> previousSentAtMs, const QDateTime &now)
{
    if (sentAtMs <= 0)
        return std::nullopt;
    if (previousSentAtMs && *previousSentAtMs > 0 &&
        CalendarDate(*previousSentAtMs, now) == CalendarDate(sentAtMs, now))
        return std::nullopt;
    return Format(sentAtMs, now);
}

QList<std::optional<QString>> Labels(const QList<qint64> &sentAtMs, const QDateTime &now)
{
    QList<std::optional<QString>> labels;
    labels.reserve(sentAtMs.size());
    std::optional<qint64> latest;
    for (qint64 t : sentAtMs) {
        if (t <= 0) {
            labels.append(std::nullopt);
            continue;
        }
        labels.append(ForMessage(t, latest, now));
        latest = t;
    }
    return labels;
}

} // namespace ChatDayHeader

namespace UnreadDivider {

std::optional<int> FirstIndex(const QList<bool> &isOutgoing, int unreadCount)
{
    if (unreadCount < 1 || isOutgoing.isEmpty())
        return std::nullopt;
    int counted = 0;
    std::optional<int> oldestIncoming;
    for (int i = int(isOutgoing.size()) - 1; i >= 0; --i) {
        if (isOutgoing[i])
            continue;
        oldestIncoming = i;
        if (++counted == unreadCount)
            return i;
    }
    return oldestIncoming;
}

} // namespace UnreadDivider

namespace UnreadBadge {

int ForChat(int unreadCount, bool markedUnread, bool muted, bool blocked, bool hidden, bool countMuted)
{
    if (blocked || hidden || (muted && !countMuted))
        return 0;
    if (unreadCount > 0)
        return unreadCount;
    return markedUnread ? 1 : 0;
}

QString OverlayLabel(int total)
{
    if (total <= 0)
        return QStringLiteral("");
    return total <= 9 ? QString::number(total) : QStringLiteral("9+");
}

QString WindowTitle(int total)
{
    if (total <= 0)
        return QStringLiteral("Rovozi");
    return total <= 99 ? QStringLiteral("Rovozi (%1)").arg(total) : QStringLiteral("Rovozi (99+)");
}

QString TrayTip(int total)
{
    if (total <= 0)
        return QStringLiteral("Rovozi");
    return total <= 99 ? QStringLiteral("Rovozi · %1 条未读").arg(total) : QStringLiteral("Rovozi · 99+ 条未读");
}

} // namespace UnreadBadge

namespace ExpireRemaining {

std::optional<QString> Label(std::optional<qint64> expiresAtMs, qint64 nowMs)
{
    if (!expiresAtMs || *expiresAtMs <= 0 || *expiresAtMs - nowMs <= 0)
        return std::nullopt;
    const qint64 s = std::max<qint64>((*expiresAtMs - nowMs) / 1000, 1);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s < 60)
        return QString::number(s) + QStringLiteral("秒");
    if (s < 3600)
        return QString::number(s / 60) + u':' + two(s % 60);
    if (s < 86400)
        return QString::number(s / 3600) + u':' + two(s % 3600 / 60) + u':' + two(s % 60);
    const qint64 d = s / 86400;
    if (s % 86400 == 0)
        return QString::number(d) + QStringLiteral("天");
    return QString::number(d) + QStringLiteral("天 ") + QString::number(s % 86400 / 3600) + u':' + two(s % 3600 / 60);
}

} // namespace ExpireRemaining

namespace NotificationPrivacy {

std::pair<QString, QString> Redact(Models::NotificationPreview preview, const QString &title, const QString &body)
{
    switch (preview) {
    case Models::NotificationPreview::Name:
        return {title, QStringLiteral("新消息")};
    case Models::NotificationPreview::Count:
        return {QStringLiteral("Rovozi"), QStringLiteral("新消息")};
    default:
        return {title, body};
    }
}

} // namespace NotificationPrivacy

namespace MessageRequestState {

bool IsPending(bool whitelisted, bool blocked)
{
    return !whitelisted && !blocked;
}

bool FromWhitelisted(bool whitelisted)
{
    return !whitelisted;
}

bool ToWhitelisted(bool isMessageRequest)
{
    return !isMessageRequest;
}

} // namespace MessageRequestState

namespace NumberPrivacy {

std::pair<bool, bool> Coerce(bool share, bool discoverable)
{
    return {share && discoverable, discoverable};
}

} // namespace NumberPrivacy

} // namespace Quelvan::Core::Util

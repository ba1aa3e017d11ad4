/*
 * Decides which actions on an existing story are allowed and builds the wire messages and texts
 * for them. It keeps no state: callers pass in the clock, the local id and the settings. For a
 * reply, CanReply is the gate, Create and ToProto build the context sent along, and on receipt
 * FromProto rebuilds it so that Matches can tie a message to its story by author and sent time.
 * Views and deletions follow the same split between a predicate and a builder, and the builders do
 * not repeat the predicate's checks, so ask the predicate first.
 */
#include "client/core/stories/wire/StoryReplyWire.h"

#include "client/core/stories/StoryRules.h"
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/core/text/TextScan.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include <QSet>

namespace Quelvan::Core::Util {
namespace {

using Models::ChatMessage;
using Models::MessageStoryContext;
using Models::StoryItem;

bool blank(const QString &s)
{
    return TextScan::IsBlank(s);
}

// Ids may arrive with stray spaces or in another letter case. Two blank ids would compare equal,
// so callers that compare with the local id test it for blank first.
bool sameId(const QString &a, const QString &b)
{
    return TextScan::EqualsOrdinalIgnoreCase(a.trimmed(), b.trimmed());
}

// An id that is not a UUID yields an empty string, which callers take as the sign to leave the
// binary field unset.
std::string bytesOfGuid(const QString &id)
{
    const auto uuid = Corvanti::Uuid::TryParse(id);
    return uuid ? Corvanti::Uuid::ToBytes(*uuid).toStdString() : std::string();
}

bool hasLetterOrDigit(const QString &text)
{
    // Walks code points rather than UTF-16 units, so a letter stored as a surrogate pair is
    // classified as one character.
    for (char32_t cp : text.toUcs4())
        if (TextScan::IsLetterOrDecimalDigit(cp))
            return true;
    return false;
}

// Every letter or digit is followed by the emoji presentation selector or the keycap mark.
bool lettersOnlyInEmoji(const QString &text)
{
    const QList<uint> cps = text.toUcs4();
    // "1️⃣" is U+0031, U+FE0F, U+20E3: the digit is followed by the selector and passes. "ok"
    // fails because k follows o, and "5" fails because nothing follows it. Text with no letter or
    // digit passes.
    for (qsizetype i = 0; i < cps.size(); ++i)
        if (TextScan::IsLetterOrDecimalDigit(char32_t(cps[i])) &&
            (i + 1 >= cps.size() || (cps[i + 1] != 0xFE0F && cps[i + 1] != 0x20E3)))
            return false;
    return true;
}

} // namespace

bool StoryReplyWire::CanReply(const std::optional<StoryItem> &item, const QString &localAci, qint64 nowMs)
{
    if (!item || !item->AllowsReplies || item->IsOutgoing || item->TimestampMs <= 0 || blank(item->AuthorServiceId))
        return false;
    // An expiry of 0 or less means the story has no expiry. With a positive one, replying ends at
    // the exact millisecond: nowMs equal to ExpiresAtMs is already too late.
    if (!(item->ExpiresAtMs <= 0 || nowMs < item->ExpiresAtMs))
        return false;
    // With a blank local id this comparison is skipped, and only IsOutgoing above keeps a user
    // from replying to an own story.
    if (!blank(localAci) && sameId(item->AuthorServiceId, localAci))
        return false;
    // A direct story needs no conversation id, since its reply is addressed to the author.
    return !item->IsGroup || !blank(item->ConversationId);
}

// For a direct story the author's service id doubles as the conversation id, so the item's own
// ConversationId is ignored there.
QString StoryReplyWire::ConversationId(const StoryItem &item)
{
    return item.IsGroup ? item.ConversationId : item.AuthorServiceId;
}

std::optional<QString> StoryReplyWire::RecipientServiceId(const StoryItem &item)
{
    return item.IsGroup ? std::nullopt : std::optional<QString>(item.AuthorServiceId);
}

// The author is trimmed here because Matches compares it without trimming.
MessageStoryContext StoryReplyWire::Create(const StoryItem &item)
{
    return MessageStoryContext{item.AuthorServiceId.trimmed(), item.TimestampMs};
}

rovoziservice::DataMessage_StoryContext StoryReplyWire::ToProto(const MessageStoryContext &context)
{
    // Only a null author is refused; an empty one passes and is written as empty text.
    if (context.AuthorServiceId.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("Value cannot be null."), QStringLiteral("value"));
    rovoziservice::DataMessage_StoryContext wire;
    wire.set_authoraci(context.AuthorServiceId.toStdString());
    // A negative time is clamped, since a plain cast to unsigned would make it a huge timestamp.
    // FromProto then reads the 0 as no usable context.
    wire.set_senttimestamp(context.SentAtMs < 0 ? 0 : quint64(context.SentAtMs));
    if (const std::string bytes = bytesOfGuid(context.AuthorServiceId); !bytes.empty())
        wire.set_authoracibinary(bytes);
    return wire;
}

std::optional<MessageStoryContext> StoryReplyWire::FromProto(const rovoziservice::DataMessage_StoryContext &context)
{
    QString author = QString::fromStdString(context.authoraci());
    // The text form of the author wins; the binary form is read only when the text is blank.
    if (blank(author)) {
        author.clear();
        const std::string &bytes = context.authoracibinary();
        // The length test must come first, because the parse result is dereferenced without a
        // check. An all-zero id counts as no author.
        if (bytes.size() == 16 && bytes != std::string(16, '\0'))
            author = Corvanti::Uuid::ToText(*Corvanti::Uuid::TryFromBytes(QByteArrayView(bytes.data(), 16)));
    }
    // Both halves of the key are required: without an author or a nonzero sent time the message
    // cannot be tied to a story, so it is treated as having no story context.
    if (blank(author) || !context.has_senttimestamp() || context.senttimestamp() == 0)
        return std::nullopt;
    return MessageStoryContext{author.trimmed(), qint64(context.senttimestamp())};
}

// A body of " hi " gives "回复动态：hi"; a blank body gives the bare label without the colon.
QString StoryReplyWire::FormatPreview(const QString &body)
{
    return blank(body) ? QStringLiteral("回复动态") : PreviewPrefix.toString() + body.trimmed();
}

QString StoryReplyWire::FormatQuoteLabel(bool storyFound, const QString &storyPreview)
{
    if (!storyFound)
        return QStringLiteral("动态已过期");
    return blank(storyPreview) ? QStringLiteral("回复动态") : PreviewPrefix.toString() + storyPreview.trimmed();
}

// Author and time together identify a story. Pass authorId without surrounding spaces, or it will
// not equal the trimmed author that Create and FromProto store. A timestamp of 0 or less matches
// nothing, even a context holding the same value.
bool StoryReplyWire::Matches(const std::optional<MessageStoryContext> &context, const QString &authorId,
                             qint64 timestampMs)
{
    return context && timestampMs > 0 && timestampMs == context->SentAtMs && !blank(authorId) &&
           TextScan::EqualsOrdinalIgnoreCase(authorId, context->AuthorServiceId); // neither side trimmed
}

bool StoryReplyWire::ShouldList(const ChatMessage &message, const QString &authorId, qint64 timestampMs)
{
    return !message.IsDeleted && Matches(message.StoryContext, authorId, timestampMs);
}

bool StoryReplyWire::CanDeleteForMe(const std::optional<ChatMessage> &reply, const QString &selfAci)
{
    if (!reply || reply->IsDeleted || !reply->StoryContext || blank(reply->Id) || blank(reply->ConversationId))
        return false;
    // Either sign of ownership is enough: the outgoing flag, or a sender equal to the local id for
    // a reply not flagged as outgoing.
    return reply->IsOutgoing || (!blank(selfAci) && sameId(reply->SenderServiceId, selfAci));
}

// Narrows CanDeleteForMe by age. A reply exactly 86,400,000 ms old still qualifies, one a
// millisecond older does not, and one without a sent time is refused because its age is unknown.
bool StoryReplyWire::CanDeleteForEveryone(const std::optional<ChatMessage> &reply, const QString &selfAci, qint64 nowMs)
{
    return CanDeleteForMe(reply, selfAci) && reply->SentAtMs > 0 && nowMs - reply->SentAtMs <= DeleteWindowMs;
}

std::optional<MessageStoryContext> StoryReplyWire::TryGetTarget(const std::optional<ChatMessage> &message)
{
    if (!message || message->IsDeleted || !message->StoryContext || blank(message->StoryContext->AuthorServiceId) ||
        message->StoryContext->SentAtMs <= 0)
        return std::nullopt;
    return message->StoryContext;
}

// Replies to a group story stay out of the group's chat, while replies to a direct story remain
// visible in the one-to-one conversation.
bool StoryReplyWire::ShouldHideFromConversation(const ChatMessage &message, bool conversationIsGroup)
{
    return message.StoryContext.has_value() && conversationIsGroup;
}

// For a direct story, replies from others do not raise the badge; the user's own reply does.
bool StoryReplyWire::ShouldShowReplyBadge(bool isGroup, bool hasReplies, bool hasRepliesFromSelf)
{
    return isGroup ? (hasReplies || hasRepliesFromSelf) : hasRepliesFromSelf;
}

// Lower-casing gives ids that differ only in case the same key: " AB " and "ab" with time 5 both
// yield "ab", a line feed and "5".
QString StoryReplyWire::FlagsKey(const QString &authorId, qint64 timestampMs)
{
    return authorId.trimmed().toLower() + u'\n' + QString::number(timestampMs);
}

// A direct reply notifies in every case, even when the story is gone. A group reply does so only
// if the story is found and the user wrote it or has already replied to it.
bool StoryReplyWire::ShouldNotify(bool isGroup, bool storyFound, bool storyFromSelf, bool hasPreviousReplyFromSelf)
{
    return !isGroup || (storyFound && (storyFromSelf || hasPreviousReplyFromSelf));
}

// Stricter than IsReaction, which also accepts a short word such as "ok". The letter and digit
// test is stricter than IsReactionReply too: "1️⃣" contains a digit, so its notification is worded
// as a plain reply.
bool StoryReplyWire::IsReactionNotification(const ChatMessage &message)
{
    return StoryReactionWire::IsReaction(message) && !hasLetterOrDigit(message.Body.trimmed());
}

QString StoryReplyWire::FormatNotificationBody(const std::optional<ChatMessage> &message, bool storyFromSelf)
{
    if (!message)
        return QStringLiteral("回复动态");
    const QString body = message->Body.trimmed();
    // The sentence about reacting to "your story" fits only when the user is the author; for
    // someone else's story the emoji stands alone.
    if (IsReactionNotification(*message))
        return storyFromSelf ? QStringLiteral("用 ") + body + QStringLiteral(" 回应了你的动态") : body;
    return body.isEmpty() ? QStringLiteral("回复动态") : body;
}

bool StoryReactionWire::CanReact(const std::optional<StoryItem> &item, const QString &localAci, qint64 nowMs)
{
    return StoryReplyWire::CanReply(item, localAci, nowMs);
}

std::optional<QString> StoryReactionWire::TryNormalizeEmoji(const QString &emoji)
{
    if (blank(emoji))
        return std::nullopt;
    const QString t = emoji.trimmed();
    // The limit counts UTF-16 units after trimming, so one emoji joined from several code points
    // uses up many of the 32.
    if (t.size() > MaxEmojiChars || t.contains(u'\n') || t.contains(u'\r') || t.contains(u' '))
        return std::nullopt;
    return t;
}

// Tests form only: any short text without a space or line break qualifies, so "ok" is a reaction
// here. Use IsReactionReply where a word must not be mistaken for one.
bool StoryReactionWire::IsReaction(const ChatMessage &message)
{
    if (message.IsDeleted || !message.StoryContext)
        return false;
    const auto emoji = TryNormalizeEmoji(message.Body);
    return emoji && *emoji == message.Body.trimmed();
}

bool StoryReactionWire::IsReactionReply(const ChatMessage &message)
{
    return IsReaction(message) && lettersOnlyInEmoji(message.Body.trimmed());
}

rovoziservice::DataMessage StoryReactionWire::Create(const StoryItem &item, const QString &emoji, qint64 nowMs)
{
    // Both null checks run before anything is built, so a failure leaves no half-filled message.
    if (emoji.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("Value cannot be null."), QStringLiteral("emoji"));
    if (item.AuthorServiceId.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("Value cannot be null."), QStringLiteral("value"));
    rovoziservice::DataMessage message;
    // Times below 0 are raised to 0 before the unsigned cast; otherwise -1 would become
    // 18446744073709551615.
    message.set_timestamp(quint64(std::max<qint64>(nowMs, 0)));
    auto *reaction = message.mutable_reaction();
    reaction->set_emoji(emoji.toStdString());
    reaction->set_remove(false);
    reaction->set_targetauthoraci(item.AuthorServiceId.toStdString());
    reaction->set_targetsenttimestamp(quint64(std::max<qint64>(item.TimestampMs, 0)));
    if (const std::string bytes = bytesOfGuid(item.AuthorServiceId); !bytes.empty())
        reaction->set_targetauthoracibinary(bytes);
    *message.mutable_storycontext() = StoryReplyWire::ToProto(StoryReplyWire::Create(item));
    return message;
}

bool StoryViewedWire::IsEnabled(std::optional<bool> storyViewReceipts, bool readReceipts)
{
    return storyViewReceipts.value_or(readReceipts);
}

// Any value other than the two named ones means the setting was not given, and IsEnabled then
// falls back to read receipts.
std::optional<bool> StoryViewedWire::FromOptional(int optionalBool)
{
    if (optionalBool == rovoziservice::ENABLED)
        return true;
    if (optionalBool == rovoziservice::DISABLED)
        return false;
    return std::nullopt;
}

rovoziservice::OptionalBool StoryViewedWire::ToOptional(bool value)
{
    return value ? rovoziservice::ENABLED : rovoziservice::DISABLED;
}

bool StoryViewedWire::ShouldMarkViewed(const std::optional<StoryItem> &item, const QString &localAci)
{
    if (!item || item->IsOutgoing || item->Viewed || item->TimestampMs <= 0 || blank(item->AuthorServiceId))
        return false;
    // Stories from this author are left out of view tracking altogether, since ShouldSendReceipt
    // builds on this answer as well.
    if (StoryOnboardingWire::IsRovozi(item->AuthorServiceId))
        return false;
    // With no local id known, the story counts as someone else's, provided it was not flagged as
    // outgoing above.
    return blank(localAci) || !sameId(item->AuthorServiceId, localAci);
}

// Ask this before setting Viewed on the item. Once it is set, ShouldMarkViewed answers false and
// no receipt would be due.
bool StoryViewedWire::ShouldSendReceipt(const std::optional<StoryItem> &item, const QString &localAci,
                                        bool readReceipts, std::optional<bool> storyViewReceipts)
{
    return ShouldMarkViewed(item, localAci) && IsEnabled(storyViewReceipts, readReceipts);
}

rovoziservice::ReceiptMessage StoryViewedWire::CreateReceipt(quint64 timestamp)
{
    rovoziservice::ReceiptMessage receipt;
    receipt.set_type(rovoziservice::ReceiptMessage::VIEWED);
    receipt.add_timestamp(timestamp);
    return receipt;
}

rovoziservice::SyncMessage StoryViewedWire::CreateViewedSync(const QString &authorId, quint64 timestamp)
{
    if (authorId.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("Value cannot be null."), QStringLiteral("value"));
    rovoziservice::SyncMessage sync;
    auto *viewed = sync.add_viewed();
    viewed->set_senderaci(authorId.toStdString());
    viewed->set_timestamp(timestamp);
    return sync;
}

// Returns the parsed form of the id rather than the caller's text, so use the result for storing
// and comparing.
std::optional<QString> StoryViewedWire::TryViewerId(const QString &viewerId, const QString &localAci)
{
    const auto id = StorySend::TryParseServiceId(viewerId);
    if (!id || Corvanti::ServiceIds::HasPniPrefix(*id))
        return std::nullopt;
    if (!blank(localAci) && sameId(*id, localAci))
        return std::nullopt;
    return id;
}

bool StoryViewedWire::ShouldRecordViewer(const std::optional<StoryItem> &item, const QString &viewerId,
                                         const QString &localAci)
{
    if (!item || !item->IsOutgoing || item->TimestampMs <= 0)
        return false;
    const auto viewer = TryViewerId(viewerId, localAci);
    if (!viewer)
        return false;
    // When the local id is known, an outgoing flag alone is not enough: the author must be that id
    // too.
    if (!blank(localAci) && !sameId(item->AuthorServiceId, localAci))
        return false;
    // Still needed when the local id is blank, because TryViewerId could not filter out the
    // author's own view then.
    return !sameId(*viewer, item->AuthorServiceId);
}

bool StoryDeleteWire::CanDelete(const std::optional<StoryItem> &item, const QString &selfAci, qint64 nowMs)
{
    // A blank local id refuses here, whereas CanReply merely skips its comparison: deleting needs
    // proof of ownership.
    if (!item || !item->IsOutgoing || item->TimestampMs <= 0 || blank(item->AuthorServiceId) || blank(selfAci))
        return false;
    if (!sameId(item->AuthorServiceId, selfAci))
        return false;
    // The story's own expiry decides at the 24-hour mark: once expired it is gone for everyone.
    if (StoryExpire::IsExpired(item->ExpiresAtMs, nowMs))
        return false;
    // The window is inclusive, so a story aged exactly 86,400,000 ms passes if its own expiry has
    // not been reached.
    return nowMs - item->TimestampMs <= StoryReplyWire::DeleteWindowMs;
}

bool StoryDeleteWire::ShouldApply(const QString &authorId, qint64 targetTimestamp)
{
    return !blank(authorId) && targetTimestamp > 0;
}

// An update counts as a deletion when it carries no list or an empty one. A single remaining
// recipient means the story still exists for somebody, so nothing is applied.
bool StoryDeleteWire::ShouldApplyRecipientUpdate(const std::optional<QStringList> &remainingRecipients)
{
    return !remainingRecipients || remainingRecipients->isEmpty();
}

// Two times are involved: nowMs stamps this message, while targetTimestamp names the story to
// remove. Swapping them would point the deletion at the wrong message.
rovoziservice::DataMessage StoryDeleteWire::Create(quint64 targetTimestamp, quint64 nowMs)
{
    rovoziservice::DataMessage message;
    message.set_timestamp(nowMs);
    message.mutable_delete_()->set_targetsenttimestamp(targetTimestamp);
    return message;
}

// The timestamp is the story's own sent time, not the current time, as it tells which story the
// update concerns.
rovoziservice::SyncMessage_Sent StoryDeleteWire::CreateRecipientUpdate(quint64 storyTimestamp)
{
    rovoziservice::SyncMessage_Sent sent;
    sent.set_timestamp(storyTimestamp);
    sent.set_isrecipientupdate(true);
    return sent;
}

QStringList StoryDeleteWire::DirectRecipients(const QList<Models::Conversation> &conversations, const QString &localAci,
                                              const std::optional<Models::StoryDistributionList> &myStory,
                                              const QList<Models::StoryDistributionList> &customLists)
{
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QStringList &ids) {
        for (const QString &id : ids) {
            // Upper-casing serves only the duplicate check. If My Story yields "ab" and a custom
            // list "AB", the result holds "ab" once, in the spelling and position seen first.
            const QString key = id.toUpper();
            if (!seen.contains(key)) {
                seen.insert(key);
                out.append(id);
            }
        }
    };
    add(StorySend::RecipientsForMyStory(conversations, localAci, myStory));
    // Custom lists hold plain ids without block state, so the blocked ids are gathered from the
    // conversations and passed along for each list.
    const QStringList blocked = StorySend::BlockedDirectIds(conversations);
    for (const auto &list : customLists)
        if (StorySend::IsActiveCustomList(list))
            add(StorySend::GroupRecipients(list.RecipientServiceIds, localAci, blocked));
    return out;
}

bool StoryViewerMenuWire::CanHide(bool isOutgoing, const QString &conversationId)
{
    return !isOutgoing && !blank(conversationId);
}

bool StoryViewerMenuWire::CanOpenChat(bool isOutgoing, const QString &conversationId)
{
    return CanHide(isOutgoing, conversationId);
}

// Trims the id it returns, so take the id from here rather than from the raw argument that CanHide
// accepted.
std::optional<QString> StoryViewerMenuWire::ConversationId(bool isOutgoing, const QString &conversationId)
{
    return CanHide(isOutgoing, conversationId) ? std::optional<QString>(conversationId.trimmed()) : std::nullopt;
}

bool StoryViewerMenuWire::CanHide(const StoryItem &item)
{
    return CanHide(item.IsOutgoing, item.ConversationId);
}

bool StoryViewerMenuWire::CanOpenChat(const StoryItem &item)
{
    return CanOpenChat(item.IsOutgoing, item.ConversationId);
}

std::optional<QString> StoryViewerMenuWire::ConversationId(const StoryItem &item)
{
    return ConversationId(item.IsOutgoing, item.ConversationId);
}

} // namespace Quelvan::Core::Util

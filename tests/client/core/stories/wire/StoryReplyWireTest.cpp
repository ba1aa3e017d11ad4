/*
 * Checks the rules for answering, viewing and deleting stories, and the texts shown about them.
 * StoryReplyWire ties a reply to its story by author id and sent time, and StoryReactionWire
 * builds on the same pair; the viewed and delete helpers decide what is recorded and to whom
 * messages go. Most rules combine an id comparison that ignores case with a time limit, so the
 * cases use upper-case ids and times one millisecond apart. story() and reply() describe a
 * matching pair from the same author and time, and tests change single fields of them.
 */
#include "client/core/stories/wire/StoryReplyWire.h"
#include "client/core/stories/StoryRules.h"
#include "client/core/stories/wire/StoryDetailsWire.h"
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "common/Errors.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using namespace Quelvan::Core::Models;

namespace {

const QString kSelf = "5e1f0000-0000-4000-8000-0000000000ff";
const QString kA = "aaaaaaaa-0000-4000-8000-000000000001";
const QString kB = "bbbbbbbb-0000-4000-8000-000000000002";
// A fixed time keeps results independent of the clock; functions that need the current time take
// it as an argument.
const qint64 kT = 1'700'000'000'000;
const qint64 kDay = 86'400'000;

// By default this is a direct, incoming story that allows replies and expires at kT + kDay, so it
// passes CanReply until a test changes something.
StoryItem story(const QString &author = kA, bool outgoing = false)
{
    StoryItem s;
    s.AuthorServiceId = author;
    s.TimestampMs = kT;
    s.ExpiresAtMs = StoryExpire::ExpiresAt(kT);
    s.IsOutgoing = outgoing;
    s.ConversationId = author;
    s.AllowsReplies = true;
    return s;
}

ChatMessage reply(const QString &body, bool outgoing = false)
{
    ChatMessage m;
    m.Id = "m1";
    m.ConversationId = kA;
    m.SenderServiceId = outgoing ? kSelf : kA;
    m.Body = body;
    m.SentAtMs = kT;
    m.IsOutgoing = outgoing;
    // This points at the story that story() returns, whichever side sent the reply.
    m.StoryContext = MessageStoryContext{kA, kT};
    return m;
}

} // namespace

TEST(StoryReplyWire, WhoCanReply)
{
    // Each copy breaks one condition for replying, except group, which has a usable conversation
    // id and is allowed.
    StoryItem noReplies = story(), own = story(kSelf), groupNoId = story(), group = story();
    noReplies.AllowsReplies = false;
    groupNoId.IsGroup = true;
    groupNoId.ConversationId = " ";
    group.IsGroup = true;
    group.ConversationId = "group:01";
    StoryItem outgoing = story(kB, true);
    // The expiry moment itself is already too late: kT + kDay - 1 is accepted and kT + kDay is
    // not.
    const struct {
        const char *name;
        std::optional<StoryItem> item;
        qint64 now;
        bool ok;
    } cases[] = {
        {"plain", story(), kT + 1, true},
        {"last moment", story(), kT + kDay - 1, true},
        {"expired", story(), kT + kDay, false},
        {"no replies", noReplies, kT, false},
        {"own story", own, kT, false},
        {"outgoing", outgoing, kT, false},
        {"group without id", groupNoId, kT, false},
        {"group", group, kT, true},
        {"none", std::nullopt, kT, false},
    };
    for (const auto &c : cases) {
        // The local id is passed in upper case, so the "own story" row also proves that ids are
        // compared without regard to case. Reactions follow the same rules and run through the
        // same table.
        EXPECT_EQ(StoryReplyWire::CanReply(c.item, kSelf.toUpper(), c.now), c.ok) << c.name;
        EXPECT_EQ(StoryReactionWire::CanReact(c.item, kSelf.toUpper(), c.now), c.ok) << c.name;
    }
    // A reply to a group story goes to the group's conversation, so there is no single recipient.
    // For a direct story the recipient is the author.
    EXPECT_EQ(StoryReplyWire::ConversationId(group), "group:01");
    EXPECT_FALSE(StoryReplyWire::RecipientServiceId(group).has_value());
    EXPECT_EQ(StoryReplyWire::RecipientServiceId(story()), kA);
}

TEST(StoryReplyWire, StoryContextOnTheWire)
{
    StoryItem s = story(" " + kA + " ");
    const auto wire = StoryReplyWire::ToProto(StoryReplyWire::Create(s));
    EXPECT_EQ(wire.authoraci(), kA.toStdString());
    EXPECT_EQ(wire.senttimestamp(), quint64(kT));
    // The binary id has 16 bytes in the same order as the hex digits. A little-endian GUID layout
    // would turn the group 4000 into 0040 and other clients would read another id.
    EXPECT_EQ(QByteArray::fromStdString(wire.authoracibinary()).toHex(), "aaaaaaaa000040008000000000000001");
    EXPECT_EQ(StoryReplyWire::FromProto(wire), (MessageStoryContext{kA, kT}));
    // An id that is not a UUID is sent as text only. The negative time becomes 0; converting -5
    // straight to unsigned would give a huge timestamp.
    EXPECT_FALSE(StoryReplyWire::ToProto({"not-a-guid", -5}).has_authoracibinary());
    EXPECT_EQ(StoryReplyWire::ToProto({"not-a-guid", -5}).senttimestamp(), 0u);
    // Without an author the context could not name a story, so this is treated as a caller's error
    // and throws.
    EXPECT_THROW(StoryReplyWire::ToProto({QString(), 5}), Corvanti::ArgumentException);

    // When the text id is absent, the author is rebuilt from the 16 bytes.
    rovoziservice::DataMessage_StoryContext bytesOnly;
    bytesOnly.set_authoracibinary(wire.authoracibinary());
    bytesOnly.set_senttimestamp(9);
    EXPECT_EQ(StoryReplyWire::FromProto(bytesOnly), (MessageStoryContext{kA, 9}));
    bytesOnly.set_authoracibinary(std::string(16, '\0'));
    EXPECT_FALSE(StoryReplyWire::FromProto(bytesOnly).has_value());
    // A time of 0 and an absent time are refused alike, since a story is identified by author and
    // time together.
    rovoziservice::DataMessage_StoryContext zeroTime = wire;
    zeroTime.set_senttimestamp(0);
    EXPECT_FALSE(StoryReplyWire::FromProto(zeroTime).has_value());
    zeroTime.clear_senttimestamp();
    EXPECT_FALSE(StoryReplyWire::FromProto(zeroTime).has_value());

    EXPECT_TRUE(StoryReplyWire::Matches(MessageStoryContext{kA, kT}, kA.toUpper(), kT));
    EXPECT_FALSE(StoryReplyWire::Matches(MessageStoryContext{kA, kT}, kA, kT + 1));
    // Zero does not match even zero; otherwise two records without a time would seem to belong
    // together.
    EXPECT_FALSE(StoryReplyWire::Matches(MessageStoryContext{kA, 0}, kA, 0));
    ChatMessage deleted = reply("x");
    // A deleted reply keeps its story context, so both the listing and the target lookup have to
    // check the flag themselves.
    deleted.IsDeleted = true;
    EXPECT_TRUE(StoryReplyWire::ShouldList(reply("x"), kA, kT));
    EXPECT_FALSE(StoryReplyWire::ShouldList(deleted, kA, kT));
    EXPECT_EQ(StoryReplyWire::TryGetTarget(reply("x")), (MessageStoryContext{kA, kT}));
    EXPECT_FALSE(StoryReplyWire::TryGetTarget(deleted).has_value());
    // The author is trimmed and put in lower case, so differently written forms of one id share a
    // key.
    EXPECT_EQ(StoryReplyWire::FlagsKey(" " + kA.toUpper() + " ", kT), kA + "\n" + QString::number(kT));
}

TEST(StoryReplyWire, ReactionsAndNotifications)
{
    const QString thumbs = QString::fromUtf8("👍");
    EXPECT_EQ(StoryReactionWire::TryNormalizeEmoji(" " + thumbs + " "), thumbs);
    // Normalizing checks shape, not whether the text is an emoji: "ok" passes, while inner spaces
    // and overlong text are refused.
    EXPECT_EQ(StoryReactionWire::TryNormalizeEmoji("ok"), "ok");
    EXPECT_FALSE(StoryReactionWire::TryNormalizeEmoji(QString(40, 'x')).has_value());
    EXPECT_FALSE(StoryReactionWire::TryNormalizeEmoji("a b").has_value());
    EXPECT_FALSE(StoryReactionWire::TryNormalizeEmoji(" \n ").has_value());

    EXPECT_TRUE(StoryReactionWire::IsReaction(reply(thumbs)));
    EXPECT_TRUE(StoryReplyWire::IsReactionNotification(reply(thumbs)));
    // IsReaction inherits that loose check and accepts "ok". The notification check is stricter,
    // so a short word is announced as a reply and not as a reaction.
    EXPECT_TRUE(StoryReactionWire::IsReaction(reply("ok")));
    EXPECT_FALSE(StoryReplyWire::IsReactionNotification(reply("ok")));
    EXPECT_FALSE(StoryReplyWire::IsReactionNotification(reply("5")));
    EXPECT_FALSE(StoryReactionWire::IsReaction(reply("nice one")));
    // The row of a reaction: letters and digits only inside an emoji.
    for (const char *body : {"👍", "1️⃣", "1⃣", "ℹ️", "#️⃣", "❤️"})
        EXPECT_TRUE(StoryReactionWire::IsReactionReply(reply(QString::fromUtf8(body)))) << body;
    // In these a letter or digit stands outside an emoji. The keycap in "1️⃣2" covers the 1 but
    // not the 2, and a variation selector after an ordinary letter does not make it an emoji.
    for (const char *body : {"ok", "好", "5", "ok❤️", "1️⃣2", "a️b", "nice one"})
        EXPECT_FALSE(StoryReactionWire::IsReactionReply(reply(QString::fromUtf8(body)))) << body;

    // With true the emoji is set into a sentence; with false it is returned alone. Ordinary text
    // is just trimmed, and blank or absent replies get the general label.
    EXPECT_EQ(StoryReplyWire::FormatNotificationBody(reply(thumbs), true), QString::fromUtf8("用 👍 回应了你的动态"));
    EXPECT_EQ(StoryReplyWire::FormatNotificationBody(reply(" " + thumbs), false), thumbs);
    EXPECT_EQ(StoryReplyWire::FormatNotificationBody(reply(" hi there "), true), "hi there");
    EXPECT_EQ(StoryReplyWire::FormatNotificationBody(reply("  "), true), QString::fromUtf8("回复动态"));
    EXPECT_EQ(StoryReplyWire::FormatNotificationBody(std::nullopt, true), QString::fromUtf8("回复动态"));
    EXPECT_EQ(StoryReplyWire::FormatPreview(" hi "), QString::fromUtf8("回复动态：hi"));
    EXPECT_EQ(StoryReplyWire::FormatPreview(" "), QString::fromUtf8("回复动态"));
    // Once the story is unavailable its label is ignored, so the old preview text no longer
    // appears.
    EXPECT_EQ(StoryReplyWire::FormatQuoteLabel(false, "x"), QString::fromUtf8("动态已过期"));
    EXPECT_EQ(StoryReplyWire::FormatQuoteLabel(true, ""), QString::fromUtf8("回复动态"));
    EXPECT_EQ(StoryReplyWire::FormatQuoteLabel(true, " 图片 "), QString::fromUtf8("回复动态：图片"));

    EXPECT_TRUE(StoryReplyWire::ShouldNotify(false, false, false, false));
    EXPECT_FALSE(StoryReplyWire::ShouldNotify(true, true, false, false)); // someone else's, never replied
    // With the first flag set, the second must be set too, and then either of the last two is
    // enough.
    EXPECT_TRUE(StoryReplyWire::ShouldNotify(true, true, false, true));
    EXPECT_TRUE(StoryReplyWire::ShouldNotify(true, true, true, false));
    EXPECT_FALSE(StoryReplyWire::ShouldNotify(true, false, true, true));
    EXPECT_TRUE(StoryReplyWire::ShouldShowReplyBadge(true, true, false));
    EXPECT_FALSE(StoryReplyWire::ShouldShowReplyBadge(false, true, false));
    EXPECT_TRUE(StoryReplyWire::ShouldHideFromConversation(reply("x"), true));
    EXPECT_FALSE(StoryReplyWire::ShouldHideFromConversation(reply("x"), false));

    // The message has its own time, kT + 5, while the target keeps the story's time kT. Mixing
    // them up would point the reaction at a story that does not exist.
    const auto message = StoryReactionWire::Create(story(), thumbs, kT + 5);
    EXPECT_EQ(message.timestamp(), quint64(kT + 5));
    EXPECT_EQ(message.reaction().emoji(), thumbs.toStdString());
    // The flag is written even though it is false, so adding a reaction is stated outright.
    EXPECT_TRUE(message.reaction().has_remove());
    EXPECT_FALSE(message.reaction().remove());
    EXPECT_EQ(message.reaction().targetauthoraci(), kA.toStdString());
    EXPECT_EQ(message.reaction().targetsenttimestamp(), quint64(kT));
    EXPECT_EQ(message.reaction().targetauthoracibinary().size(), 16u);
    // The story is named twice, as the reaction's target and as the story context.
    EXPECT_EQ(message.storycontext().authoraci(), kA.toStdString());
    EXPECT_THROW(StoryReactionWire::Create(story(), QString(), kT), Corvanti::ArgumentException);
    EXPECT_THROW(StoryReactionWire::Create(story(QString()), thumbs, kT), Corvanti::ArgumentException);
}

TEST(StoryReplyWire, DeletingReplies)
{
    // Three ways to look at ownership: flagged as outgoing, sent by someone else, and not flagged
    // but sent under the local id.
    ChatMessage mine = reply("x", true), theirs = reply("x"), sentAsSelf = reply("x");
    sentAsSelf.SenderServiceId = kSelf.toUpper();
    // The outgoing flag is enough even when the local id is unknown. Without the flag the sender
    // must equal the local id, and a blank local id matches nobody.
    EXPECT_TRUE(StoryReplyWire::CanDeleteForMe(mine, ""));
    EXPECT_FALSE(StoryReplyWire::CanDeleteForMe(theirs, kSelf));
    EXPECT_TRUE(StoryReplyWire::CanDeleteForMe(sentAsSelf, kSelf));
    EXPECT_FALSE(StoryReplyWire::CanDeleteForMe(sentAsSelf, " "));
    ChatMessage noId = mine;
    // Without a message id there is nothing to delete by, even if the reply is the user's own.
    noId.Id = "";
    EXPECT_FALSE(StoryReplyWire::CanDeleteForMe(noId, kSelf));
    // The 24-hour limit is inclusive here: exactly kDay after sending still passes, and one
    // millisecond later does not.
    EXPECT_TRUE(StoryReplyWire::CanDeleteForEveryone(mine, kSelf, kT + kDay));
    EXPECT_FALSE(StoryReplyWire::CanDeleteForEveryone(mine, kSelf, kT + kDay + 1));
}

TEST(StoryViewedWire, ViewsAndReceipts)
{
    StoryItem onboarding = story(QString(StoryOnboardingWire::RovoziAci)), viewed = story(), own = story(kSelf, true);
    viewed.Viewed = true;
    EXPECT_TRUE(StoryViewedWire::ShouldMarkViewed(story(), kSelf));
    EXPECT_FALSE(StoryViewedWire::ShouldMarkViewed(onboarding, kSelf));
    EXPECT_FALSE(StoryViewedWire::ShouldMarkViewed(viewed, kSelf));
    EXPECT_FALSE(StoryViewedWire::ShouldMarkViewed(own, kSelf));
    // This copy is not flagged as outgoing, so the author id alone has to reveal it as the user's
    // own.
    EXPECT_FALSE(StoryViewedWire::ShouldMarkViewed(story(kSelf.toUpper()), kSelf));

    // The last argument overrides the general setting before it in both directions. When it has no
    // value, the general setting decides.
    EXPECT_FALSE(StoryViewedWire::ShouldSendReceipt(story(), kSelf, false, std::nullopt));
    EXPECT_TRUE(StoryViewedWire::ShouldSendReceipt(story(), kSelf, false, true));
    EXPECT_FALSE(StoryViewedWire::ShouldSendReceipt(story(), kSelf, true, false));
    EXPECT_TRUE(StoryViewedWire::ShouldSendReceipt(story(), kSelf, true, std::nullopt));
    // Views of onboarding stories are not reported, even with both settings on.
    EXPECT_FALSE(StoryViewedWire::ShouldSendReceipt(onboarding, kSelf, true, true));
    EXPECT_EQ(StoryViewedWire::FromOptional(rovoziservice::ENABLED), true);
    EXPECT_EQ(StoryViewedWire::FromOptional(rovoziservice::DISABLED), false);
    // An unknown number from the wire becomes no value, not false, so the general setting stays in
    // force.
    EXPECT_FALSE(StoryViewedWire::FromOptional(7).has_value());
    EXPECT_EQ(StoryViewedWire::ToOptional(false), rovoziservice::DISABLED);

    const auto receipt = StoryViewedWire::CreateReceipt(42);
    // Comparing raw bytes fixes the field numbers as well as the values: 08 02 is field 1 with
    // value 2, and 10 2a is field 2 with value 42.
    EXPECT_EQ(QByteArray::fromStdString(receipt.SerializeAsString()).toHex(), "0802102a");
    const auto sync = StoryViewedWire::CreateViewedSync(kA, 42);
    ASSERT_EQ(sync.viewed_size(), 1);
    EXPECT_EQ(sync.viewed(0).senderaci(), kA.toStdString());
    EXPECT_EQ(sync.viewed(0).timestamp(), 42u);
    // Unlike the reply context, the viewed sync sends the author id as text only.
    EXPECT_FALSE(sync.viewed(0).has_senderacibinary());
    EXPECT_THROW(StoryViewedWire::CreateViewedSync(QString(), 1), Corvanti::ArgumentException);

    // The viewer id comes back in lower case. Ids with the "PNI:" prefix and the local account are
    // not counted as viewers.
    EXPECT_EQ(StoryViewedWire::TryViewerId(kA.toUpper(), kSelf), kA);
    EXPECT_FALSE(StoryViewedWire::TryViewerId("PNI:" + kA, kSelf).has_value());
    EXPECT_FALSE(StoryViewedWire::TryViewerId(kSelf, kSelf).has_value());
    EXPECT_TRUE(StoryViewedWire::ShouldRecordViewer(own, kA, kSelf));
    // Without a local id the outgoing flag is enough to treat the story as the user's own. When
    // the id is known, the author must match it as well.
    EXPECT_TRUE(StoryViewedWire::ShouldRecordViewer(own, kA, ""));
    EXPECT_FALSE(StoryViewedWire::ShouldRecordViewer(own, "PNI:" + kA, kSelf));
    EXPECT_FALSE(StoryViewedWire::ShouldRecordViewer(story(), kB, kSelf));
    EXPECT_FALSE(StoryViewedWire::ShouldRecordViewer(story(kB, true), kA, kSelf)); // not the local account's
    EXPECT_FALSE(StoryViewedWire::ShouldRecordViewer(own, kSelf, ""));             // the author itself
}

TEST(StoryDeleteWire, OwnStories)
{
    const StoryItem own = story(kSelf, true);
    // The story's expiry decides at the 24-hour mark (the story is gone for everyone then).
    EXPECT_TRUE(StoryDeleteWire::CanDelete(own, kSelf.toUpper(), kT + kDay - 1));
    EXPECT_FALSE(StoryDeleteWire::CanDelete(own, kSelf, kT + kDay));
    EXPECT_FALSE(StoryDeleteWire::CanDelete(own, kSelf, kT + kDay + 1));
    // Expiry 0 removes the first limit and leaves a separate 24-hour window that includes its last
    // millisecond. That is why kT + kDay passes here but not for the story above.
    StoryItem neverExpires = own;
    neverExpires.ExpiresAtMs = 0;
    EXPECT_TRUE(StoryDeleteWire::CanDelete(neverExpires, kSelf, kT + kDay));
    EXPECT_FALSE(StoryDeleteWire::CanDelete(neverExpires, kSelf, kT + kDay + 1));
    // Deleting needs a known local id, the outgoing flag and a matching author; each of these
    // lines takes one away.
    EXPECT_FALSE(StoryDeleteWire::CanDelete(own, "", kT));
    EXPECT_FALSE(StoryDeleteWire::CanDelete(story(kSelf, false), kSelf, kT));
    EXPECT_FALSE(StoryDeleteWire::CanDelete(story(kA, true), kSelf, kT));

    // The delete message has a new time of its own and names the story by its sent time.
    const auto del = StoryDeleteWire::Create(kT, kT + 9);
    EXPECT_EQ(del.timestamp(), quint64(kT + 9));
    EXPECT_EQ(del.delete_().targetsenttimestamp(), quint64(kT));
    // A recipient update instead uses the story's time as its own, which links it to that story.
    const auto update = StoryDeleteWire::CreateRecipientUpdate(kT);
    EXPECT_EQ(update.timestamp(), quint64(kT));
    EXPECT_TRUE(update.isrecipientupdate());
    EXPECT_TRUE(StoryDeleteWire::ShouldApply(kA, 1));
    EXPECT_FALSE(StoryDeleteWire::ShouldApply(" ", 1));
    EXPECT_FALSE(StoryDeleteWire::ShouldApply(kA, 0));
    EXPECT_TRUE(StoryDeleteWire::ShouldApplyRecipientUpdate(std::nullopt));
    // No list and an empty list both let the update remove the story; one remaining recipient
    // keeps it.
    EXPECT_TRUE(StoryDeleteWire::ShouldApplyRecipientUpdate(QStringList{}));
    EXPECT_FALSE(StoryDeleteWire::ShouldApplyRecipientUpdate(QStringList{kA}));

    Conversation a, b, blocked;
    a.Id = kA;
    a.ServiceId = kA;
    b.Id = kB;
    b.ServiceId = kB;
    blocked.Id = "cccccccc-0000-4000-8000-000000000003";
    blocked.ServiceId = blocked.Id;
    blocked.IsBlocked = true;
    // The lists overlap on purpose. mine and friends both name kA, once in upper case, and it must
    // come out once. The blocked contact is dropped, and so is the id in gone, for which no
    // conversation is passed, leaving kA and kB.
    const StoryDistributionList mine{"", "", {kA}, 0, true, false};
    const StoryDistributionList friends{
        "dddddddd-0000-4000-8000-000000000004", "F", {kA.toUpper(), kB, blocked.Id}, 0, true, false};
    const StoryDistributionList gone{
        "eeeeeeee-0000-4000-8000-000000000005", "G", {"ffffffff-0000-4000-8000-000000000006"}, 5, true, false};
    EXPECT_EQ(StoryDeleteWire::DirectRecipients({a, b, blocked}, kSelf, mine, {friends, gone}), (QStringList{kA, kB}));
}

TEST(StoryViewerMenuWire, IncomingOnly)
{
    EXPECT_TRUE(StoryViewerMenuWire::CanHide(false, "c"));
    EXPECT_FALSE(StoryViewerMenuWire::CanHide(true, "c"));
    // Opening the chat needs a conversation id that isn't blank, in addition to the story being
    // incoming.
    EXPECT_FALSE(StoryViewerMenuWire::CanOpenChat(false, " "));
    EXPECT_EQ(StoryViewerMenuWire::ConversationId(false, " c "), "c");
    EXPECT_FALSE(StoryViewerMenuWire::ConversationId(story(kSelf, true)).has_value());
    EXPECT_TRUE(StoryViewerMenuWire::CanOpenChat(story()));
}

TEST(StoryDetailsWire, Texts)
{
    const qint64 h = 3'600'000, m = 60'000;
    // At most two units are shown and a zero unit is left out. Minutes disappear once there are
    // days, so 48 hours and 59 minutes read as 2 days.
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(kT + 90 * m, kT), QString::fromUtf8("1 小时 30 分钟"));
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(kT + 25 * h, kT), QString::fromUtf8("1 天 1 小时"));
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(kT + 48 * h + 59 * m, kT), QString::fromUtf8("2 天"));
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(kT + 2 * h, kT), QString::fromUtf8("2 小时"));
    // Time is rounded down: one millisecond short of six minutes still reads five. Below a minute
    // a fixed phrase replaces a zero.
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(kT + 5 * m + 59'999, kT), QString::fromUtf8("5 分钟"));
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(kT + 30'000, kT), QString::fromUtf8("不到 1 分钟"));
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(kT, kT), "");
    // A story without expiry has no remaining time to show, just like one that has run out.
    EXPECT_EQ(StoryDetailsWire::FormatRemaining(0, kT), "");

    // The default locale is shared by the whole process, so it is saved here and put back below.
    // The checks in between must stay EXPECT: an ASSERT that fails would leave early and skip the
    // restore.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    // Sizes are divided by 1024 and keep one decimal unless it is zero: 1536 gives 1.5 and 2048
    // gives 2.
    EXPECT_EQ(StoryDetailsWire::FormatFileSize(1536), "1.5 KB");
    EXPECT_EQ(StoryDetailsWire::FormatFileSize(1023), "1023 B");
    EXPECT_EQ(StoryDetailsWire::FormatFileSize(2048), "2 KB");
    // The added 104858 bytes are just over a tenth of 1048576, which gives 5.1.
    EXPECT_EQ(StoryDetailsWire::FormatFileSize(5 * 1048576 + 104858), "5.1 MB");
    EXPECT_EQ(StoryDetailsWire::FormatFileSize(2000LL * 1048576), "2000 MB");
    EXPECT_EQ(StoryDetailsWire::FormatFileSize(0), "");
    QLocale::setDefault(QLocale(QLocale::German));
    // The decimal comma shows that the number follows the user's locale.
    EXPECT_EQ(StoryDetailsWire::FormatFileSize(1536), "1,5 KB");
    QLocale::setDefault(saved);

    EXPECT_EQ(StoryDetailsWire::FormatSent(0), "");
    // The date is built in local time, so the expected text holds whatever time zone the machine
    // uses. Month and day are not padded, but hours and minutes are.
    const QDateTime local(QDate(2024, 3, 5), QTime(7, 8));
    EXPECT_EQ(StoryDetailsWire::FormatSent(local.toMSecsSinceEpoch()), "2024-3-5 07:08");
    EXPECT_TRUE(StoryDetailsWire::CanShow(true, false, false));
    // Either of the last two flags is enough to hide the details.
    EXPECT_FALSE(StoryDetailsWire::CanShow(true, true, false));
    EXPECT_FALSE(StoryDetailsWire::CanShow(true, false, true));
}

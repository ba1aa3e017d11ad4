/*
 * Pins the text and lookup rules for quoted messages, default reactions, shared contact cards and
 * sticker pack order. The functions take plain values and return new ones, with an empty optional
 * where there is nothing to quote, find, join or move. Sharing a contact that has neither name nor
 * number throws instead. User-visible labels are compared literally, so a change of wording has to
 * be made here as well.
 */
#include "client/core/messages/MessageShares.h"
#include "client/core/messages/PreferredReactions.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::MessageQuote;
using Quelvan::Core::Models::SharedContactInfo;
using K = Quelvan::Core::Models::MessageTextStyleKind;

namespace {

TEST(QuoteShareTest, FromPartsDropsBlankParts)
{
    const auto quote =
        QuoteShare::FromParts(QStringLiteral(" a1 "), 5, QStringLiteral(" hi "), QStringLiteral(" image/png "),
                              QStringLiteral("C:\\a\\b.png"), QStringLiteral("  "));
    ASSERT_TRUE(quote.has_value());
    // The author id and content type are trimmed, while the quoted text keeps its spaces. The path
    // is cut to its last part with either kind of slash, and the blank last argument becomes no
    // value.
    EXPECT_EQ(*quote, (MessageQuote{"a1", 5, " hi ", "image/png", "b.png", std::nullopt}));
    // A file name alone is enough for a quote, even with no author and a time of 0.
    EXPECT_EQ(QuoteShare::FromParts({}, 0, {}, {}, QStringLiteral("/x/y/clip.mp4"), {})->AttachmentFileName,
              "clip.mp4");
    const auto onlyTime = QuoteShare::FromParts({}, 7, QStringLiteral(" "), {}, {}, {});
    ASSERT_TRUE(onlyTime.has_value());
    // A time alone is enough too; the blank text is dropped rather than stored.
    EXPECT_EQ(*onlyTime, (MessageQuote{std::nullopt, 7, std::nullopt}));
    EXPECT_FALSE(QuoteShare::FromParts({}, 0, {}, {}, {}, {}).has_value());
}

TEST(QuoteShareTest, Labels)
{
    // A null pointer leaves the field unset, which is not the same as an empty string.
    const auto label = [](const char *type, const char *name, const char *text = nullptr) {
        MessageQuote q{std::nullopt, 1, text ? std::optional<QString>(text) : std::nullopt};
        if (type)
            q.AttachmentContentType = QString::fromUtf8(type);
        if (name)
            q.AttachmentFileName = QString::fromUtf8(name);
        return QuoteShare::FormatLabel(q);
    };
    // Quoted text wins over the attachment and is trimmed for display. Without text, the content
    // type picks the label regardless of case, and the file name follows if there is one. SVG gets
    // no picture label, only its name; a PDF without a name falls back to the general label.
    EXPECT_EQ(label("image/png", "b.png", "  text  "), QStringLiteral("text"));
    EXPECT_EQ(label("IMAGE/PNG", "b.png"), QStringLiteral("[图片] b.png"));
    EXPECT_EQ(label("image/jpeg", nullptr), QStringLiteral("[图片]"));
    EXPECT_EQ(label("image/svg+xml", "logo.svg"), QStringLiteral("logo.svg"));
    EXPECT_EQ(label("video/mp4", "v.mp4"), QStringLiteral("[视频] v.mp4"));
    EXPECT_EQ(label("audio/ogg", nullptr), QStringLiteral("[语音]"));
    EXPECT_EQ(label("application/voice-note", nullptr), QStringLiteral("[语音]"));
    EXPECT_EQ(label("application/pdf", nullptr), QStringLiteral("引用消息"));
    EXPECT_EQ(QuoteShare::FormatLabel(std::nullopt), QString());

    // The quoted body is shown as the list preview renders it: names for mentions, spoilers masked.
    const QString wire = QStringLiteral("hey \uFFFC secret");
    const auto resolve = [](const QString &) { return QStringLiteral("Ann"); };
    const MessageQuote q{std::nullopt, 1, "fallback"};
    EXPECT_EQ(QuoteShare::FormatLabel(q, wire, {{4, 1, "a1"}}, {{6, 6, K::Spoiler}}, resolve),
              QStringLiteral("hey @Ann •••"));
    // A blank body falls back to the text stored in the quote.
    EXPECT_EQ(QuoteShare::FormatLabel(q, QStringLiteral("  "), {}, {}, resolve), QStringLiteral("fallback"));
}

TEST(QuoteShareTest, FindSourceMatchesAuthorAndTime)
{
    // Each message is copied from an earlier one, so all four share the time 5 and differ only in
    // author, direction and deletion.
    ChatMessage deleted;
    deleted.Id = "d";
    deleted.SenderServiceId = "A1";
    deleted.SentAtMs = 5;
    deleted.IsDeleted = true;
    ChatMessage other = deleted;
    other.Id = "o";
    other.IsDeleted = false;
    other.SenderServiceId = "b1";
    ChatMessage own = other;
    own.Id = "own";
    // An outgoing message has no sender id here, so it can only be matched through the own id
    // passed to the search.
    own.IsOutgoing = true;
    own.SenderServiceId = "";
    ChatMessage theirs = other;
    theirs.Id = "theirs";
    theirs.SenderServiceId = "a1";
    const QList<ChatMessage> pool{deleted, other, own, theirs};

    const MessageQuote fromA{"A1", 5, std::nullopt};
    // The deleted message is first in the pool and has the right author, but is skipped. "A1" then
    // matches "a1" regardless of case.
    EXPECT_EQ(QuoteShare::FindSource(fromA, pool, QStringLiteral("self"))->Id, "theirs");
    // With "a1" as the own id, the outgoing message matches and comes before the incoming one in
    // the pool.
    EXPECT_EQ(QuoteShare::FindSource(fromA, pool, QStringLiteral("a1"))->Id, "own");
    // Without an author the first message with that time that is not deleted is taken.
    EXPECT_EQ(QuoteShare::FindSource(MessageQuote{std::nullopt, 5, std::nullopt}, pool, "x")->Id, "o");
    EXPECT_FALSE(QuoteShare::FindSource(MessageQuote{"a1", 0, std::nullopt}, pool, "x").has_value());
    EXPECT_FALSE(QuoteShare::FindSource(MessageQuote{"a1", 6, std::nullopt}, pool, "x").has_value());
    EXPECT_FALSE(QuoteShare::FindSource(std::nullopt, pool, "x").has_value());
}

TEST(PreferredReactionsTest, DefaultsStartWithTheRedHeart)
{
    const QStringList decoded = PreferredReactions::Decode(QString());
    ASSERT_EQ(decoded.size(), 6);
    // The variation selector U+FE0F is part of the value; a heart without it would compare as
    // different.
    EXPECT_EQ(decoded.first(), QStringLiteral("\u2764\uFE0F"));
}

TEST(ContactShareTest, CardsAndNames)
{
    EXPECT_EQ(ContactShare::FromLocal(QStringLiteral(" Ann "), QStringLiteral(" +1555 "), QStringLiteral(" s1 ")),
              (SharedContactInfo{"Ann", "+1555", "s1"}));
    const SharedContactInfo numberOnly =
        ContactShare::FromLocal(QString(), QStringLiteral("+1555"), QStringLiteral(" "));
    // The number stands in for a missing name, and a blank id is stored as none.
    EXPECT_EQ(numberOnly, (SharedContactInfo{"+1555", "+1555", std::nullopt}));
    EXPECT_EQ(ContactShare::FormatPreview(numberOnly), QStringLiteral("[联系人] +1555"));
    EXPECT_EQ(ContactShare::FormatPreview({"", "", std::nullopt}), QStringLiteral("[联系人] 联系人"));
    try {
        ContactShare::FromLocal(QStringLiteral("  "), QStringLiteral(" "), QString());
        ADD_FAILURE() << "shared";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("这个联系人没有名字和号码，无法分享。"));
    }

    using Split = std::pair<QString, QString>;
    // The split is at the first run of spaces, so everything after the first word belongs to the
    // second part.
    EXPECT_EQ(ContactShare::SplitName(QStringLiteral("  Ann  Lee Smith ")), (Split{"Ann", "Lee Smith"}));
    EXPECT_EQ(ContactShare::SplitName(QStringLiteral("Ann")), (Split{"Ann", ""}));
    EXPECT_EQ(ContactShare::SplitName(QString()), (Split{"", ""}));
    // The third name is used only when the first two are blank; here "Ann" is enough.
    EXPECT_EQ(ContactShare::JoinName(QStringLiteral(" Ann "), QStringLiteral(" "), QStringLiteral("Al")), "Ann");
    EXPECT_EQ(ContactShare::JoinName(QStringLiteral("Ann"), QStringLiteral("Lee"), QString()), "Ann Lee");
    EXPECT_EQ(ContactShare::JoinName(QStringLiteral(" "), QString(), QStringLiteral(" Al ")), "Al");
    EXPECT_FALSE(ContactShare::JoinName(QString(), QString(), QStringLiteral(" ")).has_value());
}

TEST(StickerPackOrderTest, MoveSwapsAndNumbersDownwards)
{
    using Positions = QList<std::pair<QString, int>>;
    const QStringList packs{"A", "B", "C"};
    // Ids match regardless of case. B and A change places, then positions count down so that the
    // first pack has the highest.
    EXPECT_EQ(StickerPackOrder::Move(packs, QStringLiteral("b"), -1), (Positions{{"B", 2}, {"A", 1}, {"C", 0}}));
    // A step of 2 swaps the two ends and leaves B in the middle; shifting A along would have given
    // B, C, A.
    EXPECT_EQ(StickerPackOrder::Move(packs, QStringLiteral("A"), 2), (Positions{{"C", 2}, {"B", 1}, {"A", 0}}));
    // A target past the end, a step of 0 and an unknown pack all give no result rather than an
    // unchanged list.
    EXPECT_FALSE(StickerPackOrder::Move(packs, QStringLiteral("C"), 1).has_value());
    EXPECT_FALSE(StickerPackOrder::Move(packs, QStringLiteral("B"), 0).has_value());
    EXPECT_FALSE(StickerPackOrder::Move(packs, QStringLiteral("Z"), 1).has_value());
    EXPECT_FALSE(StickerPackOrder::Move({"A"}, QStringLiteral("A"), 1).has_value());
}

} // namespace

#include "client/core/conversations/ConversationTexts.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::Conversation;
using Quelvan::Core::Models::NotificationPreview;
using K = Quelvan::Core::Models::MessageTextStyleKind;

namespace {

Conversation chat(const char *id, bool pinned, int pinOrder, qint64 last)
{
    Conversation c;
    c.Id = QString::fromUtf8(id);
    c.IsPinned = pinned;
    c.PinOrder = pinOrder;
    c.LastMessageAtMs = last;
    return c;
}

QStringList ids(const QList<Conversation> &list)
{
    QStringList out;
    for (const auto &c : list)
        out.append(c.Id);
    return out;
}

TEST(ConversationPinOrderTest, PinningAndSorting)
{
    QList<Conversation> all;
    for (int i = 0; i < 10; ++i)
        all.append(chat(QStringLiteral("p%1").arg(i).toUtf8().constData(), true, i, 100));
    all.append(chat("new", false, 0, 500));
    QStringList expected{"new"};
    for (int i = 0; i < 9; ++i)
        expected.append(QStringLiteral("p%1").arg(i));
    EXPECT_EQ(ConversationPinOrder::NextIds(all, QStringLiteral("new"), true), expected);

    const QList<Conversation> few{chat("a", true, 1, 10), chat("b", true, 0, 10), chat("c", true, 1, 20),
                                  chat("u", false, 0, 99)};
    EXPECT_EQ(ConversationPinOrder::NextIds(few, QStringLiteral("A"), false), (QStringList{"b", "c"}));
    EXPECT_EQ(ConversationPinOrder::NextIds(few, QStringLiteral("a"), true), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(ids(ConversationPinOrder::Sort(few + QList<Conversation>{chat("v", false, 5, 100)})),
              (QStringList{"b", "c", "a", "v", "u"}));
}

TEST(ConversationPreviewTest, MentionsStylesAndSpoilers)
{
    const auto resolve = [](const QString &aci) { return aci == u"a1" ? QStringLiteral("Ann") : QString(); };
    // "\uFFFC" at 0 becomes "@Ann"; the spoiler on "abc" (wire 2..5) moves to display 5..8.
    EXPECT_EQ(
        ConversationPreview::FromWire(QStringLiteral("\uFFFC abc d"), {{0, 1, "a1"}}, {{2, 3, K::Spoiler}}, resolve),
        QStringLiteral("@Ann ••• d"));
    EXPECT_EQ(ConversationPreview::FromWire(QString(), {}, {{0, 3, K::Spoiler}}, resolve), QString());
    EXPECT_EQ(ConversationPreview::MaskDisplay(QStringLiteral("abcdef"),
                                               {{1, 2, K::Spoiler}, {3, 1, K::Spoiler}, {0, 6, K::Bold}}),
              QStringLiteral("a•••ef"));
}

TEST(ConversationSubtitleTest, Lines)
{
    EXPECT_EQ(ConversationSubtitle::PhoneLine(QStringLiteral("Ann"), QStringLiteral(" +1555 "), false, false), "+1555");
    EXPECT_FALSE(ConversationSubtitle::PhoneLine(QStringLiteral("Ann +1555"), QStringLiteral("+1555"), false, false));
    EXPECT_FALSE(ConversationSubtitle::PhoneLine(QStringLiteral("Ann"), QStringLiteral("+1555"), true, false));
    EXPECT_FALSE(ConversationSubtitle::PhoneLine(QStringLiteral("Ann"), QStringLiteral(" "), false, false));
    EXPECT_FALSE(
        ConversationSubtitle::CopyablePhone(QStringLiteral("Ann"), QStringLiteral("+1555"), false, false, true));
    EXPECT_EQ(ConversationSubtitle::SettingsPhone(QStringLiteral(" +1 "), false, false), "+1");
    EXPECT_FALSE(ConversationSubtitle::SettingsPhone(QStringLiteral("+1"), false, true));

    EXPECT_EQ(ConversationSubtitle::UsernameLine(QStringLiteral("Ann"), QStringLiteral("Ann.05"), false, false),
              "@ann.05");
    EXPECT_FALSE(
        ConversationSubtitle::UsernameLine(QStringLiteral("x @ANN.05"), QStringLiteral("ann.05"), false, false));
    EXPECT_FALSE(ConversationSubtitle::UsernameLine(QStringLiteral("ann.05"), QStringLiteral("ann.05"), false, false));
    EXPECT_FALSE(ConversationSubtitle::UsernameLine(QStringLiteral("Ann"), QStringLiteral("an.05"), false, false));
    EXPECT_FALSE(
        ConversationSubtitle::CopyableUsername(QStringLiteral("Ann"), QStringLiteral("ann.05"), false, false, true));
}

TEST(ConversationAboutTest, EmojiAndText)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 18 UTF-8 bytes
    EXPECT_EQ(AboutEmojiText::Normalize(QStringLiteral("  ") + family + QStringLiteral("x")), family);
    const QString cluster32 =
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466\u200D\U0001F466");
    EXPECT_EQ(AboutEmojiText::Normalize(cluster32), cluster32); // exactly 32 bytes, one element
    EXPECT_FALSE(AboutEmojiText::Normalize(cluster32 + QStringLiteral("\u200D\U0001F466")).has_value()); // 39
    EXPECT_FALSE(AboutEmojiText::Normalize(QStringLiteral("  ")).has_value());
    EXPECT_EQ(ConversationAbout::ForChatSettings(QStringLiteral(" Busy "), false, false, family), family + " Busy");
    EXPECT_EQ(ConversationAbout::ForChatSettings(QStringLiteral(" Busy "), false, false, QString()), "Busy");
    EXPECT_EQ(ConversationAbout::ForChatSettings(QString(), false, false, QStringLiteral("\U0001F600")), "\U0001F600");
    EXPECT_FALSE(ConversationAbout::ForChatSettings(QStringLiteral(" "), false, false, QStringLiteral(" ")));
    EXPECT_FALSE(ConversationAbout::ForChatSettings(QStringLiteral("Busy"), true, false, QString()));
}

qint64 at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::OffsetFromUTC, 8 * 3600).toMSecsSinceEpoch();
}

TEST(ChatDayHeaderTest, HeadersInTheOffsetOfNow)
{
    const QDateTime now(QDate(2024, 3, 7), QTime(12, 0), Qt::OffsetFromUTC, 8 * 3600);
    EXPECT_EQ(ChatDayHeader::Format(at(2024, 3, 7, 0, 1), now), QStringLiteral("今天"));
    EXPECT_EQ(ChatDayHeader::Format(at(2024, 3, 6, 23, 59), now), QStringLiteral("昨天"));
    EXPECT_EQ(ChatDayHeader::Format(at(2024, 3, 5, 9, 0), now), QStringLiteral("2024年3月5日"));
    // 2024-03-06 20:00 UTC is already the 7th at +8.
    EXPECT_EQ(ChatDayHeader::CalendarDate(QDateTime(QDate(2024, 3, 6), QTime(20, 0), Qt::UTC).toMSecsSinceEpoch(), now),
              QDate(2024, 3, 7));

    const QList<qint64> times{0,  at(2024, 3, 5, 23, 59), at(2024, 3, 6, 0, 1),
                              -5, at(2024, 3, 6, 8, 0),   at(2024, 3, 7, 1, 0)};
    const QList<std::optional<QString>> expected{std::nullopt, "2024年3月5日", "昨天",
                                                 std::nullopt, std::nullopt,   "今天"};
    EXPECT_EQ(ChatDayHeader::Labels(times, now), expected);
    EXPECT_EQ(ChatDayHeader::ForMessage(at(2024, 3, 6, 8, 0), 0, now), "昨天");
    EXPECT_FALSE(ChatDayHeader::ForMessage(at(2024, 3, 6, 8, 0), at(2024, 3, 6, 0, 1), now));
    EXPECT_FALSE(ChatDayHeader::ForMessage(0, std::nullopt, now));
}

TEST(UnreadTest, DividerAndBadges)
{
    const QList<bool> fiveIncoming{true, false, false, false, false, false};
    EXPECT_EQ(UnreadDivider::FirstIndex(fiveIncoming, 3), 3);
    EXPECT_EQ(UnreadDivider::FirstIndex({false, false, true, false, true}, 2), 1);
    EXPECT_EQ(UnreadDivider::FirstIndex({true, false, true}, 5), 1);
    EXPECT_FALSE(UnreadDivider::FirstIndex({true, true}, 1));
    EXPECT_FALSE(UnreadDivider::FirstIndex({false}, 0));

    EXPECT_EQ(UnreadBadge::ForChat(5, false, true, false, false, false), 0);
    EXPECT_EQ(UnreadBadge::ForChat(5, false, true, false, false, true), 5);
    EXPECT_EQ(UnreadBadge::ForChat(0, true, false, true, false, true), 0);
    EXPECT_EQ(UnreadBadge::ForChat(0, true, false, false, false, true), 1);
    EXPECT_EQ(UnreadBadge::ForChat(3, false, false, false, true, true), 0);

    struct Badge {
        int total;
        const char *overlay, *title, *tray;
    } badges[] = {
        {0, "", "Rovozi", "Rovozi"},
        {5, "5", "Rovozi (5)", "Rovozi · 5 条未读"},
        {10, "9+", "Rovozi (10)", "Rovozi · 10 条未读"},
        {99, "9+", "Rovozi (99)", "Rovozi · 99 条未读"},
        {100, "9+", "Rovozi (99+)", "Rovozi · 99+ 条未读"},
    };
    for (const Badge &b : badges) {
        SCOPED_TRACE(b.total);
        EXPECT_EQ(UnreadBadge::OverlayLabel(b.total), QString::fromUtf8(b.overlay));
        EXPECT_EQ(UnreadBadge::WindowTitle(b.total), QString::fromUtf8(b.title));
        EXPECT_EQ(UnreadBadge::TrayTip(b.total), QString::fromUtf8(b.tray));
    }
}

TEST(ExpireRemainingTest, Countdown)
{
    const qint64 now = 1'000'000;
    struct Case {
        std::optional<qint64> left;
        std::optional<QString> label;
    } cases[] = {
        {999, "1秒"},
        {59'999, "59秒"},
        {60'000, "1:00"},
        {3'599'000, "59:59"},
        {3'600'000, "1:00:00"},
        {3'661'000, "1:01:01"},
        {2 * 86'400'000LL, "2天"},
        {2 * 86'400'000LL + 90'000, "2天 0:01"},
        {86'400'000LL + 3 * 3'600'000LL + 5 * 60'000, "1天 3:05"},
        {0, std::nullopt},
        {-5, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left ? *c.left : -1);
        EXPECT_EQ(ExpireRemaining::Label(now + *c.left, now), c.label);
    }
    EXPECT_FALSE(ExpireRemaining::Label(std::nullopt, now));
    EXPECT_FALSE(ExpireRemaining::Label(0, -10'000));
}

TEST(ChatFlagsTest, PrivacyAndRequests)
{
    using Pair = std::pair<QString, QString>;
    EXPECT_EQ(NotificationPrivacy::Redact(NotificationPreview::Message, "Ann", "hi"), (Pair{"Ann", "hi"}));
    EXPECT_EQ(NotificationPrivacy::Redact(NotificationPreview::Name, "Ann", "hi"), (Pair{"Ann", "新消息"}));
    EXPECT_EQ(NotificationPrivacy::Redact(NotificationPreview::Count, "Ann", "hi"), (Pair{"Rovozi", "新消息"}));
    EXPECT_EQ(NotificationPrivacy::Redact(NotificationPreview(7), "Ann", "hi"), (Pair{"Ann", "hi"}));
    EXPECT_TRUE(MessageRequestState::IsPending(false, false));
    EXPECT_FALSE(MessageRequestState::IsPending(false, true));
    EXPECT_FALSE(MessageRequestState::IsPending(true, false));
    EXPECT_TRUE(MessageRequestState::FromWhitelisted(false));
    EXPECT_FALSE(MessageRequestState::ToWhitelisted(true));
    EXPECT_EQ(NumberPrivacy::Coerce(true, false), std::make_pair(false, false));
    EXPECT_EQ(NumberPrivacy::Coerce(true, true), std::make_pair(true, true));
    EXPECT_EQ(NumberPrivacy::Coerce(false, true), std::make_pair(false, true));
}

} // namespace

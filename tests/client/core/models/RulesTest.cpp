/*
 * Checks the pure rules behind the core models by calling free and static functions with literal
 * input and comparing exact results. The tests share no state, so they can run in any order.
 * Several tests cast numbers outside an enumeration to its type, which fixes the fallback as part
 * of the rule. The Chinese literals are the user-visible texts themselves, so rewording a label
 * means changing the expected value with it.
 */
#include "client/core/conversations/GroupJoinPreviewFormat.h"
#include "client/core/messages/PreferredReactions.h"
#include "client/core/models/ContactModels.h"
#include "client/core/models/GroupModels.h"
#include "client/core/models/StoryModels.h"
#include "client/core/stories/StoryRules.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Models;
using namespace Quelvan::Core::Util;

TEST(ModelRules, PreferredReactions)
{
    const QStringList defaults = PreferredReactions::Defaults();
    // Stops the test on a wrong size, because the lines below index up to defaults[5].
    ASSERT_EQ(defaults.size(), 6);
    // The heart is two code points, the sign and the variation selector U+FE0F. Without the
    // selector the strings would differ although they may look alike.
    EXPECT_EQ(defaults[0], QString::fromUtf8("\u2764\uFE0F"));
    EXPECT_EQ(defaults[1], QString::fromUtf8("\U0001F44D"));
    EXPECT_EQ(defaults[5], QString::fromUtf8("\U0001F622"));

    const QString a = QString::fromUtf8("\U0001F600");
    const QString b = QString::fromUtf8("\U0001F389");
    // Entries are split at newlines, trimmed, and skipped when blank. Missing places are filled by
    // position, not from the start: a and b take places 0 and 1, so defaults[2] to defaults[5]
    // follow and the first two defaults are gone.
    EXPECT_EQ(PreferredReactions::Decode(a + "\n\n " + b + " \n"),
              (QStringList{a, b, defaults[2], defaults[3], defaults[4], defaults[5]}));

    QStringList seven;
    // The appended digit makes the seven entries distinct, so the cut to six comes from the limit
    // and not from removing duplicates.
    for (int i = 0; i < 7; ++i)
        seven.append(QString::fromUcs4(U"\U0001F600") + QString::number(i));
    EXPECT_EQ(PreferredReactions::Normalize(seven), seven.mid(0, 6));
    EXPECT_EQ(PreferredReactions::Decode(seven.join('\n')), seven.mid(0, 6));

    // Blank text and an empty list both stand for the defaults, so Same has to treat them as equal
    // to the spelled-out default list.
    EXPECT_EQ(PreferredReactions::Decode(""), defaults);
    EXPECT_EQ(PreferredReactions::Decode(" \n "), defaults);
    EXPECT_EQ(PreferredReactions::Encode({}), defaults.join('\n'));
    EXPECT_TRUE(PreferredReactions::Same({}, defaults));
    EXPECT_TRUE(
        PreferredReactions::Same(PreferredReactions::Decode(""), PreferredReactions::Decode(defaults.join('\n'))));
    EXPECT_FALSE(PreferredReactions::Same({a}, defaults));
}

TEST(ModelRules, SafetyNumberGroups)
{
    const QString sixty = QString("0123456789").repeated(6);
    const QString grouped = FormatSafetyNumber(sixty);
    const QStringList groups = grouped.split("  ");
    // 60 digits give 12 groups of five, joined by two spaces. Joining the groups again must
    // restore the input, which shows that no digit is lost or moved.
    ASSERT_EQ(groups.size(), 12);
    for (const auto &g : groups)
        EXPECT_EQ(g.size(), 5);
    EXPECT_EQ(groups.join(""), sixty);

    // A length that is not a multiple of five leaves a short last group: seven digits split into 5
    // and 2.
    EXPECT_EQ(FormatSafetyNumber("1234567"), "12345  67");
    // Characters other than digits are removed before grouping, so the old spacing has no effect
    // on the new one.
    EXPECT_EQ(FormatSafetyNumber("12 34-5\n67"), "12345  67");
    // With no digit to group, the trimmed input comes back instead of an empty text.
    EXPECT_EQ(FormatSafetyNumber("  no digits "), "no digits");
}

TEST(ModelRules, MemberNamesAndLabels)
{
    const QString self = "5a1f0000-0000-4000-8000-00000000000a";
    struct Case {
        bool isSelf;
        std::optional<ContactInfo> contact;
        QString expected;
    };
    // The nickname, the last value given, wins over profile name and number; a blank text counts
    // as absent, so "  " and " " fall through to "+1555". With no usable name the id is shown, and
    // a contact with an empty id falls back to the id passed as first argument. The own account
    // gets the suffix only when there is a contact; without one the label is just "你".
    const std::vector<Case> cases{
        {true, std::nullopt, "你"},
        {true, ContactInfo{self, std::nullopt, "X", std::nullopt}, "X（你）"},
        {true, ContactInfo{self, std::nullopt, " ", std::nullopt}, self + "（你）"},
        {true, ContactInfo{self, "+15550001", std::nullopt, std::nullopt}, "+15550001（你）"},
        {false, std::nullopt, self},
        {false, ContactInfo{self, "+1555", "Profile", std::nullopt, std::nullopt, "Nick"}, "Nick"},
        {false, ContactInfo{self, "+1555", "  ", std::nullopt, std::nullopt, " "}, "+1555"},
        {false, ContactInfo{"", std::nullopt, std::nullopt, std::nullopt}, self},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GroupMemberDisplayName(self, c.isSelf, c.contact), c.expected) << c.expected.toStdString();

    // Both parts are trimmed and a blank part is left out together with its separating space, so
    // "word" has no leading space. Two blank parts give no label at all, not an empty one.
    EXPECT_EQ(GroupMemberLabel(QString(" "), QString("  word  ")), "word");
    EXPECT_EQ(GroupMemberLabel(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(GroupMemberLabel(QString(" "), QString("")), std::nullopt);
    EXPECT_EQ(GroupMemberLabel(QString("⭐"), QString("lead ")), "⭐ lead");
    EXPECT_EQ(GroupMemberLabel(QString("⭐"), std::nullopt), "⭐");
}

TEST(ModelRules, InvitePreviewText)
{
    // The values are title, description, member count, and two flags that each add a line when
    // set.
    EXPECT_EQ(GroupJoinPreviewFormat::Format(GroupJoinPreview{" Team ", std::nullopt, 1, false, false}),
              "Team\n1 位成员");
    // A blank title is replaced by "群组" and a count of -3 is raised to 0. The description is
    // trimmed and placed between the count and the flag lines.
    EXPECT_EQ(GroupJoinPreviewFormat::Format(GroupJoinPreview{"", " about ", -3, true, true}),
              "群组\n0 位成员\nabout\n加入需要管理员批准\n已提交加入申请");
    EXPECT_EQ(GroupJoinPreviewFormat::Format(GroupJoinPreview{"T", "  ", 12, false, false}), "T\n12 位成员");
}

TEST(ModelRules, StorySendStatesOnlyMoveForward)
{
    using S = StorySendStatus;
    struct Case {
        S stored, incoming, result;
    };
    // Progress is kept against late or repeated reports: Viewed followed by Delivered stays
    // Viewed. Failed is the special case. It replaces Pending, but not Sent or Delivered, and a
    // later Sent or Read replaces it while Pending does not.
    const std::vector<Case> cases{
        {S::Viewed, S::Delivered, S::Viewed},  {S::Failed, S::Sent, S::Sent},
        {S::Sent, S::Failed, S::Sent},         {S::Pending, S::Failed, S::Failed},
        {S::Sent, S::Delivered, S::Delivered}, {S::Read, S::Delivered, S::Read},
        {S::Failed, S::Read, S::Read},         {S::Viewed, S::Viewed, S::Viewed},
        {S::Failed, S::Pending, S::Failed},    {S::Delivered, S::Failed, S::Delivered},
    };
    for (const auto &c : cases) {
        // CanUpgrade only decides; the caller has to keep the stored value when it returns false.
        const S after = StorySendStateWire::CanUpgrade(c.stored, c.incoming) ? c.incoming : c.stored;
        EXPECT_EQ(after, c.result) << StorySendStatusName(c.stored).toStdString() << " + "
                                   << StorySendStatusName(c.incoming).toStdString();
    }
    // A stored number outside the enumeration ranks below every state.
    EXPECT_TRUE(StorySendStateWire::CanUpgrade(static_cast<S>(9), S::Pending));
    // An unknown incoming number is refused, so it cannot overwrite even the lowest real state.
    EXPECT_FALSE(StorySendStateWire::CanUpgrade(S::Pending, static_cast<S>(9)));

    // Text is accepted as a name in any case or as the state's number. Numbers outside the
    // enumeration, such as 6 and -1, give none and are not cast to a state.
    EXPECT_EQ(TryParseStorySendStatus("viewed"), S::Viewed);
    EXPECT_EQ(TryParseStorySendStatus("VIEWED"), S::Viewed);
    EXPECT_EQ(TryParseStorySendStatus("4"), S::Viewed);
    EXPECT_EQ(TryParseStorySendStatus("Failed"), S::Failed);
    EXPECT_EQ(TryParseStorySendStatus("seen"), std::nullopt);
    EXPECT_EQ(TryParseStorySendStatus("6"), std::nullopt);
    EXPECT_EQ(TryParseStorySendStatus("-1"), std::nullopt);
    EXPECT_EQ(TryParseStorySendStatus(""), std::nullopt);
    EXPECT_EQ(StorySendStatusName(S::Delivered), "Delivered");
}

TEST(ModelRules, StoryIdsExpiryStylesAndBackgrounds)
{
    // Blank text and the all-zero GUID both mean My Story, after trimming.
    EXPECT_TRUE(StorySend::IsMyStoryId(""));
    EXPECT_TRUE(StorySend::IsMyStoryId(" 00000000-0000-0000-0000-000000000000 "));
    EXPECT_FALSE(StorySend::IsMyStoryId("00000000-0000-0000-0000-000000000001"));

    // A story lasts 24 hours: 1000 + 86,400,000 ms = 86,401,000.
    EXPECT_EQ(StoryExpire::ExpiresAt(1000), 86'401'000);
    // A start time of 0 or less has no expiry, written as 0. IsExpired must then read 0 as "does
    // not expire", or such stories would count as expired at once.
    EXPECT_EQ(StoryExpire::ExpiresAt(0), 0);
    EXPECT_EQ(StoryExpire::ExpiresAt(-5), 0);
    EXPECT_FALSE(StoryExpire::IsExpired(0, 1'000'000'000'000));
    // The limit is inclusive: a story is expired in the very millisecond of its expiry time.
    EXPECT_TRUE(StoryExpire::IsExpired(100, 100));
    EXPECT_FALSE(StoryExpire::IsExpired(100, 99));

    using TS = StoryTextStyle;
    // Default and numbers outside the enumeration are all turned into Regular.
    EXPECT_EQ(StoryTextStyleWire::Normalize(TS::Default), TS::Regular);
    EXPECT_EQ(StoryTextStyleWire::Normalize(static_cast<TS>(6)), TS::Regular);
    EXPECT_EQ(StoryTextStyleWire::Normalize(static_cast<TS>(-1)), TS::Regular);
    EXPECT_EQ(StoryTextStyleWire::Normalize(TS::Script), TS::Script);
    // Next wraps from the last style to Regular. It treats Default as Regular first, so the step
    // from Default goes to Bold and is never a step that seems to change nothing.
    EXPECT_EQ(StoryTextStyleWire::Next(TS::Condensed), TS::Regular);
    EXPECT_EQ(StoryTextStyleWire::Next(TS::Default), TS::Bold);
    EXPECT_EQ(StoryTextStyleWire::Label(static_cast<TS>(42)), "常规");
    EXPECT_EQ(StoryTextStyleWire::FontFamily(TS::Serif), "Georgia");

    using TB = StoryTextBackground;
    EXPECT_EQ(StoryTextBackgroundWire::Normalize(static_cast<TB>(3)), TB::None);
    EXPECT_EQ(StoryTextBackgroundWire::Next(TB::Inverse), TB::None);
    EXPECT_EQ(StoryTextBackgroundWire::Label(TB::Background), "字底：白");
    EXPECT_EQ(StoryTextBackgroundWire::Foreground(TB::Background), 0xFF000000u);
    EXPECT_EQ(StoryTextBackgroundWire::Chip(TB::Inverse), 0xFF000000u);
    // An unknown background behaves like None: no chip colour, and white text from Foreground.
    EXPECT_EQ(StoryTextBackgroundWire::Chip(static_cast<TB>(7)), std::nullopt);
    EXPECT_EQ(StoryTextBackgroundWire::Foreground(static_cast<TB>(7)), 0xFFFFFFFFu);
}

TEST(ModelRules, NotificationPreviewLabels)
{
    EXPECT_EQ(NotificationPreviewLabel(NotificationPreview::Message), "姓名和内容");
    EXPECT_EQ(NotificationPreviewLabel(NotificationPreview::Name), "仅姓名");
    EXPECT_EQ(NotificationPreviewLabel(NotificationPreview::Count), "仅提示");
    // A number outside the enumeration gets the same label as Message instead of an empty text.
    EXPECT_EQ(NotificationPreviewLabel(static_cast<NotificationPreview>(3)), "姓名和内容");
}

// The composer's pauses on the test's clock and timers (nothing sleeps): the draft written once a
// pause after the last change, typing notices while typing and after it, the mention picker of a
// group of ten, and an edit showing a mention nobody knows by its short id.

#include "tests/client/ui/composer/ComposerFixture.h"
#include "tests/client/ui/timeline/TimelineFixture.h"

#include <gtest/gtest.h>

using Quelvan::Core::Models::ContactInfo;
using Quelvan::Testing::ComposerFixture;

namespace {

// Adds a clock that moves only when a test changes it, and reads typing notices and drafts back
// from the calls the fake client recorded.
struct PausesFixture : ComposerFixture {
    // Milliseconds, as the typing test adds its key times to it directly.
    qint64 now = 1'700'000'000'000;
    PausesFixture()
    {
        // The lambda reads the field through this at each call, so a new value of now counts at
        // once. The fixture has to stay where it was built while the view model can still ask for
        // the time.
        vm->SetClock([this] { return now; });
    }
    // Gives the second argument of each notice in call order: "true" for started, "false" for
    // stopped.
    QStringList Typing() const
    {
        QStringList out;
        for (const auto &call : client->Calls())
            if (call.Name == QStringLiteral("SendTypingAsync"))
                out << call.Args.value(1);
        return out;
    }
    // Gives the second argument of each draft write, the text, in call order. Writes that clear a
    // draft are in the list too.
    QStringList Drafts() const
    {
        QStringList out;
        for (const auto &call : client->Calls())
            if (call.Name == QStringLiteral("SaveDraftAsync"))
                out << call.Args.value(1);
        return out;
    }
};

} // namespace

TEST(ComposerPauses, ADraftIsWrittenOnceFourHundredMillisecondsAfterTheLastChange)
{
    PausesFixture f;
    f.vm->setComposeText(QStringLiteral("a"));
    f.vm->setComposeText(QStringLiteral("ab"));
    f.vm->setComposeText(QStringLiteral("abc"));
    // Each change restarted the one pause of 400 ms; nothing is written before it ends.
    EXPECT_EQ(f.Delays().count(400), 3);
    EXPECT_TRUE(f.Drafts().isEmpty());
    // Ends the pause by hand. Only the last text may be written, so "a" and "ab" never show up
    // among the drafts.
    f.Fire(400);
    EXPECT_EQ(f.Drafts(), QStringList{QStringLiteral("abc")});
    // The same pause ending again writes nothing new.
    f.Fire(400);
    EXPECT_EQ(f.Drafts(), QStringList{QStringLiteral("abc")});
}

TEST(ComposerPauses, TenSecondsOfTypingSayStartedEveryThreeSecondsAndStoppedFiveSecondsAfterTheLastKey)
{
    PausesFixture f;
    const qint64 start = f.now;
    QList<qint64> started;
    QString text;
    // Keys at 0, 250 and so on up to 10000 ms, both ends included, make 10000 / 250 + 1 = 41
    // changes.
    for (int ms = 0; ms <= 10'000; ms += 250) {
        f.now = start + ms;
        text += u'x';
        // Counting before and after the change ties a new notice to the key that caused it. The
        // expected times are 0, 3000, 6000 and 9000; the next would be due at 12000, after the
        // last key.
        const auto before = f.Typing().count(QStringLiteral("true"));
        f.vm->setComposeText(text);
        if (f.Typing().count(QStringLiteral("true")) > before)
            started << ms;
    }
    EXPECT_EQ(started, (QList<qint64>{0, 3000, 6000, 9000}));
    EXPECT_EQ(f.Typing().count(QStringLiteral("false")), 0);
    // Every key restarted the one stop timer of 5 s.
    EXPECT_EQ(f.Delays().count(5000), 41);
    // The stop notice depends on this timer ending, not on the clock, which still stands at the
    // last key.
    f.Fire(5000);
    EXPECT_EQ(f.Typing().count(QStringLiteral("false")), 1);
    EXPECT_EQ(f.Typing().last(), QStringLiteral("false"));
}

TEST(ComposerPauses, AComposerOfOnlySpacesStoresNoDraftAndStopsTypingAtOnce)
{
    PausesFixture f;
    f.vm->setComposeText(QStringLiteral("abc"));
    f.Fire(400);
    ASSERT_EQ(f.Drafts(), QStringList{QStringLiteral("abc")});
    // The earlier "abc" matters: it has said started and stored a draft, so there is something to
    // stop and to clear.
    f.vm->setComposeText(QStringLiteral("   "));
    // Checked before any timer is fired, so the "false" must come from the text change itself and
    // not from the 5 s pause.
    EXPECT_EQ(f.Typing(), (QStringList{QStringLiteral("true"), QStringLiteral("false")}));
    f.Fire(400);
    // No text: the fake writes an absent one as "null".
    ASSERT_EQ(f.Drafts().size(), 2);
    EXPECT_TRUE(f.Drafts().last() == QStringLiteral("null") || f.Drafts().last().isEmpty())
        << f.Drafts().last().toStdString();
}

TEST(ComposerPauses, TheMentionPickerOfAGroupOfTen)
{
    // Ten members, two of them with "al" in the name: at the start in Alice and at the end in Hal.
    // That shows a match may lie anywhere in the name.
    PausesFixture f;
    QList<ContactInfo> members;
    ContactInfo alice;
    alice.ServiceId = QStringLiteral("aci-alice");
    alice.ProfileName = QStringLiteral("Alice");
    members << alice;
    ContactInfo hal;
    hal.ServiceId = QStringLiteral("aci-hal");
    hal.ProfileName = QStringLiteral("Hal");
    members << hal;
    for (int i = 0; i < 8; ++i) {
        ContactInfo member;
        member.ServiceId = QStringLiteral("aci-%1").arg(i);
        member.ProfileName = QStringLiteral("Member %1").arg(i);
        members << member;
    }
    f.client->AnswerValue(QStringLiteral("ListConversationMembersAsync"), members);
    // The target is made a group before its members are loaded, as the picker is offered only in a
    // group.
    f.vm->Target = Quelvan::Testing::ComposerVm::ComposeTarget{QStringLiteral("g1"), std::nullopt, true};
    f.Run(f.vm->LoadMentionMembersAsync(QStringLiteral("g1")));

    struct Case {
        QString text;
        QStringList shown;
    };
    // The bare "@" shows eight of ten, so Member 6 and Member 7 are cut off. "AL" finds both names
    // whatever the case, and "ali" leaves Alice alone. An "@" inside a word and a query closed by
    // a space show nobody.
    const std::vector<Case> cases = {
        {QStringLiteral("hi @"),
         {QStringLiteral("Alice"), QStringLiteral("Hal"), QStringLiteral("Member 0"), QStringLiteral("Member 1"),
          QStringLiteral("Member 2"), QStringLiteral("Member 3"), QStringLiteral("Member 4"),
          QStringLiteral("Member 5")}},
        {QStringLiteral("hi @AL"), {QStringLiteral("Alice"), QStringLiteral("Hal")}},
        {QStringLiteral("hi @ali"), {QStringLiteral("Alice")}},
        {QStringLiteral("a@b"), {}},
        {QStringLiteral("hi @al "), {}},
    };
    // All cases run on one view model, so the last two also check that a picker left open by the
    // text before them closes again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        f.vm->setComposeText(c.text);
        EXPECT_EQ(f.vm->MentionCandidates(), c.shown);
        EXPECT_EQ(f.vm->HasMentionPicker(), !c.shown.isEmpty());
    }
    f.vm->setComposeText(QStringLiteral("hi @AL"));
    ASSERT_TRUE(f.vm->InsertMentionFromMenu(0));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("hi @Alice "));
}

namespace Quelvan::Testing {

TEST(ComposerEdit, AMentionOfSomeoneUnknownShowsTheFirstEightCharactersOfTheId)
{
    TimelineFixture f;
    f.LoadChats({ChatOf(QStringLiteral("group:g1"), 0, true)});
    f.Open(QStringLiteral("group:g1"), {});
    ContactInfo member;
    member.ServiceId = QStringLiteral("aci-member-1111");
    member.ProfileName = QStringLiteral("Mia");
    // Only Mia is known to the group; the second mention's id matches no member, which forces the
    // fallback to the id.
    f.vm->SetGroupMembers({member});

    ChatMessage own = Msg(QStringLiteral("m1"), QStringLiteral("group:g1"), true, TimelineNow - 1000);
    // Each U+FFFC holds the place of one mention. Counting from 0 they stand at 3 and 9, which is
    // what the mention ranges below must say.
    own.Body = QStringLiteral("hi \uFFFC and \uFFFC!");
    own.Mentions = {{3, 1, member.ServiceId}, {9, 1, QStringLiteral("aci-unknown-2222")}};
    // Bold over "and" and the unknown mention, in the stored text's positions.
    own.TextStyles = {{5, 5, Core::Models::MessageTextStyleKind::Bold}};
    const auto row = f.vm->BindMessage(own);
    // Asserted first because the next line calls it.
    ASSERT_TRUE(row->EditRequested);
    row->EditRequested(row.get());
    EXPECT_EQ(f.vm->EditTargetId(), QStringLiteral("m1"));
    // The fallback is "@" and the first eight characters of "aci-unknown-2222", which gives
    // "@aci-unkn".
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("hi @Mia and @aci-unkn!"));
    const auto styles = f.vm->ComposeTextStyles();
    ASSERT_EQ(styles.size(), 1);
    // Replacing placeholders moves the style. "@Mia" is three longer than its placeholder, so the
    // start goes from 5 to 8; "@aci-unkn" is eight longer, so the length goes from 5 to 13.
    // Reading the text under the range checks both numbers.
    EXPECT_EQ(f.vm->ComposeText().mid(styles[0].Start, styles[0].Length), QStringLiteral("and @aci-unkn"));
}

} // namespace Quelvan::Testing

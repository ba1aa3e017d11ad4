// The mention picker's query, its candidates in a group of twelve and the text after a pick.

#include "client/ui/viewmodels/composer/ComposerMentions.h"
#include "tests/client/ui/composer/ComposerFixture.h"

#include <gtest/gtest.h>

namespace Mentions = Quelvan::Controls::ViewModels::ComposerMentions;
using Quelvan::Core::Models::ContactInfo;

namespace {

// Alice comes first and is the one member with a profile name and a user name. The other eleven
// have just an id and a number padded to two digits: i = 1 gives "aci-1" and "+8613800000001". The
// tests rely on this order.
QList<ContactInfo> Group()
{
    QList<ContactInfo> members;
    ContactInfo alice;
    alice.ServiceId = QStringLiteral("aci-alice");
    alice.ProfileName = QStringLiteral("Alice");
    alice.Username = QStringLiteral("wonder.01");
    members << alice;
    for (int i = 1; i < 12; ++i) {
        ContactInfo member;
        member.ServiceId = QStringLiteral("aci-%1").arg(i);
        member.Number = QStringLiteral("+86138000000%1").arg(i, 2, 10, QLatin1Char('0'));
        members << member;
    }
    return members;
}

} // namespace

TEST(ComposerMentions, QueryAndCandidates)
{
    // An absent query means no mention is being typed. An empty one means the "@" stands alone and
    // everyone matches.
    struct Case {
        QString text;
        std::optional<QString> query;
        int candidates;
    };
    // The "@" counts at the start of the text or after whitespace, a newline included, and
    // whitespace after it ends the query. "wonder" finds Alice through her user name, as her
    // profile name lacks it.
    const std::vector<Case> cases = {
        {QStringLiteral("hello @"), QString(), 8},
        {QStringLiteral("hello@al"), std::nullopt, 0},
        {QStringLiteral("@al ice"), std::nullopt, 0},
        {QStringLiteral("hi @al"), QStringLiteral("al"), 1},
        {QStringLiteral("@ALI"), QStringLiteral("ALI"), 1},
        {QStringLiteral("x\n@wonder"), QStringLiteral("wonder"), 1},
        {QStringLiteral("a\t@b\tc"), std::nullopt, 0},
        {QStringLiteral("no mention"), std::nullopt, 0},
        {QString(), std::nullopt, 0},
    };
    const auto members = Group();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto query = Mentions::MentionQuery(c.text);
        EXPECT_EQ(query, c.query);
        // Candidates takes a plain string, so it is asked only when a query exists; an absent one
        // counts as 0.
        const int shown = query ? int(Mentions::Candidates(members, *query).size()) : 0;
        EXPECT_EQ(shown, c.candidates);
    }
    // The first eight in member order.
    auto first = Mentions::Candidates(members, QString());
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first.front().ServiceId, QStringLiteral("aci-alice"));
    // Alice and then aci-1 to aci-7 make eight.
    EXPECT_EQ(first.back().ServiceId, QStringLiteral("aci-7"));
}

TEST(ComposerMentions, PickingUsesTheDisplayNameAndASpace)
{
    const auto members = Group();
    // The typed "@al" is replaced, not extended. In the next check there is no "@" to replace, so
    // the mention is appended, with the number standing in for the missing profile name.
    EXPECT_EQ(Mentions::InsertMention(QStringLiteral("hi @al"), members.front()), QStringLiteral("hi @Alice "));
    EXPECT_EQ(Mentions::InsertMention(QStringLiteral("hi "), members[1]), QStringLiteral("hi @+8613800000001 "));
}

// The picker in the composer: only in a group with loaded members, the first eight, and a pick
// written into the text.
TEST(ComposerMentions, ThePickerFollowsTheTextOfAGroupConversation)
{
    Quelvan::Testing::ComposerFixture f;
    f.vm->SetComposerDelays(60000, 60000);
    // The same members answer for both conversations, so an empty picker in "c1" cannot come from
    // an empty list.
    f.client->AnswerValue(QStringLiteral("ListConversationMembersAsync"), Group());
    // In a one-to-one conversation nobody is offered.
    Corvanti::Testing::waitFor(f.vm->LoadMentionMembersAsync(QStringLiteral("c1")));
    f.vm->setComposeText(QStringLiteral("hello @"));
    EXPECT_FALSE(f.vm->HasMentionPicker());

    f.vm->Target = Quelvan::Testing::ComposerVm::ComposeTarget{QStringLiteral("g1"), std::nullopt, true};
    // The composer still holds "hello @" from above; emptying it makes the same text a real change
    // later.
    f.vm->setComposeText(QString());
    Corvanti::Testing::waitFor(f.vm->LoadMentionMembersAsync(QStringLiteral("g1")));
    f.vm->setComposeText(QStringLiteral("hello @"));
    EXPECT_EQ(f.vm->MentionCandidates().size(), 8);
    f.vm->setComposeText(QStringLiteral("hello@al"));
    EXPECT_FALSE(f.vm->HasMentionPicker());
    f.vm->setComposeText(QStringLiteral("hi @al"));
    ASSERT_EQ(f.vm->MentionCandidates(), QStringList{QStringLiteral("Alice")});
    // One candidate is offered, so index 1 is out of range. The refused pick must leave the text
    // and the picker alone, or the pick of index 0 below would fail.
    EXPECT_FALSE(f.vm->InsertMentionFromMenu(1));
    EXPECT_TRUE(f.vm->InsertMentionFromMenu(0));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("hi @Alice "));
    EXPECT_FALSE(f.vm->HasMentionPicker());
    f.vm->ResetMentionMembers();
    // This text has an open query, so only the dropped members can keep the picker shut.
    f.vm->setComposeText(QStringLiteral("again @"));
    EXPECT_FALSE(f.vm->HasMentionPicker());
}

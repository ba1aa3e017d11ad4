// The group settings panel on the fake facade: loading, the change log and its chip, who may save
// what, the access toggles, the members with their filter and removal, the invite link, joining,
// leaving and the two-press end of a group.

#include "tests/client/ui/people/PeopleFixture.h"

#include "client/core/links/InAppLinks.h"
#include "common/Errors.h"

#include <sys/mman.h>

#include <new>

using namespace Quelvan::Testing;
using Quelvan::Core::Models::GroupChangeLogEntry;
namespace Testing = Corvanti::Testing;

// One view model goes through three stages: a first load, a table of reloads that differ only in
// the newest log entry and the own username, and a load that fails with the panel open.
TEST(GroupSettings, LoadingFillsThePanelAndTheChangeLogChipFollowsItsRules)
{
    PeopleFixture f;
    f.SelectGroup(TeamDetails(true));
    f.OpenPanel();
    EXPECT_EQ(f.vm->GroupSettingsTitle(), QStringLiteral("Team"));
    EXPECT_EQ(f.vm->GroupSettingsDescription(), QStringLiteral("Our team"));
    EXPECT_TRUE(f.vm->GroupSettingsSelfIsAdmin());
    // Without entries the log shows this hint instead of staying blank, and there is no chip.
    EXPECT_EQ(f.vm->GroupSettingsChangeLog(), QStringLiteral("暂无操作记录。打开本面板时会按官方变更日志增量拉取。"));
    EXPECT_FALSE(f.vm->HasGroupSettingsChangeLogUsername());
    EXPECT_EQ(f.MemberIds(), (QStringList{"aci-self", "aci-ann", "aci-bob", "aci-cat"}));
    // The menu's places follow the number of listed members: with four of them the fourth can be
    // chosen and the fifth cannot.
    EXPECT_TRUE(f.vm->CanSelectFourthGroupMember());
    EXPECT_FALSE(f.vm->CanSelectFifthGroupMember());

    // The chip is the expected username with "@" in front and in lower case; an empty string means
    // no chip.
    struct Case {
        const char *what;
        QString summary;
        QString ownUsername;
        QString chip;
    };
    // An entry about "你" takes the own username, so "Mei.01" becomes "@mei.01", and gives nothing
    // when that is missing or invalid. Other entries are matched to a member by username or
    // display name: "@ANN.11" gives "@ann.11" and "Bob" gives "@bob.22". An entry that names
    // nobody must clear the chip the row before it left behind.
    const Case cases[] = {
        {"own action, own username valid", QStringLiteral("你更改了群名"), QStringLiteral("Mei.01"),
         QStringLiteral("@mei.01")},
        {"own action, own username in the log", QStringLiteral("@mei.01 设置了描述，你确认"), QStringLiteral("mei.01"),
         QStringLiteral("@mei.01")},
        {"own action, no own username", QStringLiteral("你更改了群名"), QString(), QString()},
        // A two-letter nickname is no valid username, so it is no chip either.
        {"own action, own username not valid", QStringLiteral("你更改了群名"), QStringLiteral("me.01"), QString()},
        {"a member by username", QStringLiteral("@ANN.11 加入了群组"), QStringLiteral("me.01"),
         QStringLiteral("@ann.11")},
        {"a member by display name", QStringLiteral("Bob 离开了群组"), QStringLiteral("me.01"),
         QStringLiteral("@bob.22")},
        {"nobody named", QStringLiteral("群名已更改"), QStringLiteral("me.01"), QString()},
    };
    for (const Case &c : cases) {
        f.vm->setOwnUsernameCurrent(c.ownUsername);
        auto details = TeamDetails(true);
        // The details are built anew for each row, so the log holds just this entry. Its number 3
        // comes back as the "#3 " in front of the text.
        details.RecentChanges = {GroupChangeLogEntry{3, c.summary}};
        f.client->AnswerValue(QStringLiteral("GetGroupDetailsAsync"), details);
        Testing::waitFor(f.vm->LoadGroupSettingsAsync(QStringLiteral("g")));
        EXPECT_EQ(f.vm->GroupSettingsChangeLog(), QStringLiteral("#3 ") + c.summary) << c.what;
        EXPECT_EQ(f.vm->GroupSettingsChangeLogUsername(), c.chip) << c.what;
    }

    // The panel is still open from the stages above, so this shows that a failed load closes it.
    // The exception's message is appended to the status.
    f.client->Fail(QStringLiteral("GetGroupDetailsAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("不是群组")));
    Testing::waitFor(f.vm->LoadGroupSettingsAsync(QStringLiteral("g")));
    EXPECT_FALSE(f.vm->IsGroupSettingsOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法打开群设置：不是群组"));

    // Bob's chat is not a group, so opening the settings there ends in a status text.
    f.Select(QStringLiteral("aci-bob"));
    Testing::waitFor(f.vm->OpenGroupSettingsAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("当前不是群聊"));
}

// The table pairs the own role with the group's restriction. Each row lists the exact writes in
// order, the status and whether the details are loaded again afterwards.
TEST(GroupSettings, SavingSendsOnlyWhatTheOwnRoleAllows)
{
    struct Case {
        const char *what;
        bool admin;
        bool attributesAdminsOnly;
        QStringList writes;
        QString status;
        bool reloaded;
    };
    // Only the administrator sends the access settings. A member may send title and description
    // while the attributes are open, and nothing once they are restricted. The description goes
    // out although only the title is edited, so writes follow the role and not what changed.
    const Case cases[] = {
        {"administrator",
         true,
         true,
         {"UpdateGroupTitleAsync", "UpdateGroupDescriptionAsync", "SetGroupAccessAsync"},
         QStringLiteral("群资料已更新"),
         true},
        {"member, open attributes",
         false,
         false,
         {"UpdateGroupTitleAsync", "UpdateGroupDescriptionAsync"},
         QStringLiteral("群资料已更新"),
         true},
        {"member, restricted attributes", false, true, {}, QStringLiteral("只有管理员可以修改群资料。"), false},
    };
    for (const Case &c : cases) {
        // A fresh fixture for each row keeps the status and the recorded calls of one role out of
        // the next.
        PeopleFixture f;
        auto details = TeamDetails(c.admin);
        details.AttributesRestrictedToAdmins = c.attributesAdminsOnly;
        f.SelectGroup(details);
        f.OpenPanel();
        f.vm->setGroupSettingsTitle(QStringLiteral("New title"));
        // The calls of opening the panel are dropped, so a details request counted later can only
        // be the reload after the save.
        f.client->ClearCalls();
        Testing::waitFor(f.vm->SaveGroupSettingsAsync());
        EXPECT_EQ(f.GroupWrites(), c.writes) << c.what;
        EXPECT_EQ(f.vm->StatusText(), c.status) << c.what;
        EXPECT_EQ(f.client->CallCount(QStringLiteral("GetGroupDetailsAsync")), c.reloaded ? 1 : 0) << c.what;
        // A refused save must not reload, as that would replace the typed title with the stored
        // one.
        if (!c.reloaded)
            EXPECT_EQ(f.vm->GroupSettingsTitle(), QStringLiteral("New title")) << "the edits stay";
        else
            EXPECT_EQ(f.client->LastArgs(QStringLiteral("UpdateGroupTitleAsync")),
                      (QStringList{QStringLiteral("g"), QStringLiteral("New title")}));
    }

    // A failed description update stops the save; the new title is already sent.
    PeopleFixture f;
    f.SelectGroup(TeamDetails(true));
    f.OpenPanel();
    f.client->ClearCalls();
    // Only the second of the three writes fails. It still appears in the list because the attempt
    // is recorded, while the access write after it is never made.
    f.client->Fail(QStringLiteral("UpdateGroupDescriptionAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("冲突")));
    Testing::waitFor(f.vm->SaveGroupSettingsAsync());
    EXPECT_EQ(f.GroupWrites(), (QStringList{"UpdateGroupTitleAsync", "UpdateGroupDescriptionAsync"}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法更新群资料：冲突"));
}

TEST(GroupSettings, TheAdministratorMenuFormsRefuseAMemberWithTheirOwnTexts)
{
    using Vm = Quelvan::Controls::ViewModels::MainViewModel;
    // Each form is held as a pointer to a coroutine member, so one loop can run the same checks on
    // all of them; its result tells whether the form did its work.
    struct Case {
        QCoro::Task<bool> (Vm::*operation)();
        QString refusal;
    };
    const Case cases[] = {
        {&Vm::ToggleGroupAttributesAdminsOnlyFromMenuAsync,
         QStringLiteral("只有管理员可以改「仅管理员可改群名和描述」。")},
        {&Vm::ToggleGroupAddMembersAdminsOnlyFromMenuAsync, QStringLiteral("只有管理员可以改「仅管理员可添加成员」。")},
        {&Vm::ToggleGroupInviteLinkFromMenuAsync, QStringLiteral("只有管理员可以开关邀请链接。")},
        {&Vm::ToggleGroupInviteLinkRequireAdminFromMenuAsync, QStringLiteral("只有管理员可以改链接加入审批。")},
        {&Vm::ResetGroupInviteLinkFromMenuAsync, QStringLiteral("只有管理员可以重置邀请链接。")},
    };
    for (const Case &c : cases) {
        PeopleFixture f;
        f.SelectGroup(TeamDetails(false));
        // The menu is opened by hand so that finding it closed at the end proves something. The
        // panel is never opened here: the forms have to work without it.
        f.vm->setIsChatMenuOpen(true);
        // unique_ptr has no ->* operator, so the view model is dereferenced first and the member
        // pointer applied to the object.
        EXPECT_FALSE(Testing::waitFor(((*f.vm).*c.operation)())) << c.refusal.toStdString();
        EXPECT_EQ(f.vm->StatusText(), c.refusal);
        EXPECT_TRUE(f.GroupWrites().isEmpty()) << c.refusal.toStdString();
        EXPECT_FALSE(f.vm->IsGroupSettingsOpen());
        EXPECT_FALSE(f.vm->IsChatMenuOpen());
    }

    // An administrator's toggle turns the link on with the approval flag as loaded.
    PeopleFixture f;
    auto details = TeamDetails(true);
    // The flag is loaded as true, so a toggle that sent a default false would be seen. The
    // arguments are the group, the link's new state and the approval flag.
    details.InviteLinkRequiresAdminApproval = true;
    f.SelectGroup(details);
    EXPECT_TRUE(Testing::waitFor(f.vm->ToggleGroupInviteLinkFromMenuAsync()));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetGroupInviteLinkAsync")),
              (QStringList{QStringLiteral("g"), QStringLiteral("true"), QStringLiteral("true")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("群链接已更新"));
    EXPECT_FALSE(f.vm->IsGroupSettingsOpen());
}

TEST(GroupMembers, FilterSelectionRemovalAndTheAddCandidates)
{
    PeopleFixture f;
    // The three contacts cover the filter: Ann is already a member, "aci-self" is the own account,
    // and Dan is neither, so he alone is offered.
    f.client->AnswerValue(
        QStringLiteral("ListContactsAsync"),
        QList<ContactInfo>{Contact(QStringLiteral("aci-ann"), QStringLiteral("Ann")),
                           Contact(QStringLiteral("aci-dan"), QStringLiteral("Dan"), QStringLiteral("+15550009999")),
                           Contact(QStringLiteral("aci-self"), QStringLiteral("Me"))});
    Testing::waitFor(f.vm->RefreshContactsAsync());
    f.SelectGroup(TeamDetails(true));
    f.OpenPanel();
    QStringList candidates;
    for (const auto &c : f.vm->FilteredGroupAddContacts())
        candidates << c->ServiceId();
    EXPECT_EQ(candidates, QStringList{"aci-dan"}) << "neither members nor the own account";

    // The menu counts places from 1, so 3 is the third row, Bob.
    ASSERT_TRUE(f.vm->SelectGroupMemberFromMenu(3));
    EXPECT_EQ(f.vm->SelectedGroupMember()->ServiceId(), QStringLiteral("aci-bob"));
    f.vm->setGroupSettingsMemberFilter(QStringLiteral("管理"));
    // The filter leaves three rows without Bob. The menu's places count the rows shown, which is
    // why the fourth is refused below while the third can be chosen.
    EXPECT_EQ(f.MemberIds(), (QStringList{"aci-self", "aci-ann", "aci-cat"}));
    EXPECT_EQ(f.vm->SelectedGroupMember()->ServiceId(), QStringLiteral("aci-bob"))
        << "a filtered-out member stays selected";
    EXPECT_FALSE(f.vm->SelectFourthGroupMemberFromMenu());
    EXPECT_TRUE(f.vm->SelectThirdGroupMemberFromMenu());
    // A filter of spaces counts as no filter, so all four members are back.
    f.vm->setGroupSettingsMemberFilter(QStringLiteral("  "));
    EXPECT_EQ(f.MemberIds().size(), 4);

    // Picking a candidate fills the add box; the list keeps no selection.
    f.vm->setSelectedGroupAddContact(f.vm->FilteredGroupAddContacts().at(0));
    // The pick is used up at once: its id goes to the add box and the selection returns to null.
    EXPECT_EQ(f.vm->GroupSettingsAddText(), QStringLiteral("aci-dan"));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已选 Dan"));
    EXPECT_EQ(f.vm->SelectedGroupAddContact(), nullptr);
    Testing::waitFor(f.vm->AddGroupMemberAsync());
    // The call takes a list, so the single id from the box is sent as a list of one. The box is
    // emptied after the add.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("AddGroupMembersAsync")),
              (QStringList{QStringLiteral("g"), Describe(QStringList{"aci-dan"})}));
    EXPECT_TRUE(f.vm->GroupSettingsAddText().isEmpty());

    // Removing another member, then the own row.
    ASSERT_TRUE(f.vm->SelectGroupMemberFromMenu(3));
    EXPECT_TRUE(f.vm->GroupSettingsCanKick());
    Testing::waitFor(f.vm->RemoveGroupMemberAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已移除成员"));
    // Place 1 is the own row. It can be neither kicked nor messaged, but removal still goes
    // through and means leaving: the same client call with the own id, and another status text.
    ASSERT_TRUE(f.vm->SelectGroupMemberFromMenu(1));
    EXPECT_FALSE(f.vm->GroupSettingsCanKick());
    EXPECT_FALSE(f.vm->GroupSettingsCanMessageMember());
    Testing::waitFor(f.vm->RemoveGroupMemberAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("RemoveGroupMemberAsync")),
              (QStringList{QStringLiteral("g"), QStringLiteral("aci-self")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已退出群组"));

    // An administrator row toggles to not administrator.
    ASSERT_TRUE(f.vm->SelectGroupMemberFromMenu(2));
    // Ann is loaded as an administrator, so the toggle sends the opposite, false.
    Testing::waitFor(f.vm->ToggleGroupMemberAdminAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SetGroupMemberAdminAsync")),
              (QStringList{QStringLiteral("g"), QStringLiteral("aci-ann"), QStringLiteral("false")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已取消管理员"));

    // The candidates leave out the members of the loaded group. With those forgotten Ann is
    // offered again, while the own account stays out.
    f.vm->CloseGroupSettings();
    candidates.clear();
    for (const auto &c : f.vm->FilteredGroupAddContacts())
        candidates << c->ServiceId();
    EXPECT_EQ(candidates, (QStringList{"aci-ann", "aci-dan"})) << "closing forgets the members";
}

// The steps share one view model and build on each other: g is selected before the join so that it
// can be seen to stay open, and it is then armed, ended and left in that order.
TEST(GroupLinks, JoiningLeavingAndTheTwoPressEnd)
{
    PeopleFixture f;
    const QString prefix = Quelvan::Core::Util::GroupInviteLinkText::UrlPrefix();
    // Spaces count as no link, so the attempt ends in a hint and the client is not called.
    f.vm->setJoinGroupLinkQuery(QStringLiteral("   "));
    Testing::waitFor(f.vm->JoinGroupInviteLinkAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请粘贴 ") + prefix + QStringLiteral("… 链接"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("JoinGroupInviteLinkAsync")), 0);

    f.SelectGroup(TeamDetails(true));
    Conversation joined = Group(QStringLiteral("j"), QStringLiteral("Joined"));
    joined.LastMessagePreview = QStringLiteral("已申请加入，等待管理员同意");
    f.client->AnswerValue(QStringLiteral("JoinGroupInviteLinkAsync"), joined);
    ASSERT_TRUE(f.vm->OpenJoinGroup());
    // The link stands in the middle of a message. It is taken from the prefix up to the next
    // space, so the words around it are not sent.
    f.vm->setJoinGroupLinkQuery(QStringLiteral("快来 ") + prefix + QStringLiteral("XYZ 吧"));
    Testing::waitFor(f.vm->JoinGroupInviteLinkAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("JoinGroupInviteLinkAsync")),
              QStringList{prefix + QStringLiteral("XYZ")});
    // The status repeats the preview of the conversation the client returned, which tells that the
    // request still waits for approval.
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已申请加入，等待管理员同意"));
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_TRUE(f.vm->JoinGroupLinkQuery().isEmpty());
    EXPECT_EQ(f.Selected(), QStringLiteral("g")) << "the open chat stays open";

    // Ending: the first press arms, a press on another group re-arms, the second on the same ends.
    const QString confirm = QStringLiteral("再点一次「结束群组」以确认。此操作无法撤销，所有成员都将无法再发消息。");
    f.OpenPanel();
    // Only one group is armed at a time. The press on g arms g, the press on h moves the arming to
    // h, and the next press on g therefore arms again instead of ending, with no call made after
    // three presses.
    Testing::waitFor(f.vm->TerminateGroupAsync());
    EXPECT_EQ(f.vm->StatusText(), confirm);
    f.Select(QStringLiteral("h"));
    Testing::waitFor(f.vm->TerminateGroupAsync());
    EXPECT_EQ(f.vm->StatusText(), confirm);
    f.Select(QStringLiteral("g"));
    Testing::waitFor(f.vm->TerminateGroupAsync());
    EXPECT_EQ(f.vm->StatusText(), confirm) << "the press on the other group re-armed";
    EXPECT_EQ(f.client->CallCount(QStringLiteral("TerminateGroupAsync")), 0);
    auto ended = TeamDetails(true);
    ended.IsTerminated = true;
    // The answer is changed before the confirming press, so that details loaded after the end
    // already show the group as ended.
    f.client->AnswerValue(QStringLiteral("GetGroupDetailsAsync"), ended);
    Testing::waitFor(f.vm->TerminateGroupAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("TerminateGroupAsync")), QStringList{QStringLiteral("g")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("群组已结束"));
    EXPECT_TRUE(f.vm->GroupSettingsTerminated());
    // A further press on an ended group neither arms nor asks for confirmation; it gets a text of
    // its own.
    Testing::waitFor(f.vm->TerminateGroupAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("该群组已经结束。"));

    // Leaving removes the own row.
    Testing::waitFor(f.vm->LeaveGroupAsync());
    // Leaving has no call of its own: it removes the own id from the group.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("RemoveGroupMemberAsync")),
              (QStringList{QStringLiteral("g"), QStringLiteral("aci-self")}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已退出群组"));
    EXPECT_FALSE(f.vm->IsGroupSettingsOpen());

    // The link copy of a group without one copies nothing and says nothing.
    f.vm->Seams.clear();
    // The marker text shows whether the status was written at all, which an empty status could
    // not.
    f.vm->setStatusText(QStringLiteral("before"));
    f.vm->CopyGroupInviteLink();
    EXPECT_TRUE(f.vm->Seams.isEmpty());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("before"));
}

// The panel is never opened, so the menu form has to load the details itself before it knows the
// own role. Its result is false while it only arms and true once the group has ended.
TEST(GroupLinks, TheMenuEndOfANeverLoadedGroupLoadsItAndArms)
{
    PeopleFixture f;
    f.SelectGroup(TeamDetails(true));
    EXPECT_FALSE(Testing::waitFor(f.vm->TerminateGroupFromMenuAsync()));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetGroupDetailsAsync")), 1);
    EXPECT_FALSE(f.vm->IsGroupSettingsOpen());
    auto ended = TeamDetails(true);
    ended.IsTerminated = true;
    f.client->AnswerValue(QStringLiteral("GetGroupDetailsAsync"), ended);
    EXPECT_TRUE(Testing::waitFor(f.vm->TerminateGroupFromMenuAsync()));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("TerminateGroupAsync")), 1);

    // A member is turned down on the first press already, so nothing gets armed.
    PeopleFixture member;
    member.SelectGroup(TeamDetails(false));
    EXPECT_FALSE(Testing::waitFor(member.vm->TerminateGroupFromMenuAsync()));
    EXPECT_EQ(member.vm->StatusText(), QStringLiteral("只有管理员可以结束群组。"));
}

TEST(GroupLinks, AMenuPressStaysArmedOnlyUntilTheMenusCloseTheCardOpensOrTheChatChanges)
{
    const QString confirm = QStringLiteral("再点一次「结束群组」以确认。此操作无法撤销，所有成员都将无法再发消息。");
    // Each row puts one user action between two menu presses; "ends" says whether the second press
    // still confirms the first.
    struct Case {
        const char *what;
        std::function<void(PeopleFixture &)> between;
        bool ends;
    };
    const Case cases[] = {
        {"nothing in between", [](PeopleFixture &) {}, true},
        // The menu opened again for the confirming press: that press closes it.
        {"the chat menu opened for the press", [](PeopleFixture &f) { ASSERT_TRUE(f.vm->OpenChatMenu()); }, true},
        {"the chat menu opened and dismissed",
         [](PeopleFixture &f) {
             // Opening alone keeps the arming, as the row above shows; it is the dismissal without
             // a press that drops it.
             ASSERT_TRUE(f.vm->OpenChatMenu());
             f.vm->CloseChatMenu();
         },
         false},
        {"the list menu opened and dismissed",
         [](PeopleFixture &f) {
             f.vm->OpenConversationListMenu(f.Row(QStringLiteral("g")).get());
             ASSERT_TRUE(f.vm->IsConversationListMenuOpen());
             f.vm->CloseConversationListMenu();
         },
         false},
        {"the card opened", [](PeopleFixture &f) { f.OpenPanel(); }, false},
        {"another chat and back",
         [](PeopleFixture &f) {
             // Coming back to g is not enough: leaving it has already dropped the arming.
             f.Select(QStringLiteral("h"));
             f.Select(QStringLiteral("g"));
         },
         false},
    };
    for (const Case &c : cases) {
        PeopleFixture f;
        f.SelectGroup(TeamDetails(true));
        EXPECT_FALSE(Testing::waitFor(f.vm->TerminateGroupFromMenuAsync())) << c.what;
        EXPECT_EQ(f.vm->StatusText(), confirm) << c.what;
        c.between(f);
        // Both presses may give the same confirm text, so the status is emptied in between; what
        // is read afterwards must come from the second press.
        f.vm->setStatusText(QString());
        Testing::waitFor(f.vm->TerminateGroupFromMenuAsync());
        // A press that lost its arming arms afresh: no call, and the confirm text once more.
        EXPECT_EQ(f.client->CallCount(QStringLiteral("TerminateGroupAsync")), c.ends ? 1 : 0) << c.what;
        EXPECT_EQ(f.vm->StatusText(), c.ends ? QStringLiteral("群组已结束") : confirm) << c.what;
    }

    // An end armed on the open card outlives a menu opened and dismissed over it.
    PeopleFixture f;
    f.SelectGroup(TeamDetails(true));
    f.OpenPanel();
    // This arming comes from the card's own button and not from the menu form, so closing a menu
    // must leave it alone.
    Testing::waitFor(f.vm->TerminateGroupAsync());
    ASSERT_TRUE(f.vm->OpenChatMenu());
    f.vm->CloseChatMenu();
    Testing::waitFor(f.vm->TerminateGroupAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("TerminateGroupAsync")), 1);
}

TEST(GroupSettings, DetailsThatArriveAfterAnotherChatWasSelectedAreDropped)
{
    PeopleFixture f;
    f.SelectGroup(TeamDetails(true));
    // Hold parks the request inside the fake client. The test then fixes the order itself: the
    // load starts, the chat changes, and only then does the answer arrive.
    f.client->Hold(QStringLiteral("GetGroupDetailsAsync"));
    auto opening = f.vm->OpenGroupSettingsAsync();
    // The wait makes sure the request is really pending. A selection made any earlier would test
    // another case.
    ASSERT_TRUE(Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("GetGroupDetailsAsync")) == 1; }));
    f.Select(QStringLiteral("h"));
    f.client->Release(QStringLiteral("GetGroupDetailsAsync"));
    // The task is moved into the wait, which runs until the late answer has been dealt with; only
    // then do the checks below mean anything.
    Testing::waitFor(std::move(opening));
    // Group g's panel over chat h would save g's title and description into h.
    EXPECT_FALSE(f.vm->IsGroupSettingsOpen());
    EXPECT_TRUE(f.vm->GroupSettingsTitle().isEmpty());
    EXPECT_TRUE(f.vm->GroupSettingsMembers().isEmpty());
}

TEST(GroupSettings, AMenuFormStartedOnOneGroupDoesNotFinishOnTheChatSelectedMeanwhile)
{
    // Group g was loaded as an administrator and left for group h; a menu form starts on h and,
    // while h's details are on their way, the user selects Bob.
    const auto startOnH = [](PeopleFixture &f) {
        // Opening g's panel leaves the view model with g's administrator role. A form that trusted
        // what is already loaded, instead of asking for h's details, would act on the wrong group.
        f.SelectGroup(TeamDetails(true));
        f.OpenPanel();
        f.Select(QStringLiteral("h"));
        f.client->ClearCalls();
        f.client->Hold(QStringLiteral("GetGroupDetailsAsync"));
    };
    // Bob is selected while the request is pending and the answer is released only afterwards. By
    // then the form's group is no longer the selected chat.
    const auto selectBobAndAnswer = [](PeopleFixture &f) {
        ASSERT_TRUE(Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("GetGroupDetailsAsync")) == 1; }));
        f.Select(QStringLiteral("aci-bob"));
        f.client->Release(QStringLiteral("GetGroupDetailsAsync"));
    };
    {
        PeopleFixture f;
        startOnH(f);
        // The task starts running at the call and stops at the held request, so the lambda after
        // it acts in the middle of the form.
        auto toggling = f.vm->ToggleGroupAttributesAdminsOnlyFromMenuAsync();
        selectBobAndAnswer(f);
        EXPECT_FALSE(Testing::waitFor(std::move(toggling)));
        // Any write here would have gone out after the user had left the group, so the list must
        // be empty; on failure it is printed.
        EXPECT_TRUE(f.GroupWrites().isEmpty()) << f.GroupWrites().join(u' ').toStdString();
    }
    {
        PeopleFixture f;
        startOnH(f);
        auto saving = f.vm->SaveGroupSettingsFromMenuAsync();
        selectBobAndAnswer(f);
        Testing::waitFor(std::move(saving));
        EXPECT_TRUE(f.GroupWrites().isEmpty()) << f.GroupWrites().join(u' ').toStdString();
    }
}

namespace {

// A view model whose memory turns unreadable when it goes, and is never reused: whatever touches
// it afterwards faults at once instead of writing into freed memory unseen.
class FencedViewModel : public ChatsViewModel {
public:
    using ChatsViewModel::ChatsViewModel;

    // mmap hands out whole pages, so the object shares none with other allocations and they can be
    // closed off later. It reports failure with MAP_FAILED and not with null, and operator new has
    // to turn that into bad_alloc.
    static void *operator new(std::size_t size)
    {
        void *at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
        return at;
    }
    // The pages are made inaccessible but not unmapped, so the address range stays taken and a
    // stale pointer faults instead of meeting a newer object. They are given back only when the
    // process ends. Just the object itself is fenced, not memory its members allocate separately.
    static void operator delete(void *at, std::size_t size) { mprotect(at, size, PROT_NONE); }
};

} // namespace

TEST(GroupMembers, AMenuFormWhoseViewModelGoesWhileItsCallRunsTouchesNothingAfterwards)
{
    const auto selectBob = [](PeopleFixture &f) { ASSERT_TRUE(f.vm->SelectGroupMemberFromMenu(3)); };
    // Held names the client call at which the form is stopped, Prepare sets up what the form
    // needs, and Start is the form itself. The name must match the call the form makes, or the
    // wait for it never succeeds.
    struct Form {
        const char *Held;
        std::function<void(PeopleFixture &)> Prepare;
        QCoro::Task<void> (MainViewModel::*Start)();
    };
    const Form forms[] = {
        {"AddGroupMembersAsync", [](PeopleFixture &f) { f.vm->setGroupSettingsAddText(QStringLiteral("aci-dan")); },
         &MainViewModel::AddGroupMemberFromMenuAsync},
        {"RemoveGroupMemberAsync", selectBob, &MainViewModel::RemoveGroupMemberFromMenuAsync},
        {"SetGroupMemberAdminAsync", selectBob, &MainViewModel::ToggleGroupMemberAdminFromMenuAsync},
        {"UpsertContactAsync", selectBob, &MainViewModel::MessageGroupMemberFromMenuAsync},
        {"SetGroupMemberLabelAsync", [](PeopleFixture &) {}, &MainViewModel::SaveGroupMemberLabelFromMenuAsync},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.Held);
        const QString held = QString::fromLatin1(form.Held);
        PeopleFixture f;
        // The fenced view model replaces the fixture's before anything is selected, so all of the
        // state built up below lives in it.
        f.Adopt(std::make_unique<FencedViewModel>(f.client));
        f.SelectGroup(TeamDetails(true));
        f.OpenPanel();
        form.Prepare(f);
        // The hold is set after the preparation, so that only the form's own call is caught by it.
        f.client->Hold(held);
        auto running = (f.vm.get()->*form.Start)();
        ASSERT_TRUE(Testing::waitUntil([&] { return f.client->Waiting(held) == 1; }));
        // Counted while the form is stopped, so loads made by the set-up are included and only a
        // later one would change the number.
        const int loads = f.client->CallCount(QStringLiteral("GetGroupDetailsAsync"));
        // The view model goes while its coroutine is still suspended. Releasing the call then
        // resumes the form without its owner, and any use of a member would fault on the closed
        // pages.
        f.vm.reset();
        f.client->Release(held);
        // The form still has to run to its end and complete its task; the wait would otherwise not
        // return normally.
        Testing::waitFor(std::move(running));
        EXPECT_EQ(f.client->CallCount(QStringLiteral("GetGroupDetailsAsync")), loads) << "nothing reloads for it";
    }
}

// Creating a group on the groups service, and joining one by its invite link.

#include "tests/client/client/groups/GroupChangeSupport.h"

using namespace GroupTesting;

namespace {

// Creates groups and joins them by invite link against the fixture's groups service, then checks
// both what was sent and what was kept. A test first sets the service's side, such as its join
// info, revision, members or number of conflicts, and then runs a call through the commands object
// or directly on the create and manage handlers. Afterwards it reads the recorded requests, the
// journal of refreshes and announcements, and the store. A change carries the service's revision
// plus one, while a new group starts at revision 0. Member lookup and the order of refusals are
// checked separately.
struct GroupCreation : GroupChangeFixture {
    // Hands out a copy made under the lock that guards the recorded requests, so a test can index
    // the list after the lock is released.
    QList<rovoziservice::Group> sentGroups()
    {
        std::lock_guard lock(answersMutex);
        return puts;
    }
};

// The starting point is a link that admits anyone, to a group of seven at revision 4. The link is
// made from the fixture's master key, so joining it leads to the same conversationId the other
// tests use.
struct GroupJoining : GroupChangeFixture {
    QByteArray password = QByteArray(16, 'w');
    QString link;

    void SetUp() override
    {
        GroupChangeFixture::SetUp();
        link = Protocol::Crypto::GroupInviteLinkCodec::Format(masterKey, password);
        rovoziservice::GroupJoinInfo info;
        info.set_title(titleBlob(QStringLiteral("读书会")));
        info.set_membercount(7);
        info.set_addfrominvitelink(rovoziservice::AccessControl_AccessRequired_ANY);
        joinInfo = info;
        // A change must name the revision it creates, so the first join attempt is expected at
        // version 5.
        serverRevision = 4;
    }
    // Turns the open link into one that needs an administrator's consent. It edits the join info
    // that SetUp stored, so it can only be called after it. With alreadyPending the service
    // reports that the own request is waiting.
    void requireApproval(bool alreadyPending = false)
    {
        joinInfo->set_addfrominvitelink(rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR);
        joinInfo->set_pendingadminapproval(alreadyPending);
    }
};

} // namespace

TEST(GroupMembers, EntriesResolveToAccountsWithAKnownProfileKey)
{
    const QByteArray key(32, 'k');
    // Only this contact can be resolved. The others each miss one condition: no profile key, an id
    // that is a PNI, an id that is just a phone number, or being the own account.
    Storage::ContactRecord friendRow{MemberA, QStringLiteral("+8613800000001"), QStringLiteral("Alice"), key};
    Storage::ContactRecord noKey{MemberB, QStringLiteral("+8613800000002"), QStringLiteral("Bob"), std::nullopt};
    Storage::ContactRecord pni{PniMember, std::nullopt, QStringLiteral("Carol"), key};
    Storage::ContactRecord phoneOnly{QStringLiteral("+8613800000004"), QStringLiteral("+8613800000004"),
                                     QStringLiteral("Dan"), key};
    Storage::ContactRecord self{SelfAci, QStringLiteral("+8613800000009"), QStringLiteral("Me"), key};
    const QList<Storage::ContactRecord> contacts{friendRow, noKey, pni, phoneOnly, self};

    const QString braced = QStringLiteral("{AAAAAAAA-0000-4000-8000-000000000001}");
    // Braces, parentheses, missing hyphens, outer blanks, the phone number and the name in another
    // case must all lead to the contact's ACI as it is stored, not as it was typed.
    for (const QString &entry : {braced, QStringLiteral("(aaaaaaaa-0000-4000-8000-000000000001)"),
                                 QStringLiteral(" aaaaaaaa000040008000000000000001 "), QStringLiteral("+8613800000001"),
                                 QStringLiteral("alice")}) {
        QString aci;
        QByteArray profileKey;
        EXPECT_TRUE(GroupV2CreateHandler::TryResolveMember(entry, contacts, SelfAci, aci, profileKey))
            << entry.toStdString();
        EXPECT_EQ(aci, MemberA) << entry.toStdString();
        EXPECT_EQ(profileKey, key);
    }
    // Bob fails by name and by id alike, because the missing key decides and not the way he was
    // found. The own ACI is refused in upper case too, so that comparison must ignore case.
    for (const QString &entry :
         {QStringLiteral("Bob"), MemberB, QStringLiteral("Carol"), QStringLiteral("Dan"), QStringLiteral("Me"),
          SelfAci.toUpper(), QStringLiteral("nobody"), QStringLiteral(" ")}) {
        // Both outputs start with leftovers to prove that a failed lookup clears them; a caller
        // would otherwise go on with the previous entry's values.
        QString aci = QStringLiteral("stale");
        QByteArray profileKey = "stale";
        EXPECT_FALSE(GroupV2CreateHandler::TryResolveMember(entry, contacts, SelfAci, aci, profileKey))
            << entry.toStdString();
        EXPECT_TRUE(aci.isEmpty());
        EXPECT_TRUE(profileKey.isEmpty());
    }
}

TEST_F(GroupCreation, ABlankTitleMakesGroupWithTheOwnAccountAsFirstAdministrator)
{
    // The invitee is typed in braces and upper case while the contact is stored in lower case, so
    // creation has to go through the same tolerant lookup as the member test above.
    const QString upperA = QStringLiteral("{ABCDEF01-0000-4000-8000-000000000001}");
    const QString memberA = QStringLiteral("abcdef01-0000-4000-8000-000000000001");
    storeContact(memberA, QByteArray(32, 'a'));
    const Core::Models::Conversation created =
        Testing::waitFor(commands->CreateGroupConversationAsync(QStringLiteral("  "), {upperA}));
    // A title of blanks only counts as no title and becomes "Group", both in the local
    // conversation and in the encrypted title sent to the service.
    EXPECT_EQ(created.Title, QStringLiteral("Group"));
    EXPECT_EQ(created.Id, conversationId);
    EXPECT_EQ(created.ServiceId, GroupV2Native::MasterKeyServiceId(masterKey));
    EXPECT_EQ(created.LastMessagePreview, QStringLiteral("已创建群组"));
    EXPECT_TRUE(created.IsGroup);

    ASSERT_EQ(sentGroups().size(), 1);
    const rovoziservice::Group group = sentGroups()[0];
    rovoziservice::GroupAttributeBlob title;
    // The title travels as an encrypted attribute blob, so it has to be decrypted and then parsed
    // before its text can be compared.
    ASSERT_TRUE(title.ParseFromString(decryptBlob(group.title())->toStdString()));
    EXPECT_EQ(title.title(), "Group");
    EXPECT_EQ(group.accesscontrol().attributes(), rovoziservice::AccessControl_AccessRequired_MEMBER);
    EXPECT_EQ(group.accesscontrol().members(), rovoziservice::AccessControl_AccessRequired_MEMBER);
    // Nobody can satisfy this requirement, so a new group cannot be joined by link until its
    // access is changed.
    EXPECT_EQ(group.accesscontrol().addfrominvitelink(), rovoziservice::AccessControl_AccessRequired_UNSATISFIABLE);
    // What the service receives is the public parameters derived from the master key.
    EXPECT_EQ(QByteArray::fromStdString(group.publickey()), *GroupV2Native::TryGetPublicParams(masterKey));
    ASSERT_EQ(group.members_size(), 2);
    // The order matters here: the creator is entry 0 and the administrator, and the invitees
    // follow with the default role.
    EXPECT_EQ(group.members(0).role(), rovoziservice::Member_Role_ADMINISTRATOR);
    EXPECT_EQ(group.members(1).role(), rovoziservice::Member_Role_DEFAULT);
    EXPECT_FALSE(group.members(1).presentation().empty());
    EXPECT_TRUE(group.members(0).user_id().empty());

    EXPECT_EQ(Testing::waitFor(store->ListGroupMembersAsync(conversationId)), (QStringList{SelfAci, memberA}));
    EXPECT_EQ(Testing::waitFor(store->GetGroupRevisionAsync(conversationId)), 0u);
    // The members hear of the group at revision 0, and the own devices get the copy.
    ASSERT_EQ(journal->groupSends.size(), 1);
    EXPECT_EQ(journal->groupSends[0].datamessage().groupv2().revision(), 0u);
    // There is no earlier state to change from, so the announcement names revision 0 and carries
    // no change.
    EXPECT_TRUE(journal->groupSends[0].datamessage().groupv2().groupchange().empty());
    ASSERT_TRUE(journal->syncs[0].has_value());
    EXPECT_EQ(journal->syncs[0]->syncmessage().sent().message().groupv2().masterkey(), masterKey.toStdString());
}

// MemberB has no profile key and cannot be added. One such invitee among others is skipped and
// counted, but if nobody can be added the creation fails.
TEST_F(GroupCreation, InviteesWithoutAProfileKeyAreLeftOutOrFailTheCreation)
{
    storeContact(MemberA, QByteArray(32, 'a'), std::nullopt, QStringLiteral("a"));
    storeContact(MemberB, std::nullopt, std::nullopt, QStringLiteral("b"));
    const QString memberC = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");
    storeContact(memberC, QByteArray(32, 'c'));
    const Core::Models::Conversation created =
        Testing::waitFor(create->CreateAsync(QStringLiteral(" 项目组 "), {MemberA, QStringLiteral("b"), memberC}, {}));
    // The blanks around the title are trimmed. Of the three invitees A and C are added, and the
    // one left out appears as the count 1 in the preview text.
    EXPECT_EQ(created.Title, QStringLiteral("项目组"));
    EXPECT_EQ(created.LastMessagePreview, QStringLiteral("已创建群组（1 人未加入）"));
    EXPECT_EQ(Testing::waitFor(store->ListGroupMembersAsync(conversationId)), (QStringList{SelfAci, MemberA, memberC}));

    // Forgets the successful creation, so that the empty list below speaks for the second attempt
    // alone.
    puts.clear();
    // The refusal lists the entries trimmed, so " b " appears as "b". "a x" must not match the
    // contact "a", who has a key: a lookup by prefix would have let the creation through.
    EXPECT_EQ(failureOf([&] {
                  Testing::waitFor(
                      create->CreateAsync(QStringLiteral("x"), {QStringLiteral(" b "), QStringLiteral("a x")}, {}));
              }),
              GroupV2ManageHandler::NeedProfileKey + QStringLiteral(" 未加入：b、a x"));
    EXPECT_TRUE(sentGroups().isEmpty());
}

TEST_F(GroupCreation, CreationNeedsTheOfficialProfileAndTheOwnProfileKey)
{
    // The state hands out a shared account, so the test changes a copy and swaps it in.
    auto account = std::make_shared<Core::Models::AccountCredentials>(*state.Account());
    account->ProfileKey.reset();
    state.SetAccount(account);
    EXPECT_EQ(failureOf([&] { Testing::waitFor(create->CreateAsync("x", {}, {})); }),
              QStringLiteral("缺少本机 ProfileKey，无法建群。请重新扫码关联。"));
    // The profile key is still missing at this point. Getting the profile refusal anyway shows
    // that the server profile is checked before the account.
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    EXPECT_EQ(failureOf([&] { Testing::waitFor(create->CreateAsync("x", {}, {})); }),
              GroupV2CreateHandler::OfficialOnly);
    EXPECT_TRUE(sentGroups().isEmpty());
}

TEST_F(GroupJoining, APreviewShowsTheGroupBehindTheLink)
{
    joinInfo->set_description(titleBlob(QStringLiteral("不是描述"))); // a title blob where a description belongs
    const Core::Models::GroupJoinPreview preview = Testing::waitFor(commands->PreviewGroupInviteLinkAsync(link));
    // The description comes back as absent because its blob holds a title: a blob of another kind
    // is dropped, not shown as text. The count of 7 is the one in the join info.
    EXPECT_EQ(preview, (Core::Models::GroupJoinPreview{QStringLiteral("读书会"), std::nullopt, 7, false, false}));
    // The expected text takes its prefix from the link codec, so it stays in step with the links
    // that the codec accepts.
    const QString expected = QStringLiteral("无法识别群邀请链接。请粘贴 ") +
                             Protocol::Crypto::GroupInviteLinkCodec::UrlPrefix() + QStringLiteral("… 链接。");
    EXPECT_EQ(failureOf([&] { Testing::waitFor(commands->PreviewGroupInviteLinkAsync(QStringLiteral("nonsense"))); }),
              expected);
}

TEST_F(GroupJoining, AnApprovalGroupGetsARequestAndNoAnnouncement)
{
    requireApproval();
    const Core::Models::Conversation joined = Testing::waitFor(commands->JoinGroupInviteLinkAsync(link));
    const QList<Actions> sent = sentPatches();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].version(), 5u);
    // The own account is entered as a request awaiting approval, with its presentation, and not as
    // a member.
    ASSERT_EQ(sent[0].addmemberspendingadminapproval_size(), 1);
    EXPECT_FALSE(sent[0].addmemberspendingadminapproval(0).added().presentation().empty());
    EXPECT_EQ(sent[0].addmembers_size(), 0);
    // The password from the link goes along in the request target, in addition to the change
    // itself.
    EXPECT_TRUE(patchTargets[0].contains("inviteLinkPassword="));
    EXPECT_EQ(joined.LastMessagePreview, QStringLiteral("已申请加入，等待管理员同意"));
    EXPECT_EQ(joined.Title, QStringLiteral("读书会"));
    // The account is not a member yet, so there is nothing to refresh or announce. The
    // conversation is stored all the same, with the waiting text as its preview.
    EXPECT_TRUE(journal->lines.isEmpty());
    EXPECT_TRUE(Testing::waitFor(store->GetConversationAsync(conversationId)).has_value());
}

// The join info already reports a waiting request, so the handler returns the pending outcome
// without a change and sends no second one.
TEST_F(GroupJoining, AWaitingRequestIsNotSentAgain)
{
    requireApproval(true);
    const Client::Groups::GroupJoinOutcome outcome = Testing::waitFor(manage->JoinInviteLinkAsync(link, {}));
    EXPECT_TRUE(sentPatches().isEmpty());
    EXPECT_TRUE(outcome.PendingAdminApproval);
    EXPECT_FALSE(outcome.Change.has_value());
    EXPECT_EQ(outcome.Conversation.LastMessagePreview, GroupV2ManageHandler::PendingPreview);
}

TEST_F(GroupJoining, ADirectJoinRefreshesThenAnnouncesItself)
{
    serverMembers = {MemberA, SelfAci};
    const Core::Models::Conversation joined = Testing::waitFor(commands->JoinGroupInviteLinkAsync(link));
    const QList<Actions> sent = sentPatches();
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].addmembers_size(), 1);
    // The entry is marked as coming from the link and takes the default role.
    EXPECT_TRUE(sent[0].addmembers(0).joinfrominvitelink());
    EXPECT_EQ(sent[0].addmembers(0).added().role(), rovoziservice::Member_Role_DEFAULT);
    EXPECT_EQ(joined.LastMessagePreview, QStringLiteral("已通过邀请链接加入"));
    // The order is the point: the refresh brings in the member list first, and the announcement
    // then goes to the group at revision 5, one past the service's 4.
    EXPECT_EQ(journal->lines, (QStringList{QStringLiteral("refresh"), QStringLiteral("group ") + conversationId}));
    EXPECT_EQ(journal->groupSends[0].datamessage().groupv2().revision(), 5u);
    EXPECT_EQ(Testing::waitFor(store->ListGroupMembersAsync(conversationId)),
              (QStringList{SelfAci, MemberA})); // the store lists them sorted
}

// The first attempt names version 5 and is turned down by the one conflict set here. Repeating it
// unchanged would fail again, so the join info is read a second time and the next attempt names
// version 6.
TEST_F(GroupJoining, AConflictReadsTheJoinInfoAgainAndJoinsAtTheNewerRevision)
{
    conflicts = 1;
    Testing::waitFor(manage->JoinInviteLinkAsync(link, {}));
    const QList<Actions> sent = sentPatches();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].version(), 5u);
    EXPECT_EQ(sent[1].version(), 6u);
    EXPECT_EQ(joinInfoRequests, 2);
}

// The link's master key belongs to a group that is already stored, so no join is attempted and no
// join info is read. One snapshot brings the stored group up to date.
TEST_F(GroupJoining, AGroupAlreadyStoredIsOnlyRefreshed)
{
    storeGroup(4);
    const Core::Models::Conversation joined = Testing::waitFor(commands->JoinGroupInviteLinkAsync(link));
    EXPECT_EQ(joined.Title, QStringLiteral("新群名")); // as the refresh wrote it
    EXPECT_TRUE(sentPatches().isEmpty());
    EXPECT_EQ(joinInfoRequests, 0);
    EXPECT_EQ(snapshots, 1);
    EXPECT_TRUE(journal->lines.isEmpty());
}

TEST_F(GroupJoining, EachGroupRequestRefusesInItsOwnWordsAndOrder)
{
    storeGroup(); // the one to change; the link names one not joined yet
    // A different master key is needed here: a link to the stored group would take the refresh
    // path of the previous test and never reach the join checks.
    const QString unknown = Protocol::Crypto::GroupInviteLinkCodec::Format(QByteArray(32, 'u'), password);
    // The expected lists below follow this order: create, join, preview, change the title.
    const std::vector<std::function<void()>> requests{
        [&] { Testing::waitFor(create->CreateAsync(QStringLiteral("x"), {}, {})); },
        [&] { Testing::waitFor(manage->JoinInviteLinkAsync(unknown, {})); },
        [&] { Testing::waitFor(manage->PreviewInviteLinkAsync(unknown, {})); },
        [&] { Testing::waitFor(manage->UpdateTitleAsync(conversationId, QStringLiteral("t"), {})); },
    };
    const Client::Handlers::ClientState::AccountPtr registered = state.Account();
    // Runs the four requests with an altered copy of the account, collects their refusals in order
    // and puts the registered account back. Changes to the options are not undone, so those cases
    // come last.
    const auto refusals = [&](const std::function<void(Core::Models::AccountCredentials &)> &change) {
        auto account = std::make_shared<Core::Models::AccountCredentials>(*registered);
        change(*account);
        state.SetAccount(account);
        QStringList told;
        for (const auto &request : requests)
            told << failureOf(request);
        state.SetAccount(registered);
        return told;
    };

    // Only creating and joining need the own profile key, and it is asked for before the PNI.
    EXPECT_EQ(refusals([](auto &account) {
                  // A PNI made of one blank must count as missing, just like the empty one in the
                  // next case.
                  account.ProfileKey.reset();
                  account.Pni = QStringLiteral(" ");
              }),
              (QStringList{QStringLiteral("缺少本机 ProfileKey，无法建群。请重新扫码关联。"),
                           QStringLiteral("缺少本机 ProfileKey，无法加入群。请重新扫码关联。"),
                           QStringLiteral("缺少 PNI，无法加入群。"), QStringLiteral("缺少 PNI，无法改群。")}));
    EXPECT_EQ(refusals([](auto &account) { account.Pni.clear(); }),
              (QStringList{QStringLiteral("缺少 PNI，无法建群。"), QStringLiteral("缺少 PNI，无法加入群。"),
                           QStringLiteral("缺少 PNI，无法加入群。"), QStringLiteral("缺少 PNI，无法改群。")}));
    // The account is complete again in this case, so the missing storage address alone causes the
    // refusals, each ending in the words of its own operation.
    options->StorageUrl.reset();
    EXPECT_EQ(refusals([](auto &) {}), (QStringList{QStringLiteral("StorageUrl 未配置，无法建群。"),
                                                    QStringLiteral("StorageUrl 未配置，无法加入群。"),
                                                    QStringLiteral("StorageUrl 未配置，无法加入群。"),
                                                    QStringLiteral("StorageUrl 未配置，无法改群。")}));
    // Joining and previewing have their own text for the wrong profile, apart from those for
    // creating a group and changing one.
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    EXPECT_EQ(refusals([](auto &) {}),
              (QStringList{GroupV2CreateHandler::OfficialOnly, GroupV2ManageHandler::LinkOfficialOnly,
                           GroupV2ManageHandler::LinkOfficialOnly, GroupV2ManageHandler::OfficialOnly}));
    // Both lists are read directly, so the lock is held to the end of the test. None of the
    // sixteen calls, four requests in four situations, may have changed anything on the service.
    std::lock_guard lock(answersMutex);
    EXPECT_TRUE(patches.isEmpty());
    EXPECT_TRUE(puts.isEmpty());
}

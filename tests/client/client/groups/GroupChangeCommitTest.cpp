// Group changes: the commit at the stored revision + 1 with its one retry after a conflict, the
// announcement to the members and the refresh around it, and the single changes.

#include "tests/client/client/groups/GroupChangeSupport.h"

using namespace GroupTesting;

namespace {

// Drives single changes through the manage handler, or through GroupCommands when the announcement
// matters, and then compares the PATCHes the service received, the journal and the store. Calls on
// the handler alone leave the journal empty.
struct GroupChanges : GroupChangeFixture {
    // Puts both sides at one revision. The service takes only serverRevision + 1, so a store that
    // differed from it would get a 400 instead of the answer a test has scripted.
    void storeAt(quint32 revision)
    {
        storeGroup(revision);
        std::lock_guard lock(answersMutex);
        serverRevision = revision;
    }
    GroupChangeResult commitTitle(const QString &title = QStringLiteral("新名字"))
    {
        return Testing::waitFor(manage->UpdateTitleAsync(conversationId, title, {}));
    }
    // Keeps the error events and passes over the other kinds, for which As gives a null pointer. A
    // failed announcement shows up here and not as an exception.
    QList<Core::Models::SidecarEvent::Error> errors()
    {
        QList<Core::Models::SidecarEvent::Error> found;
        for (const Core::Models::SidecarEvent &event : events())
            if (const auto *error = event.As<Core::Models::SidecarEvent::Error>())
                found << *error;
        return found;
    }
};

} // namespace

TEST_F(GroupChanges, EveryChangeNeedsTheOfficialProfileBeforeTheStoreIsRead)
{
    options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    // An unknown conversation would fail with "找不到会话" if the store were read first.
    EXPECT_EQ(failureOf([&] { Testing::waitFor(manage->UpdateTitleAsync(QStringLiteral("group:none"), "x", {})); }),
              GroupV2ManageHandler::OfficialOnly);
    EXPECT_EQ(failureOf([&] { Testing::waitFor(commands->TerminateGroupAsync(QStringLiteral("group:none"))); }),
              GroupV2ManageHandler::OfficialOnly);
    // The refusal has to come before any request as well, not just before the store is read.
    EXPECT_TRUE(groupRequests().isEmpty());
}

TEST_F(GroupChanges, AGroupWithoutMemberRowsCommitsRevisionOneAndGetsTheSignedChange)
{
    storeAt(0);
    // A title of blanks is not sent as it is: the decrypted blob below reads "Group". With the
    // store at 0 the commit is version 0 + 1 = 1.
    const GroupChangeResult result = commitTitle(QStringLiteral("  "));
    ASSERT_EQ(sentPatches().size(), 1);
    const Actions sent = sentPatches()[0];
    EXPECT_EQ(sent.version(), 1u);
    // The author travels encrypted under the group's secret, so it has to be decrypted before it
    // can be compared with the own account.
    EXPECT_EQ(GroupV2Native::TryDecryptServiceId(secret, QByteArray::fromStdString(sent.sourceuserid())), SelfAci);
    rovoziservice::GroupAttributeBlob title;
    ASSERT_TRUE(title.ParseFromString(decryptBlob(sent.modifytitle().title())->toStdString()));
    EXPECT_EQ(title.title(), "Group");

    EXPECT_EQ(result.Revision, 1);
    // A title change adds nobody, so there is no new member whom a refresh would have to bring in
    // before the announcement.
    EXPECT_FALSE(result.RefreshBeforeFanOut);
    rovoziservice::GroupChange change;
    ASSERT_TRUE(change.ParseFromArray(result.GroupChangeBytes.constData(), int(result.GroupChangeBytes.size())));
    // Only the service writes this signature, which shows that the result holds the answer's bytes
    // and not the actions that were sent.
    EXPECT_EQ(change.serversignature(), "signed");
    // Committing stores nothing: the stored revision is still the old one.
    EXPECT_EQ(Testing::waitFor(store->GetGroupRevisionAsync(conversationId)), 0u);
}

TEST_F(GroupChanges, AConflictRefreshesOnceAndRetriesAtTheNewRevisionThenGivesUp)
{
    storeAt(5);
    // A scripted conflict also moves the service from 5 to 6. Sending version 6 again would be
    // refused, so the retry has to be built anew from the refreshed revision.
    conflicts = 1;
    const GroupChangeResult retried = commitTitle();
    ASSERT_EQ(sentPatches().size(), 2);
    EXPECT_EQ(sentPatches()[0].version(), 6u);
    EXPECT_EQ(sentPatches()[1].version(), 7u); // the refresh brought the stored revision to 6
    EXPECT_EQ(retried.Revision, 7);
    EXPECT_EQ(snapshots, 1);

    patches.clear();
    snapshots = 0;
    // The accepted retry left the service at 7 while the store stayed at 6. Without this line the
    // next PATCH, version 7, would meet a 400 for a wrong revision instead of the 409 wanted here.
    serverRevision = 6; // level with the store again
    // Version 7 meets the first conflict and, after the refresh, version 8 meets the second. That
    // one is passed on to the caller with no further refresh, hence two PATCHes but one snapshot.
    conflicts = 2;
    try {
        commitTitle();
        // Reached only when commitTitle does not throw; without it a commit that succeeded would
        // pass this block unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const Net::Http::RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 409);
    }
    EXPECT_EQ(sentPatches().size(), 2);
    EXPECT_EQ(snapshots, 1);
}

TEST_F(GroupChanges, TheAnswerIsAWrappedOrABareChangeOrPassedOnAsItCame)
{
    rovoziservice::GroupChange change;
    change.set_actions("acts");
    change.set_serversignature("sig");
    rovoziservice::GroupChangeResponse wrapped;
    *wrapped.mutable_group_change() = change;
    // The wrapper carries a second field, so returning the whole answer would not equal the
    // expected bytes. Only the inner change may come out.
    wrapped.set_group_send_endorsements_response("endorsed");
    const QByteArray expected = QByteArray::fromStdString(change.SerializeAsString());
    EXPECT_EQ(GroupV2ManageHandler::ExtractGroupChangeBytes(QByteArray::fromStdString(wrapped.SerializeAsString())),
              expected);
    EXPECT_EQ(GroupV2ManageHandler::ExtractGroupChangeBytes(expected), expected);
    // The three bytes read as a varint tag of 32767, whose low three bits give wire type 7.
    // Protobuf has no such type, so parsing fails and the bytes must come back untouched.
    const QByteArray garbage("\xff\xff\x01", 3);
    EXPECT_EQ(GroupV2ManageHandler::ExtractGroupChangeBytes(garbage), garbage);

    storeAt(2);
    // The same over HTTP: the service now answers with the change itself and no
    // GroupChangeResponse around it.
    bareChange = true;
    const GroupChangeResult result = commitTitle();
    rovoziservice::GroupChange parsed;
    ASSERT_TRUE(parsed.ParseFromArray(result.GroupChangeBytes.constData(), int(result.GroupChangeBytes.size())));
    EXPECT_EQ(parsed.serversignature(), "signed");
}

TEST_F(GroupChanges, AddedMembersAreReachedThroughTheRefreshedGroupAndTheRestOneToOne)
{
    storeAt(3);
    storeContact(MemberB, QByteArray(32, 'b'));
    const QString memberC = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");
    storeContact(memberC, QByteArray(32, 'c'));
    // The service's state after the change holds B only; C is not yet listed.
    serverMembers = {SelfAci, MemberA, MemberB};
    conflicts = 1; // the fill runs twice and must not count anyone twice

    // Four entries give two added members: the upper-case id is matched to its contact, while the
    // own account and the blank entry are dropped.
    Testing::waitFor(commands->AddGroupMembersAsync(conversationId, {MemberB, memberC.toUpper(), SelfAci, "  "}));
    ASSERT_EQ(sentPatches().size(), 2);
    // The retry must again hold exactly two members; adding to the actions of the first attempt
    // would give four.
    EXPECT_EQ(sentPatches()[1].addmembers_size(), 2);
    EXPECT_EQ(sentPatches()[1].addmembers(0).added().role(), rovoziservice::Member_Role_DEFAULT);
    EXPECT_FALSE(sentPatches()[1].addmembers(0).added().presentation().empty());
    // The commit's own refresh after the conflict is not journalled; this one is the command's.
    EXPECT_EQ(journal->lines, (QStringList{QStringLiteral("refresh"), QStringLiteral("group ") + conversationId,
                                           QStringLiteral("direct ") + memberC}));
    const rovoziservice::GroupContextV2 context = journal->groupSends[0].datamessage().groupv2();
    EXPECT_EQ(QByteArray::fromStdString(context.masterkey()), masterKey);
    // The store is at 3, so the first PATCH is version 4 and meets the conflict; the retry is
    // version 5, and the announcement has to name that one.
    EXPECT_EQ(context.revision(), 5u);
    EXPECT_FALSE(context.groupchange().empty());
    // The key is set by AttachLocalProfileKey, so its 32 bytes show that the command calls it
    // before it serialises the message.
    EXPECT_EQ(journal->groupSends[0].datamessage().profilekey().size(), 32u);
    // The announcement is handed over without a separate sync copy.
    EXPECT_FALSE(journal->syncs[0].has_value());
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(GroupChanges, ARetriedAddNamesEachAddedMemberOnce)
{
    storeAt(3);
    storeContact(MemberB, QByteArray(32, 'b'));
    conflicts = 1;
    const GroupChangeResult result =
        Testing::waitFor(manage->AddMembersAsync(conversationId, {MemberB, QStringLiteral("nobody")}, {}));
    EXPECT_EQ(sentPatches().size(), 2);
    EXPECT_EQ(result.ExtraDestinations, QStringList{MemberB});
    EXPECT_TRUE(result.RefreshBeforeFanOut);
}

TEST_F(GroupChanges, OnlyNewOtherAccountsAreToldOneToOne)
{
    storeAt(3); // members: the own account and A
    const QString memberC = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");
    // Of six entries two are left. The own account and A drop out although written in upper case,
    // the blank is skipped, the second spelling of C counts as a duplicate, and C and B keep their
    // order. The result asks for a refresh, yet none is expected in the journal: refreshing is up
    // to the command that calls the fan-out.
    const GroupChangeResult result{
        "change",
        4,
        true,
        {SelfAci.toUpper(), QStringLiteral(" "), MemberA.toUpper(), memberC, memberC.toUpper(), MemberB}};
    Testing::waitFor(commands->FanOutGroupChangeAsync(conversationId, result, {}));
    EXPECT_EQ(journal->lines, (QStringList{QStringLiteral("group ") + conversationId,
                                           QStringLiteral("direct ") + memberC, QStringLiteral("direct ") + MemberB}));
    EXPECT_EQ(journal->groupSends[0].datamessage().groupv2().groupchange(), "change");

    // A group known only by its master-key id form is announced the same way.
    journal->lines.clear();
    Core::Models::Conversation other;
    other.Id = QStringLiteral("group:mk:") + QString::fromLatin1(MasterKey('\x10').toHex());
    // The id carries the master key as hex after "group:mk:", and the announcement below has to
    // get it from there, since no group state is stored for this conversation.
    other.ServiceId = QStringLiteral("group:") + QString(64, QLatin1Char('0'));
    other.IsGroup = true;
    Testing::waitFor(store->UpsertConversationAsync(other));
    Testing::waitFor(commands->FanOutGroupChangeAsync(other.Id, GroupChangeResult{"c", 1, false, {}}, {}));
    EXPECT_EQ(journal->lines, QStringList{QStringLiteral("group ") + other.Id});
    EXPECT_EQ(QByteArray::fromStdString(journal->groupSends.last().datamessage().groupv2().masterkey()),
              MasterKey('\x10'));
    // Nothing is sent for a chat that is no group.
    Testing::waitFor(commands->FanOutGroupChangeAsync(QStringLiteral("nobody"), result, {}));
    // The result still lists extra destinations, so the unchanged count shows that the one-to-one
    // messages are held back too, not just the group message.
    EXPECT_EQ(journal->lines.size(), 1);
}

TEST_F(GroupChanges, NoAddableMemberFailsBeforeAnythingIsSent)
{
    storeAt(3);
    // B is known but has no profile key, and the other entry is not known at all. The message
    // names both in the order given, with blanks trimmed and "、" between them.
    storeContact(MemberB, std::nullopt);
    EXPECT_EQ(failureOf([&] {
                  Testing::waitFor(manage->AddMembersAsync(conversationId, {MemberB, QStringLiteral(" 小红 ")}, {}));
              }),
              GroupV2ManageHandler::NeedProfileKey + QStringLiteral(" 未加入：") + MemberB + QStringLiteral("、小红"));
    EXPECT_TRUE(sentPatches().isEmpty());
}

TEST_F(GroupChanges, AFailedGroupSendIsReportedAndTheCommandStillSucceeds)
{
    storeAt(3);
    // The recorder writes its "group" line before it throws, so the failed send still appears in
    // the journal, and the refresh after it shows that the command went on.
    journal->failGroupSend = QStringLiteral("网络断开");
    Testing::waitFor(commands->RemoveGroupMemberAsync(conversationId, MemberA));
    ASSERT_EQ(sentPatches().size(), 1);
    EXPECT_EQ(GroupV2Native::TryDecryptServiceId(
                  secret, QByteArray::fromStdString(sentPatches()[0].deletemembers(0).deleteduserid())),
              MemberA);
    // A removal goes out to the members as they were, then the refresh follows.
    EXPECT_EQ(journal->lines, (QStringList{QStringLiteral("group ") + conversationId, QStringLiteral("refresh")}));
    // The failure surfaces as a single event whose text ends with the message of the exception.
    // The commit has already been accepted by then, so throwing would make a finished change look
    // failed.
    const QList<Core::Models::SidecarEvent::Error> reported = errors();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].Code, QStringLiteral("GROUP_CHANGE"));
    EXPECT_EQ(reported[0].Message, QStringLiteral("通知现有成员失败：网络断开"));
}

TEST_F(GroupChanges, InviteLinksKeepResetOrDropThePassword)
{
    storeAt(3);
    // Each step sends one more PATCH and looks only at the newest, which is returned as a copy.
    const auto lastPatch = [&] { return sentPatches().last(); };

    // Nothing stored yet: enabling makes a password.
    Testing::waitFor(manage->SetInviteLinkAsync(conversationId, true, false, false, {}));
    // The fixture's generator fills its first draw with 0x60 + 1 = 0x61, so this also shows that
    // the password is the first random value taken.
    EXPECT_EQ(lastPatch().modifyinvitelinkpassword().invitelinkpassword(), std::string(16, '\x61'));
    EXPECT_EQ(lastPatch().modifyaddfrominvitelinkaccess().addfrominvitelinkaccess(),
              rovoziservice::AccessControl_AccessRequired_ANY);

    // Puts a known password and the approval setting in the store, so that the next step has
    // something to keep.
    Testing::waitFor(store->SetGroupInviteLinkStateAsync(conversationId, QByteArray(16, 'k'),
                                                         rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR));
    // The accepted PATCH moved the service on by one. Taking the store's revision again keeps the
    // next version at serverRevision + 1; the later steps need the same.
    serverRevision = Testing::waitFor(store->GetGroupRevisionAsync(conversationId));
    Testing::waitFor(manage->SetInviteLinkAsync(conversationId, true, true, false, {}));
    EXPECT_EQ(lastPatch().modifyinvitelinkpassword().invitelinkpassword(), std::string(16, 'k'));
    EXPECT_EQ(lastPatch().modifyaddfrominvitelinkaccess().addfrominvitelinkaccess(),
              rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR);

    serverRevision = Testing::waitFor(store->GetGroupRevisionAsync(conversationId));
    Testing::waitFor(manage->ResetInviteLinkAsync(conversationId, {}));
    const std::string reset = lastPatch().modifyinvitelinkpassword().invitelinkpassword();
    EXPECT_EQ(reset.size(), 16u);
    // 'k' is 0x6b, which the counting generator reaches only on its eleventh draw, so a password
    // that was merely kept cannot pass for a new one. The approval setting must outlive the reset.
    EXPECT_NE(reset, std::string(16, 'k'));
    EXPECT_EQ(lastPatch().modifyaddfrominvitelinkaccess().addfrominvitelinkaccess(),
              rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR);

    serverRevision = Testing::waitFor(store->GetGroupRevisionAsync(conversationId));
    Testing::waitFor(manage->SetInviteLinkAsync(conversationId, false, true, false, {}));
    // Switching off sends only the access change to UNSATISFIABLE. The password is not touched,
    // and the approval flag, though true, has no effect.
    EXPECT_FALSE(lastPatch().has_modifyinvitelinkpassword());
    EXPECT_EQ(lastPatch().modifyaddfrominvitelinkaccess().addfrominvitelinkaccess(),
              rovoziservice::AccessControl_AccessRequired_UNSATISFIABLE);
}

TEST_F(GroupChanges, TerminatingWritesItsLineWithTheCommitsRevision)
{
    storeAt(8);
    // Called on the handler and not through GroupCommands, so the flag and the log line are
    // written without the command's refresh. The line carries 8 + 1 = 9, the committed revision.
    const GroupChangeResult result = Testing::waitFor(manage->TerminateGroupAsync(conversationId, {}));
    EXPECT_TRUE(sentPatches()[0].has_terminate_group());
    EXPECT_TRUE(Testing::waitFor(store->GetGroupTerminatedAsync(conversationId)));
    const QList<Core::Models::GroupChangeLogEntry> log =
        Testing::waitFor(store->ListGroupChangeLogAsync(conversationId));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], (Core::Models::GroupChangeLogEntry{9, QStringLiteral("你结束了群组")}));
    EXPECT_EQ(result.Revision, 9);
}

TEST_F(GroupChanges, TheDisappearingTimerOfAGroupIsCommittedAsAGroupChange)
{
    storeAt(4);
    Testing::waitFor(commands->SetGroupExpireTimerAsync(conversationId, 3600));
    ASSERT_EQ(sentPatches().size(), 1);
    rovoziservice::GroupAttributeBlob timer;
    ASSERT_TRUE(
        timer.ParseFromString(decryptBlob(sentPatches()[0].modifydisappearingmessagetimer().timer())->toStdString()));
    EXPECT_EQ(timer.disappearingmessagesduration(), 3600u);
    // Nobody is added, so the announcement goes first and the refresh follows, as with a removal.
    EXPECT_EQ(journal->lines, (QStringList{QStringLiteral("group ") + conversationId, QStringLiteral("refresh")}));
}

TEST_F(GroupChanges, LabelsAreSplitAtALeadingEmojiAndSentEncrypted)
{
    using Split = std::pair<std::optional<QString>, std::optional<QString>>;
    const QString flag = QStringLiteral("🇨🇳");
    // U+2B50 lies outside the emoji ranges; with its emoji presentation selector it is one.
    const QString star = QStringLiteral("⭐");
    const QString starEmoji = QStringLiteral("⭐\uFE0F");
    const QString heart = QStringLiteral("❤️");
    // The flag is two code points and the heart is a base character with a selector; each must
    // stay whole in the emoji part. Blanks between the parts are dropped, and a part left empty
    // becomes nullopt. Unicode counts digits among its emoji characters, yet "1 号" must remain
    // plain text.
    const std::vector<std::pair<QString, Split>> cases = {
        {flag + QStringLiteral(" Team"), {flag, QStringLiteral("Team")}},
        {QStringLiteral("A team"), {std::nullopt, QStringLiteral("A team")}},
        {starEmoji, {starEmoji, std::nullopt}},
        {star, {std::nullopt, star}},
        {heart + QStringLiteral("爱心"), {heart, QStringLiteral("爱心")}},
        {QStringLiteral("1 号"), {std::nullopt, QStringLiteral("1 号")}},
        {QStringLiteral("   "), {std::nullopt, std::nullopt}},
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(GroupV2ManageHandler::SplitLabel(raw), expected) << raw.toStdString();
    EXPECT_TRUE(GroupV2ManageHandler::LooksLikeEmoji(QStringLiteral("🚀")));
    // Being outside ASCII is not enough to count as an emoji.
    EXPECT_FALSE(GroupV2ManageHandler::LooksLikeEmoji(QStringLiteral("é")));
    EXPECT_EQ(GroupV2ManageHandler::CombineLabel(QStringLiteral(" ⭐ "), QStringLiteral("组长")),
              QStringLiteral("⭐ 组长"));

    storeAt(1);
    Testing::waitFor(manage->SetMemberLabelAsync(conversationId, flag + QStringLiteral(" Team"), {}));
    const Actions sent = sentPatches()[0];
    const auto &entry = sent.modifymemberlabels(0);
    // The call takes no member id: the label goes to the own account, whose id is sent encrypted
    // like the two label parts.
    EXPECT_EQ(GroupV2Native::TryDecryptServiceId(secret, QByteArray::fromStdString(entry.user_id())), SelfAci);
    EXPECT_EQ(decryptBlob(entry.label_emoji()), flag.toUtf8());
    EXPECT_EQ(decryptBlob(entry.label_string()), QByteArray("Team"));
}

TEST_F(GroupChanges, DetailsShowTheStoredGroupAfterARefresh)
{
    storeAt(2);
    storeContact(MemberA, std::nullopt, QStringLiteral("+8613800000000"), QStringLiteral("小明"));
    storeContact(SelfAci, std::nullopt, std::nullopt, QStringLiteral("我自己"));
    // Runs on each snapshot after the basic state is built. Member 0 is the own account because
    // serverMembers begins with it, and the label parts are encrypted because the client expects
    // ciphertext from the service.
    shapeState = [this](rovoziservice::Group &group) {
        group.set_invitelinkpassword(std::string(16, 'k'));
        group.mutable_accesscontrol()->set_attributes(rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR);
        group.mutable_accesscontrol()->set_members(rovoziservice::AccessControl_AccessRequired_MEMBER);
        group.mutable_accesscontrol()->set_addfrominvitelink(rovoziservice::AccessControl_AccessRequired_ADMINISTRATOR);
        rovoziservice::Member *self = group.mutable_members(0);
        self->set_label_emoji(GroupV2ManageHandler::EncryptUtf8(secret, QStringLiteral("⭐\uFE0F")).toStdString());
        self->set_label_string(GroupV2ManageHandler::EncryptUtf8(secret, QStringLiteral("组长")).toStdString());
    };
    const Core::Models::GroupDetails details = Testing::waitFor(commands->GetGroupDetailsAsync(conversationId));
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(details.Title, QStringLiteral("新群名"));
    ASSERT_EQ(details.Members.size(), 2);
    // The own entry gets "（你）" after its name; other members keep theirs plain.
    EXPECT_EQ(details.Members[0].DisplayName, QStringLiteral("我自己（你）"));
    EXPECT_TRUE(details.Members[0].IsSelf);
    EXPECT_TRUE(details.SelfIsAdministrator);
    EXPECT_EQ(details.SelfMemberLabel, QStringLiteral("⭐\uFE0F 组长"));
    EXPECT_EQ(details.Members[1].DisplayName, QStringLiteral("小明"));
    EXPECT_FALSE(details.Members[1].IsAdministrator);
    EXPECT_TRUE(details.AttributesRestrictedToAdmins);
    // MEMBER access lets ordinary members add others, so only the attributes count as restricted.
    EXPECT_FALSE(details.AddMembersRestrictedToAdmins);
    EXPECT_TRUE(details.InviteLinkEnabled);
    // ADMINISTRATOR on the link means that joining needs approval; the link itself still counts as
    // enabled.
    EXPECT_TRUE(details.InviteLinkRequiresAdminApproval);
    EXPECT_EQ(details.InviteLinkUrl, Protocol::Crypto::GroupInviteLinkCodec::Format(masterKey, QByteArray(16, 'k')));

    // Without a stored link the link is off and has no address.
    shapeState = {};
    // The first call had taken in a state with a link. For the link to be gone now, the handler
    // must fetch and apply the state itself and not answer from what was stored before.
    const Core::Models::GroupDetails plain = Testing::waitFor(manage->GetDetailsAsync(conversationId, {}));
    EXPECT_FALSE(plain.InviteLinkEnabled);
    EXPECT_FALSE(plain.InviteLinkUrl.has_value());
    EXPECT_EQ(failureOf([&] { Testing::waitFor(manage->GetDetailsAsync(QStringLiteral("nobody"), {})); }),
              QStringLiteral("找不到会话"));
}

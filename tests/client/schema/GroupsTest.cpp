/*
 * Pins the bytes of the group state, attribute, join and change messages, then checks how the
 * reply readers tell a wrapped reply from a bare one. Plain scalars here have no presence: at
 * zero, false or empty they vanish from the output. Submessages and oneof members are different,
 * as they are written once chosen even when they hold nothing. Setters may run in any order,
 * because the output follows the field numbers.
 */
#include "WireHex.h"

#include "client/schema/GroupReplies.h"

#include <QString>

using namespace Quelvan::Schema;
using namespace Quelvan::Schema::Testing;
using namespace rovoziservice;
using Actions = GroupChange::Actions;

namespace {

// Puts a space before each byte, so the result can be appended straight after a tag and length; a
// count of 0 gives an empty string.
std::string repeatHex(const char *byte, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::string(" ") + byte;
    return out;
}

} // namespace

TEST(GroupStateWire, AccessControlMembersAndGroupFieldOrder)
{
    AccessControl access;
    access.set_attributes(AccessControl::MEMBER);
    access.set_members(AccessControl::MEMBER);
    access.set_addfrominvitelink(AccessControl::UNSATISFIABLE);
    EXPECT_EQ(hexOf(access), "08 02 10 02 18 04");

    Group group;
    *group.mutable_accesscontrol() = access;
    EXPECT_EQ(hexOf(group), "2A 06 08 02 10 02 18 04");
    // Clear empties the submessage but leaves it present, so the parent still writes its tag with
    // length 0.
    group.mutable_accesscontrol()->Clear();
    EXPECT_EQ(hexOf(group), "2A 00");

    Member member;
    member.set_presentation("\x01\x02");
    member.set_role(Member::ADMINISTRATOR);
    EXPECT_EQ(hexOf(member), "10 02 22 02 01 02");
    Group withMember;
    *withMember.add_members() = member;
    EXPECT_EQ(hexOf(withMember), "3A 06 10 02 22 02 01 02");
    // UNKNOWN is number 0, so setting it takes the role bytes out again.
    member.set_role(Member::UNKNOWN);
    EXPECT_EQ(hexOf(member), "22 02 01 02");

    Group flags;
    flags.set_terminated(true);
    flags.set_announcements_only(true);
    flags.set_description("\xBB");
    flags.set_invitelinkpassword("\xAA");
    EXPECT_EQ(hexOf(flags), "52 01 AA 5A 01 BB 60 01 70 01");

    Group versions;
    versions.set_version(0);
    EXPECT_EQ(hexOf(versions), "");
    versions.set_version(5);
    versions.set_terminated(true);
    EXPECT_EQ(hexOf(versions), "30 05 70 01");
    versions.set_terminated(false);
    versions.set_version(300);
    // Going back to false has removed 70 01, and 300 is written as AC 02, which is 44 + 2 * 128.
    EXPECT_EQ(hexOf(versions), "30 AC 02");

    MemberPendingAdminApproval pending;
    pending.set_presentation("\x01");
    EXPECT_EQ(hexOf(pending), "1A 01 01");

    expectRoundTrips<AccessControl>({{"unlisted access 9", "10 09", "10 09"}});
    // The access enums are open: 9 is not turned into UNKNOWN, so code that switches on the value
    // must expect unlisted numbers.
    EXPECT_EQ(parseHex<AccessControl>("10 09").members(), 9);
}

TEST(GroupAttributesWire, BlobMembersJoinInfoOrder)
{
    GroupAttributeBlob blob;
    EXPECT_EQ(hexOf(blob), "");
    // Members of the oneof keep presence, so a duration of 0 is written and stays distinct from an
    // empty blob.
    blob.set_disappearingmessagesduration(0);
    EXPECT_EQ(hexOf(blob), "18 00");
    const auto off = parseHex<GroupAttributeBlob>("18 00");
    EXPECT_EQ(off.content_case(), GroupAttributeBlob::kDisappearingMessagesDuration);
    blob.set_disappearingmessagesduration(604800);
    // 604800 is 0 + 117 * 128 + 36 * 16384, hence 80 F5 24.
    EXPECT_EQ(hexOf(blob), "18 80 F5 24");
    // Setting the text replaces the duration, and even an empty text remains the chosen member.
    blob.set_descriptiontext("");
    EXPECT_EQ(hexOf(blob), "22 00");
    EXPECT_EQ(parseHex<GroupAttributeBlob>("22 00").content_case(), GroupAttributeBlob::kDescriptionText);

    // A title that is not UTF-8 still parses: the reader gets U+FFFD instead of losing the blob.
    const auto badTitle = parseHex<GroupAttributeBlob>("0A 02 41 FF");
    // The parsed title still holds byte FF; the replacement happens in QString::fromUtf8.
    EXPECT_EQ(QString::fromUtf8(badTitle.title()), QStringLiteral("A\uFFFD"));

    GroupJoinInfo info;
    info.set_pendingadminapprovalfull(true);
    info.set_description("d");
    info.set_pendingadminapproval(true);
    info.set_version(6);
    info.set_addfrominvitelink(AccessControl::ADMINISTRATOR);
    info.set_membercount(4);
    info.set_avatar("a");
    info.set_title("t");
    info.set_publickey("p");
    EXPECT_EQ(hexOf(info), "0A 01 70 12 01 74 1A 01 61 20 04 28 03 30 06 38 01 42 01 64 48 01");
    expectRoundTrips<GroupJoinInfo>({{"unlisted access 7", "28 07", "28 07"}});
    EXPECT_EQ(parseHex<GroupJoinInfo>("28 07").addfrominvitelink(), 7);

    expectRoundTrips<GroupInviteLink>({{"contents v1", "0A 06 0A 01 61 12 01 62", "0A 06 0A 01 61 12 01 62"}});
}

TEST(GroupChangeWire, ActionSizesTagsAndContainerOrder)
{
    // 65 bytes is 41 hex, the length byte in the expected values below.
    const std::string userId(65, '\x07');

    Actions::DeleteMemberAction remove;
    remove.set_deleteduserid(userId);
    EXPECT_EQ(hexOf(remove), canonicalHex("0A 41" + repeatHex("07", 65)));

    Actions::ModifyMemberRoleAction role;
    role.set_user_id(userId);
    role.set_role(Member::ADMINISTRATOR);
    EXPECT_EQ(hexOf(role), canonicalHex("0A 41" + repeatHex("07", 65) + " 10 02"));
    role.set_role(Member::DEFAULT);
    // The last five characters of the hex text are the final two bytes with the space between
    // them.
    EXPECT_EQ(hexOf(role).substr(hexOf(role).size() - 5), "10 01");
    role.set_role(Member::UNKNOWN);
    // Tag, length and 65 id bytes make 67; a role of 0 adds nothing.
    EXPECT_EQ(role.ByteSizeLong(), 67u);

    Actions::AddMemberAction join;
    join.mutable_added()->set_role(Member::DEFAULT);
    // A zero byte needs a string built with a count: a C string would end at it, leaving the field
    // empty and unwritten.
    join.mutable_added()->set_presentation(std::string(1, '\0'));
    join.set_joinfrominvitelink(true);
    EXPECT_EQ(hexOf(join), "0A 05 10 01 22 01 00 10 01");
    join.set_joinfrominvitelink(false);
    EXPECT_EQ(hexOf(join), "0A 05 10 01 22 01 00");

    Actions::ModifyMemberLabelAction label;
    label.set_user_id("u");
    EXPECT_EQ(hexOf(label), "0A 01 75");
    label.set_label_string("s");
    EXPECT_EQ(hexOf(label), "0A 01 75 1A 01 73");

    Actions::ModifyAttributesAccessControlAction access;
    EXPECT_EQ(hexOf(access), "");
    access.set_attributesaccess(AccessControl::ADMINISTRATOR);
    EXPECT_EQ(hexOf(access), "08 03");

    Actions::ModifyAnnouncementsOnlyAction announcements;
    announcements.set_announcements_only(false);
    EXPECT_EQ(hexOf(announcements), "");

    Actions::AddMemberBannedAction banned;
    EXPECT_EQ(hexOf(banned), "");
    banned.mutable_added();
    EXPECT_EQ(hexOf(banned), "0A 00");

    Actions actions;
    actions.set_version(0);
    EXPECT_EQ(hexOf(actions), "");
    actions.set_group_id("g");
    actions.mutable_modifytitle();
    actions.set_version(8);
    actions.set_sourceuserid("s");
    // Field numbers from 16 up need a two-byte tag: CA 01 is 74 + 128 = 202 = 25 << 3 | 2, so the
    // group id is field 25 and comes last although it was set early.
    EXPECT_EQ(hexOf(actions), "0A 01 73 10 08 52 00 CA 01 01 67");
    actions.add_modifymemberlabels();
    actions.mutable_terminate_group();
    EXPECT_EQ(hexOf(actions), "0A 01 73 10 08 52 00 CA 01 01 67 D2 01 00 E2 01 00");

    // The server's signed change keeps its actions bytes exactly, whatever they hold.
    const std::string change = "0A 07 10 08 52 00 98 06 01 12 02 AB CD 18 01";
    // The actions field is plain bytes to this message, so the field 99 inside it (98 06 01) is
    // neither parsed nor reordered.
    expectRoundTrips<GroupChange>({{"actions kept byte for byte", change, change}});
}

TEST(GroupReplies, BareFormsAreTakenOnlyWhenTheyValidate)
{
    Group state;
    // The state carries a key of kGroupPublicParamsSize bytes and one member, content that the
    // refused reply further down lacks when it is read as a bare Group.
    state.set_publickey(std::string(kGroupPublicParamsSize, '\x05'));
    state.add_members()->set_role(Member::ADMINISTRATOR);
    state.set_version(4);
    GroupResponse response;
    *response.mutable_group() = state;
    response.set_group_send_endorsements_response("endorse");

    const auto wrapped = readGroupStateReply(response.SerializeAsString());
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->group.version(), 4u);
    EXPECT_EQ(wrapped->groupSendEndorsementsResponse, "endorse");

    const auto bare = readGroupStateReply(state.SerializeAsString());
    ASSERT_TRUE(bare);
    EXPECT_TRUE(sameMessage(bare->group, state));

    // A reply without `group` but with endorsements parses as a Group whose title is the
    // endorsement bytes and which has no members: refused rather than read as "not a member".
    GroupResponse noGroup;
    noGroup.set_group_send_endorsements_response("endorse");
    EXPECT_FALSE(readGroupStateReply(noGroup.SerializeAsString()));
    // A length of 3 with only two bytes left does not parse in either form.
    EXPECT_FALSE(readGroupStateReply(bytesFromHex("0A 03 01 02")));

    Actions actions;
    actions.set_sourceuserid(std::string(65, '\x01'));
    actions.set_version(9);
    GroupChange accepted;
    // The change holds its actions already serialized, so they must be complete before this call;
    // later edits to the actions object would not reach it.
    accepted.set_actions(actions.SerializeAsString());
    accepted.set_serversignature("sig");
    GroupChangeResponse changeResponse;
    *changeResponse.mutable_group_change() = accepted;

    // Both bodies must lead to the same GroupChange, whether it is wrapped in the response or sent
    // bare.
    for (const std::string &body : {changeResponse.SerializeAsString(), accepted.SerializeAsString()}) {
        const auto change = readGroupChangeReply(body);
        ASSERT_TRUE(change);
        EXPECT_TRUE(sameMessage(*change, accepted));
    }
    // An empty body is a valid encoding of an all-default message, so parsing alone would accept
    // it; the reader must still give no value.
    EXPECT_FALSE(readGroupChangeReply(""));
    // A change with a signature but no actions parses too, and is refused in the same way.
    GroupChange noActions;
    noActions.set_serversignature("sig");
    EXPECT_FALSE(readGroupChangeReply(noActions.SerializeAsString()));
}

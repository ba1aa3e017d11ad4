// The one-line summaries of signed group changes.

#include "client/client/groups/GroupChangeLogFormatter.h"

#include "tests/client/client/groups/GroupTestSupport.h"

using namespace GroupTesting;
using Client::Groups::GroupChangeLogFormatter;
using Actions = rovoziservice::GroupChange_Actions;

namespace {

// Builds changes by hand and checks only the text made from them. Nothing goes over the network,
// and the contacts are passed in as a plain list.
struct Formatter : ::testing::Test {
    QByteArray secret = *GroupV2Native::TryGetSecretParams(MasterKey());

    // The actions are nested as serialised bytes, the way a signed change carries them. No
    // signature is set, and a summary is expected all the same.
    QString summarize(const Actions &actions, const QList<Storage::ContactRecord> &contacts = {})
    {
        rovoziservice::GroupChange change;
        change.set_actions(actions.SerializeAsString());
        return GroupChangeLogFormatter::Summarize(secret, change, contacts, SelfAci);
    }
    // The author is encrypted under the same secret that summarize passes on; under another one
    // the name could not be recovered. The title change gives every summary the same ending.
    Actions by(const QString &serviceId)
    {
        Actions actions;
        actions.set_sourceuserid(GroupV2Native::TryEncryptServiceId(secret, serviceId)->toStdString());
        actions.mutable_modifytitle();
        return actions;
    }
};

} // namespace

TEST_F(Formatter, TheFirstListedActionNamesTheChange)
{
    struct Case {
        std::function<void(Actions &)> fill;
        const char *text;
    };
    // Entries with two actions fix the precedence: title before description, ending the group
    // before adding members, removal before roles. Ending wins although it is filled in second, so
    // the order of filling does not count. A change with nothing but a version gets the general
    // text.
    const std::vector<Case> cases = {
        {[](Actions &a) {
             a.mutable_modifytitle();
             a.mutable_modifydescription();
         },
         "更改了群名"},
        {[](Actions &a) {
             a.add_addmembers();
             a.mutable_terminate_group();
         },
         "结束了群组"},
        {[](Actions &a) {
             a.add_deletemembers();
             a.add_modifymemberroles();
         },
         "移除了成员"},
        {[](Actions &a) { a.add_modifymemberlabels(); }, "更改了成员标签"},
        {[](Actions &a) { a.mutable_modifyaddfrominvitelinkaccess(); }, "更改了邀请链接"},
        {[](Actions &a) { a.mutable_modifymemberaccess(); }, "更改了权限"},
        {[](Actions &a) { a.add_addmemberspendingadminapproval(); }, "申请加入群组"},
        {[](Actions &a) { a.add_promotememberspendingadminapproval(); }, "批准了入群申请"},
        {[](Actions &a) { a.set_version(3); }, "更新了群组"},
    };
    for (const Case &c : cases) {
        Actions actions;
        c.fill(actions);
        EXPECT_EQ(GroupChangeLogFormatter::Describe(actions), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST_F(Formatter, HasLooksTheFieldUpByNumber)
{
    Actions actions;
    EXPECT_FALSE(GroupChangeLogFormatter::Has(actions, 10));
    actions.mutable_modifytitle();
    EXPECT_TRUE(GroupChangeLogFormatter::Has(actions, 10));
    // An unknown number answers false and must not fail.
    EXPECT_FALSE(GroupChangeLogFormatter::Has(actions, 999));
    actions.set_version(0); // a scalar left at its default is not set in proto3
    EXPECT_FALSE(GroupChangeLogFormatter::Has(actions, 2));
}

TEST_F(Formatter, TheAuthorIsNamedFromTheContactsOrAsYouOrSomeone)
{
    Storage::ContactRecord friendRow;
    // Stored in upper case to show that the author is matched regardless of case.
    friendRow.ServiceId = MemberA.toUpper();
    friendRow.ProfileName = QStringLiteral("小明");
    Storage::ContactRecord self;
    self.ServiceId = SelfAci;
    self.Username = QStringLiteral("mine.42");
    EXPECT_EQ(summarize(by(MemberA), {friendRow}), QStringLiteral("小明更改了群名"));
    EXPECT_EQ(summarize(by(SelfAci)), QStringLiteral("你更改了群名"));
    EXPECT_EQ(summarize(by(SelfAci), {self}), QStringLiteral("你 @mine.42更改了群名"));
    EXPECT_EQ(summarize(by(MemberB), {friendRow}), QStringLiteral("有人更改了群名"));

    Actions stranger;
    // These 65 bytes do not decrypt to an account, which must read as "someone" and not as an
    // error.
    stranger.set_sourceuserid(std::string(65, '\x01'));
    stranger.mutable_modifytitle();
    EXPECT_EQ(summarize(stranger), QStringLiteral("有人更改了群名"));

    rovoziservice::GroupChange empty;
    // Without readable actions neither author nor action can be named, so one fixed sentence
    // stands for both the empty and the unparsable change.
    EXPECT_EQ(GroupChangeLogFormatter::Summarize(secret, empty, {}, SelfAci), QStringLiteral("群资料有更新"));
    rovoziservice::GroupChange garbage;
    garbage.set_actions("\xff\xff\xff");
    EXPECT_EQ(GroupChangeLogFormatter::Summarize(secret, garbage, {}, SelfAci), QStringLiteral("群资料有更新"));
}

// Starting chats from the new-chat panel: by phone number, by username or username link, from a
// contact; creating a group; the join-link preview; the contact list and the contact sync.

#include "tests/client/ui/people/PeopleFixture.h"

#include "client/core/identity/PhoneNumbers.h"
#include "client/core/identity/Usernames.h"
#include "client/core/links/InAppLinks.h"
#include "common/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

using namespace Quelvan::Testing;
using Quelvan::Controls::ViewModels::NewChatStep;
using Quelvan::Core::Models::DirectoryLookup;
using Quelvan::Core::Models::GroupJoinPreview;
namespace Testing = Corvanti::Testing;

namespace {

DirectoryLookup Found(const QString &id, const QString &username = QString(), const QString &number = QString())
{
    DirectoryLookup d;
    d.ServiceId = id;
    if (!username.isEmpty())
        d.Username = username;
    if (!number.isEmpty())
        d.Number = number;
    return d;
}

} // namespace

TEST(NewChatPhone, TheFieldGivesOneE164NumberOrAHint)
{
    const QString share = Quelvan::Core::Util::PhoneLookupText::SharePrefix();
    struct Case {
        const char *what;
        QString typed;
        std::optional<QString> looked;
    };
    const Case cases[] = {
        {"blanks and dashes", QStringLiteral("+86 138-0013-8000"), QStringLiteral("+8613800138000")},
        {"00 for +", QStringLiteral("0086 138 0013 8000"), QStringLiteral("+8613800138000")},
        {"5 digits", QStringLiteral("+12345"), std::nullopt},
        {"15 digits", QStringLiteral("+123456789012345"), QStringLiteral("+123456789012345")},
        {"16 digits", QStringLiteral("+1234567890123456"), std::nullopt},
        {"a share link inside text", QStringLiteral("加我 ") + share + QStringLiteral("+4915123456789?x 谢谢"),
         QStringLiteral("+4915123456789")},
    };
    for (const Case &c : cases) {
        PeopleFixture f;
        f.client->AnswerValue(QStringLiteral("LookupPhoneAsync"), Found(QStringLiteral("aci-p")));
        f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                              QList<Conversation>{Chat(QStringLiteral("aci-p"), QStringLiteral("P"))});
        f.vm->setFindPhoneQuery(c.typed);
        Testing::waitFor(f.vm->StartChatByPhoneAsync());
        if (c.looked) {
            EXPECT_EQ(f.client->LastArgs(QStringLiteral("LookupPhoneAsync")), QStringList{*c.looked}) << c.what;
            EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已打开与 ") + *c.looked + QStringLiteral(" 的会话"))
                << c.what;
        } else {
            EXPECT_EQ(f.client->CallCount(QStringLiteral("LookupPhoneAsync")), 0) << c.what;
            EXPECT_TRUE(f.vm->StatusText().contains(share)) << c.what << f.vm->StatusText().toStdString();
        }
    }
    EXPECT_EQ(Quelvan::Controls::ViewModels::MainViewModel::NormalizeLookupPhone(QStringLiteral("0086 138 0013 8000")),
              QStringLiteral("+8613800138000"));
}

TEST(NewChatPhone, AnUnknownNumberIsNotAChatAndAFoundOneIsStoredOpenedAndSelected)
{
    PeopleFixture f;
    // An empty service id is the facade's "not found".
    f.vm->setFindPhoneQuery(QStringLiteral("+86 138 0013 8000"));
    Testing::waitFor(f.vm->StartChatByPhoneAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("找不到 +8613800138000 对应的 Rovozi 账号。可改用用户名查找。"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpsertContactAsync")), 0);

    ASSERT_TRUE(f.vm->OpenFindPhone());
    ASSERT_TRUE(f.vm->IsNewChatFindPhone());
    f.client->AnswerValue(QStringLiteral("LookupPhoneAsync"),
                          Found(QStringLiteral("aci-p"), QString(), QStringLiteral("+8613800138000")));
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{Chat(QStringLiteral("aci-p"), QStringLiteral("+8613800138000"))});
    Testing::waitFor(f.vm->StartChatByPhoneAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpsertContactAsync")), 1);
    EXPECT_EQ(f.Selected(), QStringLiteral("aci-p"));
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_TRUE(f.vm->FindPhoneQuery().isEmpty()) << "closing the panel cleared its fields";

    f.client->Fail(QStringLiteral("LookupPhoneAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("没有号码发现")));
    f.vm->setFindPhoneQuery(QStringLiteral("+8613800138000"));
    Testing::waitFor(f.vm->StartChatByPhoneAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("查找手机号失败：没有号码发现"));
}

TEST(NewChatUsername, SearchedWithoutTheAtAndNotFoundNamesWhatWasSearched)
{
    PeopleFixture f;
    f.vm->TryPrefillFindUsername(QStringLiteral("@Alice.42"));
    EXPECT_EQ(f.vm->FindUsernameQuery(), QStringLiteral("alice.42"));
    f.vm->TryPrefillFindUsername(QStringLiteral("bob.77"));
    EXPECT_EQ(f.vm->FindUsernameQuery(), QStringLiteral("alice.42")) << "a filled box is kept";

    f.vm->setFindUsernameQuery(QStringLiteral("@Alice.42"));
    Testing::waitFor(f.vm->StartChatByUsernameAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("LookupUsernameAsync")), QStringList{QStringLiteral("Alice.42")});
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("找不到用户名 @Alice.42"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpsertContactAsync")), 0);

    const QString link = *Quelvan::Core::Util::UsernameLinkUrl::TryFrom(
        QByteArray(32, '\x07'), QUuid::createUuid().toString(QUuid::WithoutBraces));
    f.vm->setFindUsernameQuery(link);
    Testing::waitFor(f.vm->StartChatByUsernameAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("这个用户名链接无效或已失效"));

    f.vm->setFindUsernameQuery(QStringLiteral("   "));
    Testing::waitFor(f.vm->StartChatByUsernameAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请输入用户名或粘贴用户名链接"));

    f.client->AnswerValue(QStringLiteral("LookupUsernameAsync"),
                          Found(QStringLiteral("aci-al"), QStringLiteral("alice.42")));
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{Chat(QStringLiteral("aci-al"), QStringLiteral("@alice.42"))});
    f.vm->setFindUsernameQuery(QStringLiteral("alice.42"));
    Testing::waitFor(f.vm->StartChatByUsernameAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已打开与 @alice.42 的会话"));
}

namespace {

// A facade that keeps the contacts it is given.
class ContactKeepingClient : public FakeSidecarClient {
public:
    QList<ContactInfo> Upserted;
    QCoro::Task<void> UpsertContactAsync(ContactInfo contact, std::stop_token ct) override
    {
        Upserted << contact;
        return FakeSidecarClient::UpsertContactAsync(std::move(contact), std::move(ct));
    }
};

} // namespace

TEST(NewChatUsername, ABareIdIsTheChatsLabelButNoNameOfTheContact)
{
    PeopleFixture f;
    auto client = std::make_shared<ContactKeepingClient>();
    f.client = client;
    f.Adopt(std::make_unique<ChatsViewModel>(client));
    const QString id = QStringLiteral("8c6f2a10-0000-4000-8000-00000000000b");
    const struct {
        const char *what;
        DirectoryLookup found;
        QString label;
        std::optional<QString> profileName;
    } cases[] = {
        {"an id alone", Found(id), id, std::nullopt},
        {"an id with its username", Found(id, QStringLiteral("bee.07")), QStringLiteral("@bee.07"),
         QStringLiteral("@bee.07")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        client->Upserted.clear();
        client->AnswerValue(QStringLiteral("LookupUsernameAsync"), c.found);
        client->AnswerValue(QStringLiteral("ListConversationsAsync"), QList<Conversation>{Chat(id, c.label)});
        f.vm->setFindUsernameQuery(id);
        Testing::waitFor(f.vm->StartChatByUsernameAsync());
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已打开与 ") + c.label + QStringLiteral(" 的会话"));
        ASSERT_EQ(client->Upserted.size(), 1);
        EXPECT_EQ(client->Upserted[0].ServiceId, id);
        EXPECT_EQ(client->Upserted[0].ProfileName, c.profileName);
    }
}

namespace {

// A facade whose conversation lists each wait for their own gate and answer their own list.
class GatedListingClient : public FakeSidecarClient {
public:
    QList<QList<Conversation>> Answers; // by call, in order
    std::vector<std::shared_ptr<std::stop_source>> Gates;
    QCoro::Task<QList<Conversation>> ListConversationsAsync(qint32, std::stop_token) override
    {
        auto gate = std::make_shared<std::stop_source>();
        Gates.push_back(gate);
        return listed(Answers.value(int(Gates.size()) - 1), gate);
    }
    // Lets the listing of that call answer and waits for the task that awaited it.
    void Let(size_t call, QCoro::Task<void> &&awaiting)
    {
        ASSERT_TRUE(Testing::waitUntil([&] { return Gates.size() > call; }));
        Gates[call]->request_stop();
        Testing::waitFor(std::move(awaiting));
    }

private:
    static QCoro::Task<QList<Conversation>> listed(QList<Conversation> answer, std::shared_ptr<std::stop_source> gate)
    {
        try {
            auto waiting = Corvanti::delayAsync(std::chrono::hours(1), gate->get_token());
            co_await std::move(waiting);
        } catch (const Corvanti::OperationCanceled &) {
        }
        co_return QList<Conversation>(answer);
    }
};

} // namespace

TEST(NewChatOpen, TheOpenedChatStaysSelectedWhenAnOlderReloadLandsAfterIt)
{
    PeopleFixture f;
    auto client = std::make_shared<GatedListingClient>();
    f.client = client;
    f.Adopt(std::make_unique<ChatsViewModel>(client));
    const Conversation peer = Chat(QStringLiteral("aci-peer"), QStringLiteral("Peer"));
    const Conversation fresh = Chat(QStringLiteral("aci-new"), QStringLiteral("New"));
    client->Answers = {{peer}, {peer}, {fresh, peer}, {fresh, peer}, {fresh, peer}};
    client->Let(0, f.vm->RefreshConversationsAsync(std::nullopt));
    f.Select(QStringLiteral("aci-peer"));

    // A reload asked before the contact was stored, while the peer's chat was open, is still on its
    // way when the new chat opens, and lands after it.
    auto older = f.vm->RefreshConversationsAsync(std::nullopt);
    client->AnswerValue(QStringLiteral("LookupUsernameAsync"),
                        Found(QStringLiteral("aci-new"), QStringLiteral("new.01")));
    f.vm->setFindUsernameQuery(QStringLiteral("new.01"));
    client->Let(2, f.vm->StartChatByUsernameAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已打开与 @new.01 的会话"));
    EXPECT_EQ(f.Selected(), QStringLiteral("aci-new"));
    client->Let(1, std::move(older));
    f.RunOneTurn();
    EXPECT_EQ(f.Selected(), QStringLiteral("aci-new"));
    EXPECT_NE(f.Row(QStringLiteral("aci-new")), nullptr) << "the older list came back";

    // A chat opened while a reload loads stays open once the list is in.
    auto reload = f.vm->RefreshConversationsAsync(std::nullopt);
    f.Select(QStringLiteral("aci-peer"));
    client->Let(3, std::move(reload));
    f.RunOneTurn();
    EXPECT_EQ(f.Selected(), QStringLiteral("aci-peer"));

    // A contact stored without a chat listed for it opens nothing and says so.
    client->AnswerValue(QStringLiteral("LookupUsernameAsync"),
                        Found(QStringLiteral("aci-gone"), QStringLiteral("gone.02")));
    f.vm->setFindUsernameQuery(QStringLiteral("gone.02"));
    client->Let(4, f.vm->StartChatByUsernameAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("打开会话失败：找不到会话"));
    EXPECT_EQ(f.Selected(), QStringLiteral("aci-peer"));
}

TEST(NewChatContacts, PickingAContactOpensItsChatOnHomeAndAddsAMemberWhileCreatingAGroup)
{
    PeopleFixture f;
    f.client->AnswerValue(QStringLiteral("ListContactsAsync"),
                          QList<ContactInfo>{Contact(QStringLiteral("aci-ann"), QStringLiteral("Ann")),
                                             Contact(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    ASSERT_TRUE(f.vm->OpenNewGroup());
    ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->Contacts().size() == 2; }));
    f.vm->setSelectedComposeContact(f.vm->Contacts().at(0));
    f.vm->setSelectedComposeContact(f.vm->Contacts().at(1));
    f.vm->setSelectedComposeContact(f.vm->Contacts().at(0));
    EXPECT_EQ(f.vm->NewGroupMembersText(), QStringLiteral("aci-ann, aci-bob"));
    EXPECT_EQ(f.vm->SelectedComposeContact(), nullptr);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("UpsertContactAsync")), 0);

    f.vm->NewChatBack();
    ASSERT_TRUE(f.vm->IsNewChatHome());
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    f.vm->setSelectedComposeContact(f.vm->Contacts().at(1));
    EXPECT_EQ(f.vm->SelectedComposeContact(), nullptr);
    ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已打开与 Bob 的会话"); }));
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_TRUE(f.vm->NewGroupMembersText().isEmpty());
}

TEST(NewChatGroup, MembersAreSplitOnceEachAndTheResultNamesTheGroup)
{
    PeopleFixture f;
    f.vm->setNewGroupName(QStringLiteral("   "));
    Testing::waitFor(f.vm->CreateGroupAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请输入群组名称"));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("CreateGroupConversationAsync")), 0);

    ASSERT_TRUE(f.vm->OpenNewGroup());
    Conversation created = Group(QStringLiteral("g-new"), QStringLiteral("T"));
    f.client->AnswerValue(QStringLiteral("CreateGroupConversationAsync"), created);
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"),
                          QList<Conversation>{Chat(QStringLiteral("x"), QStringLiteral("X")), created});
    f.vm->setNewGroupName(QStringLiteral("  T "));
    f.vm->setNewGroupMembersText(QStringLiteral("a, B;b\nc\t a"));
    Testing::waitFor(f.vm->CreateGroupAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("CreateGroupConversationAsync")),
              (QStringList{QStringLiteral("T"), Describe(QStringList{"a", "B", "c"})}));
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已创建群组「T」（3 名成员）"));
    EXPECT_EQ(f.Selected(), QStringLiteral("g-new"));
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_TRUE(f.vm->NewGroupName().isEmpty());

    f.client->Fail(QStringLiteral("CreateGroupConversationAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("群组服务不可用")));
    ASSERT_TRUE(f.vm->OpenNewGroup());
    f.vm->setNewGroupName(QStringLiteral("U"));
    Testing::waitFor(f.vm->CreateGroupAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("创建群组失败：群组服务不可用"));
    EXPECT_TRUE(f.vm->IsNewChatOpen()) << "the panel stays as it was";
    EXPECT_EQ(f.vm->NewGroupName(), QStringLiteral("U"));
}

TEST(NewChatJoin, ThePreviewWaitsItsPauseAndOnlyTheNewestTextShows)
{
    PeopleFixture f;
    const QString prefix = Quelvan::Core::Util::GroupInviteLinkText::UrlPrefix();
    GroupJoinPreview preview;
    preview.Title = QStringLiteral("Hikers");
    preview.MemberCount = 1;
    f.client->AnswerValue(QStringLiteral("PreviewGroupInviteLinkAsync"), preview);
    ASSERT_TRUE(f.vm->OpenJoinGroup());

    f.vm->setJoinGroupLinkQuery(QStringLiteral("来 ") + prefix + QStringLiteral("AAAA 吧"));
    ASSERT_EQ(f.pauses.size(), 1u);
    EXPECT_EQ(f.pauses[0]->Ms, 400);
    f.vm->setJoinGroupLinkQuery(QStringLiteral("来 ") + prefix + QStringLiteral("BBBB 吧"));
    ASSERT_EQ(f.pauses.size(), 2u);
    EXPECT_TRUE(f.pauses[0]->Cancelled) << "a keystroke stops the previous pause";
    LetLoopRun();
    EXPECT_EQ(f.client->CallCount(QStringLiteral("PreviewGroupInviteLinkAsync")), 0) << "nothing before the pause ends";
    f.pauses[1]->Release.request_stop();
    ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->HasJoinGroupPreview(); }));
    EXPECT_EQ(f.client->CallCount(QStringLiteral("PreviewGroupInviteLinkAsync")), 1);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("PreviewGroupInviteLinkAsync")),
              QStringList{prefix + QStringLiteral("BBBB")});
    EXPECT_EQ(f.vm->JoinGroupPreviewText(), QStringLiteral("Hikers\n1 位成员"));

    struct Case {
        const char *what;
        QString text;
        QString shown;
    };
    const Case failures[] = {
        {"an invalid link", prefix + QStringLiteral("broken"), QStringLiteral("无法预览该链接")},
        {"text without a link", QStringLiteral("hello there"), QString()},
    };
    f.client->Fail(QStringLiteral("PreviewGroupInviteLinkAsync"),
                   Corvanti::FormatException(QStringLiteral("无法识别群邀请链接。")));
    for (const Case &c : failures) {
        f.vm->setJoinGroupPreviewText(QStringLiteral("old"));
        const int before = f.client->CallCount(QStringLiteral("PreviewGroupInviteLinkAsync"));
        f.vm->setJoinGroupLinkQuery(c.text);
        f.pauses.back()->Release.request_stop();
        ASSERT_TRUE(Testing::waitUntil([&] {
            return f.client->CallCount(QStringLiteral("PreviewGroupInviteLinkAsync")) == before + 1;
        })) << c.what;
        ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->JoinGroupPreviewText() == c.shown; })) << c.what;
    }

    // A blank box empties the preview without a call; closing the panel empties everything.
    const int calls = f.client->CallCount(QStringLiteral("PreviewGroupInviteLinkAsync"));
    f.vm->setJoinGroupPreviewText(QStringLiteral("old"));
    f.vm->setJoinGroupLinkQuery(QStringLiteral("  "));
    EXPECT_TRUE(f.vm->JoinGroupPreviewText().isEmpty());
    f.vm->TryPrefillJoinGroupLink(QStringLiteral("see ") + prefix + QStringLiteral("CCCC ok"));
    EXPECT_EQ(f.vm->JoinGroupLinkQuery(), prefix + QStringLiteral("CCCC"));
    f.vm->TryPrefillJoinGroupLink(prefix + QStringLiteral("DDDD"));
    EXPECT_EQ(f.vm->JoinGroupLinkQuery(), prefix + QStringLiteral("CCCC")) << "a filled box is kept";
    f.vm->CloseNewChat();
    LetLoopRun();
    EXPECT_TRUE(f.vm->JoinGroupLinkQuery().isEmpty());
    EXPECT_FALSE(f.vm->HasJoinGroupPreview());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("PreviewGroupInviteLinkAsync")), calls);
}

TEST(NewChatPanel, StepsBackAndClosingClearTheInputs)
{
    PeopleFixture f;
    ASSERT_TRUE(f.vm->OpenJoinGroup());
    f.vm->setJoinGroupLinkQuery(QStringLiteral("x"));
    ASSERT_TRUE(f.vm->OpenNewChat());
    EXPECT_TRUE(f.vm->IsNewChatHome());
    EXPECT_EQ(f.vm->JoinGroupLinkQuery(), QStringLiteral("x")) << "stepping home keeps the box";
    f.vm->OpenCreateGroupStep();
    f.vm->setNewGroupName(QStringLiteral("N"));
    f.vm->setContactFilter(QStringLiteral("q"));
    f.vm->NewChatBack();
    EXPECT_TRUE(f.vm->IsNewChatOpen());
    EXPECT_EQ(f.vm->NewChatTitle(), QStringLiteral("新聊天"));
    f.vm->NewChatBack();
    EXPECT_FALSE(f.vm->IsNewChatOpen());
    EXPECT_TRUE(f.vm->NewGroupName().isEmpty());
    EXPECT_TRUE(f.vm->ContactFilter().isEmpty());
    EXPECT_TRUE(f.vm->JoinGroupLinkQuery().isEmpty());

    // Before registration the toggle still opens the panel; the shortcut form refuses.
    ChatsFixture unregistered;
    Quelvan::Core::Models::AccountStatus none;
    unregistered.vm->ApplyAccount(none);
    unregistered.vm->ToggleNewChat();
    EXPECT_TRUE(unregistered.vm->IsNewChatOpen());
    unregistered.vm->ToggleNewChat();
    EXPECT_FALSE(unregistered.vm->OpenNewChat());
    EXPECT_FALSE(unregistered.vm->IsNewChatOpen());
}

TEST(Contacts, TheFilterAndOverlappingRefreshes)
{
    PeopleFixture f;
    f.client->AnswerValue(
        QStringLiteral("ListContactsAsync"),
        QList<ContactInfo>{
            Contact(QStringLiteral("aci-ann"), QStringLiteral("Ann"), QStringLiteral("+15550001234")),
            Contact(QStringLiteral("aci-bob"), QStringLiteral("Bob"), QString(), QStringLiteral("bobby.42"))});
    Testing::waitFor(f.vm->RefreshContactsAsync());
    const auto filtered = [&](const QString &q) {
        f.vm->setContactFilter(q);
        QStringList out;
        for (const auto &c : f.vm->FilteredContacts())
            out << c->ServiceId();
        return out;
    };
    EXPECT_EQ(filtered(QStringLiteral("   ")), (QStringList{"aci-ann", "aci-bob"}));
    EXPECT_EQ(filtered(QStringLiteral("@bobby")), QStringList{"aci-bob"});
    EXPECT_EQ(filtered(QStringLiteral("0001")), QStringList{"aci-ann"});
    EXPECT_EQ(f.vm->ShareContacts().size(), 1);
    EXPECT_EQ(f.vm->LookupContactNumber(QStringLiteral("ACI-ANN")), QStringLiteral("+15550001234"));

    f.vm->setNewContactServiceId(QStringLiteral("   "));
    Testing::waitFor(f.vm->AddContactAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请填写对方 ACI（UUID）"));
}

namespace {

// A facade whose contact lists each wait for their own gate.
class GatedContactsClient : public FakeSidecarClient {
public:
    QList<QList<ContactInfo>> Answers;
    std::vector<std::shared_ptr<std::stop_source>> Gates;
    QCoro::Task<QList<ContactInfo>> ListContactsAsync(std::stop_token) override
    {
        auto gate = std::make_shared<std::stop_source>();
        Gates.push_back(gate);
        return listed(Answers.value(int(Gates.size()) - 1), gate);
    }

private:
    static QCoro::Task<QList<ContactInfo>> listed(QList<ContactInfo> answer, std::shared_ptr<std::stop_source> gate)
    {
        try {
            auto waiting = Corvanti::delayAsync(std::chrono::hours(1), gate->get_token());
            co_await std::move(waiting);
        } catch (const Corvanti::OperationCanceled &) {
        }
        co_return QList<ContactInfo>(answer);
    }
};

} // namespace

TEST(Contacts, OfTwoOverlappingRefreshesOnlyTheNewestFillsTheList)
{
    auto client = std::make_shared<GatedContactsClient>();
    client->Answers = {{Contact(QStringLiteral("aci-ann"), QStringLiteral("Ann")),
                        Contact(QStringLiteral("aci-bob"), QStringLiteral("Bob"))},
                       {Contact(QStringLiteral("aci-cat"), QStringLiteral("Cat"))}};
    ChatsViewModel vm(client);
    auto older = vm.RefreshContactsAsync();
    auto newer = vm.RefreshContactsAsync();
    ASSERT_EQ(client->Gates.size(), 2u);
    EXPECT_TRUE(vm.Contacts().isEmpty()) << "the pickers are empty while loading";
    client->Gates[1]->request_stop();
    Testing::waitFor(std::move(newer));
    client->Gates[0]->request_stop();
    Testing::waitFor(std::move(older));
    ASSERT_EQ(vm.Contacts().size(), 1);
    EXPECT_EQ(vm.Contacts().at(0)->ServiceId(), QStringLiteral("aci-cat"));
    ASSERT_EQ(vm.FilteredContacts().size(), 1);
}

TEST(ContactSync, TheRelinkDecisionReadsOnlyWhatThisSyncAppendedToItsOwnLog)
{
    QTemporaryDir data;
    PeopleFixture f;
    Quelvan::Core::Models::ClientSettings settings;
    settings.DataDirectory = data.path();
    f.client->AnswerValue(QStringLiteral("GetSettingsAsync"), settings);
    Testing::waitFor(f.vm->RefreshSettingsAsync());
    const QString log = QDir(data.path()).filePath(QStringLiteral("logs/sync-status.txt"));
    ASSERT_EQ(f.vm->SyncStatusPath(), log);
    QDir().mkpath(QFileInfo(log).path());
    const auto append = [log](const QString &line) {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write((QStringLiteral("2026-12-28 05:00:00 ") + line + QStringLiteral("\r\n")).toUtf8());
    };
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"), QList<Conversation>{});

    // The facade writes its status lines while it syncs.
    append(QStringLiteral("begin profile=Official"));
    f.client->Answer(QStringLiteral("SyncContactsFromStorageAsync"), [&]() -> std::any {
        append(QStringLiteral("fail no-master-key aep=false"));
        return {};
    });
    Testing::waitFor(f.vm->SyncContactsAsync());
    EXPECT_EQ(f.vm->StatusText(),
              QStringLiteral("无法同步好友：本机缺少同步密钥或认证失败。请点「重新扫码」后重新关联。"));
    EXPECT_TRUE(f.vm->NeedsRelinkForContacts());
    EXPECT_TRUE(f.vm->IsShowingRelinkBanner());

    // An old failure line in the file decides nothing for a later sync.
    f.client->Answer(QStringLiteral("SyncContactsFromStorageAsync"), [&]() -> std::any {
        append(QStringLiteral("done contacts=0"));
        return {};
    });
    Testing::waitFor(f.vm->SyncContactsAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("通讯录仍为空。日志：") + QDir::toNativeSeparators(log));
    EXPECT_FALSE(f.vm->NeedsRelinkForContacts());

    // A failing sync: with chats stored the local list is reported, without them the relink banner.
    QList<Conversation> twelve;
    for (int i = 0; i < 12; ++i)
        twelve << Chat(QStringLiteral("c%1").arg(i), QStringLiteral("C%1").arg(i));
    f.client->Fail(QStringLiteral("SyncContactsFromStorageAsync"),
                   Corvanti::HttpRequestException(503, QStringLiteral("存储服务不可达")));
    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"), twelve);
    Testing::waitFor(f.vm->SyncContactsAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已加载本地 12 个会话（同步失败：存储服务不可达）"));
    EXPECT_FALSE(f.vm->NeedsRelinkForContacts());

    f.client->AnswerValue(QStringLiteral("ListConversationsAsync"), QList<Conversation>{});
    Testing::waitFor(f.vm->SyncContactsAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("通讯录同步失败：存储服务不可达"));
    EXPECT_TRUE(f.vm->NeedsRelinkForContacts());
}

TEST(Contacts, ARefreshReadsTheNicknameAgainOnlyWhileTheChatSettingsAreOpen)
{
    PeopleFixture f;
    f.Load({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    f.Select(QStringLiteral("aci-bob"));
    Testing::waitFor(f.vm->RefreshContactsAsync());
    LetLoopRun();
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetContactNicknameAsync")), 0);

    f.vm->OpenChatSettings();
    ASSERT_TRUE(
        Testing::waitUntil([&] { return f.client->CallCount(QStringLiteral("GetContactNicknameAsync")) == 1; }));
    f.client->AnswerValue(QStringLiteral("GetContactNicknameAsync"), QStringLiteral("Bobby"));
    Testing::waitFor(f.vm->RefreshContactsAsync());
    ASSERT_TRUE(
        Testing::waitUntil([&] { return f.client->CallCount(QStringLiteral("GetContactNicknameAsync")) == 2; }));
    ASSERT_TRUE(Testing::waitUntil([&] { return f.vm->ChatNickname() == QStringLiteral("Bobby"); }));
}

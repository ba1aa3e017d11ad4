// The AI choices per account and contact, kept in a real store.

#include "shell/assistant/LumeroVM.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

using namespace Corvanti;

namespace {

// Each test starts with two built-in agents in a store of its own, and every view model from
// make() works on that store.
class Lumero : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = QStringLiteral("u1");
        // The default agent is added second, so selecting it cannot be confused with simply taking
        // the first entry of the list.
        for (const char *name : {"other", ViewModel::LumeroVM::DefaultAgentName}) {
            Core::Models::OpenAiChatModel agent;
            agent.Name = QString::fromUtf8(name);
            agent.BuildIn = true;
            openAi->AddOpenAiChat(agent);
        }
    }
    // A second view model built here shares no memory state with the first beyond the services, so
    // whatever it shows after Init came from the store.
    std::unique_ptr<ViewModel::LumeroVM> make()
    {
        return std::make_unique<ViewModel::LumeroVM>(lumero, openAi,
                                                     std::make_shared<Core::Service::TranslateService>(store));
    }

    // Declared first and so destroyed last: the store's file lies in this folder.
    Testing::TempDataDir temp;
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    std::shared_ptr<Core::Service::LumeroServices> lumero = std::make_shared<Core::Service::LumeroServices>(store);
    std::shared_ptr<Core::Service::OpenAiService> openAi = std::make_shared<Core::Service::OpenAiService>(store);
};

} // namespace

TEST_F(Lumero, TheDefaultAgentIsSelectedAndChoicesAreKeptPerContact)
{
    auto vm = make();
    ASSERT_TRUE(vm->SelectHeader());
    EXPECT_EQ(vm->SelectHeader()->Name(), QString::fromUtf8(ViewModel::LumeroVM::DefaultAgentName));
    EXPECT_EQ(vm->TransRoute(), QStringLiteral("GPT-5 mini"));

    // Account id and contact together name the record. They are set before Init, which loads that
    // pair's choices, and the setters called afterwards write to it.
    vm->setID(QStringLiteral("a1"));
    vm->setCurrentContact(QStringLiteral("Ann"));
    vm->Init();
    vm->setReplyTone(QStringLiteral("幽默有梗"));
    // The first entry is "other", not the agent selected by default, so the check on the second
    // view model can tell a restored choice from the default one.
    vm->setSelectHeader(vm->Header().first());
    // Changes made while filling the panel are not stored.
    vm->setIgnoreUpdate(true);
    vm->setTransRoute(QStringLiteral("gemini"));
    vm->setIgnoreUpdate(false);

    const Core::Models::LumeroModel stored = lumero->GetLumero(QStringLiteral("a1"), QStringLiteral("Ann"));
    EXPECT_EQ(stored.ReplyTone, QStringLiteral("幽默有梗"));
    EXPECT_EQ(stored.OpenAiChatID, vm->Header().first()->ID());
    EXPECT_TRUE(stored.TransRoute.isEmpty());

    auto again = make();
    again->setID(QStringLiteral("a1"));
    again->setCurrentContact(QStringLiteral("Ann"));
    again->Init();
    EXPECT_EQ(again->ReplyTone(), QStringLiteral("幽默有梗"));
    EXPECT_EQ(again->SelectHeader()->Name(), QStringLiteral("other"));
    // A contact seen for the first time keeps the choices shown before.
    again->setCurrentContact(QStringLiteral("Bob"));
    again->Init();
    EXPECT_EQ(again->ReplyTone(), QStringLiteral("幽默有梗"));
}

TEST_F(Lumero, AFirstSeenContactGetsAnEmptyRecordAndTheConversationKeepsTheLatest100)
{
    auto vm = make();
    // Switched on before the contact is known, so that the false expected after Init proves a
    // reset. Unlike the reply tone in the test above, this switch does not carry over to a new
    // contact.
    vm->setTranslateReceiveByAi(true);
    vm->setID(QStringLiteral("a1"));
    vm->setCurrentContact(QStringLiteral("Zed"));
    const qint64 before = store->Count(QStringLiteral("LumeroModel"));
    vm->Init();
    EXPECT_EQ(store->Count(QStringLiteral("LumeroModel")), before + 1);
    const Core::Models::LumeroModel stored = lumero->GetLumero(QStringLiteral("a1"), QStringLiteral("Zed"));
    // The key is account id and contact joined without a separator: "a1" and "Zed" give "a1Zed".
    EXPECT_EQ(stored.ID, QStringLiteral("a1Zed"));
    EXPECT_FALSE(stored.IsOpenAIReply || stored.AssistantTranslateSend || stored.AssistantTranslateReceive);
    EXPECT_FALSE(vm->TranslateReceiveByAi());
    EXPECT_TRUE(vm->Messages().isEmpty());

    // The agent's own prompt stays out of the store, whatever its role.
    vm->SelectHeader()->setPrompts(QStringLiteral("be brief"));
    vm->AddMessage({QStringLiteral("system"), QStringLiteral("be brief")});
    vm->AddMessage({QStringLiteral("user"), QStringLiteral("be brief")});
    EXPECT_TRUE(lumero->GetLumeroItems(QStringLiteral("a1"), QStringLiteral("Zed")).isEmpty());
    // One more than the limit: after m101 the store holds 100 items, m1 has been dropped and m2 is
    // the oldest, which the reloaded conversation confirms below.
    for (int i = 1; i <= 101; ++i)
        vm->AddMessage({QStringLiteral("user"), QStringLiteral("m%1").arg(i)});
    EXPECT_EQ(store->Count(QStringLiteral("LumeroItemModel")), 100);

    // The model is not stored.
    const auto fields = [&] {
        // Reads the record from the store on each call, so two calls compare what was written and
        // not what the view model remembers.
        const Core::Models::LumeroModel r = lumero->GetLumero(QStringLiteral("a1"), QStringLiteral("Zed"));
        return QStringList{r.AIRole, r.TransRoute, r.Tone, r.ReplyTone, r.Scenario, r.OpenAiChatID};
    };
    const QStringList storedBefore = fields();
    vm->setModel(QStringLiteral("deepseek"));
    EXPECT_EQ(fields(), storedBefore);
    auto again = make();
    again->setID(QStringLiteral("a1"));
    again->setCurrentContact(QStringLiteral("Zed"));
    again->Init();
    // Asserted, since first() and last() below need a list that is not empty.
    ASSERT_EQ(again->Messages().size(), 100);
    EXPECT_EQ(again->Messages().first().content, QStringLiteral("m2"));
    EXPECT_EQ(again->Messages().last().content, QStringLiteral("m101"));
    EXPECT_NE(again->Model(), QStringLiteral("deepseek"));
}

TEST_F(Lumero, WithoutTheDefaultAgentNothingIsSelectedNorStored)
{
    // A separate store is needed because SetUp has already put the built-in default agent into the
    // fixture's one.
    Testing::TempDataDir other;
    auto bare = std::make_shared<Core::Store::DocumentStore>(other.file(QStringLiteral("store.db")));
    auto services = std::make_shared<Core::Service::LumeroServices>(bare);
    auto agents = std::make_shared<Core::Service::OpenAiService>(bare);
    Core::Models::OpenAiChatModel agent;
    agent.Name = QString::fromUtf8(ViewModel::LumeroVM::DefaultAgentName);
    agent.BuildIn = false; // the user's own, not the built-in one
    agents->AddOpenAiChat(agent);
    ViewModel::LumeroVM vm(services, agents, std::make_shared<Core::Service::TranslateService>(bare));
    // The agent is listed but not selected: the name alone is not enough, the default must also be
    // marked as built in.
    EXPECT_EQ(vm.Header().size(), 1);
    EXPECT_EQ(vm.SelectHeader(), nullptr);
    vm.setID(QStringLiteral("a1"));
    vm.setCurrentContact(QStringLiteral("Ann"));
    vm.Init();
    // With no agent selected the message is dropped from storage, even though account and contact
    // are set.
    vm.AddMessage({QStringLiteral("user"), QStringLiteral("hello")});
    EXPECT_EQ(bare->Count(QStringLiteral("LumeroItemModel")), 0);
    // Once one is picked, the conversation is stored.
    vm.setSelectHeader(vm.Header().first());
    vm.AddMessage({QStringLiteral("user"), QStringLiteral("hello")});
    EXPECT_EQ(bare->Count(QStringLiteral("LumeroItemModel")), 1);
}

TEST_F(Lumero, APairWhoseJoinedKeyAnotherContactHoldsTouchesNothingOfIt)
{
    auto vm = make();
    vm->setID(QStringLiteral("a1"));
    vm->setCurrentContact(QStringLiteral("Bob"));
    vm->Init();
    vm->setReplyTone(QStringLiteral("高情商"));
    // Gives Bob's record one tone and one message, the state that must be unchanged at the end.
    vm->AddMessage({QStringLiteral("user"), QStringLiteral("for Bob")});

    // ("a1B","ob") joins to the same key as ("a1","Bob").
    vm->setID(QStringLiteral("a1B"));
    vm->setCurrentContact(QStringLiteral("ob"));
    vm->Init();
    // Init meets the key "a1Bob" in the store, but that record belongs to the other pair, so none
    // of its messages may show here.
    EXPECT_TRUE(vm->Messages().isEmpty());
    vm->setReplyTone(QStringLiteral("幽默有梗"));
    vm->AddMessage({QStringLiteral("user"), QStringLiteral("for ob")});
    // This call names its pair itself instead of using the current one, so it is a separate way to
    // reach the shared key and has to refuse as well.
    vm->AddMessagesFor(QStringLiteral("a1B"), QStringLiteral("ob"), {{QStringLiteral("user"), QStringLiteral("late")}});

    EXPECT_EQ(lumero->GetLumero(QStringLiteral("a1"), QStringLiteral("Bob")).ReplyTone, QStringLiteral("高情商"));
    const QList<Core::Models::LumeroItemModel> items =
        lumero->GetLumeroItems(QStringLiteral("a1"), QStringLiteral("Bob"));
    // A single item means that neither "for ob" nor "late" was filed under Bob.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].content, QStringLiteral("for Bob"));
}

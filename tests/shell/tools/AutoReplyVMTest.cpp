// Automatic-reply rules: numbering of rules and triggers, and the one stored record surviving a
// restart with the same tree.

#include "shell/tools/AutoReplyVM.h"

#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "core/store/Repository.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

namespace {

using namespace Corvanti;
using Corvanti::Tools::AutoReplyVM;

class AutoReplies : public Corvanti::Testing::TempDataDirTest {
protected:
    // Members are initialised in declaration order, so the store has to stand above the service
    // built on it. Having it as a member of its own also lets a test put a second service or a
    // repository on the same data.
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    std::shared_ptr<Core::Service::AutoReplyService> service = std::make_shared<Core::Service::AutoReplyService>(store);
};

QList<int> ruleNumbers(const AutoReplyVM &vm)
{
    QList<int> out;
    for (const auto *r : vm.Datas())
        out << r->Index();
    return out;
}

TEST_F(AutoReplies, RulesAndTriggersAreNumberedFromTheLastOne)
{
    AutoReplyVM vm(service);
    vm.OnClick();
    vm.OnClick();
    vm.OnClick();
    EXPECT_EQ(ruleNumbers(vm), (QList<int>{1, 2, 3}));
    vm.Delete(vm.Datas()[2]);
    vm.OnClick();
    // The next number is the last rule's plus one, not a counter that remembers: with 3 gone the
    // last rule is 2, so 3 is given again.
    EXPECT_EQ(ruleNumbers(vm), (QList<int>{1, 2, 3}));
    vm.Delete(vm.Datas()[0]);
    vm.OnClick();
    // Removing the first rule leaves 2 and 3, so the new one gets 4 although just three rules
    // exist. Rules that stay keep their numbers.
    EXPECT_EQ(ruleNumbers(vm), (QList<int>{2, 3, 4}));

    auto *rule2 = vm.Datas()[0];
    auto *first = vm.OnItemClick(rule2);
    ASSERT_NE(first, nullptr);
    // Triggers count from ten thousand times their rule's number: 2 * 10000 + 1 = 20001, and rule
    // 4 below starts at 40001. Later ones follow the last trigger, so a deleted 20002 comes back.
    EXPECT_EQ(first->Index(), 20001);
    EXPECT_FALSE(first->AllEquals()); // loose matching
    auto *second = vm.OnItemClick(rule2);
    EXPECT_EQ(second->Index(), 20002);
    vm.DeleteItem(second);
    EXPECT_EQ(vm.OnItemClick(rule2)->Index(), 20002);
    EXPECT_EQ(vm.OnItemClick(vm.Datas()[2])->Index(), 40001);
}

TEST_F(AutoReplies, EveryChangeIsStoredAndARestartShowsTheSameTree)
{
    {
        AutoReplyVM vm(service);
        EXPECT_FALSE(vm.UseAutoReply());
        auto *rule = vm.OnClick();
        rule->setNotes(QStringLiteral("您好，稍等"));
        rule->setUseGroup(true);
        auto *t = vm.OnItemClick(rule);
        t->setKeyWord(QStringLiteral("price"));
        t->setAllEquals(true);
        vm.OnItemClick(rule)->setKeyWord(QStringLiteral("cost"));
        vm.OnClick();
        vm.setUseAutoReply(true);
    }
    // Read through a repository rather than the view model, so the check sees what reached the
    // store. Two rules, their triggers and the switch still make one record.
    const auto stored = Core::Store::Repository<Core::Models::AutoReplyModel>(store).GetList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].ID, QStringLiteral("globel"));
    EXPECT_TRUE(stored[0].UseAutoReply);

    // A new service and view model share nothing with the first pair but the store, which plays
    // the restart.
    AutoReplyVM again(std::make_shared<Core::Service::AutoReplyService>(store));
    EXPECT_TRUE(again.UseAutoReply());
    ASSERT_EQ(again.Datas().size(), 2);
    const auto *rule = again.Datas()[0];
    EXPECT_EQ(rule->Notes(), QStringLiteral("您好，稍等"));
    EXPECT_TRUE(rule->UseGroup());
    ASSERT_EQ(rule->Datas().size(), 2);
    EXPECT_EQ(rule->Datas()[0]->KeyWord(), QStringLiteral("price"));
    EXPECT_TRUE(rule->Datas()[0]->AllEquals());
    EXPECT_EQ(rule->Datas()[1]->Index(), 10002);
    EXPECT_FALSE(rule->Datas()[1]->AllEquals());
    EXPECT_TRUE(again.Datas()[1]->Datas().isEmpty());

    // Deleting a trigger is stored at once; the switch stays as it was.
    again.DeleteItem(again.Datas()[0]->Datas()[0]);
    const auto after = Core::Store::Repository<Core::Models::AutoReplyModel>(store).GetList();
    ASSERT_EQ(after[0].Datas[0].Datas.size(), 1);
    EXPECT_EQ(after[0].Datas[0].Datas[0].KeyWord, QStringLiteral("cost"));
    EXPECT_TRUE(after[0].UseAutoReply);
}

} // namespace

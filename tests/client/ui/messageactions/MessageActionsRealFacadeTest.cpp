// Forwarding and deleting from the session view model on a real facade: messages ticked at one
// instance reach the other through the local service stand-in in their sent order, and a delete for
// both removes the peer's copy; the facade's refusal to delete a peer's message shows as it reads.

#include "client/ui/viewmodels/MainViewModel.h"

#include "tests/client/endtoend/TwoFacades.h"

#include <algorithm>

using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class MessageActionsOnRealFacades : public TwoFacadesTest {
protected:
    std::unique_ptr<MainViewModel> vm;

    void TearDown() override
    {
        if (vm) {
            Testing::waitFor(vm->ShutdownAsync(), std::chrono::seconds(30));
            vm.reset();
        }
        TwoFacadesTest::TearDown();
    }
    MainViewModel::MessageRow Shown(const QString &body, bool outgoing) const
    {
        for (const auto &row : *vm->Messages())
            if (row->Body() == body && row->IsOutgoing() == outgoing)
                return row;
        return nullptr;
    }
    // What B holds from A after the greeting, by sent time.
    QStringList FromA()
    {
        auto messages = Testing::waitFor(b->store->GetMessagesAsync(aciA, 50));
        std::stable_sort(messages.begin(), messages.end(),
                         [](const auto &x, const auto &y) { return x.SentAtMs < y.SentAtMs; });
        QStringList bodies;
        for (const auto &m : messages)
            if (!m.IsOutgoing && !m.IsDeleted && m.Body != QStringLiteral("hello"))
                bodies << m.Body;
        return bodies;
    }
    // What reached B from A after the greeting, in arrival order.
    QStringList ArrivedFromA()
    {
        QStringList bodies = b->ReceivedBodies();
        bodies.removeAll(QStringLiteral("hello"));
        return bodies;
    }
};

} // namespace

TEST_F(MessageActionsOnRealFacades, ForwardedMessagesArriveInOrderAndADeleteForBothRemovesThePeersCopy)
{
    Register(QStringLiteral("+15550000081"), QStringLiteral("+15550000082"));
    Connect();
    // A greets first, so B's messages are not a request at A.
    Testing::waitFor(a->client->SendTextMessageAsync(aciB, aciB, QStringLiteral("hello")), std::chrono::seconds(30));
    for (const char *body : {"one", "two", "three"})
        Testing::waitFor(b->client->SendTextMessageAsync(aciA, aciA, QString::fromLatin1(body)),
                         std::chrono::seconds(30));
    ASSERT_TRUE(service.WaitFor([&] { return Testing::waitFor(a->store->GetMessagesAsync(aciB, 50)).size() == 4; },
                                std::chrono::seconds(30)));

    std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    vm = std::make_unique<MainViewModel>(facade);
    vm->ApplyAccount(Testing::waitFor(facade->GetAccountStatusAsync()));
    Testing::waitFor(vm->RefreshConversationsAsync(aciB), std::chrono::seconds(30));
    for (const auto &row : vm->Conversations())
        if (row->Id() == aciB)
            vm->setSelectedConversation(row.get());
    ASSERT_TRUE(Testing::waitUntil([&] { return vm->Messages()->size() == 4; }, std::chrono::seconds(30)));

    // Ticked out of order, sent oldest first.
    vm->EnterMessageSelection();
    for (const char *body : {"three", "one", "two"})
        vm->ToggleMessageSelected(Shown(QString::fromLatin1(body), false)->Id());
    Testing::waitFor(vm->ForwardSelectionAsync(), std::chrono::seconds(30));
    ASSERT_TRUE(vm->IsForwardPickerOpen()) << vm->StatusText().toStdString();
    MainViewModel::ForwardTargetRow peer;
    for (const auto &row : vm->ForwardTargets())
        if (row->Id() == aciB)
            peer = row;
    ASSERT_TRUE(peer);
    const QString title = peer->Title();
    vm->setSelectedForwardTarget(peer);
    ASSERT_TRUE(Testing::waitUntil([&] { return vm->StatusText() == QStringLiteral("已转发 3 条到 ") + title; },
                                   std::chrono::seconds(60)))
        << vm->StatusText().toStdString();
    ASSERT_TRUE(service.WaitFor([&] { return ArrivedFromA().size() == 3; }, std::chrono::seconds(30)));
    const QStringList inOrder{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    EXPECT_EQ(ArrivedFromA(), inOrder);
    EXPECT_EQ(FromA(), inOrder);

    // The forwarded "two" deleted for both goes from the peer's chat.
    ASSERT_TRUE(
        Testing::waitUntil([&] { return Shown(QStringLiteral("two"), true) != nullptr; }, std::chrono::seconds(30)));
    vm->EnterMessageSelection();
    vm->ToggleMessageSelected(Shown(QStringLiteral("two"), true)->Id());
    Testing::waitFor(vm->DeleteSelectionAsync(), std::chrono::seconds(30));
    EXPECT_EQ(vm->StatusText(), QStringLiteral("已删除消息"));
    EXPECT_FALSE(vm->IsMessageSelectionOpen());
    EXPECT_TRUE(service.WaitFor(
        [&] {
            return FromA() == QStringList{QStringLiteral("one"), QStringLiteral("three")};
        },
        std::chrono::seconds(30)))
        << FromA().join(u',').toStdString();

    // A peer's message is deleted only here; the facade says so in its own words.
    const auto theirs = Shown(QStringLiteral("one"), false);
    ASSERT_TRUE(theirs);
    QString refusal;
    try {
        Testing::waitFor(a->client->DeleteMessageAsync(aciB, theirs->Id()), std::chrono::seconds(30));
    } catch (const std::exception &e) {
        refusal = MainViewModel::RootMessage(e);
    }
    ASSERT_FALSE(refusal.isEmpty());
    Testing::waitFor(vm->DeleteMessageFromRowAsync(aciB, theirs->Id()), std::chrono::seconds(30));
    EXPECT_EQ(vm->StatusText(), QStringLiteral("删除失败：") + refusal);
}

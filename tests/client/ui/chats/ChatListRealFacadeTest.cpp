// The chat list of one instance reloaded from its real facade while a second instance writes to
// it through the local service stand-in.

#include "client/ui/viewmodels/MainViewModel.h"

#include "tests/client/endtoend/TwoFacades.h"

using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class ChatListOnRealFacades : public TwoFacadesTest {};

// The rows in list order, without the own Note to Self: the facade's first list creates it stamped
// with that moment, so where it sorts among chats stamped by the test is a matter of milliseconds.
QStringList Order(const MainViewModel &vm, const QString &self)
{
    QStringList out;
    for (const auto &row : vm.FilteredConversations())
        if (row->Id() != self)
            out << row->Id();
    return out;
}

} // namespace

TEST_F(ChatListOnRealFacades, AMessageFromTheOtherInstanceRaisesItsRowWithItsUnreadCountAndTheBadge)
{
    Register(QStringLiteral("+15550000061"), QStringLiteral("+15550000062"));
    Connect();
    // The view model does not own the facade; the fixture disposes it.
    std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    MainViewModel vm(facade);
    vm.ApplyAccount(Testing::waitFor(facade->GetAccountStatusAsync()));
    ASSERT_TRUE(vm.IsRegistered());

    const auto sent = Testing::waitFor(a->client->SendTextMessageAsync(aciB, aciB, QStringLiteral("hi B")));
    // A newer chat above B's.
    Quelvan::Core::Models::Conversation other;
    other.Id = QStringLiteral("aci-somebody-else");
    other.ServiceId = other.Id;
    other.Title = QStringLiteral("Somebody");
    other.LastMessageAtMs = sent.SentAtMs + 1;
    Testing::waitFor(a->store->UpsertConversationAsync(other));
    Testing::waitFor(vm.RefreshConversationsAsync(std::nullopt), std::chrono::seconds(30));
    ASSERT_EQ(Order(vm, aciA), (QStringList{other.Id, aciB}));
    EXPECT_EQ(vm.UnreadBadgeCount(), 0);

    Testing::waitFor(b->client->SendTextMessageAsync(aciA, aciA, QStringLiteral("hello A")));
    ASSERT_TRUE(service.WaitFor(
        [&] {
            for (const auto &m : Testing::waitFor(a->store->GetMessagesAsync(aciB, 10)))
                if (!m.IsOutgoing)
                    return true;
            return false;
        },
        std::chrono::seconds(30)));
    Testing::waitFor(vm.RefreshConversationsAsync(std::nullopt), std::chrono::seconds(30));
    ASSERT_EQ(Order(vm, aciA), (QStringList{aciB, other.Id}));
    Quelvan::Controls::ViewModels::ConversationItemViewModel *top = nullptr;
    for (const auto &row : vm.FilteredConversations())
        if (row->Id() == aciB)
            top = row.get();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->UnreadCount(), 1);
    EXPECT_EQ(top->UnreadLabel(), QStringLiteral("1"));
    EXPECT_EQ(top->Preview(), QStringLiteral("hello A"));
    EXPECT_EQ(vm.UnreadBadgeCount(), 1);
}

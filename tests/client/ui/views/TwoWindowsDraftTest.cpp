// A draft typed in a brand-new direct chat, on a real instance: A starts a chat by B's account id
// (no message went either way, so the chat is only what the client made for the new contact),
// types, and the text is in the composer when A comes back from another chat and after a restart,
// also when the instance closed before the typing pause stored it.

#include "tests/client/ui/views/TwoWindowsSteps.h"

namespace Quelvan::Testing::TwoWindows {
namespace {

ConversationItemViewModel *rowWithId(Window &w, const QString &id)
{
    for (ConversationItemViewModel *row : listRows(w))
        if (row && row->Id().compare(id, Qt::CaseInsensitive) == 0)
            return row;
    return nullptr;
}

// Selects the chat of the id from the window's list.
void openChat(Window &w, const QString &id)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowWithId(w, id) != nullptr; }, 60000)) << id.toStdString();
    w.ViewModel->setSelectedConversation(rowWithId(w, id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ViewModel->SelectedConversationId() == id; }, 60000));
}

// The stored draft of the chat, read from the facade (what a restart finds).
std::optional<QString> storedDraft(Window &w, const QString &id)
{
    const auto conversations = Corvanti::Testing::waitFor(w.App->Client()->ListConversationsAsync(200), Long);
    for (const auto &c : conversations)
        if (c.Id.compare(id, Qt::CaseInsensitive) == 0)
            return c.Draft;
    return std::nullopt;
}

// How A leaves the new chat after typing in it.
enum class Leave {
    ForAnotherChatAtOnce, // its own notes, and back
    AfterTheTypingPause,  // stays until the pause stored the draft
    ByClosingAtOnce,      // the instance closes before the pause is over
};

// A starts a chat with B by B's id, types, leaves, and restarts.
class NewChatDraftTest : public TwoWindowsTest {
protected:
    void typeLeaveAndComeBack(Leave leave)
    {
        startAndRegister(a, QStringLiteral("5550000161"));
        startAndRegister(b, QStringLiteral("5550000162"));
        auto *vmA = a.ViewModel.get();
        const QString peer = b.Aci;
        vmA->Command(QStringLiteral("ToggleNewChatCommand"))->Execute();
        vmA->Command(QStringLiteral("OpenFindUsernameStepCommand"))->Execute();
        vmA->setFindUsernameQuery(peer);
        vmA->Command(QStringLiteral("StartChatByUsernameCommand"))->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vmA->SelectedConversationId() == peer; }, 60000))
            << vmA->StatusText().toStdString();

        const QString typed = QStringLiteral("not sent yet");
        vmA->setComposeText(typed);
        if (leave == Leave::ForAnotherChatAtOnce) {
            openChat(a, a.Aci);
            EXPECT_TRUE(vmA->ComposeText().isEmpty());
            openChat(a, peer);
            EXPECT_EQ(vmA->ComposeText(), typed);
        }
        if (leave != Leave::ByClosingAtOnce) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return storedDraft(a, peer) == std::optional<QString>(typed); }, 10000))
                << storedDraft(a, peer).value_or(QStringLiteral("(none)")).toStdString();
        }

        // A restart reads it from the store.
        a.Router.reset();
        a.View->DisposeView();
        a.View.reset();
        Corvanti::Testing::waitFor(a.ViewModel->ShutdownAsync(), Long);
        Corvanti::Testing::waitFor(a.App->DisposeAsync(), Long);
        a.ViewModel.reset();
        a.App.reset();
        open(a, QStringLiteral("a"), 40);
        Corvanti::Testing::waitFor(a.ViewModel->InitializeAsync(), Long);
        ASSERT_TRUE(a.ViewModel->IsRegistered()) << a.ViewModel->StatusText().toStdString();
        openChat(a, peer);
        EXPECT_EQ(a.ViewModel->ComposeText(), typed);
    }
};

TEST_F(NewChatDraftTest, LeftForAnotherChatAtOnce)
{
    typeLeaveAndComeBack(Leave::ForAnotherChatAtOnce);
}

TEST_F(NewChatDraftTest, LeftAfterTheTypingPause)
{
    typeLeaveAndComeBack(Leave::AfterTheTypingPause);
}

TEST_F(NewChatDraftTest, ClosedBeforeTheTypingPauseIsOver)
{
    typeLeaveAndComeBack(Leave::ByClosingAtOnce);
}

} // namespace
} // namespace Quelvan::Testing::TwoWindows

// The overlay registry (what Escape closes first), the tabs, zoom and the data folder.

#include "tests/client/ui/SessionFixture.h"

#include <QDesktopServices>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Quelvan::Testing;
using Corvanti::Testing::waitUntil;
using Quelvan::Controls::OverlayId;
using Quelvan::Controls::ViewModels::NewChatStep;

// Each Escape undoes one step. The first clears the search text, the second closes the picker, and
// the third finds nothing open and answers false.
TEST(EscapeOrder, EmojiSearchIsClearedBeforeThePickerCloses)
{
    SessionFixture f;
    f.vm->setIsEmojiPickerOpen(true);
    f.vm->setEmojiSearchQuery(QStringLiteral("cat"));
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_TRUE(f.vm->IsEmojiPickerOpen());
    EXPECT_EQ(f.vm->EmojiSearchQuery(), QString());
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_FALSE(f.vm->IsEmojiPickerOpen());
    EXPECT_FALSE(f.vm->TryDismissOverlay());
}

TEST(EscapeOrder, NewChatStepGoesHomeFirst)
{
    SessionFixture f;
    f.Register();
    f.vm->setIsNewChatOpen(true);
    // From an inner step, Escape returns to the panel's home step and leaves the panel open. Only
    // the next one closes it.
    f.vm->SetNewChatStep(NewChatStep::FindPhone);
    EXPECT_TRUE(f.vm->IsNewChatFindPhone());
    EXPECT_EQ(f.vm->NewChatTitle(), QStringLiteral("按手机号码查找"));
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_TRUE(f.vm->IsNewChatOpen());
    EXPECT_TRUE(f.vm->IsNewChatHome());
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_FALSE(f.vm->IsNewChatOpen());
}

TEST(EscapeOrder, CallsAreDeclinedOrHungUp)
{
    for (const bool incoming : {true, false}) {
        // The argument gives the fixture call commands; the one without it further down has none.
        SessionFixture f(true);
        Quelvan::Core::Models::DirectCallSession call;
        call.CallId = 7;
        call.Phase = incoming ? Quelvan::Core::Models::DirectCallPhase::IncomingRinging
                              : Quelvan::Core::Models::DirectCallPhase::Connected;
        f.vm->SetActiveCall(call);
        // The account picker stands first in the registry and would take the Escape before the
        // call does.
        f.vm->setIsAccountPickerOpen(false);
        f.vm->setIsEmojiPickerOpen(true);
        EXPECT_TRUE(f.vm->TryDismissOverlay());
        // The command runs on its own after the dismissal returns, so its call is waited for.
        ASSERT_TRUE(waitUntil([&] { return !f.calls->Calls().isEmpty(); }));
        EXPECT_EQ(f.calls->CallNames(),
                  QStringList({incoming ? QStringLiteral("DeclineIncomingCallAsync") : QStringLiteral("HangupCallAsync")}));
        EXPECT_TRUE(f.vm->IsEmojiPickerOpen()) << "the call goes first";
    }
    // Without call commands nothing is sent.
    SessionFixture none;
    Quelvan::Core::Models::DirectCallSession ringing;
    ringing.Phase = Quelvan::Core::Models::DirectCallPhase::IncomingRinging;
    none.vm->SetActiveCall(ringing);
    // The ringing call still takes the Escape, although there is no command to decline it with.
    EXPECT_TRUE(none.vm->TryDismissOverlay());
    // No command may still be running, or the empty call list would prove nothing.
    EXPECT_TRUE(waitUntil([&] { return none.vm->RunningCommands() == 0; }));
    EXPECT_TRUE(none.client->Calls().isEmpty());
}

TEST(EscapeOrder, NothingOpenAnswersFalseAndChangesNothing)
{
    SessionFixture f;
    f.Register();
    // Started after registration, so any notice recorded comes from the dismissal itself.
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    EXPECT_FALSE(f.vm->TryDismissRegisteredOverlay());
    EXPECT_TRUE(notices.notices().isEmpty());
    // The count is pinned, so adding or removing an overlay has to be matched here.
    EXPECT_EQ(f.vm->OverlayRegistry().size(), 30);
    // Whatever is open, the account picker is first and the calls menu last.
    EXPECT_EQ(f.vm->OverlayRegistry().first().Id, OverlayId::AccountPicker);
    EXPECT_EQ(f.vm->OverlayRegistry().last().Id, OverlayId::CallsMenu);
    // Opened roughly against the order in which they close, so the result comes from the registry
    // and not from what was opened last. The edit goes before the reply, and the calls menu
    // outlasts them all.
    f.vm->setIsCallsMenuOpen(true);
    f.vm->setIsComposerExpanded(true);
    f.vm->setEditTargetId(QStringLiteral("m-2"));
    f.vm->setReplyTargetId(QStringLiteral("m-1"));
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_EQ(f.vm->EditTargetId(), QString());
    EXPECT_EQ(f.vm->ReplyTargetId(), QStringLiteral("m-1"));
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_FALSE(f.vm->IsComposerExpanded());
    EXPECT_TRUE(f.vm->IsCallsMenuOpen());
    EXPECT_TRUE(f.vm->TryDismissOverlay());
    EXPECT_FALSE(f.vm->IsCallsMenuOpen());
}

TEST(Zoom, StaysWithinItsRange)
{
    struct Case {
        int Start;
        int Direction;
        int Result;
    };
    // A step is 10 and the result is kept within 75 to 200, so 80 going down gives 75, not 70.
    // Direction 0 resets to 100. A start of 300 is cut to 200 by the setter, and one step down
    // gives 190.
    const Case cases[] = {{200, 1, 200}, {190, 1, 200}, {75, -1, 75}, {80, -1, 75}, {150, 0, 100}, {300, -1, 190}};
    for (const Case &c : cases) {
        SessionFixture f;
        EXPECT_FALSE(f.vm->TryZoom(1)) << "not registered";
        f.Register();
        f.vm->setZoomPercent(c.Start);
        EXPECT_TRUE(f.vm->TryZoom(c.Direction));
        EXPECT_EQ(f.vm->ZoomPercent(), c.Result);
        EXPECT_EQ(f.vm->StatusText(), QStringLiteral("缩放 %1%").arg(c.Result));
        f.SettleSaves();
        // The result is also stored, not just shown.
        EXPECT_EQ(f.client->Settings.ZoomPercent, c.Result);
    }
}

// The sections cycle from chats to calls to stories and back to chats. Cycling is refused without
// an account and while the settings are open.
TEST(Navigation, CycleAndChatsTab)
{
    SessionFixture f;
    EXPECT_FALSE(f.vm->CycleNavSection());
    f.Register();
    EXPECT_TRUE(f.vm->CycleNavSection());
    EXPECT_TRUE(f.vm->IsCallsNavSelected());
    EXPECT_TRUE(f.vm->CycleNavSection());
    EXPECT_TRUE(f.vm->IsStoriesNavSelected());
    f.vm->Conversations = 3;
    EXPECT_TRUE(f.vm->CycleNavSection());
    // The return to chats finishes later and then writes the conversation count into the status,
    // so the text is waited for.
    EXPECT_TRUE(waitUntil([&] { return f.vm->StatusText() == QStringLiteral("Chats（3）"); }));
    EXPECT_TRUE(f.vm->IsChatsNavSelected());
    f.vm->setSettingsOpen(true);
    EXPECT_FALSE(f.vm->CycleNavSection());
    f.vm->Conversations = 0;
    // Unlike cycling, going to the chats tab directly works with the settings open and closes
    // them. With no conversations the count is left out.
    Corvanti::Testing::waitFor(f.vm->ShowChatsTabAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("Chats"));
    EXPECT_FALSE(f.vm->SettingsOpen());
}

TEST(Shell, DataFolderOpensThroughTheShell)
{
    SessionFixture f;
    // Catches the file addresses handed to the desktop, so they can be compared.
    OpenedUrls opened({QStringLiteral("file")});
    QTemporaryDir dir;
    f.client->Settings.DataDirectory = dir.path();
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    f.vm->OpenDataDirectory();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已打开数据目录"));
    EXPECT_EQ(opened.Opened, QList<QUrl>({QUrl::fromLocalFile(dir.path())}));
    // This folder was never created. The failure is reported and the list of opened addresses
    // stays at one.
    f.client->Settings.DataDirectory = dir.filePath(QStringLiteral("missing"));
    Corvanti::Testing::waitFor(f.vm->RefreshSettingsAsync());
    f.vm->OpenDataDirectory();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("打不开数据目录"));
    EXPECT_EQ(opened.Opened.size(), 1);
    // An empty summary leaves nothing to copy, and the status says so.
    f.vm->setSettingsSummary(QString());
    f.vm->CopyDebugInfo();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有可复制的调试信息"));
}

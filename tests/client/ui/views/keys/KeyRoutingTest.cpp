// The window's shortcuts and the composer's keys through a host window's input router, as a user
// presses them: each key goes the real way (ShortcutOverride, then the press) to whichever
// element has the focus, and the view runs its rules before that element sees the key.

#include "BuildPaths.h"
#include "tests/client/ui/views/keys/HostWindowFixture.h"

#include "client/ui/desktop/MfPlayHost.h"
#include "tests/support/TempDataDir.h"

#include <QFile>
#include <QUrl>

using namespace Quelvan::Testing;
namespace MfPlayHost = Quelvan::Controls::Desktop::MfPlayHost;

namespace {

// One key press and the operations it must run, in order. An empty Ops means that the view runs
// nothing, and Name is what a failure prints.
struct KeyCase {
    const char *Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QStringList Ops;
};

// These are typed as Qt::KeyboardModifiers and not as the single enumerators, so that they combine
// with | and can stand together in one braced list.
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
// Qt adds this flag to keys from the numeric keypad on top of Ctrl or Shift, so a keypad key needs
// cases of its own: a rule that compared the modifiers exactly would miss it.
const Qt::KeyboardModifiers Pad = Qt::KeypadModifier;

// Joins the operations into one string, for example "A | B", so that a mismatch prints both sides
// readably. Comparing whole strings also catches an extra, missing or reordered operation, and an
// empty list compares as an empty string.
std::string describe(const QStringList &ops)
{
    return ops.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

// Runs the whole shortcut table with the focus in a line edit outside the view, which shows that
// the rules do not depend on the view having the focus.
TEST(KeyRouting, EveryWindowRuleRunsItsOperationWhileAnotherInputHasTheFocus)
{
    // Keys are listed as Qt reports them, not as they are printed: Shift turns = into Key_Plus, -
    // into Key_Underscore and Tab into Key_Backtab, so such forms have rows of their own. Jump
    // targets count from zero, so Ctrl+1 gives TryJumpToConversation(0) and keypad 9 gives 8. The
    // last row must be a key that is taken, because the check of LastKeyHandled after the loop
    // reads the result of that row.
    const QList<KeyCase> cases = {
        {"Ctrl+= zooms in", Qt::Key_Equal, Ctrl, {"TryZoom(1)"}},
        {"Ctrl+Shift+= (reported as plus) zooms in", Qt::Key_Plus, CtrlShift, {"TryZoom(1)"}},
        {"Ctrl+keypad plus zooms in", Qt::Key_Plus, Ctrl | Pad, {"TryZoom(1)"}},
        {"Ctrl+Shift+- (reported as underscore) does nothing", Qt::Key_Underscore, CtrlShift, {}},
        {"Ctrl+Shift+minus does nothing", Qt::Key_Minus, CtrlShift, {}},
        {"Ctrl+- zooms out", Qt::Key_Minus, Ctrl, {"TryZoom(-1)"}},
        {"Ctrl+keypad minus zooms out", Qt::Key_Minus, Ctrl | Pad, {"TryZoom(-1)"}},
        {"Ctrl+0 resets the zoom and jumps nowhere", Qt::Key_0, Ctrl, {"TryZoom(0)"}},
        {"Ctrl+keypad 0 resets the zoom", Qt::Key_0, Ctrl | Pad, {"TryZoom(0)"}},
        {"Ctrl+D opens the details", Qt::Key_D, Ctrl, {"TryOpenMessageDetails"}},
        {"Ctrl+Up scrolls to the first message", Qt::Key_Up, Ctrl, {"TryScrollChat(true)"}},
        {"Ctrl+Down scrolls to the latest", Qt::Key_Down, Ctrl, {"TryScrollChat(false)"}},
        {"Ctrl+J jumps", Qt::Key_J, Ctrl, {"TryJumpUnreadOrLast"}},
        {"F3 steps to the newer hit", Qt::Key_F3, Qt::NoModifier, {"TryStepChatSearch(true)"}},
        {"Shift+F3 steps to the older hit", Qt::Key_F3, Qt::ShiftModifier, {"TryStepChatSearch(false)"}},
        {"Left without the media viewer is nobody's", Qt::Key_Left, Qt::NoModifier, {}},
        {"Ctrl+S saves", Qt::Key_S, Ctrl, {"TrySaveAttachmentShortcut"}},
        {"Ctrl+Shift+R replies", Qt::Key_R, CtrlShift, {"TryReplyShortcut"}},
        {"Ctrl+Shift+S forwards", Qt::Key_S, CtrlShift, {"TryForwardShortcut"}},
        {"Ctrl+Shift+D deletes", Qt::Key_D, CtrlShift, {"TryDeleteShortcut"}},
        {"the menu key opens the message menu", Qt::Key_Menu, Qt::NoModifier, {"TryOpenMessageContextMenuShortcut"}},
        {"Shift+F10 opens the message menu", Qt::Key_F10, Qt::ShiftModifier, {"TryOpenMessageContextMenuShortcut"}},
        {"Ctrl+F12 opens the message menu", Qt::Key_F12, Ctrl, {"TryOpenMessageContextMenuShortcut"}},
        {"Ctrl+/ opens the guide", Qt::Key_Slash, Ctrl, {"OpenShortcutGuide"}},
        {"Ctrl+keypad / opens the guide", Qt::Key_Slash, Ctrl | Pad, {"OpenShortcutGuide"}},
        {"Ctrl+F opens the in-chat search", Qt::Key_F, Ctrl, {"OpenChatSearch"}},
        {"Meta+F acts as Ctrl+F", Qt::Key_F, Qt::MetaModifier, {"OpenChatSearch"}},
        {"Ctrl+Shift+F opens the global search", Qt::Key_F, CtrlShift, {"OpenGlobalSearch"}},
        {"Ctrl+N opens a new chat", Qt::Key_N, Ctrl, {"OpenNewChat"}},
        {"Ctrl+Shift+N opens a new group", Qt::Key_N, CtrlShift, {"OpenNewGroup"}},
        {"Ctrl+Shift+Y archives", Qt::Key_Y, CtrlShift, {"TryArchiveSelectedConversation"}},
        {"Ctrl+Shift+A archives", Qt::Key_A, CtrlShift, {"TryArchiveSelectedConversation"}},
        {"Ctrl+Shift+M mutes", Qt::Key_M, CtrlShift, {"TryMuteSelectedConversation"}},
        {"Ctrl+Shift+U marks unread", Qt::Key_U, CtrlShift, {"TryMarkSelectedUnread"}},
        {"Ctrl+Shift+C closes the chat", Qt::Key_C, CtrlShift, {"TryCloseSelectedConversation"}},
        {"Ctrl+, opens the settings", Qt::Key_Comma, Ctrl, {"OpenSettings"}},
        {"Ctrl+Shift+E opens the emoji", Qt::Key_E, CtrlShift, {"OpenEmojiPicker"}},
        {"Ctrl+Shift+J opens the emoji", Qt::Key_J, CtrlShift, {"OpenEmojiPicker"}},
        {"Ctrl+Shift+O opens the stickers", Qt::Key_O, CtrlShift, {"OpenStickerPicker"}},
        {"Ctrl+Shift+G opens the GIFs", Qt::Key_G, CtrlShift, {"OpenGifPicker"}},
        {"Ctrl+U attaches", Qt::Key_U, Ctrl, {"TryAttachFile"}},
        {"Ctrl+Shift+V records", Qt::Key_V, CtrlShift, {"TryToggleVoiceRecord"}},
        {"Ctrl+T cycles the sections", Qt::Key_T, Ctrl, {"CycleNavSection"}},
        {"Ctrl+F6 cycles the sections", Qt::Key_F6, Ctrl, {"CycleNavSection"}},
        {"Ctrl+Shift+L opens the chat menu", Qt::Key_L, CtrlShift, {"OpenChatMenu"}},
        {"Ctrl+Shift+T focuses the composer", Qt::Key_T, CtrlShift, {"TryFocusComposer"}},
        {"Ctrl+Shift+K expands the composer", Qt::Key_K, CtrlShift, {"ExpandComposer"}},
        {"Ctrl+1 selects the first chat", Qt::Key_1, Ctrl, {"TryJumpToConversation(0)"}},
        {"Ctrl+keypad 9 selects the ninth", Qt::Key_9, Ctrl | Pad, {"TryJumpToConversation(8)"}},
        {"Ctrl+Tab selects the next chat", Qt::Key_Tab, Ctrl, {"SelectAdjacentConversation(1, false)"}},
        {"Ctrl+Shift+Tab (reported as Backtab) selects the previous",
         Qt::Key_Backtab,
         CtrlShift,
         {"SelectAdjacentConversation(-1, false)"}},
        {"Alt+Up selects the previous chat", Qt::Key_Up, Qt::AltModifier, {"SelectAdjacentConversation(-1, false)"}},
        {"Alt+Shift+Down selects the next unread",
         Qt::Key_Down,
         Qt::AltModifier | Qt::ShiftModifier,
         {"SelectAdjacentConversation(1, true)"}},
        {"Ctrl+Alt+Up does neither", Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier, {}},
        {"Ctrl+Q quits", Qt::Key_Q, Ctrl, {"RequestQuit"}},
    };
    // One fixture serves every row, so what a key opens or changes carries over to the next. Only
    // the selection and the focus are put back in the loop.
    HostWindowFixture f;
    f.Focus(f.elsewhere);
    for (const KeyCase &c : cases) {
        // Each key starts from the chat list with the first chat open.
        f.vm->setSelectedConversation(f.Row(QStringLiteral("c1")).get());
        // Operations such as TryFocusComposer can move the focus, so it goes back to the outside
        // input before each press. Focus also drains the UI loop, which lets the new selection
        // settle first.
        f.Focus(f.elsewhere);
        EXPECT_EQ(describe(f.Press(f.elsewhere, c.Key, c.Modifiers)), describe(c.Ops)) << c.Name;
    }
    // The recorder runs the real operation after noting its name, so the quit must have reached
    // the host, and exactly once over the whole table.
    EXPECT_EQ(f.host.Calls.count(QStringLiteral("RequestQuit")), 1);
    EXPECT_TRUE(f.router->LastKeyHandled());
}

// Follows one taken key and one untaken key through the same input: the first changes the chat and
// leaves the focus alone, the second is typed as usual.
TEST(KeyRouting, ATabShortcutIsTakenBeforeTheFocusedInputMovesTheFocus)
{
    HostWindowFixture f;
    f.Focus(f.elsewhere);
    // The later focus check proves nothing unless the focus starts here. The window's own
    // focusWidget is asked because it does not depend on the window being the active one.
    ASSERT_EQ(f.window->focusWidget(), f.elsewhere);
    EXPECT_EQ(describe(f.Press(f.elsewhere, Qt::Key_Tab, Ctrl)), "SelectAdjacentConversation(1, false)");
    EXPECT_TRUE(f.router->LastKeyHandled());
    // The fixture opens c1 and loads only c1 and c2, so one step forward lands on c2.
    EXPECT_EQ(f.Selected(), QStringLiteral("c2"));
    EXPECT_EQ(f.window->focusWidget(), f.elsewhere);
    // Typing still reaches the input.
    EXPECT_TRUE(f.Press(f.elsewhere, Qt::Key_X).isEmpty());
    EXPECT_FALSE(f.router->LastKeyHandled());
    // QTest derives the text from the key, in lower case when Shift is not held, so Key_X arrives
    // as "x".
    EXPECT_EQ(f.elsewhere->text(), QStringLiteral("x"));
}

// Escape always asks for an overlay to dismiss, but the key counts as taken only when one was
// really closed.
TEST(KeyRouting, EscapeWithNoOverlayOpenIsLeftAloneWhateverTheModifiers)
{
    HostWindowFixture f;
    f.Focus(f.elsewhere);
    // A loop over a braced list needs one type for all its elements, hence the explicit
    // conversions of the empty and the Alt modifiers.
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(), Ctrl, CtrlShift, Qt::KeyboardModifiers(Qt::AltModifier)}) {
        // The name is noted before the operation runs, so it shows up even when nothing is
        // dismissed. Only LastKeyHandled tells the two outcomes apart.
        EXPECT_EQ(describe(f.Press(f.elsewhere, Qt::Key_Escape, mods)), "TryDismissRegisteredOverlay");
        EXPECT_FALSE(f.router->LastKeyHandled());
    }
    // With an overlay open the same key closes it and is taken.
    ASSERT_TRUE(f.vm->OpenShortcutGuide());
    EXPECT_EQ(describe(f.Press(f.elsewhere, Qt::Key_Escape)), "TryDismissRegisteredOverlay");
    EXPECT_TRUE(f.router->LastKeyHandled());
}

// Covers the two ways a viewer key can be taken: the arrows belong to the viewer even when the
// step leads nowhere, while Space depends on what its operation achieved.
TEST(KeyRouting, TheMediaViewerKeepsItsArrowsAndTakesSpaceOnlyWhenThePauseToggled)
{
    HostWindowFixture f;
    f.Focus(f.elsewhere);
    // The flags are set directly, with no item opened, so there is nothing to step to and nothing
    // to pause.
    f.vm->setIsMediaPlayerOpen(true);
    f.vm->setMediaPlayerIsVideo(false);
    for (Qt::Key arrow : {Qt::Key_Left, Qt::Key_Right}) {
        const QStringList ops = f.Press(f.elsewhere, arrow);
        EXPECT_EQ(describe(ops), arrow == Qt::Key_Left ? "TryStepMediaPlayer(false)" : "TryStepMediaPlayer(true)");
        // No item to step to, and still the viewer's key.
        EXPECT_TRUE(f.router->LastKeyHandled());
    }
    // Nothing plays: the pause does not toggle and Space stays the input's.
    EXPECT_EQ(describe(f.Press(f.elsewhere, Qt::Key_Space)), "TryToggleMediaPlayerPause");
    EXPECT_FALSE(f.router->LastKeyHandled());
    // The refused Space went on to the line edit and was typed there.
    EXPECT_EQ(f.elsewhere->text(), QStringLiteral(" "));

    // The surface the clip plays on. It is declared before playback starts and still exists when
    // Stop runs at the end of the test.
    QWidget owner;
    owner.resize(200, 150);
    ASSERT_TRUE(
        MfPlayHost::TryPlayVideo(QStringLiteral(QUELVAN_UI_DESKTOP_DATA "/clip.mp4"), &owner, 0, 0, 160, 120, false));
    // Now the viewer counts as showing a video and a clip is really playing, so the same key with
    // the same operation name toggles the pause and is taken.
    f.vm->setMediaPlayerIsVideo(true);
    EXPECT_EQ(describe(f.Press(f.elsewhere, Qt::Key_Space)), "TryToggleMediaPlayerPause");
    EXPECT_TRUE(f.router->LastKeyHandled());
    EXPECT_TRUE(f.vm->MediaPlayerIsPaused());
    // Still the single space from the first press: the second one was taken and never reached the
    // input.
    EXPECT_EQ(f.elsewhere->text(), QStringLiteral(" "));
    // The player is reached through free functions and belongs to no object of this test, so it
    // has to be stopped explicitly while its owner widget is alive.
    MfPlayHost::Stop();
}

// Calls the view's key handler directly, with neither a router nor a surrounding window, so the
// result comes from the view's rules alone.
TEST(KeyRouting, CtrlQIsTakenAndQuitsEvenOnAHostWithoutAWindow)
{
    ViewFixture f;
    OperationsView view(f.ViewModel.get(), &f.Host);
    QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    // A new QKeyEvent starts out accepted. Without this line the check below would pass even if
    // the view ignored the key.
    quit.ignore();
    view.HandleKeyDown(&quit);
    EXPECT_TRUE(quit.isAccepted());
    EXPECT_EQ(f.Host.Calls.count(QStringLiteral("RequestQuit")), 1);
    // Disposed of while the view model and the host it points to are still alive, as the window
    // fixture does too.
    view.DisposeView();
}

// Runs each combination of the setting and the modifiers on the same text and checks three things:
// whether the send ran, whether the key was taken and whether a line was added.
TEST(KeyRouting, EnterSendsOnlyWhenEnterSendsOrCtrlIsHeldAndShiftEnterBreaksTheLine)
{
    // Sends and NewLine are separate because both can be false: with Alt held, Enter neither sends
    // nor breaks the line.
    struct EnterCase {
        const char *Name;
        bool EnterSends;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        bool Sends;
        bool NewLine;
    };
    // Key_Return is the main key and Key_Enter the one on the keypad. Ctrl makes Enter send even
    // with the setting off, but adding Alt cancels that, as the last row shows.
    const QList<EnterCase> cases = {
        {"Enter with Enter-sends on", true, Qt::Key_Return, {}, true, false},
        {"keypad Enter with Enter-sends on", true, Qt::Key_Enter, Pad, true, false},
        {"Enter with Enter-sends off", false, Qt::Key_Return, {}, false, true},
        {"Ctrl+Enter with Enter-sends off", false, Qt::Key_Return, Ctrl, true, false},
        {"Shift+Enter", true, Qt::Key_Return, Qt::ShiftModifier, false, true},
        {"Alt+Enter with Enter-sends on", true, Qt::Key_Return, Qt::AltModifier, false, false},
        {"Ctrl+Alt+Enter with Enter-sends off", false, Qt::Key_Return, Ctrl | Qt::AltModifier, false, false},
    };
    HostWindowFixture f;
    for (const EnterCase &c : cases) {
        // Set for every row because the fixture is shared and the previous row may have left the
        // other value.
        f.vm->setEnterSendsMessage(c.EnterSends);
        f.Focus(f.Composer());
        // Replaces whatever the previous row left and puts the caret at the end, so that a line
        // break gives "hello\n" and not a split word.
        f.Type(QStringLiteral("hello"));
        const QStringList ops = f.Press(f.Composer(), c.Key, c.Modifiers);
        // Looks for the send among the operations instead of comparing the whole list, so other
        // operations noted during the same press do not matter.
        EXPECT_EQ(ops.contains(QStringLiteral("SendCommand")), c.Sends) << c.Name << ": " << describe(ops);
        // The key is taken exactly when it sends. The new line of Shift+Enter is therefore made by
        // the text box itself, from a key the router passed on.
        EXPECT_EQ(f.router->LastKeyHandled(), c.Sends) << c.Name;
        if (c.NewLine)
            EXPECT_EQ(f.Composer()->toPlainText(), QStringLiteral("hello\n")) << c.Name;
        else
            EXPECT_FALSE(f.Composer()->toPlainText().contains(u'\n')) << c.Name;
    }
}

// Up has two meanings, and the text in the composer decides which one applies.
TEST(KeyRouting, UpInABlankComposerEditsTheLastMessageAndMovesTheCaretOtherwise)
{
    HostWindowFixture f;
    f.Focus(f.Composer());
    // Two spaces instead of an empty box: text made only of whitespace counts as blank too.
    f.Type(QStringLiteral("  "));
    EXPECT_TRUE(f.Press(f.Composer(), Qt::Key_Up).contains(QStringLiteral("TryEditLastOutgoingMessage")));
    f.Type(QStringLiteral("hi"));
    EXPECT_FALSE(f.Press(f.Composer(), Qt::Key_Up).contains(QStringLiteral("TryEditLastOutgoingMessage")));
    // With real text in the box the key is not taken, so the text box gets it for its own caret
    // movement.
    EXPECT_FALSE(f.router->LastKeyHandled());
}

// Checks the range handed to the style operation, its independence from the direction of the drag,
// and the toggling of the style.
TEST(KeyRouting, StyleKeysTakeTheSelectionWhereItIsAndNothingWithoutOne)
{
    HostWindowFixture f;
    f.Focus(f.Composer());
    f.Type(QStringLiteral("ok ok"));
    EXPECT_TRUE(f.Press(f.Composer(), Qt::Key_B, Ctrl).isEmpty());
    // With no selection no operation runs, yet the key is still taken, so it does not reach the
    // text box.
    EXPECT_TRUE(f.router->LastKeyHandled());
    EXPECT_TRUE(f.vm->ComposeTextStyles().isEmpty());
    EXPECT_EQ(f.Composer()->toPlainText(), QStringLiteral("ok ok"));

    // The second "ok", dragged left to right and then right to left.
    for (const auto &[anchor, position] : {std::pair{3, 5}, std::pair{5, 3}}) {
        // textCursor returns a copy, so the selection takes effect only with setTextCursor below.
        // The first setPosition sets the anchor; KeepAnchor then moves just the caret.
        QTextCursor cursor = f.Composer()->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        f.Composer()->setTextCursor(cursor);
        // The last two numbers are start and length: characters 3 and 4 give start 3, length 2,
        // for both drag directions. The box holds "ok" twice, so a range found by searching for
        // the selected text would wrongly start at 0.
        EXPECT_EQ(describe(f.Press(f.Composer(), Qt::Key_B, Ctrl)), "TryApplyComposeStyle(1, 3, 2)");
        const QList<Quelvan::Core::Models::MessageTextStyle> bold = {
            {3, 2, Quelvan::Core::Models::MessageTextStyleKind::Bold}};
        EXPECT_EQ(f.vm->ComposeTextStyles(), bold);
        // Pressed again, the style goes.
        f.Press(f.Composer(), Qt::Key_B, Ctrl);
        // Removing the style also gives the second drag direction an empty list to start from.
        EXPECT_TRUE(f.vm->ComposeTextStyles().isEmpty());
    }
}

// Puts four kinds of content on the clipboard in turn and presses Ctrl+V for each: files during an
// edit, an image alone, an image with text, and files with no edit going on.
TEST(KeyRouting, PasteSendsFilesOrTheImageOnlyWhereItMayAndPastesTextOtherwise)
{
    HostWindowFixture f;
    Corvanti::Testing::TempDataDir temp;
    const QString file = temp.file(QStringLiteral("notes.txt"));
    {
        // The inner scope closes the file, so its contents are on disk before a paste can use it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("notes");
    }
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // Each call builds new data because the clipboard takes ownership of what it is given. The
    // drain lets the change be noticed before the key is pressed.
    auto clipboard = [](auto fill) {
        auto *data = new QMimeData();
        fill(data);
        QGuiApplication::clipboard()->setMimeData(data);
        drainUiLoop();
    };
    // Carries the file and its name as text together, so the composer's content shows which of the
    // two was used.
    auto filesAndName = [&](QMimeData *d) {
        d->setUrls({QUrl::fromLocalFile(file)});
        d->setText(QStringLiteral("notes.txt"));
    };
    // The recorded name includes the full path, so a match also proves that the right file was
    // passed on.
    const QString sendFiles = QStringLiteral("SendDroppedFilesAsync(%1)").arg(file);

    f.Focus(f.Composer());
    // Files while a message is being edited: the text box pastes the text.
    f.vm->setEditTargetId(QStringLiteral("m1"));
    clipboard(filesAndName);
    // Empties the composer, so that whatever is in it after the key press came from the paste.
    f.Type(QString());
    EXPECT_FALSE(f.Press(f.Composer(), Qt::Key_V, Ctrl).contains(sendFiles));
    EXPECT_FALSE(f.router->LastKeyHandled());
    EXPECT_EQ(f.Composer()->toPlainText(), QStringLiteral("notes.txt"));
    // Ends the edit; otherwise the later cases would still run under the rules for an edited
    // message.
    f.vm->setEditTargetId(QString());

    // An image alone goes the pasted-image way.
    clipboard([&](QMimeData *d) { d->setImageData(image); });
    f.Type(QString());
    EXPECT_TRUE(f.Press(f.Composer(), Qt::Key_V, Ctrl).contains(QStringLiteral("PasteClipboardImageCommand")));
    EXPECT_TRUE(f.router->LastKeyHandled());

    // An image with text pastes the text.
    clipboard([&](QMimeData *d) {
        d->setImageData(image);
        d->setText(QStringLiteral("caption"));
    });
    f.Type(QString());
    EXPECT_FALSE(f.Press(f.Composer(), Qt::Key_V, Ctrl).contains(QStringLiteral("PasteClipboardImageCommand")));
    EXPECT_EQ(f.Composer()->toPlainText(), QStringLiteral("caption"));

    // Files in the normal state are sent.
    clipboard(filesAndName);
    f.Type(QString());
    EXPECT_TRUE(f.Press(f.Composer(), Qt::Key_V, Ctrl).contains(sendFiles));
    EXPECT_TRUE(f.router->LastKeyHandled());
    // The clipboard also held "notes.txt" as text, so an empty box proves that sending the files
    // replaced the text paste.
    EXPECT_TRUE(f.Composer()->toPlainText().isEmpty());
    // One more turn for whatever the started send has posted, before the fixture is torn down.
    f.RunOneTurn();
}

// Marks the limits of a router's area, first with a second window and then with a router that
// covers only part of its own.
TEST(KeyRouting, KeysOfOtherWindowsAndOfTheWindowsOtherPartsReachTheirInputUntouched)
{
    HostWindowFixture f;
    QWidget other;
    // Owned by the other window, which has no router on it.
    auto *line = new QLineEdit(&other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    f.Focus(line);
    for (const auto &[key, mods] :
         {std::pair{Qt::Key_1, Ctrl}, std::pair{Qt::Key_F, Ctrl}, std::pair{Qt::Key_Tab, Ctrl}})
        EXPECT_TRUE(f.Press(line, key, mods).isEmpty()) << key;
    // Press always returns what the fixture's view ran, even for a key sent to a widget elsewhere,
    // so an empty list means the view was not involved.
    EXPECT_TRUE(f.Press(line, Qt::Key_X).isEmpty());
    EXPECT_EQ(line->text(), QStringLiteral("x"));
    // Ctrl+1 alone could not show this, since c1 is the first chat anyway; Ctrl+Tab would have
    // moved the selection to c2.
    EXPECT_EQ(f.Selected(), QStringLiteral("c1"));

    // A host whose area is only the view's part of the window leaves the rest of it alone.
    delete f.router;
    // The router that covers the whole window is deleted first, since it would go on answering
    // keys pressed in the line edit. The new one has the view itself as its area.
    f.router = new Quelvan::Controls::HostInputRouter(
        f.view, [&f]() -> Quelvan::Controls::RovoziAppView * { return f.view; }, f.view);
    // The other window was shown in the meantime and may have become the active one.
    f.window->activateWindow();
    f.Focus(f.elsewhere);
    EXPECT_TRUE(f.Press(f.elsewhere, Qt::Key_1, Ctrl).isEmpty());
    EXPECT_TRUE(f.Press(f.elsewhere, Qt::Key_X).isEmpty());
    EXPECT_EQ(f.elsewhere->text(), QStringLiteral("x"));
    EXPECT_EQ(f.Selected(), QStringLiteral("c1"));
    f.Focus(f.Composer());
    // Shows that the new router does work inside its area, so the empty lists above come from the
    // limit and not from a router that answers nothing.
    EXPECT_EQ(describe(f.Press(f.Composer(), Qt::Key_Tab, Ctrl)), "SelectAdjacentConversation(1, false)");
}

// The text box stores some characters differently from the plain text it hands out; the style
// range must fit the plain text all the same.
TEST(KeyRouting, AStyleKeyTakesASelectionOverALineBreakOrANonBreakingSpace)
{
    HostWindowFixture f;
    f.Focus(f.Composer());
    // "ab", Shift+Enter, "cd": the box holds its own line separator, the text a newline.
    f.Type(QStringLiteral("ab"));
    f.Press(f.Composer(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(f.Composer(), QStringLiteral("cd"));
    drainUiLoop();
    ASSERT_EQ(f.vm->ComposeText(), QStringLiteral("ab\ncd"));
    f.Composer()->selectAll();
    // The break counts as one character: a, b, newline, c, d give start 0 and length 5.
    EXPECT_EQ(describe(f.Press(f.Composer(), Qt::Key_B, Ctrl)), "TryApplyComposeStyle(1, 0, 5)");

    f.Type(QStringLiteral("a") + QChar(QChar::Nbsp) + QStringLiteral("b"));
    f.Composer()->selectAll();
    // Three characters with the non-breaking space in the middle. The first number is 2 for
    // Ctrl+I, where Ctrl+B gave 1.
    EXPECT_EQ(describe(f.Press(f.Composer(), Qt::Key_I, Ctrl)), "TryApplyComposeStyle(2, 0, 3)");
}

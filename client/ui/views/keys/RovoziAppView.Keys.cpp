// The window's keyboard shortcuts, the composer text box's own keys and the pointer rule that
// closes the composer's pop-ups. The host hands every key press of its window to HandleKeyDown
// before the focused element sees it (HostInputRouter); a rule that handles a key accepts it.

#include "client/ui/views/RovoziAppView.h"

#include "client/core/input/KeyboardShortcuts.h"
#include "client/core/messages/MessageTexts.h"
#include "common/Tasks.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>


namespace Quelvan::Controls {

namespace K = Core::Util;
using K::KeyChord;

namespace {

// A matching chord does not settle the matter: the operation's own result decides whether the key
// counts as handled. The test sees the chord alone, so anything that depends on state, such as a
// selected conversation, has to be answered by that result.
struct NamedRule {
    bool (*Matches)(const KeyChord &);
    // Doubles as a key: HandleKeyDown compares this text to choose the box that gets the focus
    // afterwards. A name changed here but not there loses its focus step, and nothing reports it.
    const char *Name;
    // True means the operation took the key; false lets the search go on with the next row and
    // then with the rules after the table.
    bool (ViewModels::MainViewModel::*Operation)();
};

// The shortcuts that open or act on something, in the order they are tried (the window's rules
// 20 to 38, the composer's 5 to 23). Those that focus an element afterwards are marked below.
const NamedRule kOpenRules[] = {
    {K::ShortcutGuideKeys::ShouldOpen, "OpenShortcutGuide", &ViewModels::MainViewModel::OpenShortcutGuide},
    {K::ChatSearchKeys::ShouldOpen, "OpenChatSearch", &ViewModels::MainViewModel::OpenChatSearch},
    {K::GlobalSearchKeys::ShouldOpen, "OpenGlobalSearch", &ViewModels::MainViewModel::OpenGlobalSearch},
    {K::NewChatKeys::ShouldOpen, "OpenNewChat", &ViewModels::MainViewModel::OpenNewChat},
    {K::NewGroupKeys::ShouldOpen, "OpenNewGroup", &ViewModels::MainViewModel::OpenNewGroup},
    {K::ArchiveChatKeys::ShouldToggle, "TryArchiveSelectedConversation",
     &ViewModels::MainViewModel::TryArchiveSelectedConversation},
    {K::MuteChatKeys::ShouldToggle, "TryMuteSelectedConversation",
     &ViewModels::MainViewModel::TryMuteSelectedConversation},
    {K::MarkUnreadKeys::ShouldMark, "TryMarkSelectedUnread", &ViewModels::MainViewModel::TryMarkSelectedUnread},
    {K::CloseChatKeys::ShouldClose, "TryCloseSelectedConversation",
     &ViewModels::MainViewModel::TryCloseSelectedConversation},
    {K::SettingsKeys::ShouldOpen, "OpenSettings", &ViewModels::MainViewModel::OpenSettings},
    {K::EmojiPickerKeys::ShouldOpen, "OpenEmojiPicker", &ViewModels::MainViewModel::OpenEmojiPicker},
    {K::StickerPickerKeys::ShouldOpen, "OpenStickerPicker", &ViewModels::MainViewModel::OpenStickerPicker},
    {K::GifPickerKeys::ShouldOpen, "OpenGifPicker", &ViewModels::MainViewModel::OpenGifPicker},
    {K::AttachFileKeys::ShouldOpen, "TryAttachFile", &ViewModels::MainViewModel::TryAttachFile},
    {K::VoiceRecordKeys::ShouldToggle, "TryToggleVoiceRecord", &ViewModels::MainViewModel::TryToggleVoiceRecord},
    {K::NavSectionKeys::ShouldCycle, "CycleNavSection", &ViewModels::MainViewModel::CycleNavSection},
    {K::ChatMenuKeys::ShouldOpen, "OpenChatMenu", &ViewModels::MainViewModel::OpenChatMenu},
    {K::ComposerFocusKeys::ShouldFocus, "TryFocusComposer", &ViewModels::MainViewModel::TryFocusComposer},
    {K::ExpandComposerKeys::ShouldExpand, "ExpandComposer", &ViewModels::MainViewModel::ExpandComposer},
};

bool noModifiers(const KeyChord &k)
{
    return !k.ControlOrCommand && !k.Shift && !k.Alt;
}

} // namespace

// Runs the operation at once and hands back its result. An empty std::function gives false, where
// calling it would throw. The first argument, the text of the call, is not read here.
bool RovoziAppView::RunOperation(const QString &, const std::function<bool()> &operation)
{
    return operation && operation();
}

// Returns true as soon as one rule has accepted the event. False means the event was left as it
// came, so HandleKeyDown can go on with the same key. A chord that matches but whose operation
// returns false falls through to the rules below it.
bool RovoziAppView::TryHandleZoomOrDetails(QKeyEvent *event, bool primary, bool shift, bool alt)
{
    auto *vm = _viewModel.data();
    if (!event || !vm)
        return false;
    const KeyChord k{event->key(), primary, shift, alt};
    auto run = [&](const QString &call, auto op) {
        if (!RunOperation(call, [vm, op] { return op(vm); }))
            return false;
        event->accept();
        return true;
    };
    using VM = ViewModels::MainViewModel;
    if (K::ZoomKeys::ShouldZoomIn(k) && run(QStringLiteral("TryZoom(1)"), [](VM *m) { return m->TryZoom(1); }))
        return true;
    if (K::ZoomKeys::ShouldZoomOut(k) && run(QStringLiteral("TryZoom(-1)"), [](VM *m) { return m->TryZoom(-1); }))
        return true;
    if (K::ZoomKeys::ShouldReset(k) && run(QStringLiteral("TryZoom(0)"), [](VM *m) { return m->TryZoom(0); }))
        return true;
    if (K::MessageDetailsKeys::ShouldOpen(k)
        && run(QStringLiteral("TryOpenMessageDetails"), [](VM *m) { return m->TryOpenMessageDetails(); }))
        return true;
    if (K::ChatScrollKeys::ShouldScrollTop(k)
        && run(QStringLiteral("TryScrollChat(true)"), [](VM *m) { return m->TryScrollChat(true); }))
        return true;
    if (K::ChatScrollKeys::ShouldScrollBottom(k)
        && run(QStringLiteral("TryScrollChat(false)"), [](VM *m) { return m->TryScrollChat(false); }))
        return true;
    if (K::ChatJumpKeys::ShouldFocusUnreadOrLast(k)
        && run(QStringLiteral("TryJumpUnreadOrLast"), [](VM *m) { return m->TryJumpUnreadOrLast(); }))
        return true;
    if (K::ChatSearchNav::ShouldStepNext(k)
        && run(QStringLiteral("TryStepChatSearch(true)"), [](VM *m) { return m->TryStepChatSearch(true); }))
        return true;
    if (K::ChatSearchNav::ShouldStepPrevious(k)
        && run(QStringLiteral("TryStepChatSearch(false)"), [](VM *m) { return m->TryStepChatSearch(false); }))
        return true;
    // A text box on the player that has the keyboard (a story's reply box) keeps its own caret keys
    // and spaces; boxes the player covers (the composer) do not see them.
    if (vm->IsMediaPlayerOpen() && !PlayerTextBoxHasKeyboard()) {
        // The viewer keeps its arrows even at either end of its list.
        if (K::MediaPlayerNav::ShouldStepOlder(k)) {
            // The result is dropped on purpose of the rule: a step that returns false still
            // accepts the key, or the arrow would go on to the focused element behind the player.
            RunOperation(QStringLiteral("TryStepMediaPlayer(false)"), [vm] { return vm->TryStepMediaPlayer(false); });
            event->accept();
            return true;
        }
        if (K::MediaPlayerNav::ShouldStepNewer(k)) {
            RunOperation(QStringLiteral("TryStepMediaPlayer(true)"), [vm] { return vm->TryStepMediaPlayer(true); });
            event->accept();
            return true;
        }
        // Unlike the two steps above, this key is accepted only when the toggle returns true;
        // otherwise it goes on to the rules below.
        if (K::MediaPlayerNav::ShouldTogglePause(k)
            && run(QStringLiteral("TryToggleMediaPlayerPause"), [](VM *m) { return m->TryToggleMediaPlayerPause(); }))
            return true;
    }
    if (K::SaveAttachmentKeys::ShouldSave(k)
        && run(QStringLiteral("TrySaveAttachmentShortcut"), [](VM *m) { return m->TrySaveAttachmentShortcut(); }))
        return true;
    if (K::MessageActionKeys::ShouldReply(k)
        && run(QStringLiteral("TryReplyShortcut"), [](VM *m) { return m->TryReplyShortcut(); }))
        return true;
    if (K::MessageActionKeys::ShouldForward(k)
        && run(QStringLiteral("TryForwardShortcut"), [](VM *m) { return m->TryForwardShortcut(); }))
        return true;
    if (K::MessageActionKeys::ShouldDelete(k)
        && run(QStringLiteral("TryDeleteShortcut"), [](VM *m) { return m->TryDeleteShortcut(); }))
        return true;
    if (K::MessageActionKeys::ShouldOpenContextMenu(k)
        && run(QStringLiteral("TryOpenMessageContextMenuShortcut"),
               [](VM *m) { return m->TryOpenMessageContextMenuShortcut(); }))
        return true;
    return false;
}

// Tells whether an editable text box inside the player overlay has the focus. It climbs from the
// focused widget's parent until it meets the overlay; reaching this view first means the box lies
// elsewhere.
bool RovoziAppView::PlayerTextBoxHasKeyboard() const
{
    QWidget *focus = window() ? window()->focusWidget() : nullptr;
    // isAncestorOf is false for the view itself and for widgets outside it. In both cases, as with
    // no focus at all, player stays null and the answer is false.
    QWidget *player = focus && isAncestorOf(focus) ? focus->parentWidget() : nullptr;
    // The overlay's object name has to stay equal to this text. If it differs, the climb ends at
    // the view and the player takes the arrows even while a reply is being typed.
    while (player && player != this && player->objectName() != QLatin1String("mediaPlayerOverlay"))
        player = player->parentWidget();
    if (!player || player == this)
        return false;
    // A read-only box does not count, so the player keeps its keys there. Three casts are needed
    // because these Qt classes share no base class that has isReadOnly.
    if (const auto *line = qobject_cast<const QLineEdit *>(focus))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(focus))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(focus))
        return !rich->isReadOnly();
    return false;
}

// Order decides here: Escape, the zoom and message rules, text styles, quit, the table, the
// conversation jumps and at last the composer's own keys. Each stage either returns or leaves the
// event to the next, so moving one changes which rule wins a shared chord.
void RovoziAppView::HandleKeyDown(QKeyEvent *event)
{
    ++_forwardedInput;
    if (!event)
        return;
    // The view decides: a key no rule handles is left to the focused element.
    event->ignore();
    auto *vm = _viewModel.data();
    if (_disposed || !vm)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl and Meta count as the same modifier, so Meta+V is treated as a paste just as Ctrl+V is.
    // On macOS Qt reports the Command key as ControlModifier.
    const bool primary = mods.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    const KeyChord k{event->key(), primary, shift, alt};
    // The composer's rules hold every window rule, in the same order, with its own keys among
    // them; while its text box has the focus they are the ones tried.
    const bool composer = _composeTextBox && _composeTextBox->window()->focusWidget() == _composeTextBox;
    auto handled = [event](bool yes) {
        if (yes)
            event->accept();
        return yes;
    };

    // Escape is settled here whatever the result. When nothing was dismissed the event stays
    // ignored and reaches the focused element, and no later rule is tried.
    if (event->key() == Qt::Key_Escape) {
        handled(RunOperation(QStringLiteral("TryDismissRegisteredOverlay"),
                             [vm] { return vm->TryDismissRegisteredOverlay(); }));
        return;
    }
    if (TryHandleZoomOrDetails(event, primary, shift, alt))
        return;
    if (composer) {
        // Tried ahead of the table, so a chord known to both styles text while the composer has
        // the focus. The key is accepted before the selection is read: with no selection to be
        // had, it does nothing and does not reach the text box either.
        if (const auto kind = K::TextFormatKeys::Kind(k)) {
            event->accept();
            int start = 0;
            int length = 0;
            if (!TryGetComposeSelection(start, length))
                return;
            const int kindNumber = int(*kind);
            const bool styled = RunOperation(
                QStringLiteral("TryApplyComposeStyle(%1, %2, %3)").arg(kindNumber).arg(start).arg(length),
                [vm, kind, start, length] { return vm->TryApplyComposeStyle(*kind, start, length); });
            if (styled)
                UpdateComposeEmojiOverlay();
            return;
        }
    }
    if (K::QuitAppKeys::ShouldQuit(k)) {
        // Handled before the host acts: a host without a window to close still takes the key.
        event->accept();
        IRovoziAppHost *host = _host;
        RunOperation(QStringLiteral("RequestQuit"), [host] {
            if (host)
                host->RequestQuit();
            return true;
        });
        return;
    }
    // A row that matches but returns false does not end the loop. If TryMarkSelectedUnread returns
    // false, the rows below it are still tried with the same chord, then the jump rules; if none
    // takes it, the event stays ignored.
    for (const NamedRule &rule : kOpenRules) {
        if (!rule.Matches(k))
            continue;
        const auto op = rule.Operation;
        if (!handled(RunOperation(QString::fromLatin1(rule.Name), [vm, op] { return (vm->*op)(); })))
            continue;
        // The focus is posted, not set at once, because the two search helpers do nothing while
        // their box is hidden, and the operation may only just have asked for it to be shown.
        const QLatin1StringView name(rule.Name);
        if (name == QLatin1String("OpenChatSearch"))
            Post([this] { FocusChatSearchBox(); });
        else if (name == QLatin1String("OpenGlobalSearch"))
            Post([this] { FocusGlobalSearchBox(); });
        else if (name == QLatin1String("TryFocusComposer") || name == QLatin1String("ExpandComposer"))
            Post([this] { FocusComposeBox(); });
        return;
    }
    // The test is on the optional, not on the number inside it, so index 0, the first
    // conversation, is a match like the others.
    if (const auto index = K::JumpConversationKeys::ZeroBasedIndex(k)) {
        const int i = *index;
        if (handled(RunOperation(QStringLiteral("TryJumpToConversation(%1)").arg(i),
                                 [vm, i] { return vm->TryJumpToConversation(i); })))
            return;
    }
    // The second argument is the UnreadOnly flag of the next rule; false here means that read
    // conversations are not skipped.
    if (const auto delta = K::ConversationTabKeys::Delta(k)) {
        const int d = *delta;
        if (handled(RunOperation(QStringLiteral("SelectAdjacentConversation(%1, false)").arg(d),
                                 [vm, d] { return vm->SelectAdjacentConversation(d, false); })))
            return;
    }
    if (const auto step = K::ConversationNavKeys::Step(k)) {
        const auto s = *step;
        if (handled(RunOperation(
                QStringLiteral("SelectAdjacentConversation(%1, %2)").arg(s.Delta).arg(s.UnreadOnly ? "true" : "false"),
                [vm, s] { return vm->SelectAdjacentConversation(s.Delta, s.UnreadOnly); })))
            return;
    }
    if (!composer)
        return;

    // The composer's own last rules: Up edits the last message, the paste rule, Enter sends.
    SyncComposeTextFromUi();
    // Spaces alone count as empty, because the text is trimmed. The sync has to come before this
    // test, or it would judge the text the view model held before the latest typing.
    if (K::EditLastMessageKeys::ShouldEdit(k, vm->ComposeText().trimmed().isEmpty())
        && handled(RunOperation(QStringLiteral("TryEditLastOutgoingMessage"),
                                [vm] { return vm->TryEditLastOutgoingMessage(); })))
        return;
    // With Shift or Alt added, the chord goes to the send rule below. Once inside this block,
    // every path returns, so a plain paste never gets that far.
    if (event->key() == Qt::Key_V && primary && !shift && !alt) {
        const QStringList paths = _host ? _host->GetClipboardFilePaths() : QStringList();
        // This filtered list only decides whether the rule applies; the unfiltered paths are what
        // is sent.
        const QStringList files = Core::Util::FileDropSend::ExistingFiles(paths);
        if (!files.isEmpty() && vm->ShowChatComposer() && !vm->IsShowingSettings() && !vm->IsShowingNewChatPanel()
            && !vm->HasEditTarget() && !vm->IsRecordingVoice()) {
            event->accept();
            QPointer<ViewModels::MainViewModel> weak(vm);
            RunOperation(QStringLiteral("SendDroppedFilesAsync(%1)").arg(paths.join(QLatin1Char(';'))),
                         [weak, paths] {
                             if (weak)
                                 Corvanti::fireAndForget(weak->SendDroppedFilesAsync(paths), QStringLiteral("SendDroppedFilesAsync"));
                             return true;
                         });
            return;
        }
        bool hasImage = false;
        bool hasText = false;
        // An image is taken only when no text lies beside it. With hasImage and hasText both true
        // the event stays ignored, and the text box pastes the text.
        if (_host && _host->TryPeekClipboardImage(hasImage, hasText) && hasImage && !hasText && vm->ShowChatComposer()
            && !vm->HasEditTarget()) {
            event->accept();
            auto paste = CommandAction(QStringLiteral("PasteClipboardImageCommand"));
            RunOperation(QStringLiteral("PasteClipboardImageCommand"), [paste] {
                paste();
                return true;
            });
            return;
        }
        // The text box pastes the clipboard's text itself.
        return;
    }
    // When this is false the event stays ignored, so the text box handles the key itself, for
    // instance by starting a new line.
    if (K::ComposeSendKeys::ShouldSend(vm->EnterSendsMessage(), k)) {
        event->accept();
        auto send = CommandAction(QStringLiteral("SendCommand"));
        RunOperation(QStringLiteral("SendCommand"), [send] {
            send();
            return true;
        });
    }
}

// Works in two steps: where the press fell is worked out now, while the pop-ups are as the user
// saw them, and the closing is posted. The press is not accepted here, and a null press counts as
// outside both pop-ups.
void RovoziAppView::HandlePreviewMouseDown(QMouseEvent *press)
{
    ++_forwardedInput;
    if (_disposed)
        return;
    // The pop-ups are children of the view: a press inside one is the pop-up's own.
    const auto inside = [this, press](const QWidget *popup) {
        // geometry() is in the parent's coordinates, here the view's, so the global position is
        // mapped into the view first. A hidden pop-up keeps its old geometry, hence the isVisible
        // test.
        return press && popup && popup->isVisible() &&
               popup->geometry().contains(mapFromGlobal(press->globalPosition().toPoint()));
    };
    const bool inAttach = inside(_attachPopup);
    const bool inEmoji = inside(_emojiPopup);
    // Runs after the press reached its element, so a press on the attach or emoji button has set
    // that button's flag by then and leaves its pop-up to the button's own toggle.
    Post([this, inAttach, inEmoji] {
        auto *vm = _viewModel.data();
        // A press in either pop-up leaves both as they are; the flags are cleared so that they
        // cannot affect the next press.
        if (inAttach || inEmoji) {
            _attachButtonMouseDown = false;
            _emojiButtonMouseDown = false;
            return;
        }
        // Closing the menu for a press on its own button would let the button's toggle find it
        // closed and open it again.
        if (vm && !_attachButtonMouseDown && vm->IsAttachMenuOpen()) {
            auto close = CommandAction(QStringLiteral("CloseAttachMenuCommand"));
            RunOperation(QStringLiteral("CloseAttachMenuCommand"), [close] {
                close();
                return true;
            });
        }
        if (vm && !_emojiButtonMouseDown && vm->IsEmojiPickerOpen()) {
            auto close = CommandAction(QStringLiteral("CloseEmojiPickerCommand"));
            RunOperation(QStringLiteral("CloseEmojiPickerCommand"), [close] {
                close();
                return true;
            });
        }
        // A flag excuses one press only. Left set, it would keep the pop-up open at the next press
        // outside it.
        _attachButtonMouseDown = false;
        _emojiButtonMouseDown = false;
    });
}

void RovoziAppView::FocusChatSearchBox()
{
    // Qt remembers a focus request made on a hidden widget and grants it once the widget is shown.
    // Without the visibility test, a search closed before this posted call could take the keyboard
    // much later.
    if (_chatSearchBox && _chatSearchBox->isVisible())
        _chatSearchBox->setFocus(Qt::ShortcutFocusReason);
}

void RovoziAppView::FocusGlobalSearchBox()
{
    if (_globalSearchBox && _globalSearchBox->isVisible())
        _globalSearchBox->setFocus(Qt::ShortcutFocusReason);
}

} // namespace Quelvan::Controls

// The composer block at the foot of the chat thread: the banners of a message request, a changed
// safety number, the reply and edit targets and a running recording; the mention picker; the
// compose float; the message-selection bar; and the composer bar with its buttons and input.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/pickers/ContactPickListItem.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/LeftPress.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/rendering/history/VoiceWaveformBar.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"
#include "client/ui/views/composer/ComposerBindings.h"

#include "common/viewmodel/Binding.h"

#include <QEvent>
#include <QListWidget>

namespace Quelvan::Controls {

using Rendering::AppTheme;
namespace O = Overlays;
using O::Length;
using ViewModels::MainViewModel;

namespace {

// Children are laid out in the order they are added. In the dock panels below, the docked children
// go in first and the one without a dock side goes in last, to take the space that is left.
void add(QWidget *panel, QWidget *child)
{
    O::OverlayShell::AddContent(panel, child);
}

// Sets flag on every mouse-button press of the element, before its click.
class PressFlag : public QObject {
public:
    // The element is the parent, so Qt deletes the filter together with it and the callers need
    // not keep the pointer. The flag is only borrowed: it has to outlive the element, which holds
    // for the view's own fields passed below.
    PressFlag(QWidget *element, bool *flag) : QObject(element), m_flag(flag) { element->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Any button counts, not only the left one. The flag is set here and never cleared, so
        // whoever reads it has to reset it.
        if (event->type() == QEvent::MouseButtonPress)
            *m_flag = true;
        // False lets the event go on to the element; true would swallow the press, and the button
        // would never report a click.
        return false;
    }

private:
    bool *m_flag;
};

// The selected chat's copy of its username, when it offers one; the press is taken either way.
std::function<bool()> copySelectedUsername(MainViewModel *vm)
{
    // The closure is kept by a press handler and may run long after this call, so it holds a
    // QPointer, which turns null once the view model is destroyed.
    QPointer<MainViewModel> weak(vm);
    return [weak] {
        // The row is looked up at the press and not while building, so one closure serves
        // whichever chat is selected by then. No view model and no selected row both end up as
        // null here.
        auto *row = weak ? weak->SelectedRow() : nullptr;
        // The row offers the copy as a callable that may be unset, hence the test before the call.
        if (row && row->CopyUsernameFromSettings)
            row->CopyUsernameFromSettings();
        return true;
    };
}

// The block has no parent until add() puts it into a panel. An empty value is fine for texts that
// a binding or a follower fills later. The colour given is fixed; a text that should follow the
// theme needs a binding of its own, as the selection count has.
O::TextBlock *text(O::ZoomMetrics &zoom, const QString &value, float size, const QString &colour, bool bold = false)
{
    auto *t = new O::TextBlock(zoom, value, size);
    t->SetForeground(colour);
    t->SetBold(bold);
    return t;
}

// Gives the shared frame of a strip: full width, height from its content, docked to the top, so
// strips stack in the order they are added. Visibility is left to the caller. The mention picker
// overrides the height and the stroke set here.
O::BorderBox *banner(O::ZoomMetrics &zoom, const char *name, const QString &background, const QString &padding)
{
    auto *b = new O::BorderBox(zoom);
    // The name is read as Latin-1, so it has to stay plain ASCII.
    b->setObjectName(QString::fromLatin1(name));
    O::SetDock(b, zoom, O::DockSide::Top);
    O::SetSize(b, zoom, Length::Percent(100), Length::Auto());
    b->SetBorderStroke(QStringLiteral("0"));
    b->SetBackground(background);
    b->SetPadding(padding);
    return b;
}

// A width of 0 or less means as wide as the label needs: 72 gives a fixed 72 px, while the 0
// passed by the selection bar gives Auto. The height is fixed in either case. An empty click
// function must not be passed, as calling it throws.
O::ContentButton *textButton(O::ZoomMetrics &zoom, const QString &label, float w, float h, float left,
                             const QString &background, const QString &foreground, std::function<void()> click)
{
    auto *b = new O::ContentButton(zoom);
    b->setText(label);
    // The label doubles as the object name, so rewording a button also changes the name it is
    // found by.
    b->setObjectName(label);
    O::SetSize(b, zoom, w > 0 ? Length::Px(w) : Length::Auto(), Length::Px(h));
    O::SetMargin(b, zoom, left, 0, 0, 0);
    b->SetBackground(background);
    // An empty colour keeps the button's default foreground; the cancel button of the selection
    // bar relies on this.
    if (!foreground.isEmpty())
        b->SetForeground(foreground);
    b->SetBorderFill(QStringLiteral("Transparent"));
    b->SetCornerRadius(QStringLiteral("8"));
    b->SetFontSize(13);
    // The button is the context object, so the connection ends with it. The closure owns the
    // action, and the checked state sent by the signal is dropped.
    QObject::connect(b, &QAbstractButton::clicked, b, [click = std::move(click)] { click(); });
    return b;
}

// Docked to the right, so it has to be added to its dock panel before the undocked content that
// fills the rest.
O::ContentButton *closeButton(O::ZoomMetrics &zoom, std::function<void()> click)
{
    auto *b = new O::ContentButton(zoom);
    b->setObjectName(QStringLiteral("CloseButton"));
    b->SetContent(Rendering::UiIcon::Create(QStringLiteral("✕"), 14));
    O::SetSize(b, zoom, Length::Px(28), Length::Px(24));
    O::SetDock(b, zoom, O::DockSide::Right);
    QObject::connect(b, &QAbstractButton::clicked, b, [click = std::move(click)] { click(); });
    return b;
}

QWidget *row(O::ZoomMetrics &zoom, float top)
{
    QWidget *r = O::StackPanel(Qt::Horizontal);
    O::SetMargin(r, zoom, 0, top, 0, 0);
    return r;
}

} // namespace

// Builds the block in one pass: the two pop-up anchors, the frame, then the numbered sections,
// which appear from top to bottom in the order they are added to dock. Later changes reach the
// widgets through bindings and followers on the view model, so nothing is rebuilt as a whole. The
// caller has to place the returned block.
QWidget *RovoziAppView::BuildChatComposer()
{
    // Must not be null: the edit banner reads its title from vm directly while building, and many
    // of the closures below keep this raw pointer.
    MainViewModel *vm = _viewModel.data();
    // This refers to the view's own field. The closures that capture zoom by reference therefore
    // stay valid after this method returns, which would not be so with a local copy.
    O::ZoomMetrics &zoom = _zoom;

    // The two pop-up anchors come first, so that both pop-ups exist before the rest is built.
    auto *attach = new O::ContentButton(zoom);
    attach->setObjectName(QStringLiteral("AttachButton"));
    auto *emoji = new O::ContentButton(zoom);
    emoji->setObjectName(QStringLiteral("EmojiButton"));
    // A click on either opens its pop-up and leaves the keyboard where it was (the composer, or
    // the picker's search once it shows); Tab still reaches them.
    attach->setFocusPolicy(Qt::TabFocus);
    emoji->setFocusPolicy(Qt::TabFocus);
    // Both fields are set before the two Ensure calls, which take no arguments and so depend on
    // what the view already holds. The buttons get their look and their place only in section 9.
    _attachButton = attach;
    _emojiButton = emoji;
    EnsureAttachPopup();
    EnsureEmojiPopup();

    auto *block = new O::BorderBox(zoom);
    block->setObjectName(QStringLiteral("ChatComposer"));
    O::SetDock(block, zoom, O::DockSide::Bottom);
    O::SetSize(block, zoom, Length::Percent(100), Length::Auto());
    block->SetBackground(QStringLiteral("#FFFFFF"));
    block->SetBorderFill(QStringLiteral("Transparent"));
    block->SetBorderStroke(QStringLiteral("0"));
    // The white set above is just the starting colour; from here on the background follows the
    // theme.
    O::BindColour(block, vm, QStringLiteral("ThemeSurface"), [block](const QString &c) { block->SetBackground(c); });
    O::BindColour(block, vm, QStringLiteral("ThemeBorder"), [block](const QString &c) { block->SetBorderFill(c); });
    // This hides the whole block, so the conditions of the sections inside matter only while the
    // thread's chrome is shown.
    Composer::ShowWhile(block, vm, {}, [vm] { return vm->ShowChatThreadChrome(); });
    QWidget *dock = O::DockPanel();
    O::SetSize(dock, zoom, Length::Percent(100), Length::Auto());
    block->SetChild(dock);

    // 1. Message request.
    {
        auto *b = banner(zoom, "MessageRequestBanner", QStringLiteral("#F5F7FA"), QStringLiteral("16,12,16,12"));
        O::BindVisibility(b, vm, QStringLiteral("IsSelectedConversationMessageRequest"));
        QWidget *stack = O::StackPanel();
        auto *user = text(zoom, {}, 13, QStringLiteral("#3A76F0"), true);
        user->setObjectName(QStringLiteral("MessageRequestPeerUsername"));
        O::SetMargin(user, zoom, 0, 0, 0, 6);
        user->BindText(vm, QStringLiteral("MessageRequestPeerUsername"));
        O::BindVisibility(user, vm, QStringLiteral("HasMessageRequestPeerUsername"));
        // The press copies through the selected row and does not read the text shown in this
        // label.
        new O::LeftPress(user, copySelectedUsername(vm));
        add(stack, user);
        auto *note = text(zoom, QStringLiteral("这是一条消息请求。接受后才能回复；屏蔽后不会再出现在聊天列表。"), 13,
                          QStringLiteral("#3B3B3B"));
        note->setWordWrap(true);
        add(stack, note);
        QWidget *buttons = row(zoom, 10);
        // The first button starts at the edge and the next two have a left margin of 8, so the
        // three take 3 * 72 + 2 * 8 = 232 px before zoom.
        add(buttons, textButton(zoom, QStringLiteral("接受"), 72, 32, 0, QStringLiteral("#3B45FD"),
                                QStringLiteral("#FFFFFF"), CommandAction(QStringLiteral("AcceptMessageRequestCommand"))));
        add(buttons, textButton(zoom, QStringLiteral("屏蔽"), 72, 32, 8, QStringLiteral("#E7E7E7"),
                                QStringLiteral("#1B1B1B"), CommandAction(QStringLiteral("BlockMessageRequestCommand"))));
        // Acts on the whole chat, while the button with the same label in the selection bar runs
        // DeleteSelectionCommand.
        add(buttons, textButton(zoom, QStringLiteral("删除"), 72, 32, 8, QStringLiteral("#FDECEC"),
                                QStringLiteral("#B42318"), CommandAction(QStringLiteral("DeleteChatCommand"))));
        add(stack, buttons);
        b->SetChild(stack);
        add(dock, b);
    }
    // 2. Safety number changed.
    {
        auto *b = banner(zoom, "IdentityChangedBanner", QStringLiteral("#FFF4E5"), QStringLiteral("16,12,16,12"));
        O::BindVisibility(b, vm, QStringLiteral("ShowIdentityChangedBanner"));
        QWidget *stack = O::StackPanel();
        auto *user = text(zoom, {}, 13, QStringLiteral("#3A76F0"), true);
        O::SetMargin(user, zoom, 0, 0, 0, 6);
        user->BindText(vm, QStringLiteral("IdentityChangedPeerUsername"));
        O::BindVisibility(user, vm, QStringLiteral("HasIdentityChangedPeerUsername"));
        new O::LeftPress(user, copySelectedUsername(vm));
        add(stack, user);
        auto *note = text(zoom, QStringLiteral("对方的安全码已变化。请再次当面核对后再继续信任。"), 13,
                          QStringLiteral("#8A5A00"));
        note->setWordWrap(true);
        add(stack, note);
        QWidget *buttons = row(zoom, 10);
        add(buttons, textButton(zoom, QStringLiteral("核对"), 72, 32, 0, QStringLiteral("#3B45FD"),
                                QStringLiteral("#FFFFFF"), CommandAction(QStringLiteral("ShowSafetyNumberCommand"))));
        // Widths are fixed, so this label of six characters gets 120 px where those of two get 72.
        // A longer wording needs a larger number.
        add(buttons, textButton(zoom, QStringLiteral("标记为已核对"), 120, 32, 8, QStringLiteral("#E7E7E7"),
                                QStringLiteral("#1B1B1B"), CommandAction(QStringLiteral("MarkIdentityVerifiedCommand"))));
        add(stack, buttons);
        b->SetChild(stack);
        add(dock, b);
    }
    // 3. Reply target.
    {
        auto *b = banner(zoom, "ReplyBanner", QStringLiteral("#F5F7FA"), QStringLiteral("12,6,12,6"));
        Composer::ShowWhile(b, vm, {}, [vm] { return vm->HasReplyTarget(); });
        QWidget *inner = O::DockPanel();
        O::SetSize(inner, zoom, Length::Percent(100), Length::Auto());
        add(inner, closeButton(zoom, CommandAction(QStringLiteral("ClearReplyCommand"))));
        QWidget *stack = O::StackPanel();
        QWidget *titleRow = O::StackPanel(Qt::Horizontal);
        auto *title = text(zoom, {}, 12, QStringLiteral("#3A76F0"), true);
        title->setObjectName(QStringLiteral("ReplyBannerTitle"));
        auto *author = text(zoom, {}, 12, QStringLiteral("#3A76F0"));
        O::SetMargin(author, zoom, 8, 0, 0, 0);
        // Here the result of the copy decides whether the press is taken, whereas
        // copySelectedUsername takes it in any case.
        new O::LeftPress(author, [vm] { return vm->TryCopyReplyAuthorUsername(); });
        auto *preview = text(zoom, {}, 12, QStringLiteral("#5E5E5E"));
        preview->setObjectName(QStringLiteral("ReplyPreview"));
        // One follower sets all three texts, so the title, the author and the preview change
        // together and cannot show two different targets.
        Composer::Follow(b, vm, {}, [vm, title, author, preview] {
            title->setText(vm->ReplyBannerTitle());
            author->setText(vm->ReplyAuthorUsernameLine());
            // The parent check matters when this runs before author has been added to titleRow:
            // showing a widget without a parent would open it as a window of its own.
            author->setVisible(vm->HasReplyAuthorUsername() && author->parentWidget());
            preview->setText(vm->ReplyPreview());
        });
        add(titleRow, title);
        add(titleRow, author);
        add(stack, titleRow);
        add(stack, preview);
        add(inner, stack);
        b->SetChild(inner);
        add(dock, b);
    }
    // 4. Edit target.
    {
        auto *b = banner(zoom, "EditBanner", QStringLiteral("#EEF4FF"), QStringLiteral("12,6,12,6"));
        Composer::ShowWhile(b, vm, {}, [vm] { return vm->HasEditTarget(); });
        QWidget *inner = O::DockPanel();
        O::SetSize(inner, zoom, Length::Percent(100), Length::Auto());
        add(inner, closeButton(zoom, CommandAction(QStringLiteral("ClearEditCommand"))));
        QWidget *stack = O::StackPanel();
        // The title is read once, while building; only the preview below follows the view model.
        auto *title = text(zoom, vm->EditBannerTitle(), 12, QStringLiteral("#3A76F0"), true);
        auto *preview = text(zoom, {}, 12, QStringLiteral("#5E5E5E"));
        preview->setObjectName(QStringLiteral("EditPreview"));
        // The preview has its own condition, so the banner can stand with its title alone when
        // there is nothing to preview.
        Composer::ShowWhile(preview, vm, {}, [vm] { return vm->HasEditPreview(); });
        Composer::Follow(preview, vm, {}, [vm, preview] { preview->setText(vm->EditPreview()); });
        add(stack, title);
        add(stack, preview);
        add(inner, stack);
        b->SetChild(inner);
        add(dock, b);
    }
    // 5. Recording.
    {
        auto *b = banner(zoom, "VoiceRecordBanner", QStringLiteral("#FDE8EE"), QStringLiteral("12,6,12,6"));
        Composer::ShowWhile(b, vm, {}, [vm] { return vm->HasVoiceRecordBanner(); });
        QWidget *stack = O::StackPanel();
        auto *bar = new Rendering::VoiceWaveformBar();
        bar->SetForeground(QStringLiteral("#E11D48"));
        O::SetMargin(bar, zoom, 0, 4, 0, 0);
        O::SetSize(bar, zoom, Length::Percent(100), Length::Px(24));
        // The waveform can be hidden while the banner stays, which leaves just the elapsed time.
        Composer::ShowWhile(bar, vm, {}, [vm] { return vm->HasVoiceRecordWaveform(); });
        auto *elapsed = text(zoom, {}, 12, QStringLiteral("#E11D48"));
        // Peaks and time are set in the same step, so the waveform and the number beside it belong
        // to the same moment of the recording.
        Composer::Follow(b, vm, {}, [vm, bar, elapsed] {
            bar->SetPeaksCsv(vm->VoiceRecordPeaksCsv());
            elapsed->setText(vm->VoiceRecordElapsedText());
        });
        add(stack, bar);
        add(stack, elapsed);
        b->SetChild(stack);
        add(dock, b);
    }
    // 6. Mentions: choosing a row inserts that member.
    {
        auto *b = banner(zoom, "MentionPicker", QStringLiteral("#FFFFFF"), QString());
        b->SetBorderFill(QStringLiteral("#E8E8E8"));
        // The sides run left, top, right, bottom, as in the paddings, so this draws a 1 px line
        // along the lower edge only.
        b->SetBorderStroke(QStringLiteral("0,0,0,1"));
        // White in either theme, and so is its list's scroll bar.
        Rendering::ThemedControls::KeepLight(b);
        // Replaces the automatic height from banner(). The list fills this fixed height and
        // scrolls when there are more candidates than fit, so a large group cannot push the
        // composer bar away.
        O::SetSize(b, zoom, Length::Percent(100), Length::Px(168));
        Composer::ShowWhile(b, vm, {QStringLiteral("MentionCandidates"), QStringLiteral("HasMentionPicker")},
                            [vm] { return vm->HasMentionPicker(); });
        auto *list = new QListWidget();
        list->setObjectName(QStringLiteral("MentionList"));
        list->setFrameShape(QFrame::NoFrame);
        O::SetSize(list, zoom, Length::Percent(100), Length::Percent(100));
        // setItemDelegate does not take ownership, so the delegate is given the list in its
        // constructor. The light palette matches KeepLight above; the two have to change together.
        list->setItemDelegate(new O::ContactPickListItem(&zoom, list, O::ContactPickListItem::Palette::Light));
        Composer::Follow(list, vm, {QStringLiteral("MentionCandidates")}, [vm, list] {
            // The list is refilled from scratch, so a row's number equals its index in
            // MentionCandidates. The click below depends on that: sorting or filtering the rows
            // here would insert the wrong member.
            list->clear();
            list->addItems(vm->MentionCandidates());
        });
        QPointer<MainViewModel> weak(vm);
        // Only the row number is handed on, counted from 0: a click on the third candidate calls
        // InsertMentionFromMenu(2). The weak pointer covers a click that comes after the view
        // model is gone.
        QObject::connect(list, &QListWidget::itemClicked, list, [weak, list](QListWidgetItem *item) {
            if (weak)
                weak->InsertMentionFromMenu(list->row(item));
        });
        b->SetChild(list);
        add(dock, b);
    }
    // 7. The compose float.
    add(dock, CreateComposeFloatBanner());
    // 8. Message selection.
    {
        // Not made with banner(), since it has a fixed height and no colour of its own. Of the 56
        // px, the padding takes 8 above and 8 below, which leaves 40 for buttons 36 high.
        auto *b = new O::BorderBox(zoom);
        b->setObjectName(QStringLiteral("MessageSelectionBar"));
        O::SetDock(b, zoom, O::DockSide::Top);
        O::SetSize(b, zoom, Length::Percent(100), Length::Px(56));
        b->SetBorderStroke(QStringLiteral("0"));
        b->SetPadding(QStringLiteral("10,8,10,8"));
        O::BindVisibility(b, vm, QStringLiteral("ShowMessageSelectionBar"));
        QWidget *inner = O::DockPanel();
        O::SetSize(inner, zoom, Length::Percent(100), Length::Percent(100));
        // Width 0 lets these buttons grow with their labels; the padding set in the loop below
        // then gives the space at the sides.
        auto *cancel = textButton(zoom, QStringLiteral("取消"), 0, 36, 0, QStringLiteral("#F0F0F0"), {},
                                  CommandAction(QStringLiteral("CancelMessageSelectionCommand")));
        auto *del = textButton(zoom, QStringLiteral("删除"), 0, 36, 8, QStringLiteral("#FDECEC"),
                               QStringLiteral("#B42318"), CommandAction(QStringLiteral("DeleteSelectionCommand")));
        auto *fwd = textButton(zoom, QStringLiteral("转发"), 0, 36, 0, QStringLiteral("#3A76F0"),
                               QStringLiteral("#FFFFFF"), CommandAction(QStringLiteral("ForwardSelectionCommand")));
        for (auto *button : {cancel, del, fwd})
            button->SetPadding(QStringLiteral("12,0,12,0"));
        O::SetDock(cancel, zoom, O::DockSide::Left);
        O::SetDock(del, zoom, O::DockSide::Right);
        O::SetDock(fwd, zoom, O::DockSide::Right);
        // Delete and forward are disabled and not hidden when the selection does not allow them,
        // so the bar keeps its layout while messages are picked.
        O::BindValue(del, vm, QStringLiteral("CanDeleteSelection"), [del](const QVariant &v) { del->setEnabled(v.toBool()); });
        O::BindValue(fwd, vm, QStringLiteral("CanForwardSelection"), [fwd](const QVariant &v) { fwd->setEnabled(v.toBool()); });
        auto *count = text(zoom, {}, 14, AppTheme::Text());
        O::SetMargin(count, zoom, 12, 8, 0, 0);
        count->BindText(vm, QStringLiteral("SelectedMessageCountLabel"));
        // The colour passed to text() is the one in force while building; this binding keeps it
        // right after a change of theme.
        count->BindForeground(vm, QStringLiteral("ThemeText"));
        add(inner, cancel);
        // Delete goes in before forward, so it takes the right edge, and its left margin of 8
        // becomes the gap between the two. The count comes last and gets the space that remains.
        add(inner, del);
        add(inner, fwd);
        add(inner, count);
        b->SetChild(inner);
        add(dock, b);
    }
    // 9. The composer bar.
    {
        auto *bar = new O::BorderBox(zoom);
        bar->setObjectName(QStringLiteral("ComposerBar"));
        O::SetDock(bar, zoom, O::DockSide::Top);
        O::SetSize(bar, zoom, Length::Percent(100), Length::Px(48));
        bar->SetBorderStroke(QStringLiteral("0"));
        // The 8 above and the 10 below are repeated in the height sum of the follower below;
        // change them together.
        bar->SetPadding(QStringLiteral("12,8,12,10"));
        Composer::ShowWhile(bar, vm, {}, [vm] { return vm->ShowChatComposer(); });
        // The bar is at least as tall as its input with the padding above and below (8 + 10): the
        // input's round ends were cut off 2 px at the bottom.
        Composer::Follow(bar, vm, {QStringLiteral("ComposerBarHeight"), QStringLiteral("IsComposerExpanded")},
                         [vm, bar, &zoom] {
                             // With an input of 32 and a wanted bar height of 48, the sum is 32 +
                             // 8 + 10 = 50, so the bar becomes 50. At 48 only 30 px would be left
                             // inside the padding, 2 too few for the input.
                             const int height = qMax(vm->ComposerBarHeight(), vm->ComposerInputHeight() + 8 + 10);
                             O::SetHeight(bar, zoom, Length::Px(float(height)));
                         });
        QWidget *inner = O::DockPanel();
        O::SetSize(inner, zoom, Length::Percent(100), Length::Percent(100));

        attach->SetContent(Rendering::UiIcon::Create(QStringLiteral("+"), 22));
        O::SetSize(attach, zoom, Length::Px(32), Length::Px(32));
        O::SetMargin(attach, zoom, 2, 0, 0, 0);
        O::SetDock(attach, zoom, O::DockSide::Right);
        // Half of the 32 px side, which makes the button round; a new size needs a new radius. The
        // emoji button follows the same rule.
        attach->SetCornerRadius(QStringLiteral("16"));
        attach->SetFontSize(18);
        attach->SetForeground(AppTheme::Icon());
        O::BindColour(attach, vm, QStringLiteral("ThemeIcon"), [attach](const QString &c) { attach->SetForeground(c); });
        // The flag is set at the press, so it already stands when the clicked handler runs at the
        // release. A click made from the keyboard sends no mouse press and leaves the flag as it
        // was.
        new PressFlag(attach, &_attachButtonMouseDown);
        QObject::connect(attach, &QAbstractButton::clicked, attach,
                         CommandAction(QStringLiteral("ToggleAttachMenuCommand")));

        emoji->SetContent(Rendering::UiIcon::Create(QStringLiteral("☺"), 20));
        O::SetSize(emoji, zoom, Length::Px(32), Length::Px(32));
        O::SetMargin(emoji, zoom, 0, 0, 2, 0);
        O::SetDock(emoji, zoom, O::DockSide::Left);
        emoji->SetCornerRadius(QStringLiteral("16"));
        emoji->SetFontSize(17);
        emoji->SetForeground(AppTheme::Icon());
        O::BindColour(emoji, vm, QStringLiteral("ThemeIcon"), [emoji](const QString &c) { emoji->SetForeground(c); });
        new PressFlag(emoji, &_emojiButtonMouseDown);
        QObject::connect(emoji, &QAbstractButton::clicked, emoji,
                         CommandAction(QStringLiteral("ToggleEmojiPickerCommand")));

        auto *input = new O::BorderBox(zoom);
        input->setObjectName(QStringLiteral("ComposeInputBorder"));
        // The 32 px are a starting height; the follower below sets the height the view model asks
        // for. The corner radius stays 16, so the ends are full half circles only at 32 px.
        O::SetSize(input, zoom, Length::Percent(100), Length::Px(32));
        O::SetMargin(input, zoom, 6, 0, 6, 0);
        input->SetBackground(AppTheme::Input());
        input->SetBorderFill(QStringLiteral("Transparent"));
        input->SetBorderStroke(QStringLiteral("0"));
        input->SetCornerRadius(QStringLiteral("16"));
        O::BindColour(input, vm, QStringLiteral("ThemeInput"), [input](const QString &c) { input->SetBackground(c); });
        Composer::Follow(input, vm, {QStringLiteral("ComposerInputHeight"), QStringLiteral("IsComposerExpanded")},
                         [vm, input, &zoom] { O::SetHeight(input, zoom, Length::Px(float(vm->ComposerInputHeight()))); });
        QWidget *field = O::DockPanel();
        O::SetSize(field, zoom, Length::Percent(100), Length::Percent(100));

        auto *send = new O::ContentButton(zoom);
        send->setObjectName(QStringLiteral("SendButton"));
        send->SetContent(Rendering::UiIcon::Create(QStringLiteral("➤"), 16, QStringLiteral("#FFFFFF")));
        O::SetSize(send, zoom, Length::Px(26), Length::Px(26));
        // Centres the button in an input of 32 px: 3 + 26 + 3 = 32. The microphone does the same
        // with 2 + 28 + 2.
        O::SetMargin(send, zoom, 0, 3, 3, 0);
        O::SetDock(send, zoom, O::DockSide::Right);
        send->SetBackground(QStringLiteral("#3B45FD"));
        send->SetForeground(QStringLiteral("#FFFFFF"));
        send->SetCornerRadius(QStringLiteral("13"));
        send->SetFontSize(12);
        // Send and microphone are both docked right, each with its own condition. Nothing here
        // makes them exclude each other; the view model decides which one is shown.
        Composer::ShowWhile(send, vm, {}, [vm] { return vm->ShowComposeSendButton(); });
        QObject::connect(send, &QAbstractButton::clicked, send,
                         [this, sendCommand = CommandAction(QStringLiteral("SendCommand"))] {
                             // The text is brought over from the input before the command runs;
                             // the other way round, the command could work on older text.
                             SyncComposeTextFromUi();
                             sendCommand();
                         });

        auto *mic = new O::ContentButton(zoom);
        mic->setObjectName(QStringLiteral("VoiceButton"));
        O::SetSize(mic, zoom, Length::Px(28), Length::Px(28));
        O::SetMargin(mic, zoom, 0, 2, 3, 0);
        O::SetDock(mic, zoom, O::DockSide::Right);
        mic->SetCornerRadius(QStringLiteral("14"));
        mic->SetForeground(QStringLiteral("#5E5E5E"));
        mic->SetFontSize(13);
        Composer::ShowWhile(mic, vm, {}, [vm] { return vm->ShowComposeMicButton(); });
        Composer::Follow(mic, vm, {QStringLiteral("IsRecordingVoice")}, [vm, mic, &zoom] {
            // On the first run there is no content yet, hence the check. The old icon is released
            // with deleteLater, so it stays valid until control returns to the event loop and
            // SetContent can still replace it below.
            if (QWidget *old = mic->Content())
                old->deleteLater();
            // The icon is built anew on each run from the current state: a red square of 12 px
            // while recording, otherwise the microphone. The same toggle command serves both.
            if (vm->IsRecordingVoice()) {
                auto *square = new O::BorderBox(zoom);
                O::SetSize(square, zoom, Length::Px(12), Length::Px(12));
                square->SetBackground(QStringLiteral("#E11D48"));
                square->SetCornerRadius(QStringLiteral("2"));
                mic->SetContent(square);
            } else {
                mic->SetContent(Rendering::UiIcon::Create(QStringLiteral("🎤"), 18));
            }
        });
        QObject::connect(mic, &QAbstractButton::clicked, mic,
                         CommandAction(QStringLiteral("ToggleVoiceRecordCommand")));

        // Send and microphone are docked and go in first; the input host comes last and takes the
        // width that is left. The same holds for attach, emoji and input in the outer panel.
        add(field, send);
        add(field, mic);
        add(field, CreateComposeInputHost());
        input->SetChild(field);
        add(inner, attach);
        add(inner, emoji);
        add(inner, input);
        bar->SetChild(inner);
        // Added last, so the bar sits at the foot, below whichever strips are visible.
        add(dock, bar);
    }
    return block;
}

} // namespace Quelvan::Controls

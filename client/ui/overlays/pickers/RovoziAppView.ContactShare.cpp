// The contact share picker and the poll composer: two modal overlays of the selected chat, built
// once with the thread column. The picker shares a contact only when one is chosen (a click, or
// Enter on a row): a share cannot be taken back, so moving through the list shares nothing.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/pickers/ContactPickListItem.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "client/ui/viewmodels/chats/PeopleRowViewModels.h"

#include <QCheckBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using ViewModels::ContactItemViewModel;
using ViewModels::MainViewModel;

namespace {

// Gives both overlays the same light text box: full width of its panel, with literal colours that
// don't follow the theme, so the dark text stays readable on the box's own light fill. Height,
// padding and font size are the caller's; the caller also binds the text and puts the box into a
// panel. The name goes through fromLatin1, so it has to stay plain Latin-1 text.
O::TextBox *filledBox(O::ZoomMetrics &zoom, const char *name, float height, const QString &padding, float fontSize)
{
    auto *box = new O::TextBox(zoom);
    box->setObjectName(QString::fromLatin1(name));
    O::SetSize(box, zoom, Length::Percent(100), Length::Px(height));
    box->SetBackground(QStringLiteral("#F0F0F0"));
    box->SetBorderFill(QStringLiteral("Transparent"));
    box->SetForeground(QStringLiteral("#1B1B1B"));
    box->SetCornerRadius(QStringLiteral("8"));
    box->SetPadding(padding);
    box->SetFontSize(fontSize);
    return box;
}

// A small grey caption above a field. The 4 below ties it to its field, while the caller gives the
// gap above: 0 for the first caption of a form, 10 for one that follows another field.
O::TextBlock *label(O::ZoomMetrics &zoom, const QString &text, float top)
{
    auto *block = O::Text(text, 12, QStringLiteral("#8E8E8E"), zoom);
    QFont f = block->font();
    // The block's own family stays in the list as the fallback, so a system without the first font
    // still draws the caption. font() gives no writable font, hence the copy that is changed and
    // set again.
    f.setFamilies({QStringLiteral("Microsoft YaHei UI"), f.family()});
    block->setFont(f);
    O::SetMargin(block, zoom, 0, top, 0, 4);
    return block;
}

} // namespace

// Builds the layer once and returns it; from then on IsContactSharePickerOpen shows and hides it.
// Filter text, rows and choice pass through the view model, so the widgets hold no list of
// contacts themselves. The view model has to be set before the call, as it is dereferenced for the
// close action.
QWidget *RovoziAppView::BuildContactShareOverlay()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    // The card is 420 high: the title, the filter and a 340-high list do not fit in it, so the list
    // takes the height that is left (every row stays reachable by scrolling).
    std::unique_ptr<QWidget> content(O::DockPanel());
    // The pointer owns the panel while it is being filled, so leaving the method early would
    // delete it with its children. Ownership passes on after the layer is built.
    content->setObjectName(QStringLiteral("ContactShareContent"));
    // The card is white in either theme, and so is its list's scroll bar.
    Rendering::ThemedControls::KeepLight(content.get());
    O::SetSize(content.get(), zoom, Length::Percent(100), Length::Percent(100));

    O::TextBox *filter = filledBox(zoom, "ContactShareFilter", 32, QStringLiteral("10,6,10,6"), 13);
    O::SetMargin(filter, zoom, 0, 12, 0, 0);
    // The filter is docked and added before the list, which has no dock side of its own and so
    // fills what the filter leaves.
    O::SetDock(filter, zoom, O::DockSide::Top);
    // The box and the list are not connected to each other: typing writes ContactFilter, and the
    // rows come from the view model's filtered contacts.
    O::BindTextTwoWay(filter, vm, QStringLiteral("ContactFilter"));
    O::OverlayShell::AddContent(content.get(), filter);

    auto *list = new QListView;
    list->setObjectName(QStringLiteral("ContactShareList"));
    list->setFrameShape(QFrame::NoFrame);
    // Without tracking, the view gets mouse moves only while a button is held, so a row under a
    // free pointer could not react.
    list->setMouseTracking(true);
    // The selector limits the white to the list view; a bare background rule would reach its child
    // widgets too, the scroll bar among them.
    list->setStyleSheet(QStringLiteral("QListView { background: #FFFFFF; }"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At zoom 1 the card's 420 loses 32 to its padding, 44 to the filter with its gap (12 + 32)
    // and 8 to the margin set below. That leaves 336 for the title and the list together, so a
    // fixed list height would have to change with each of these numbers.
    O::SetSize(list, zoom, Length::Percent(100), Length::Percent(100));
    O::SetMargin(list, zoom, 0, 8, 0, 0);
    // The handler below needs this same object: the index it gets counts rows of the filtered
    // list, not of the full contact list.
    auto *rows = ChatList::ViewModelRowList::FilteredContacts(vm, list);
    list->setModel(rows);
    // The card and the list are white in either theme.
    list->setItemDelegate(new O::ContactPickListItem(&zoom, list, O::ContactPickListItem::Palette::Light));
    QPointer<MainViewModel> weak(vm);
    O::OnRowChosen(list, [weak, rows](const QModelIndex &index) {
        // The row is looked up when it is chosen, so it matches the filter of that moment. A row
        // that is no contact gives null and is ignored, as is a choice that arrives once the
        // picker has closed or the view model is gone. Setting SelectedShareContact is what hands
        // the share on.
        const auto *contact = qobject_cast<ContactItemViewModel *>(rows->RowAt(index.row()));
        if (weak && contact && weak->IsContactSharePickerOpen())
            weak->setSelectedShareContact(contact->Model());
    });
    // Each opening starts without a chosen row, the filter taking the typing.
    O::BindValue(list, vm, QStringLiteral("IsContactSharePickerOpen"), [list, filter](const QVariant &open) {
        // The binding reports closing as well, and nothing needs resetting then.
        if (!open.toBool())
            return;
        // Both calls are needed. Clearing the selection takes away the highlight but leaves the
        // current index, from which the arrow keys would go on and on which Enter could act. An
        // invalid index removes that too.
        list->clearSelection();
        list->setCurrentIndex({});
        filter->setFocus(Qt::OtherFocusReason);
    });
    O::OverlayShell::AddContent(content.get(), list);

    // The property named here is the one the row handler and the reset above look at, so all three
    // have to change together. The backdrop's first two digits are its alpha: hex 66 is 102 of
    // 255, a black of 40 %.
    const O::OverlayShape shape{
        .Id = OverlayId::ContactSharePicker,
        .VisibleProperty = QStringLiteral("IsContactSharePickerOpen"),
        .ZIndex = 55,
        .Backdrop = O::BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card =
            O::CardShape{
                .Width = Length::Px(360),
                .Height = Length::Px(420),
                .MarginTop = 64,
                .CornerRadius = QStringLiteral("16"),
                .Background = QStringLiteral("#FFFFFF"),
                .BorderStroke = QStringLiteral("0"),
                .Padding = QStringLiteral("16"),
                .Kind = O::CardFrame::Border,
                .ClipToBounds = false,
            },
        .Title =
            O::TitleShape{
                .Text = QStringLiteral("分享联系人"),
                .FontSize = 16,
                .Bold = true,
                .ThemeForeground = false,
                .Foreground = QString(),
                .MarginBottom = std::nullopt,
            },
        .Content = content.get(),
    };
    QWidget *layer = O::OverlayShell::Build(
        &shape, O::CloseOverlayAction(*vm, OverlayId::ContactSharePicker), vm, zoom);
    // The layer holds the panel now. Keeping ownership here as well would delete the panel at the
    // end of the method, under the layer that shows it.
    content.release();
    layer->setObjectName(QStringLiteral("ContactShareOverlay"));
    return layer;
}

// A form without state of its own: question, options and the multiple-choice mark are bound both
// ways to the view model, and the buttons run its commands. The options travel as one text with
// line breaks; nothing here splits or counts them. As with the contact picker, the view model has
// to be set first.
QWidget *RovoziAppView::BuildPollComposerOverlay()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    std::unique_ptr<QWidget> content(O::StackPanel(Qt::Vertical));
    content->setObjectName(QStringLiteral("PollComposerContent"));
    // Only the width is set. The card below is given no height either, unlike the contact card, so
    // the dialog can follow the height of its fields.
    O::SetWidth(content.get(), zoom, Length::Percent(100));

    O::OverlayShell::AddContent(content.get(), label(zoom, QStringLiteral("问题"), 0));
    O::TextBox *question = filledBox(zoom, "PollQuestionBox", 40, QStringLiteral("10,8,10,8"), 14);
    O::BindTextTwoWay(question, vm, QStringLiteral("PollQuestion"));
    // The dialog opens for its question: the keys typed at once are the question's.
    O::TakesKeyboardWhenShown(question);
    O::OverlayShell::AddContent(content.get(), question);

    O::OverlayShell::AddContent(content.get(), label(zoom, QStringLiteral("选项（每行一个，2 到 10 个）"), 10));
    // One option per line: the box takes line breaks.
    auto *options = new QPlainTextEdit;
    options->setObjectName(QStringLiteral("PollOptionsBox"));
    options->setFrameShape(QFrame::NoFrame);
    // A plain text edit would otherwise take Tab as a character of an option and hold the
    // keyboard; this way Tab leads on to the next control.
    options->setTabChangesFocus(true);
    O::SetSize(options, zoom, Length::Percent(100), Length::Px(120));
    // Font and style sheet hold plain pixel numbers that don't follow the zoom by themselves, so
    // both are set again whenever it changes.
    zoom.Apply(options, [options](const O::ZoomMetrics &m) {
        QFont f = options->font();
        f.setPixelSize(m.Px(14));
        options->setFont(f);
        // Qt's text document keeps a margin of 4 pixels of its own, so the padding is that much
        // smaller to match the question box's 10 and 8. At zoom 1 that gives 8 - 4 = 4 above and
        // below and 10 - 4 = 6 at the sides. At a small zoom the difference could turn negative,
        // which the checks replace with 0.
        options->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F0F0F0; color: #1B1B1B; border: none;"
                                              " border-radius: %1px; padding: %2px %3px; }")
                                   .arg(m.Px(8))
                                   .arg(m.Px(8) - 4 > 0 ? m.Px(8) - 4 : 0)
                                   .arg(m.Px(10) - 4 > 0 ? m.Px(10) - 4 : 0));
    });
    O::BindTextTwoWay(options, vm, QStringLiteral("PollOptionsText"));
    O::OverlayShell::AddContent(content.get(), options);

    auto *multiple = new QCheckBox(QStringLiteral("可多选"));
    multiple->setObjectName(QStringLiteral("PollAllowMultipleBox"));
    O::SetMargin(multiple, zoom, 0, 10, 0, 0);
    zoom.FontPixelSize(multiple, 13);
    // The check box has no fill of its own and stands right on the card, whose colours follow the
    // theme. Its text therefore has to follow too, unlike that of the filled boxes above.
    O::BindColour(multiple, vm, QStringLiteral("ThemeText"), [multiple](const QString &c) {
        multiple->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(c));
    });
    O::BindCheckedTwoWay(multiple, vm, QStringLiteral("PollAllowMultiple"));
    O::OverlayShell::AddContent(content.get(), multiple);

    QWidget *buttons = O::StackPanel(Qt::Horizontal);
    O::SetMargin(buttons, zoom, 0, 16, 0, 0);
    O::ContentButton *cancel = O::TextButton(
        QStringLiteral("取消"),
        O::ButtonLook{.Height = 34, .Background = QStringLiteral("#F0F0F0"), .Foreground = QStringLiteral("#1B1B1B"),
                      .CornerRadius = QStringLiteral("8")},
        zoom);
    cancel->setObjectName(QStringLiteral("PollCancelButton"));
    cancel->SetPadding(QStringLiteral("16,0,16,0"));
    O::SetMargin(cancel, zoom, 0, 0, 8, 0);
    // The button closes through the view model's command, while the backdrop uses the overlay's
    // close action passed to Build.
    O::RunOnClick(cancel, *vm, QStringLiteral("ClosePollComposerCommand"));
    O::OverlayShell::AddContent(buttons, cancel);
    O::ContentButton *send = O::TextButton(
        QStringLiteral("发送"),
        O::ButtonLook{.Height = 34, .Background = QStringLiteral("#3A76F0"), .Foreground = QStringLiteral("#FFFFFF"),
                      .CornerRadius = QStringLiteral("8")},
        zoom);
    send->setObjectName(QStringLiteral("PollSendButton"));
    send->SetPadding(QStringLiteral("16,0,16,0"));
    // The click does not hide the dialog itself. It stays until IsPollComposerOpen turns false, so
    // whether a send closes it is up to the command.
    O::RunOnClick(send, *vm, QStringLiteral("SendPollCommand"));
    O::OverlayShell::AddContent(buttons, send);
    O::OverlayShell::AddContent(content.get(), buttons);

    const O::OverlayShape shape{
        .Id = OverlayId::PollComposer,
        .VisibleProperty = QStringLiteral("IsPollComposerOpen"),
        .ZIndex = 55,
        .Backdrop = O::BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card = O::DialogCard(O::CardShape{.Width = Length::Px(360), .MarginTop = 64}, O::CardColours::Theme),
        .Title =
            O::TitleShape{
                .Text = QStringLiteral("发起投票"),
                .MarginBottom = 12.0f,
            },
        .Content = content.get(),
    };
    QWidget *layer = O::OverlayShell::Build(
        &shape, O::CloseOverlayAction(*vm, OverlayId::PollComposer), vm, zoom);
    // The same handover as in the contact picker: the layer has taken the panel, and the local
    // owner must let go of it.
    content.release();
    layer->setObjectName(QStringLiteral("PollComposerOverlay"));
    return layer;
}

} // namespace Quelvan::Controls

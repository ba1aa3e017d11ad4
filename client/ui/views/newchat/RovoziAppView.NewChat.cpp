// The new-chat panel that takes the conversation list's place: a header with the step's title and
// a back button, and one panel per step of MainViewModel.NewChatStep. Every field is the view
// model's; the panel keeps nothing of its own.

#include "client/ui/views/RovoziAppView.h"

#include "client/core/links/LinkHosts.h"
#include "client/ui/desktop/NativeClipboard.h"
#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/overlays/pickers/ContactPickListItem.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "client/ui/views/composer/ComposerBindings.h"

#include "common/viewmodel/Binding.h"

#include <QScrollArea>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using ViewModels::MainViewModel;

namespace {

// The service's own link forms the hints name, as the client writes and reads them.
const QString UsernameLinkHost = QString::fromUtf16(Core::Util::LinkHosts::ContactLinkHost) + QStringLiteral("/#eu");
// Carries the host and the start of the fragment. The hint appends "/…" to it, so the user sees
// the host followed by "/#p/…".
const QString PhoneLinkHost = QString::fromUtf16(Core::Util::LinkHosts::ContactLinkHost) + QStringLiteral("/#p");
const QString GroupLinkHost = QString::fromUtf16(Core::Util::LinkHosts::GroupLinkHost);

void add(QWidget *panel, QWidget *child)
{
    O::OverlayShell::AddContent(panel, child);
}

O::TextBlock *text(O::ZoomMetrics &zoom, const QString &value, float size, const QString &colour, bool bold = false)
{
    auto *t = new O::TextBlock(zoom, value, size);
    t->SetForeground(colour);
    t->SetBold(bold);
    return t;
}

// The first label of a step keeps the default top of 0, since the step's own margin already gives
// the distance. A label further down passes its own, as the members label does with 14.
O::TextBlock *label(O::ZoomMetrics &zoom, const QString &value, float top = 0)
{
    auto *t = text(zoom, value, 14, QStringLiteral("#1B1B1B"));
    O::SetMargin(t, zoom, 0, top, 0, 0);
    return t;
}

O::TextBlock *hint(O::ZoomMetrics &zoom, const QString &value)
{
    auto *t = text(zoom, value, 12, QStringLiteral("#8E8E8E"));
    t->setWordWrap(true);
    O::SetMargin(t, zoom, 0, 8, 0, 0);
    return t;
}

// Makes a full-width input box tied both ways to the named property, so typing reaches the view
// model and a value set there, such as a prefilled query, shows in the box. The caller still has
// to add it to a panel and may change its look afterwards, as the group filter does.
O::TextBox *field(O::ZoomMetrics &zoom, MainViewModel *vm, const char *name, const QString &property, float height,
                  float top, float fontSize)
{
    auto *box = new O::TextBox(zoom);
    box->setObjectName(QString::fromLatin1(name));
    O::SetSize(box, zoom, Length::Percent(100), Length::Px(height));
    O::SetMargin(box, zoom, 0, top, 0, 0);
    box->SetBackground(QStringLiteral("#F0F0F0"));
    box->SetBorderFill(QStringLiteral("Transparent"));
    box->SetCornerRadius(QStringLiteral("10"));
    box->SetPadding(QStringLiteral("12,10,12,10"));
    box->SetFontSize(fontSize);
    // The property is named by text, so a misspelt name is not caught when compiling.
    Corvanti::Binding::bind(box, "text", vm, property, Corvanti::BindingMode::TwoWay);
    return box;
}

// The caption also becomes the object name. The username and phone steps both have a button named
// "Next", so a lookup by name has to start from the step's own panel to find the right one.
O::ContentButton *primary(O::ZoomMetrics &zoom, const QString &caption, std::function<void()> click)
{
    auto *b = new O::ContentButton(zoom);
    b->setObjectName(caption);
    b->setText(caption);
    O::SetSize(b, zoom, Length::Percent(100), Length::Px(40));
    O::SetMargin(b, zoom, 0, 16, 0, 0);
    b->SetBackground(QStringLiteral("#3B45FD"));
    b->SetForeground(QStringLiteral("#FFFFFF"));
    b->SetBorderFill(QStringLiteral("Transparent"));
    b->SetCornerRadius(QStringLiteral("10"));
    // The button is also the context object of the connection, so the stored action goes away with
    // the button and cannot be called after it.
    QObject::connect(b, &QAbstractButton::clicked, b, [click = std::move(click)] { click(); });
    return b;
}

// Makes the container of one step below the header. The steps are all built up front and share one
// dock, and the shownBy property alone decides whether a step is seen. Two such properties true at
// once would show two steps, one under the other.
QWidget *step(O::ZoomMetrics &zoom, MainViewModel *vm, const char *name, const QString &shownBy)
{
    QWidget *panel = O::StackPanel();
    panel->setObjectName(QString::fromLatin1(name));
    O::SetDock(panel, zoom, O::DockSide::Top);
    O::SetSize(panel, zoom, Length::Percent(100), Length::Auto());
    O::SetMargin(panel, zoom, 16, 12, 16, 0);
    O::BindVisibility(panel, vm, shownBy);
    return panel;
}

// The contact list of the home and create-group steps. A row chosen (a click, or Enter) becomes
// SelectedComposeContact, on which the view model starts the chat or adds the member and clears it
// again; moving through the rows with the arrow keys does neither.
QListView *contactList(O::ZoomMetrics &zoom, MainViewModel *vm, const char *name, float height, float top)
{
    auto *list = new QListView();
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameShape(QFrame::NoFrame);
    O::SetSize(list, zoom, Length::Percent(100), Length::Px(height));
    O::SetMargin(list, zoom, 0, top, 0, 0);
    // Both lists take their rows from the view model's one set of filtered contacts, so the home
    // and create-group steps never hold separate results.
    auto *rows = ChatList::ViewModelRowList::FilteredContacts(vm, list);
    list->setModel(rows);
    // The panel is white in either theme.
    list->setItemDelegate(new O::ContactPickListItem(&zoom, list, O::ContactPickListItem::Palette::Light));
    QPointer<MainViewModel> weak(vm);
    // The callback holds a QPointer, which turns null when the view model is destroyed, so a row
    // chosen after that does nothing.
    O::OnRowChosen(list, [weak, rows](const QModelIndex &index) {
        if (!weak)
            return;
        const QObject *row = rows->RowAt(index.row());
        // The row model gives a bare object, but the setter takes the view model's own smart
        // pointer, so the contact is looked up again by address. If the filter has changed and the
        // object is no longer in the list, nothing is selected.
        for (const auto &contact : weak->FilteredContacts())
            if (contact.get() == row) {
                // Returning straight after the setter matters: it may start a chat or change the
                // members, and the loop should not go on over a list that this may have altered.
                weak->setSelectedComposeContact(contact);
                return;
            }
    });
    return list;
}

} // namespace

// Builds one wide button of the home step from a round badge with a glyph and a caption beside it.
// The action is kept in the click connection and runs at each click, so it must not use up what it
// has captured.
QWidget *RovoziAppView::MakeComposeActionRow(const QString &glyph, const QString &labelText,
                                             std::function<void()> action)
{
    O::ZoomMetrics &zoom = _zoom;
    auto *button = new O::ContentButton(zoom);
    button->setObjectName(labelText);
    O::SetSize(button, zoom, Length::Percent(100), Length::Px(56));
    O::SetMargin(button, zoom, 8, 4, 8, 0);
    button->SetCornerRadius(QStringLiteral("12"));
    QWidget *content = O::LayerPanel();
    O::SetSize(content, zoom, Length::Percent(100), Length::Percent(100));
    // The content covers the whole button. With this attribute Qt passes over it and its children
    // when it delivers mouse events, so a press on the badge or the caption still reaches the
    // button and clicks it.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *badge = new O::BorderBox(zoom);
    // The row is 56 high and the badge 40, so a top margin of 8 leaves 8 below it too and centres
    // it. The corner radius of 20 is half the side, which makes it a circle.
    O::Place(badge, zoom, [](O::Placement &p) {
        p.Width = Length::Px(40);
        p.Height = Length::Px(40);
        p.Margin = QMarginsF(8, 8, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    badge->SetBackground(QStringLiteral("#E6E6E6"));
    badge->SetCornerRadius(QStringLiteral("20"));
    auto *mark = text(zoom, glyph, 16, QStringLiteral("#1B1B1B"));
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetMargin(mark, zoom, 0, 10, 0, 0);
    badge->SetChild(mark);
    auto *caption = text(zoom, labelText, 16, QStringLiteral("#1B1B1B"));
    // The left margin clears the badge: 8 of margin plus 40 of width end at 48, and 12 more of gap
    // give 60. A change to the badge's size needs a change here.
    O::SetMargin(caption, zoom, 60, 16, 0, 0);
    add(content, badge);
    add(content, caption);
    button->SetContent(content);
    connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

// Builds the header and all the steps once and returns the root for the caller to place. No step
// is created or removed later: moving between them is a change of view model properties, which the
// visibility bindings follow. Buttons act through commands, so the choice of the next step stays
// with the view model.
QWidget *RovoziAppView::BuildNewChatPanel()
{
    // A view model must be set before this is called, because the members box below reads its
    // first text from this pointer directly.
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    auto *root = new O::BorderBox(zoom);
    root->setObjectName(QStringLiteral("NewChatPanel"));
    O::SetSize(root, zoom, Length::Percent(100), Length::Percent(100));
    root->SetBorderStroke(QStringLiteral("0"));
    root->SetBackground(QStringLiteral("#FFFFFF"));
    // White in either theme, and so are its scroll bars.
    Rendering::ThemedControls::KeepLight(root);
    O::BindVisibility(root, vm, QStringLiteral("IsShowingNewChatPanel"));
    QWidget *dock = O::DockPanel();
    O::SetSize(dock, zoom, Length::Percent(100), Length::Percent(100));
    root->SetChild(dock);

    // Header.
    auto *header = new O::BorderBox(zoom);
    // The header is docked to the top and added to the dock ahead of the steps, so it takes its 52
    // first and the steps share what is left beneath it.
    O::SetDock(header, zoom, O::DockSide::Top);
    O::SetSize(header, zoom, Length::Percent(100), Length::Px(52));
    header->SetBorderStroke(QStringLiteral("0"));
    QWidget *headerLayers = O::LayerPanel();
    O::SetSize(headerLayers, zoom, Length::Percent(100), Length::Percent(100));
    auto *title = text(zoom, QString(), 17, QStringLiteral("#1B1B1B"), true);
    title->setObjectName(QStringLiteral("NewChatTitle"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The title is centred over the same layer that holds the back button, so it lets the mouse
    // through and cannot take a press meant for the button.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::SetMargin(title, zoom, 0, 16, 0, 0);
    title->BindText(vm, QStringLiteral("NewChatTitle"));
    auto *back = new O::ContentButton(zoom);
    back->setObjectName(QStringLiteral("NewChatBack"));
    back->setText(QStringLiteral("‹"));
    // At 36 high in a header of 52, the button is centred by a top margin of 8, since 8 + 36 + 8 =
    // 52.
    O::Place(back, zoom, [](O::Placement &p) {
        p.Width = Length::Px(40);
        p.Height = Length::Px(36);
        p.Margin = QMarginsF(8, 8, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    back->SetForeground(QStringLiteral("#1B1B1B"));
    back->SetFontSize(22);
    connect(back, &QAbstractButton::clicked, back, CommandAction(QStringLiteral("NewChatBackCommand")));
    add(headerLayers, title);
    add(headerLayers, back);
    header->SetChild(headerLayers);
    add(dock, header);

    // Home.
    {
        QWidget *home = O::StackPanel();
        home->setObjectName(QStringLiteral("NewChatHome"));
        O::SetDock(home, zoom, O::DockSide::Top);
        O::SetSize(home, zoom, Length::Percent(100), Length::Auto());
        O::SetMargin(home, zoom, 0, 8, 0, 0);
        O::BindVisibility(home, vm, QStringLiteral("IsNewChatHome"));

        QWidget *search = O::LayerPanel();
        O::SetSize(search, zoom, Length::Percent(100), Length::Px(40));
        O::SetMargin(search, zoom, 16, 4, 16, 0);
        auto *filter = new O::TextBox(zoom);
        filter->setObjectName(QStringLiteral("ContactFilterBox"));
        O::SetSize(filter, zoom, Length::Percent(100), Length::Px(40));
        filter->SetBackground(QStringLiteral("#EFEFEF"));
        filter->SetBorderFill(QStringLiteral("Transparent"));
        filter->SetCornerRadius(QStringLiteral("12"));
        // The left padding of 36 makes room for the magnifier, which starts at 12 and is 14 wide,
        // so it ends at 26 and leaves a gap of 10. The placeholder below uses the same 36 and 10
        // with the same font size, so that typed text begins exactly where the prompt stood.
        filter->SetPadding(QStringLiteral("36,10,12,10"));
        filter->SetFontSize(15);
        Corvanti::Binding::bind(filter, "text", vm, QStringLiteral("ContactFilter"), Corvanti::BindingMode::TwoWay);
        // Each page of the panel gives the keyboard to the box it is opened for.
        O::TakesKeyboardWhenShown(filter);
        // The drawn magnifier, as the other search boxes show it: the emoji's glyph was cut.
        QWidget *glass = O::ViewBlocks::Icon(QStringLiteral("🔍"), 14, QStringLiteral("#1B1B1B"), zoom);
        // Lets a click on the icon fall through to the box beneath it, which then takes the focus.
        // The placeholder does the same.
        glass->setAttribute(Qt::WA_TransparentForMouseEvents);
        O::Place(glass, zoom, [](O::Placement &p) {
            p.Margin = QMarginsF(12, 11, 0, 0);
            p.Horizontal = O::Align::Start;
            p.Vertical = O::Align::Start;
        });
        auto *placeholder = text(zoom, QStringLiteral("姓名、用户名或手机号码"), 15, QStringLiteral("#8E8E93"));
        placeholder->setObjectName(QStringLiteral("ContactFilterPlaceholder"));
        placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        O::Place(placeholder, zoom, [](O::Placement &p) {
            p.Margin = QMarginsF(36, 10, 0, 0);
            p.Horizontal = O::Align::Start;
            p.Vertical = O::Align::Start;
        });
        add(search, filter);
        add(search, glass);
        add(search, placeholder);
        // Hidden once the filter holds any character, a space too.
        Composer::ShowWhile(placeholder, vm, {QStringLiteral("ContactFilter")},
                            [vm] { return vm->ContactFilter().isEmpty(); });
        add(home, search);

        add(home, MakeComposeActionRow(QStringLiteral("👥"), QStringLiteral("新建群组"),
                                       CommandAction(QStringLiteral("OpenCreateGroupStepCommand"))));
        QPointer<MainViewModel> weak(vm);
        // One click runs two operations in order: the step is opened, then its query is offered
        // the clipboard's text. The second lambda returns true whatever the view model makes of
        // the text, so a clipboard that does not suit leaves the user on the open step with the
        // box to fill in.
        add(home, MakeComposeActionRow(QStringLiteral("@"), QStringLiteral("按用户名查找"),
                                       [this, weak, open = CommandAction(QStringLiteral("OpenFindUsernameStepCommand"))] {
                                           RunOperation(QStringLiteral("OpenFindUsernameStepCommand"), [open] {
                                               open();
                                               return true;
                                           });
                                           // Read at the moment of the click, not when the panel
                                           // is built, so it is the text copied last. An empty
                                           // optional is passed on as it is; value_or only serves
                                           // the text of the call.
                                           const auto clip = Desktop::NativeClipboardText::TryGet();
                                           RunOperation(QStringLiteral("TryPrefillFindUsername(%1)").arg(clip.value_or(QString())),
                                                        [weak, clip] {
                                                            if (weak)
                                                                weak->TryPrefillFindUsername(clip);
                                                            return true;
                                                        });
                                       }));
        // The same two steps as for the username, with the phone step's own command and prefill
        // method; a change to the order in one belongs in the other as well.
        add(home, MakeComposeActionRow(QStringLiteral("#"), QStringLiteral("按手机号码查找"),
                                       [this, weak, open = CommandAction(QStringLiteral("OpenFindPhoneStepCommand"))] {
                                           RunOperation(QStringLiteral("OpenFindPhoneStepCommand"), [open] {
                                               open();
                                               return true;
                                           });
                                           const auto clip = Desktop::NativeClipboardText::TryGet();
                                           RunOperation(QStringLiteral("TryPrefillFindPhone(%1)").arg(clip.value_or(QString())),
                                                        [weak, clip] {
                                                            if (weak)
                                                                weak->TryPrefillFindPhone(clip);
                                                            return true;
                                                        });
                                       }));
        auto *caption = text(zoom, QStringLiteral("联系人"), 16, QStringLiteral("#1B1B1B"), true);
        O::SetMargin(caption, zoom, 16, 18, 0, 8);
        add(home, caption);
        add(home, contactList(zoom, vm, "NewChatContacts", 280, 0));
        // Lower than its rows, the page scrolls: each way to start a chat is reached whole.
        QWidget *scroll = O::ScrollWhenShort(home);
        scroll->setObjectName(QStringLiteral("NewChatHomeScroll"));
        // ScrollWhenShort returns a plain QWidget, so the cast is needed to reach the policy. The
        // rows fill the width in percent, which leaves nothing to scroll to sideways.
        if (auto *area = qobject_cast<QScrollArea *>(scroll))
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        O::SetDock(scroll, zoom, O::DockSide::Top);
        O::SetSize(scroll, zoom, Length::Percent(100), Length::Auto());
        O::SetMargin(scroll, zoom, 0, 8, 0, 0);
        // The scroll area, not the page inside it, is what the dock lays out. Hiding the page
        // alone would leave an empty area above the other steps, so both follow the same property.
        O::BindVisibility(scroll, vm, QStringLiteral("IsNewChatHome"));
        add(dock, scroll);
    }
    // Find by username.
    {
        QWidget *panel = step(zoom, vm, "NewChatFindUsername", QStringLiteral("IsNewChatFindUsername"));
        add(panel, label(zoom, QStringLiteral("Enter a username")));
        {
            auto *box = field(zoom, vm, "FindUsernameBox", QStringLiteral("FindUsernameQuery"), 40, 10, 15);
            O::TakesKeyboardWhenShown(box);
            add(panel, box);
        }
        add(panel, hint(zoom, QStringLiteral("Usernames look like @nickname.xx. You can also paste a username link (%1/…).")
                                  .arg(UsernameLinkHost)));
        add(panel, primary(zoom, QStringLiteral("Next"), CommandAction(QStringLiteral("StartChatByUsernameCommand"))));
        add(dock, panel);
    }
    // Find by phone number.
    {
        QWidget *panel = step(zoom, vm, "NewChatFindPhone", QStringLiteral("IsNewChatFindPhone"));
        add(panel, label(zoom, QStringLiteral("Enter a phone number")));
        {
            auto *box = field(zoom, vm, "FindPhoneBox", QStringLiteral("FindPhoneQuery"), 40, 10, 15);
            O::TakesKeyboardWhenShown(box);
            add(panel, box);
        }
        add(panel, hint(zoom, QStringLiteral("Include country code, e.g. +8613812345678. You can also paste a phone "
                                             "number link (%1/…).")
                                  .arg(PhoneLinkHost)));
        add(panel, primary(zoom, QStringLiteral("Next"), CommandAction(QStringLiteral("StartChatByPhoneCommand"))));
        add(dock, panel);
    }
    // Join by invite link.
    {
        // No row of the home step opens this one; it appears when the view model turns
        // IsNewChatJoinLink on. Its box is 72 high, against 40 for the username and phone boxes,
        // since an invite link is long.
        QWidget *panel = step(zoom, vm, "NewChatJoinLink", QStringLiteral("IsNewChatJoinLink"));
        add(panel, label(zoom, QStringLiteral("Paste a group invite link")));
        {
            auto *box = field(zoom, vm, "JoinLinkBox", QStringLiteral("JoinGroupLinkQuery"), 72, 10, 14);
            O::TakesKeyboardWhenShown(box);
            add(panel, box);
        }
        add(panel, hint(zoom, QStringLiteral("Invite links look like https://%1/#…").arg(GroupLinkHost)));
        // Starts empty and hidden. The text and the visibility come from two separate properties,
        // so the view model has to keep them in step: text set while HasJoinGroupPreview is false
        // is not seen.
        auto *preview = text(zoom, QString(), 13, QStringLiteral("#1B1B1B"));
        preview->setObjectName(QStringLiteral("JoinGroupPreview"));
        preview->setWordWrap(true);
        O::SetMargin(preview, zoom, 0, 12, 0, 0);
        preview->BindText(vm, QStringLiteral("JoinGroupPreviewText"));
        O::BindVisibility(preview, vm, QStringLiteral("HasJoinGroupPreview"));
        add(panel, preview);
        // The button does not depend on the preview here: it can be pressed while none is shown,
        // and the command has to deal with a link that has not been looked up.
        add(panel, primary(zoom, QStringLiteral("Join"), CommandAction(QStringLiteral("JoinGroupInviteLinkCommand"))));
        add(dock, panel);
    }
    // Create a group.
    {
        QWidget *panel = step(zoom, vm, "NewChatCreateGroup", QStringLiteral("IsNewChatCreateGroup"));
        add(panel, label(zoom, QStringLiteral("Group name")));
        {
            auto *box = field(zoom, vm, "NewGroupNameBox", QStringLiteral("NewGroupName"), 40, 8, 15);
            O::TakesKeyboardWhenShown(box);
            add(panel, box);
        }
        add(panel, label(zoom, QStringLiteral("Members (ACI / phone, comma-separated)"), 14));
        // Bound to the same ContactFilter as the home step's search box, so text typed in one is
        // also the text of the other. Only the group name box asks for the keyboard on this page.
        // At 32 high the padding drops to 6, which leaves 20 for the text, as 10 does in a box of
        // 40.
        auto *filter = field(zoom, vm, "GroupContactFilterBox", QStringLiteral("ContactFilter"), 32, 8, 13);
        filter->SetCornerRadius(QStringLiteral("8"));
        filter->SetPadding(QStringLiteral("10,6,10,6"));
        add(panel, filter);
        add(panel, contactList(zoom, vm, "NewGroupContacts", 160, 8));
        // Enter makes a new line here.
        auto *members = new QPlainTextEdit();
        // A plain Qt editor, not the text box that field() makes, so its look is set by a style
        // sheet and its link to NewGroupMembersText is made by hand below, one connection for each
        // direction.
        members->setObjectName(QStringLiteral("NewGroupMembersBox"));
        O::SetSize(members, zoom, Length::Percent(100), Length::Px(80));
        O::SetMargin(members, zoom, 0, 8, 0, 0);
        members->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F0F0F0; border: none; border-radius: 10px;"
                                              " padding: 10px 12px; }"));
        QFont f = members->font();
        f.setPixelSize(zoom.Px(14));
        members->setFont(f);
        // Set before textChanged is connected, so the first text is not written back to the view
        // model it came from.
        members->setPlainText(vm->NewGroupMembersText());
        QPointer<MainViewModel> weak(vm);
        // Sends typing to the view model. The comparison ends the round trip: after "a" is typed
        // the property becomes "a", the binding below finds the box already equal, and neither
        // side sets the other again.
        connect(members, &QPlainTextEdit::textChanged, members, [weak, members] {
            if (weak && weak->NewGroupMembersText() != members->toPlainText())
                weak->setNewGroupMembersText(members->toPlainText());
        });
        // Brings changes of the property into the box, such as a member added from the list. The
        // comparison is needed for more than speed: setPlainText moves the caret to the start and
        // clears the undo history, so without it each typed character would throw the caret back.
        O::BindValue(members, vm, QStringLiteral("NewGroupMembersText"), [members](const QVariant &v) {
            if (members->toPlainText() != v.toString())
                members->setPlainText(v.toString());
        });
        add(panel, members);
        add(panel, hint(zoom, QStringLiteral("You can add members later. Group messaging sync is limited in this build.")));
        add(panel, primary(zoom, QStringLiteral("Create"), CommandAction(QStringLiteral("CreateGroupCommand"))));
        add(dock, panel);
    }
    return root;
}

} // namespace Quelvan::Controls

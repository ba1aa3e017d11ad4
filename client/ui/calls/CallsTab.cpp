/*
 * Builds the calls tab: a left column with header, search field, link button and history list, and
 * a detail pane for the selected call. The builders run once and the widgets then follow
 * view-model properties through bindings; clicks and edits go back as commands or property values,
 * so the view model holds the state and the widgets mirror it. CallHistoryList is the exception to
 * the fixed tree: it listens for property changes and remakes its rows. Selecting a row sets the
 * view model's selection, whose notification marks the row and switches the detail pane. The view
 * model and the zoom are held by reference and must outlive the tab.
 */
#include "client/ui/calls/CallsTab.h"

#include "client/ui/calls/CallHistoryListItem.h"
#include "client/ui/overlays/menus/CallsMenu.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QCheckBox>

namespace Quelvan::Controls::Calls {

using namespace Overlays;
using Rendering::AppTheme;
using ViewModels::MainViewModel;

namespace {

// Runs a command without an argument. An unknown name is ignored, so a misspelt one shows up as a
// button that does nothing.
void runCommand(MainViewModel &vm, const QString &name)
{
    if (auto *c = vm.Command(name))
        c->Execute();
}

// A button of fixed height that runs one command. It has no parent yet; the caller adds it to a
// panel.
ContentButton *commandButton(MainViewModel &vm, ZoomMetrics &zoom, const char *name, const QString &text, float width,
                             float top, const QString &background, const QString &foreground,
                             const QString &border, const QString &command)
{
    auto *button = new ContentButton(zoom);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    SetSize(button, zoom, Length::Px(width), Length::Px(36));
    SetMargin(button, zoom, 0, top, 0, 0);
    CentreHorizontally(button, zoom);
    button->SetBackground(background);
    button->SetForeground(foreground);
    button->SetBorderFill(border);
    // The border colour also decides the border's width: "Transparent" gives 0 and any other
    // colour gives 1. So the filled call-back button has no outline, while the red delete buttons
    // have one.
    button->SetBorderStroke(border == QLatin1String("Transparent") ? QStringLiteral("0") : QStringLiteral("1"));
    button->SetCornerRadius(QStringLiteral("8"));
    button->SetFontSize(13);
    QObject::connect(button, &QAbstractButton::clicked, button, [&vm, command] { runCommand(vm, command); });
    return button;
}

// The name is the widget's object name, not its text. Callers pass an empty value where the text
// is bound afterwards.
TextBlock *text(ZoomMetrics &zoom, const char *name, const QString &value, float size, const QString &colour)
{
    auto *block = new TextBlock(zoom, value, size);
    block->setObjectName(QString::fromLatin1(name));
    block->SetForeground(colour);
    return block;
}

// A text box whose text and a view-model text property follow each other.
void bindTextTwoWay(TextBox *box, MainViewModel &vm, const QString &property)
{
    // While the user types, the edited text comes back through this binding. Setting it again
    // would move the cursor to the end, so an equal text is left alone; typing in the middle of a
    // word depends on that.
    BindValue(box, &vm, property, [box](const QVariant &v) {
        if (box->text() != v.toString())
            box->setText(v.toString());
    });
    // textEdited reports the user's edits and not setText(), so a value coming from the view model
    // isn't sent back to it.
    QObject::connect(box, &QLineEdit::textEdited, box, [&vm, property](const QString &t) { vm.SetValue(property, t); });
}

// The tab is white in either theme: the theme's colours on it are the light theme's, or a dark
// theme's light text would stand on white.
QString OnWhite(const char *name)
{
    return AppTheme::Colour(QString::fromLatin1(name), false);
}

} // namespace

// ---- The history list ---------------------------------------------------------------------------

CallHistoryList::CallHistoryList(MainViewModel &vm, ZoomMetrics &zoom, QWidget *parent)
    : QScrollArea(parent), m_vm(vm), m_zoom(zoom)
{
    setObjectName(QStringLiteral("callHistoryList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The rows panel takes the width of the visible area, which the rows with their width of 100
    // percent rely on; with the horizontal bar off, anything wider couldn't be reached.
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea { background: #FFFFFF; border: none; }"));
    m_rows = StackPanel(Qt::Vertical);
    m_rows->setObjectName(QStringLiteral("callHistoryRows"));
    m_rows->setStyleSheet(QStringLiteral("background: #FFFFFF;"));
    // The scroll area takes ownership of the panel here.
    setWidget(m_rows);
    // A changed selection just recolours the rows that exist; a changed list makes them anew. With
    // the list as the receiver, the connection ends when it is destroyed. Other property names are
    // ignored.
    QObject::connect(&vm, &Corvanti::ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("FilteredCallHistory"))
            rebuild();
        else if (name == QLatin1String("SelectedCallHistory"))
            showSelection();
    });
    // The signal tells of changes, so rows that are there from the start have to be fetched once
    // here.
    rebuild();
}

// Replaces all rows instead of comparing old with new; the rows hold no state that has to survive
// apart from the selection, which is set again at the end.
void CallHistoryList::rebuild()
{
    // Later, as a row's own click may be what changed the list.
    for (CallHistoryListItem *item : std::as_const(m_items)) {
        // Deletion waits for the event loop, so the old rows are taken out of the layout at once;
        // otherwise they would still have their places there beside the new ones.
        if (m_rows->layout())
            m_rows->layout()->removeWidget(item);
        item->hide();
        item->deleteLater();
    }
    // Must happen before showSelection() runs, which walks this list and should no longer meet
    // rows that are about to be deleted.
    m_items.clear();
    for (const ViewModels::CallHistoryRow &row : m_vm.FilteredCallHistory()) {
        auto *item = new CallHistoryListItem(row, m_zoom);
        // A click on a row leaves the keyboard focus where it was, for instance in the search
        // field.
        item->setFocusPolicy(Qt::NoFocus);
        // The row is captured by value, as the loop's reference is gone by the time of the click.
        // The click doesn't colour the item itself; that happens when the view model reports its
        // new selection.
        QObject::connect(item, &QAbstractButton::clicked, this, [this, row] { m_vm.setSelectedCallHistory(row); });
        OverlayShell::AddContent(m_rows, item);
        m_items << item;
    }
    // New items start out unselected, and remaking the rows doesn't by itself announce a
    // selection, so the mark has to be put back here.
    showSelection();
}

void CallHistoryList::showSelection()
{
    const ViewModels::CallHistoryRow &selected = m_vm.SelectedCallHistory();
    // Visits all rows, which clears the old mark in the same pass that sets the new one. With
    // nothing selected, the first test makes the result false for each row; a selection that the
    // filter has hidden marks none.
    for (CallHistoryListItem *item : std::as_const(m_items))
        item->SetSelected(selected && item->Row() == selected);
}

// ---- The tab ------------------------------------------------------------------------------------

QWidget *CallsTab::BuildCallsTab(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *root = LayerPanel();
    root->setObjectName(QStringLiteral("callsTab"));
    SetSize(root, zoom, Length::Percent(100), Length::Percent(100));
    BindVisibility(root, &vm, QStringLiteral("IsShowingCallsTab"));
    // The body goes in first and the menu's overlay second, so that the menu lies above the body
    // in the layer panel.
    OverlayShell::AddContent(root, BuildCallsTabBody(vm, zoom));
    OverlayShell::AddContent(root, CallsMenu::BuildCallsMenuOverlay(vm, zoom));
    return root;
}

// The buttons are docked to the right and the rail button to the left; the title goes in last,
// without a dock side, for the room between them.
QWidget *CallsTab::BuildCallsHeader(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *header = new BorderBox(zoom);
    header->setObjectName(QStringLiteral("callsHeader"));
    SetSize(header, zoom, Length::Percent(100), Length::Px(52));
    SetDock(header, zoom, DockSide::Top);
    header->SetBorderStroke(QStringLiteral("0"));
    QWidget *panel = DockPanel();
    SetSize(panel, zoom, Length::Percent(100), Length::Percent(100));

    QWidget *buttons = StackPanel(Qt::Horizontal);
    SetDock(buttons, zoom, DockSide::Right);
    SetMargin(buttons, zoom, 0, 10, 8, 0);
    ContentButton *newCall = ViewBlocks::HeaderIconButton(
        QStringLiteral("📞+"), [&vm] { runCommand(vm, QStringLiteral("StartNewCallCommand")); }, &vm, zoom);
    newCall->setObjectName(QStringLiteral("newCall"));
    OverlayShell::AddContent(buttons, newCall);
    ContentButton *menu = ViewBlocks::HeaderIconButton(
        QStringLiteral("⋯"), [&vm] { runCommand(vm, QStringLiteral("ToggleCallsMenuCommand")); }, &vm, zoom);
    menu->setObjectName(QStringLiteral("callsMenuButton"));
    OverlayShell::AddContent(buttons, menu);
    OverlayShell::AddContent(panel, buttons);

    auto *rail = new ContentButton(zoom);
    rail->setObjectName(QStringLiteral("navRail"));
    rail->SetContent(ViewBlocks::Icon(QStringLiteral("☰"), 18, {}, zoom));
    SetSize(rail, zoom, Length::Px(32), Length::Px(32));
    SetMargin(rail, zoom, 8, 10, 0, 0);
    SetDock(rail, zoom, DockSide::Left);
    rail->SetBackground(QStringLiteral("Transparent"));
    rail->SetBorderFill(QStringLiteral("Transparent"));
    rail->SetCornerRadius(QStringLiteral("16"));
    rail->SetForeground(OnWhite("Icon"));
    // The button appears while the navigation rail is collapsed, as the way to open it again.
    BindVisibility(rail, &vm, QStringLiteral("IsNavRailCollapsed"));
    QObject::connect(rail, &QAbstractButton::clicked, rail, [&vm] { runCommand(vm, QStringLiteral("ToggleNavRailCommand")); });
    OverlayShell::AddContent(panel, rail);

    auto *title = text(zoom, "callsTitle", QStringLiteral("通话"), 18, OnWhite("Text"));
    title->SetBold(true);
    SetMargin(title, zoom, 16, 14, 0, 0);
    OverlayShell::AddContent(panel, title);
    header->SetChild(panel);
    return header;
}

// The filter button is docked to the right before the search box is added, and the box then takes
// the rest of the row.
QWidget *CallsTab::BuildCallsSearchRow(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *row = new BorderBox(zoom);
    row->setObjectName(QStringLiteral("callsSearchRow"));
    SetSize(row, zoom, Length::Percent(100), Length::Px(48));
    SetDock(row, zoom, DockSide::Top);
    row->SetPadding(QStringLiteral("12,2,8,12"));
    row->SetBorderStroke(QStringLiteral("0"));
    QWidget *panel = DockPanel();
    SetSize(panel, zoom, Length::Percent(100), Length::Percent(100));

    auto *missed = new ContentButton(zoom);
    missed->setObjectName(QStringLiteral("missedFilter"));
    SetSize(missed, zoom, Length::Px(32), Length::Px(32));
    SetMargin(missed, zoom, 4, 1, 0, 0);
    SetDock(missed, zoom, DockSide::Right);
    missed->SetContent(ViewBlocks::Icon(QStringLiteral("⏚"), 16, {}, zoom));
    missed->SetBorderFill(QStringLiteral("Transparent"));
    missed->SetCornerRadius(QStringLiteral("16"));
    // The fill follows the property, not the click: the click merely runs the command, so the
    // button can't show a filter state that the view model hasn't taken on. A value that isn't a
    // bool counts as off.
    BindValue(missed, &vm, QStringLiteral("IsMissedCallsFilterOn"), [missed](const QVariant &v) {
        missed->SetBackground(v.typeId() == QMetaType::Bool && v.toBool() ? QStringLiteral("#E1E3FF")
                                                                          : QStringLiteral("Transparent"));
    });
    QObject::connect(missed, &QAbstractButton::clicked, missed,
                     [&vm] { runCommand(vm, QStringLiteral("ToggleMissedCallsFilterCommand")); });
    OverlayShell::AddContent(panel, missed);

    auto *box = new BorderBox(zoom);
    box->setObjectName(QStringLiteral("callsSearchBox"));
    SetSize(box, zoom, Length::Percent(100), Length::Px(34));
    // Half of the height of 34, which makes the ends of the box round.
    box->SetCornerRadius(QStringLiteral("17"));
    box->SetBorderStroke(QStringLiteral("0"));
    box->SetBackground(OnWhite("Input"));
    QWidget *inner = DockPanel();
    SetSize(inner, zoom, Length::Percent(100), Length::Percent(100));
    OverlayShell::AddContent(inner, ViewBlocks::SearchFieldIcon(zoom));
    QWidget *field = LayerPanel();
    SetSize(field, zoom, Length::Percent(100), Length::Percent(100));
    auto *placeholder = text(zoom, "searchPlaceholder", QStringLiteral("搜索"), 13, QStringLiteral("#8E8E93"));
    SetMargin(placeholder, zoom, 2, 8, 0, 0);
    // Needed because the placeholder is raised above the input: without it, a click on the hint
    // text would land on the label and not put the cursor in the field.
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shown by the state of the filter in the view model, so it goes away with the first character
    // typed, once the two-way binding has passed that on.
    BindVisibility(placeholder, &vm, QStringLiteral("HasEmptyCallHistoryFilter"));
    OverlayShell::AddContent(field, placeholder);
    auto *input = new TextBox(zoom);
    input->setObjectName(QStringLiteral("callsSearch"));
    SetSize(input, zoom, Length::Percent(100), Length::Percent(100));
    input->SetBackground(QStringLiteral("Transparent"));
    input->SetBorderFill(QStringLiteral("Transparent"));
    input->SetFontSize(13);
    input->SetForeground(OnWhite("Text"));
    // The left and top padding, 2 and 8, are the same as the placeholder's margins, so typed text
    // begins where the hint stood. Change them together.
    input->SetPadding(QStringLiteral("2,8,8,0"));
    bindTextTwoWay(input, vm, QStringLiteral("CallHistoryFilter"));
    OverlayShell::AddContent(field, input);
    // The placeholder lies above the box's transparent fill so that it is seen.
    placeholder->raise();
    OverlayShell::AddContent(inner, field);
    box->SetChild(inner);
    OverlayShell::AddContent(panel, box);
    row->SetChild(panel);
    return row;
}

// The whole row is one button, so a click anywhere on it creates a link; the circle and the label
// are its content.
QWidget *CallsTab::BuildCreateCallLinkRow(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *button = new ContentButton(zoom);
    button->setObjectName(QStringLiteral("createCallLink"));
    SetSize(button, zoom, Length::Percent(100), Length::Px(56));
    SetDock(button, zoom, DockSide::Top);
    button->SetBackground(QStringLiteral("Transparent"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetBorderStroke(QStringLiteral("0"));
    button->SetCornerRadius(QStringLiteral("0"));
    button->SetPadding(QStringLiteral("12,0,12,0"));
    QWidget *content = StackPanel(Qt::Horizontal);
    SetSize(content, zoom, Length::Percent(100), Length::Percent(100));
    auto *circle = new BorderBox(zoom);
    SetSize(circle, zoom, Length::Px(36), Length::Px(36));
    // Centres the circle by hand: (56 - 36) / 2 = 10 above it, in a row 56 high. Its corner radius
    // of 18 is half its size, which makes it round.
    SetMargin(circle, zoom, 0, 10, 0, 0);
    Place(circle, zoom, [](Placement &p) { p.Vertical = Align::Start; });
    circle->SetCornerRadius(QStringLiteral("18"));
    circle->SetBackground(QStringLiteral("#E9E9EB"));
    circle->SetBorderStroke(QStringLiteral("0"));
    QWidget *icon = ViewBlocks::Icon(QStringLiteral("🔗"), 16, QStringLiteral("#3B3B3B"), zoom);
    Place(icon, zoom, [](Placement &p) {
        p.Horizontal = Align::Center;
        p.Vertical = Align::Center;
    });
    circle->SetChild(icon);
    OverlayShell::AddContent(content, circle);
    auto *label = text(zoom, "createCallLinkText", QStringLiteral("创建通话链接"), 14, QStringLiteral("#1B1B1B"));
    SetMargin(label, zoom, 12, 19, 0, 0);
    OverlayShell::AddContent(content, label);
    button->SetContent(content);
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&vm] { runCommand(vm, QStringLiteral("CreateCallLinkCommand")); });
    return button;
}

// Joins the column and the detail pane side by side. Both exist all the time, whatever is
// selected; what the pane shows depends on the bindings of its parts.
QWidget *CallsTab::BuildCallsTabBody(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *body = new BorderBox(zoom);
    body->setObjectName(QStringLiteral("callsTabBody"));
    SetSize(body, zoom, Length::Percent(100), Length::Percent(100));
    body->SetBackground(QStringLiteral("#FFFFFF"));
    // White in either theme, and so are its check box and scroll bars.
    Rendering::ThemedControls::KeepLight(body);
    QWidget *dock = DockPanel();
    SetSize(dock, zoom, Length::Percent(100), Length::Percent(100));

    // The left column.
    auto *column = new BorderBox(zoom);
    column->setObjectName(QStringLiteral("callsColumn"));
    SetSize(column, zoom, Length::Px(280), Length::Percent(100));
    SetDock(column, zoom, DockSide::Left);
    column->SetBackground(QStringLiteral("#FFFFFF"));
    column->SetBorderStroke(QStringLiteral("0"));
    QWidget *columnDock = DockPanel();
    // The same width as the column around it, so the two numbers belong together. The divider
    // takes 1 of the 280.
    SetSize(columnDock, zoom, Length::Px(280), Length::Percent(100));
    auto *divider = new BorderBox(zoom);
    SetSize(divider, zoom, Length::Px(1), Length::Percent(100));
    SetDock(divider, zoom, DockSide::Right);
    divider->SetBackground(QStringLiteral("#E0E0E0"));
    OverlayShell::AddContent(columnDock, divider);
    OverlayShell::AddContent(columnDock, BuildCallsHeader(vm, zoom));
    OverlayShell::AddContent(columnDock, BuildCallsSearchRow(vm, zoom));
    OverlayShell::AddContent(columnDock, BuildCreateCallLinkRow(vm, zoom));
    // The message for an empty list and the list itself share this area, one over the other. Their
    // visibility hangs on a pair of opposite properties, and the view model has to announce both
    // when the filtered list changes.
    QWidget *listArea = LayerPanel();
    SetSize(listArea, zoom, Length::Percent(100), Length::Percent(100));
    QWidget *empty = StackPanel(Qt::Vertical);
    empty->setObjectName(QStringLiteral("callsEmpty"));
    SetWidth(empty, zoom, Length::Percent(100));
    Place(empty, zoom, [](Placement &p) { p.Vertical = Align::Center; });
    BindVisibility(empty, &vm, QStringLiteral("HasNoFilteredCallHistory"));
    // Starts without text, which BindText supplies below. The title and the subtitle are bound
    // rather than fixed, so the view model can word them to fit the reason why the list is empty.
    auto *emptyTitle = text(zoom, "callsEmptyTitle", {}, 15, QStringLiteral("#1B1B1B"));
    emptyTitle->SetBold(true);
    emptyTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetWidth(emptyTitle, zoom, Length::Percent(100));
    emptyTitle->BindText(&vm, QStringLiteral("CallsEmptyTitle"));
    OverlayShell::AddContent(empty, emptyTitle);
    auto *emptySubtitle = text(zoom, "callsEmptySubtitle", {}, 12, QStringLiteral("#8E8E93"));
    emptySubtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetWidth(emptySubtitle, zoom, Length::Percent(100));
    SetMargin(emptySubtitle, zoom, 0, 6, 0, 0);
    emptySubtitle->BindText(&vm, QStringLiteral("CallsEmptySubtitle"));
    OverlayShell::AddContent(empty, emptySubtitle);
    OverlayShell::AddContent(listArea, empty);
    // Made once and kept while hidden, so it goes on following the view model even while the empty
    // message is shown.
    auto *list = new CallHistoryList(vm, zoom);
    SetSize(list, zoom, Length::Percent(100), Length::Percent(100));
    BindVisibility(list, &vm, QStringLiteral("HasFilteredCallHistory"));
    OverlayShell::AddContent(listArea, list);
    OverlayShell::AddContent(columnDock, listArea);
    column->SetChild(columnDock);
    OverlayShell::AddContent(dock, column);

    // The detail pane, centred in the rest.
    QWidget *detail = StackPanel(Qt::Vertical);
    detail->setObjectName(QStringLiteral("callDetail"));
    SetWidth(detail, zoom, Length::Px(420));
    Place(detail, zoom, [](Placement &p) {
        p.Horizontal = Align::Center;
        p.Vertical = Align::Center;
    });
    QWidget *hint = StackPanel(Qt::Vertical);
    hint->setObjectName(QStringLiteral("callHint"));
    SetWidth(hint, zoom, Length::Px(420));
    // The counterpart of HasSelectedCallHistory, which governs the block below and the two buttons
    // after it; the hint gives way to them when a call is selected.
    BindVisibility(hint, &vm, QStringLiteral("HasNoSelectedCallHistory"));
    OverlayShell::AddContent(hint, ViewBlocks::CenteredIcon(QStringLiteral("📞"), 34, QStringLiteral("#8E8E93"), 420, zoom));
    QWidget *hintRow = StackPanel(Qt::Horizontal);
    hintRow->setObjectName(QStringLiteral("callHintRow"));
    SetMargin(hintRow, zoom, 0, 14, 0, 0);
    CentreHorizontally(hintRow, zoom);
    // The sentence is split into two labels around the icon, so its wording depends on this order:
    // the word before the icon, the icon, the rest.
    OverlayShell::AddContent(hintRow, text(zoom, "hintTap", QStringLiteral("点击"), 13, QStringLiteral("#8E8E93")));
    QWidget *inlineIcon = ViewBlocks::InlineIcon(QStringLiteral("📞"), 14, QStringLiteral("#8E8E93"), zoom);
    inlineIcon->setObjectName(QStringLiteral("hintIcon"));
    OverlayShell::AddContent(hintRow, inlineIcon);
    OverlayShell::AddContent(hintRow, text(zoom, "hintRest", QStringLiteral("来开始发起一个新的语音或视频通话吧。"), 13,
                                           QStringLiteral("#8E8E93")));
    OverlayShell::AddContent(hint, hintRow);
    OverlayShell::AddContent(detail, hint);

    QWidget *selected = StackPanel(Qt::Vertical);
    selected->setObjectName(QStringLiteral("callSelected"));
    SetWidth(selected, zoom, Length::Px(420));
    BindVisibility(selected, &vm, QStringLiteral("HasSelectedCallHistory"));
    OverlayShell::AddContent(selected, ViewBlocks::CenteredIcon(QStringLiteral("📞"), 40, QStringLiteral("#3B45FD"), 420, zoom));
    auto *detailTitle = text(zoom, "callDetailTitle", {}, 20, QStringLiteral("#1B1B1B"));
    detailTitle->SetBold(true);
    detailTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetWidth(detailTitle, zoom, Length::Px(420));
    SetMargin(detailTitle, zoom, 0, 12, 0, 0);
    detailTitle->BindText(&vm, QStringLiteral("SelectedCallDetailTitle"));
    OverlayShell::AddContent(selected, detailTitle);
    auto *detailSubtitle = text(zoom, "callDetailSubtitle", {}, 14, QStringLiteral("#8E8E8E"));
    detailSubtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetWidth(detailSubtitle, zoom, Length::Px(420));
    SetMargin(detailSubtitle, zoom, 0, 8, 0, 0);
    detailSubtitle->BindText(&vm, QStringLiteral("SelectedCallDetailSubtitle"));
    OverlayShell::AddContent(selected, detailSubtitle);
    OverlayShell::AddContent(detail, selected);

    // The command gets no argument, so it must take the call to return from the view model's own
    // selection. The same holds for the delete button below.
    ContentButton *back = commandButton(vm, zoom, "callBack", QStringLiteral("回拨"), 120, 16, QStringLiteral("#3B45FD"),
                                        QStringLiteral("#FFFFFF"), QStringLiteral("Transparent"),
                                        QStringLiteral("StartCallFromHistoryCommand"));
    // Bound separately because the button is a child of the pane and not of the block for the
    // selected call, whose visibility therefore doesn't cover it.
    BindVisibility(back, &vm, QStringLiteral("HasSelectedCallHistory"));
    OverlayShell::AddContent(detail, back);
    ContentButton *remove = commandButton(vm, zoom, "deleteEntry", QStringLiteral("删除记录"), 120, 8,
                                          QStringLiteral("Transparent"), QStringLiteral("#C33B3B"),
                                          QStringLiteral("#C33B3B"), QStringLiteral("DeleteCallHistoryCommand"));
    BindVisibility(remove, &vm, QStringLiteral("HasSelectedCallHistory"));
    OverlayShell::AddContent(detail, remove);

    // The editor has a condition of its own, CanEditCallLink, beside that of the selection, so a
    // selected call can be shown without it.
    QWidget *editor = StackPanel(Qt::Vertical);
    editor->setObjectName(QStringLiteral("callLinkEditor"));
    SetWidth(editor, zoom, Length::Px(280));
    SetMargin(editor, zoom, 0, 24, 0, 0);
    CentreHorizontally(editor, zoom);
    BindVisibility(editor, &vm, QStringLiteral("CanEditCallLink"));
    auto *nameLabel = text(zoom, "callLinkNameLabel", QStringLiteral("通话链接名称"), 12, QStringLiteral("#8E8E8E"));
    SetWidth(nameLabel, zoom, Length::Px(280));
    OverlayShell::AddContent(editor, nameLabel);
    auto *name = new TextBox(zoom);
    name->setObjectName(QStringLiteral("callLinkName"));
    SetSize(name, zoom, Length::Percent(100), Length::Px(36));
    SetMargin(name, zoom, 0, 4, 0, 0);
    name->SetBackground(QStringLiteral("#F0F0F0"));
    name->SetBorderFill(QStringLiteral("Transparent"));
    name->SetCornerRadius(QStringLiteral("8"));
    name->SetPadding(QStringLiteral("10,8,10,8"));
    name->SetFontSize(14);
    // Each edit is written to the view model at once. The save button depends on this, as its
    // command is run without the text.
    bindTextTwoWay(name, vm, QStringLiteral("CallLinkEditName"));
    OverlayShell::AddContent(editor, name);
    auto *approval = new QCheckBox(QStringLiteral("加入需管理员同意"));
    approval->setObjectName(QStringLiteral("callLinkApproval"));
    SetMargin(approval, zoom, 0, 10, 0, 0);
    BindValue(approval, &vm, QStringLiteral("CallLinkRequireAdminApproval"), [approval](const QVariant &v) {
        // Unlike textEdited, toggled is also emitted when setChecked() changes the state, so a
        // value from the view model is handed back to it once. That ends here, because the box
        // already agrees with the value.
        if (approval->isChecked() != v.toBool())
            approval->setChecked(v.toBool());
    });
    QObject::connect(approval, &QCheckBox::toggled, approval,
                     [&vm](bool on) { vm.setCallLinkRequireAdminApproval(on); });
    OverlayShell::AddContent(editor, approval);
    // Saving and deleting lie inside the editor and are hidden along with it, so they need no
    // visibility binding of their own.
    OverlayShell::AddContent(editor, commandButton(vm, zoom, "saveCallLink", QStringLiteral("保存"), 120, 12,
                                                   QStringLiteral("#3B45FD"), QStringLiteral("#FFFFFF"),
                                                   QStringLiteral("Transparent"), QStringLiteral("SaveCallLinkCommand")));
    OverlayShell::AddContent(editor, commandButton(vm, zoom, "deleteCallLink", QStringLiteral("删除通话链接"), 160, 12,
                                                   QStringLiteral("Transparent"), QStringLiteral("#C33B3B"),
                                                   QStringLiteral("#C33B3B"), QStringLiteral("DeleteCallLinkCommand")));
    OverlayShell::AddContent(detail, editor);
    OverlayShell::AddContent(dock, detail);
    // The tree is attached to the body when it is complete; from then on the body owns the widgets
    // in it.
    body->SetChild(dock);
    return body;
}

} // namespace Quelvan::Controls::Calls

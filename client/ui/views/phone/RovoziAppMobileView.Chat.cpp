// The phone chat shell: the chat list page, the thread page with its header, history, status bar
// and composer, the empty-thread hint, the relink banner and the bottom tab bar.

#include "client/ui/views/phone/RovoziAppMobileView.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/AvatarPalette.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/rendering/history/MessageHistoryDocument.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "client/ui/views/chatlist/ConversationListItem.h"
#include "client/ui/views/phone/PhoneElements.h"
#include "common/viewmodel/Binding.h"

#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>

namespace Quelvan::Controls {

using Rendering::AppTheme;
using ViewModels::MainViewModel;
using namespace Phone;

namespace {

// Only a QVariant that really holds a bool counts. An empty variant gives false, and so do the int
// 1 and the string "true", which toBool() alone would turn into true.
bool isTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// The function-local static makes one converter on the first call and hands out shared pointers to
// it afterwards, so rebuilding the header does not create another.
std::shared_ptr<const Corvanti::IValueConverter> avatarBackground()
{
    static const std::shared_ptr<const Corvanti::IValueConverter> made =
        std::make_shared<const Rendering::AvatarBackgroundConverter>();
    return made;
}

// Ink to go with avatarBackground(). BuildThreadHeader feeds both converters the same conversation
// title, so the disc and the letter on it change together.
std::shared_ptr<const Corvanti::IValueConverter> avatarForeground()
{
    static const std::shared_ptr<const Corvanti::IValueConverter> made =
        std::make_shared<const Rendering::AvatarForegroundConverter>();
    return made;
}

// The multi-line input of the phone composer: Return inserts a line break.
class ComposeTextBox : public QPlainTextEdit {
public:
    // The zoom metrics are kept by reference and read again in sizeHint(), so they must outlive
    // the box.
    ComposeTextBox(O::ZoomMetrics &zoom) : m_zoom(zoom)
    {
        setFrameShape(QFrame::NoFrame);
        // Tab moves the focus on to the next control instead of putting a tab character into the
        // message.
        setTabChangesFocus(true);
        // Scrolling stays possible; the bars would not fit the rounded field.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Style sheet and viewport both have to leave the background unpainted: the rounded input
        // field and the hint text lie behind this box in BuildComposer and must show through.
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0; }"));
        viewport()->setAutoFillBackground(false);
        zoom.FontPixelSize(this, 15);
        // Limits and margins are worked out again from the metrics given to this callback. With Px
        // leaving numbers unchanged, the least height of 40 minus 8 above and 6 below leaves a
        // viewport of 26, and the greatest height of 140 leaves 126. Longer text scrolls.
        zoom.Apply(this, [this](const O::ZoomMetrics &z) {
            setMinimumHeight(z.Px(40));
            setMaximumHeight(z.Px(140));
            setViewportMargins(z.Px(14), z.Px(8), z.Px(14), z.Px(6));
        });
    }
    // Replaces the larger hint of QPlainTextEdit, so that an empty composer asks for the height of
    // one line. It does not depend on the text; the minimum and maximum heights set in the
    // constructor bound what a layout may give.
    QSize sizeHint() const override { return {m_zoom.Px(200), m_zoom.Px(40)}; }

private:
    O::ZoomMetrics &m_zoom;
};

// Runs apply now and after each notice of one of the names while owner lives (for the view
// model's values that are read by name but are no properties of it).
void follow(QObject *owner, MainViewModel *vm, const QStringList &names, std::function<void()> apply)
{
    QPointer<MainViewModel> weak(vm);
    // The owner is the context object of the connection, so Qt drops it when the owner is
    // destroyed. That is what allows apply to capture raw pointers to the owner and its children.
    QObject::connect(vm, &Corvanti::ObservableObject::PropertyChanged, owner, [weak, names, apply](const QString &name) {
        if (weak && names.contains(name))
            apply();
    });
    // Notices arrive only on changes, so this first run sets the starting state. It happens before
    // follow() returns and without the null check, so vm must be valid and everything apply
    // captures must already be built.
    apply();
}

} // namespace

// Builds the pages first, keeping each in a member, and then nests them: a root dock with the tab
// bar at the bottom, above it a layer panel, and in that the panes dock with list, divider and
// thread side by side. The object names let widgets be looked up later.
QWidget *RovoziAppMobileView::BuildChatShell()
{
    auto *vm = _viewModel.data();
    _listPage = BuildListPage();
    _listPage->setObjectName(QStringLiteral("ListPage"));
    _threadPage = BuildThreadPage();
    _threadPage->setObjectName(QStringLiteral("ThreadPage"));
    _settingsPage = BuildSettingsPage();
    _settingsPage->setObjectName(QStringLiteral("SettingsPage"));
    _bottomBar = BuildBottomBar();
    _bottomBar->setObjectName(QStringLiteral("BottomBar"));

    auto *divider = new O::BorderBox(_zoom);
    divider->setObjectName(QStringLiteral("ListPaneDivider"));
    O::SetSize(divider, _zoom, Length::Px(1), Length::Percent(100));
    O::SetDock(divider, _zoom, O::DockSide::Left);
    divider->SetBackground(AppTheme::Border());
    divider->SetBorderFill(QStringLiteral("Transparent"));
    O::BindColour(divider, vm, QStringLiteral("ThemeBorder"), [divider](const QString &c) { divider->SetBackground(c); });
    // The divider starts hidden. It already has its place between the two pages, and the member
    // keeps it within reach, so showing it needs no rebuilding of the tree.
    divider->hide();
    _listPaneDivider = divider;

    QWidget *root = O::DockPanel();
    Fill(root, _zoom);
    // Children docked to an edge are added first and the one that fills the rest last. The dock
    // panels in this file keep to this order; changing it changes which child gets the space.
    Add(root, _bottomBar);
    QWidget *layers = O::LayerPanel();
    Fill(layers, _zoom);
    QWidget *panes = O::DockPanel();
    panes->setObjectName(QStringLiteral("Panes"));
    Fill(panes, _zoom);
    Add(panes, _listPage);
    Add(panes, _listPaneDivider);
    Add(panes, _threadPage);
    Add(layers, panes);
    // Added after the panes and therefore stacked above them: when visible, the settings page
    // covers list and thread together, while the bottom bar stays outside the layers and can still
    // be tapped.
    Add(layers, _settingsPage);
    Add(root, layers);
    return root;
}

QWidget *RovoziAppMobileView::BuildBottomBar()
{
    auto *vm = _viewModel.data();
    auto *bar = new O::BorderBox(_zoom);
    O::SetSize(bar, _zoom, Length::Percent(100), Length::Px(BottomBarHeight));
    O::SetDock(bar, _zoom, O::DockSide::Bottom);
    // The literal is a starting colour; the binding below replaces it with the palette's value and
    // follows later theme changes. The other elements with a fixed colour and a BindColour work
    // the same way.
    bar->SetBackground(QStringLiteral("#F8FAF8"));
    bar->SetBorderFill(QStringLiteral("Transparent"));
    bar->SetBorderStroke(QStringLiteral("0"));
    O::BindColour(bar, vm, QStringLiteral("MobileWindow"), [bar](const QString &c) { bar->SetBackground(c); });

    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPointer<MainViewModel> weak(vm);
    // Each command action is made once here and copied into the click handlers, so the first two
    // tabs share the same showChats.
    const auto showChats = CommandAction(QStringLiteral("ShowChatsTabCommand"));
    const auto toggleSettings = CommandAction(QStringLiteral("ToggleSettingsCommand"));
    layout->addWidget(BottomTab(QStringLiteral("消息"), QStringLiteral("💬"), 0, QStringLiteral("IsShowingAllChats"),
                                [weak, showChats] {
                                    if (!weak)
                                        return;
                                    // The filter and the settings flag are set before the command
                                    // runs, so that ShowChatsTabCommand already finds the list
                                    // unfiltered by pins and the settings closed.
                                    weak->setShowPinnedChats(false);
                                    weak->setSettingsOpen(false);
                                    showChats();
                                }),
                      0, 0);
    layout->addWidget(BottomTab(QStringLiteral("常用"), QStringLiteral("📌"), 1, QStringLiteral("IsShowingPinnedChats"),
                                [weak, showChats] {
                                    if (!weak)
                                        return;
                                    // Same page and same command as the first tab; only this flag
                                    // differs. Both tabs must set it, or a tap would keep the
                                    // filter the other tab left behind.
                                    weak->setShowPinnedChats(true);
                                    weak->setSettingsOpen(false);
                                    showChats();
                                }),
                      0, 1);
    layout->addWidget(BottomTab(QStringLiteral("我"), QStringLiteral("👤"), 2, QStringLiteral("IsShowingSettings"),
                                [weak, toggleSettings] {
                                    // Tapping it again leaves the open settings page open.
                                    if (weak && !weak->SettingsOpen())
                                        toggleSettings();
                                }),
                      0, 2);
    // Equal stretch with no spacing or margins gives three equal columns: a bar 360 wide is split
    // into tabs of 120.
    for (int c = 0; c < 3; ++c)
        layout->setColumnStretch(c, 1);
    bar->SetChild(grid);
    return bar;
}

// Builds the parts that stay the same, a pill above a label, and leaves icon, colours and weight
// to the follow() callback, which redraws them when activeProperty changes its value. The property
// is read by name and must hold a bool, otherwise isTrue() keeps the tab inactive.
QWidget *RovoziAppMobileView::BottomTab(const QString &label, const QString &glyph, int column,
                                        const QString &activeProperty, Action onClick)
{
    Q_UNUSED(column);
    auto *vm = _viewModel.data();
    auto *tab = new O::ContentButton(_zoom);
    tab->setObjectName(QStringLiteral("BottomTab"));
    tab->setProperty("Label", label);
    tab->SetBackground(QStringLiteral("Transparent"));
    tab->SetBorderFill(QStringLiteral("Transparent"));
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    OnClick(tab, std::move(onClick));

    QWidget *content = O::StackPanel(Qt::Vertical);
    // Lets presses pass through the content to the button below, so the whole tab reacts and not
    // just the area around the pill and label.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::Place(content, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(72);
        p.Margin = QMarginsF(0, 6, 0, 0);
        p.Horizontal = O::Align::Center;
        p.Vertical = O::Align::Start;
    });
    auto *pill = new O::BorderBox(_zoom);
    pill->setObjectName(QStringLiteral("TabIndicator"));
    // A height of 32 with a corner radius of 16 gives fully round ends. The two numbers have to
    // change together.
    O::Place(pill, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(58);
        p.Height = Length::Px(32);
        p.Horizontal = O::Align::Center;
    });
    pill->SetCornerRadius(QStringLiteral("16"));
    pill->SetBorderStroke(QStringLiteral("0"));
    pill->SetBackground(QStringLiteral("Transparent"));
    Add(content, pill);
    auto *text = Phone::Text(_zoom, label, 10, QStringLiteral("#64736A"));
    text->setObjectName(QStringLiteral("TabLabel"));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(text, _zoom, Length::Percent(100));
    O::SetMargin(text, _zoom, 0, 2, 0, 0);
    Add(content, text);
    tab->SetContent(content);

    QPointer<MainViewModel> weak(vm);
    // The tab's state is read again when the shown tab changes too: that notice does not name the
    // two chat-list states.
    follow(tab, vm, {activeProperty, QStringLiteral("IsShowingChatsTab")}, [this, weak, pill, text, glyph, tab, activeProperty] {
        // The view model may be gone while the tab still exists, so it is held weakly and checked
        // before each read.
        if (!weak)
            return;
        const bool active = isTrue(weak->GetValue(activeProperty));
        // Skips the redraw when the state is unchanged, as two names can trigger this callback.
        // The isValid() test matters on the first run: an unset property reads as false, so
        // without it a tab that starts inactive would be taken as already drawn and would get no
        // icon.
        if (tab->property("Active").isValid() && tab->property("Active").toBool() == active)
            return;
        tab->setProperty("Active", active);
        // The palette's colours as they are when the tab changes state.
        QWidget *icon = Rendering::UiIcon::Create(glyph, 22, active ? weak->MobileAccent() : weak->MobileMuted());
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // If the icon comes as a text label, its font has to follow the zoom and its glyph has to
        // be centred here. Other kinds of icon are left as Create() made them.
        if (auto *emoji = qobject_cast<QLabel *>(icon)) {
            _zoom.FontPixelSize(emoji, 22);
            emoji->setAlignment(Qt::AlignCenter);
        }
        O::Place(icon, _zoom, [](O::Placement &p) {
            p.Horizontal = O::Align::Center;
            p.Vertical = O::Align::Center;
        });
        // The icon gets its colour when it is created, so a change of state puts a new one into
        // the pill instead of recolouring the old one.
        pill->SetChild(icon);
        pill->SetBackground(active ? weak->MobileNavIndicator() : QStringLiteral("Transparent"));
        text->SetForeground(active ? weak->MobileText() : weak->MobileMuted());
        text->SetBold(active);
    });
    return tab;
}

// Stacks three parts: a header 78 high, a search row 52 high, and the conversation list in the
// space that is left, with the relink banner layered over the list.
QWidget *RovoziAppMobileView::BuildListPage()
{
    auto *vm = _viewModel.data();
    auto *page = new O::BorderBox(_zoom);
    Fill(page, _zoom);
    // Docked left so that the divider and the thread page can follow it in the panes of
    // BuildChatShell.
    O::SetDock(page, _zoom, O::DockSide::Left);
    page->SetBackground(QStringLiteral("#F8FAF8"));
    page->SetBorderFill(QStringLiteral("Transparent"));
    O::BindColour(page, vm, QStringLiteral("MobileWindow"), [page](const QString &c) { page->SetBackground(c); });
    QWidget *dock = O::DockPanel();
    Fill(dock, _zoom);
    page->SetChild(dock);

    // The inbox header: title and subtitle, the new-chat and account buttons.
    auto *header = new O::BorderBox(_zoom);
    header->setObjectName(QStringLiteral("InboxHeader"));
    O::SetSize(header, _zoom, Length::Percent(100), Length::Px(78));
    O::SetDock(header, _zoom, O::DockSide::Top);
    header->SetPadding(QStringLiteral("20,8,12,4"));
    header->SetBorderStroke(QStringLiteral("0"));
    QWidget *headerDock = O::DockPanel();
    Fill(headerDock, _zoom);
    QWidget *buttons = O::StackPanel(Qt::Horizontal);
    O::SetMargin(buttons, _zoom, 0, 4, 0, 0);
    O::Place(buttons, _zoom, [](O::Placement &p) {
        p.Dock = O::DockSide::Right;
        p.Vertical = O::Align::Start;
    });
    Add(buttons, IconButton(QStringLiteral("+"), CommandAction(QStringLiteral("ToggleNewChatCommand"))));
    auto *account = new O::ContentButton(_zoom);
    account->setObjectName(QStringLiteral("AccountButton"));
    // The button is 44 by 44 but the disc drawn in it is 36, so there is a margin of 4 on each
    // side that also takes taps.
    O::SetSize(account, _zoom, Length::Px(44), Length::Px(44));
    account->SetBackground(QStringLiteral("Transparent"));
    account->SetBorderFill(QStringLiteral("Transparent"));
    OnClick(account, CommandAction(QStringLiteral("ToggleAccountRailCommand")));
    auto *disc = new O::BorderBox(_zoom);
    O::Place(disc, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(36);
        p.Height = Length::Px(36);
        p.Horizontal = O::Align::Center;
        p.Vertical = O::Align::Center;
    });
    disc->SetCornerRadius(QStringLiteral("18"));
    disc->SetBorderStroke(QStringLiteral("0"));
    disc->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::BindColour(disc, vm, QStringLiteral("MobileSoft"), [disc](const QString &c) { disc->SetBackground(c); });
    auto *initial = Phone::Text(_zoom, QString(), 13, QStringLiteral("#087A42"), true);
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The label is as wide as the disc, so centring the text in the label centres it in the disc.
    // Vertically it is placed by the top margin of 8 instead; a new font size or disc size needs a
    // new margin.
    O::SetWidth(initial, _zoom, Length::Px(36));
    O::SetMargin(initial, _zoom, 0, 8, 0, 0);
    initial->BindText(vm, QStringLiteral("OwnAvatarInitial"));
    initial->BindForeground(vm, QStringLiteral("MobileAccent"));
    disc->SetChild(initial);
    account->SetContent(disc);
    Add(buttons, account);
    Add(headerDock, buttons);
    QWidget *titles = O::StackPanel(Qt::Vertical);
    O::SetWidth(titles, _zoom, Length::Percent(100));
    O::SetMargin(titles, _zoom, 0, 4, 8, 0);
    auto *title = Phone::Text(_zoom, QString(), 26, QStringLiteral("#17271E"), true);
    title->setObjectName(QStringLiteral("InboxTitle"));
    title->BindText(vm, QStringLiteral("MobileInboxTitle"));
    title->BindForeground(vm, QStringLiteral("MobileText"));
    Add(titles, title);
    auto *subtitle = Phone::Text(_zoom, QString(), 11, QStringLiteral("#64736A"));
    subtitle->setObjectName(QStringLiteral("InboxSubtitle"));
    O::SetMargin(subtitle, _zoom, 0, 2, 0, 0);
    subtitle->BindText(vm, QStringLiteral("MobileInboxSubtitle"));
    subtitle->BindForeground(vm, QStringLiteral("MobileMuted"));
    Add(titles, subtitle);
    Add(headerDock, titles);
    header->SetChild(headerDock);
    Add(dock, header);

    // The search row.
    auto *searchRow = new O::BorderBox(_zoom);
    O::SetSize(searchRow, _zoom, Length::Percent(100), Length::Px(52));
    O::SetDock(searchRow, _zoom, O::DockSide::Top);
    // Padding of 4 above and 6 below leaves 42 of the row's 52, enough for the field of 40.
    searchRow->SetPadding(QStringLiteral("20,4,20,6"));
    searchRow->SetBorderStroke(QStringLiteral("0"));
    auto *field = new O::BorderBox(_zoom);
    O::SetSize(field, _zoom, Length::Percent(100), Length::Px(40));
    field->SetBackground(QStringLiteral("#EDF2EE"));
    field->SetBorderFill(QStringLiteral("Transparent"));
    field->SetCornerRadius(QStringLiteral("12"));
    O::BindColour(field, vm, QStringLiteral("MobileInput"), [field](const QString &c) { field->SetBackground(c); });
    QWidget *fieldLayers = O::LayerPanel();
    Fill(fieldLayers, _zoom);
    auto *placeholder = Phone::Text(_zoom, QStringLiteral("搜索"), 14, QStringLiteral("#8E8E93"));
    placeholder->setObjectName(QStringLiteral("SearchPlaceholder"));
    O::SetMargin(placeholder, _zoom, 14, 9, 0, 0);
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::BindVisibility(placeholder, vm, QStringLiteral("HasEmptyConversationFilter"));
    // The placeholder goes in before the text box and so lies beneath it. It is visible because
    // the box has a transparent background, and it goes away once the filter is no longer empty.
    Add(fieldLayers, placeholder);
    auto *search = new O::TextBox(_zoom);
    search->setObjectName(QStringLiteral("SearchBox"));
    Fill(search, _zoom);
    search->SetBackground(QStringLiteral("Transparent"));
    search->SetBorderFill(QStringLiteral("Transparent"));
    search->SetPadding(QStringLiteral("12,8,12,6"));
    search->SetFontSize(14);
    search->SetForeground(AppTheme::Text());
    O::BindColour(search, vm, QStringLiteral("ThemeText"), [search](const QString &c) { search->SetForeground(c); });
    // Typing writes the filter into the view model, and a filter changed there, for example
    // cleared, comes back into the box.
    Corvanti::Binding::bind(search, "text", vm, QStringLiteral("ConversationFilter"), Corvanti::BindingMode::TwoWay);
    Add(fieldLayers, search);
    field->SetChild(fieldLayers);
    searchRow->SetChild(field);
    Add(dock, searchRow);

    // The list, with the relink banner above it.
    QWidget *area = O::LayerPanel();
    Fill(area, _zoom);
    auto *list = new QListView;
    list->setObjectName(QStringLiteral("ConversationList"));
    list->setFrameShape(QFrame::NoFrame);
    // Together with the hover attribute on the viewport this reports the pointer while no button
    // is pressed, so that rows can show a hover state.
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view measures one row and uses that size for the rest, which keeps long lists quick to
    // lay out. It requires the delegate to give every row the same height.
    list->setUniformItemSizes(true);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Row sizes come from the delegate, which works with the same zoom metrics. The view keeps its
    // layout until told otherwise, so a zoom change has to ask for a new one.
    _zoom.Apply(list, [list](const O::ZoomMetrics &) { list->doItemsLayout(); });
    Fill(list, _zoom);
    // The row list must exist before the next line, which ties the list's selection to the view
    // model's selected conversation through it.
    auto *rows = ChatList::ViewModelRowList::FilteredConversations(vm, list);
    ChatList::ListSelectionSync::SelectedConversation(list, rows, vm);
    // setItemDelegate() does not take ownership, so the delegate is given the list as well. It
    // also gets a plain pointer to the zoom metrics, which must stay valid as long as rows are
    // painted.
    list->setItemDelegate(new ChatList::ConversationListItem(vm, &_zoom, list));
    Add(area, list);
    Add(area, BuildRelinkBanner());
    Add(dock, area);
    return page;
}

// Fills the list area with an opaque surface, so the rows are covered while IsShowingRelinkBanner
// holds. Inbox header and search row are outside that area and stay visible.
QWidget *RovoziAppMobileView::BuildRelinkBanner()
{
    auto *vm = _viewModel.data();
    auto *banner = new O::BorderBox(_zoom);
    banner->setObjectName(QStringLiteral("RelinkBanner"));
    Fill(banner, _zoom);
    banner->SetPadding(QStringLiteral("24,40,24,24"));
    banner->SetBorderFill(QStringLiteral("Transparent"));
    banner->SetBackground(AppTheme::Surface());
    O::BindColour(banner, vm, QStringLiteral("ThemeSurface"), [banner](const QString &c) { banner->SetBackground(c); });
    O::BindVisibility(banner, vm, QStringLiteral("IsShowingRelinkBanner"));
    QWidget *stack = O::StackPanel(Qt::Vertical);
    O::SetWidth(stack, _zoom, Length::Percent(100));
    Add(stack, Title(QStringLiteral("联系人尚未同步"), 18, true, 0));
    Add(stack, Body(QStringLiteral("该设备关联时没有收到联系人。请在手机上重新关联一次。"), 13, true, 8));
    Add(stack, AccentButton(QStringLiteral("重新扫码关联"), 200, 44, CommandAction(QStringLiteral("RelinkDeviceCommand")), 16,
                            0, true));
    banner->SetChild(stack);
    return banner;
}

QWidget *RovoziAppMobileView::BuildThreadPage()
{
    auto *vm = _viewModel.data();
    Rendering::HistoryTextBox *history = Rendering::MessageHistoryDocument::Create();
    history->setObjectName(QStringLiteral("MessageHistory"));
    history->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    history->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Fill(history, _zoom);
    O::BindColour(history, vm, QStringLiteral("ThemeSurface"), [history](const QString &c) { history->SetBackground(c); });
    // This member only refers to the widget. Ownership goes to the widget tree when Add() gives it
    // a parent below, so the pointer is good only as long as the thread page lives.
    _messageHistory = history;
    // Takes the current version as the starting mark, so that a later scroll request can be told
    // from those made before this page existed.
    _pinnedScrollVersion = vm->ChatScrollToEndVersion();

    auto *page = new O::BorderBox(_zoom);
    Fill(page, _zoom);
    page->SetBackground(AppTheme::Surface());
    page->SetBorderFill(QStringLiteral("Transparent"));
    O::BindColour(page, vm, QStringLiteral("ThemeSurface"), [page](const QString &c) { page->SetBackground(c); });
    QWidget *dock = O::DockPanel();
    Fill(dock, _zoom);
    Add(dock, BuildThreadHeader());
    // Composer and status bar are both docked to the bottom. The composer is added first and takes
    // the lowest place, which puts the status bar directly above it.
    Add(dock, BuildComposer());
    Add(dock, BuildStatusBar());
    QWidget *body = O::LayerPanel();
    Fill(body, _zoom);
    Add(body, history);
    Add(body, BuildEmptyThreadHint());
    Add(dock, body);
    page->SetChild(dock);
    return page;
}

QWidget *RovoziAppMobileView::BuildThreadHeader()
{
    auto *vm = _viewModel.data();
    auto *header = new O::BorderBox(_zoom);
    header->setObjectName(QStringLiteral("ThreadHeader"));
    O::SetSize(header, _zoom, Length::Percent(100), Length::Px(TopBarHeight));
    O::SetDock(header, _zoom, O::DockSide::Top);
    header->SetBackground(AppTheme::Surface());
    header->SetBorderFill(AppTheme::Border());
    // The sides are left, top, right, bottom, so only a line below the header is drawn. The
    // composer uses 0,1,0,0 for a line above itself.
    header->SetBorderStroke(QStringLiteral("0,0,0,1"));
    O::BindColour(header, vm, QStringLiteral("ThemeSurface"), [header](const QString &c) { header->SetBackground(c); });
    O::BindColour(header, vm, QStringLiteral("ThemeBorder"), [header](const QString &c) { header->SetBorderFill(c); });
    O::BindVisibility(header, vm, QStringLiteral("HasSelectedConversation"));
    QWidget *dock = O::DockPanel();
    Fill(dock, _zoom);

    QWidget *actions = O::StackPanel(Qt::Horizontal);
    O::SetMargin(actions, _zoom, 0, 0, 4, 0);
    O::Place(actions, _zoom, [](O::Placement &p) { p.Dock = O::DockSide::Right; });
    Add(actions, IconButton(QStringLiteral("⋮"), CommandAction(QStringLiteral("OpenChatSettingsCommand"))));
    Add(dock, actions);

    QWidget *row = O::StackPanel(Qt::Horizontal);
    Fill(row, _zoom);
    QPointer<RovoziAppMobileView> self(this);
    // The button holds the view weakly, so a click that comes after the view is gone does nothing.
    QWidget *back = IconButton(QStringLiteral("←"), [self] {
        if (self)
            self->LeaveConversation();
    });
    back->setObjectName(QStringLiteral("ThreadBackButton"));
    // The member is set before applyThreadBackButton() is called, so that anything reading it
    // there finds the new button.
    _threadBackButton = back;
    Add(row, back);
    applyThreadBackButton();

    const float side = 36;
    auto *avatar = new O::BorderBox(_zoom);
    avatar->setObjectName(QStringLiteral("ThreadAvatar"));
    O::Place(avatar, _zoom, [side](O::Placement &p) {
        p.Width = Length::Px(side);
        p.Height = Length::Px(side);
        p.Margin = QMarginsF(4, 10, 0, 0);
        p.Vertical = O::Align::Start;
    });
    avatar->SetBackground(AppTheme::Avatar());
    avatar->SetCornerRadius(QStringLiteral("18"));
    // The picture is a square of 36 by 36; clipping cuts it to the disc, whose radius of 18 is
    // half its side.
    avatar->SetClipToBounds(true);
    avatar->SetBorderStroke(QStringLiteral("0"));
    // The colour is derived from the title by the converter, so it changes with the selected
    // conversation and needs no colour property in the view model.
    O::BindValue(avatar, vm, QStringLiteral("SelectedConversationTitle"),
                 [avatar](const QVariant &v) { avatar->SetBackground(v.toString()); }, avatarBackground());
    QWidget *face = O::LayerPanel();
    O::SetSize(face, _zoom, Length::Px(side), Length::Px(side));
    auto *initial = Phone::Text(_zoom, QString(), 15, QStringLiteral("#FFFFFF"), true);
    initial->setObjectName(QStringLiteral("ThreadInitial"));
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(initial, _zoom, Length::Px(side));
    O::SetMargin(initial, _zoom, 0, 8, 0, 0);
    initial->BindText(vm, QStringLiteral("SelectedConversationInitial"));
    // White would not read on the palette's light discs: the palette's own ink, as on the desktop.
    O::BindValue(initial, vm, QStringLiteral("SelectedConversationTitle"),
                 [initial](const QVariant &v) { initial->SetForeground(v.toString()); }, avatarForeground());
    // The last argument inverts the condition. The letter shows without an avatar and the picture
    // below with one, both from the same flag, so the two do not overlap.
    O::BindVisibility(initial, vm, QStringLiteral("SelectedConversationHasAvatar"), true);
    Add(face, initial);
    auto *picture = new O::ImageBox;
    picture->setObjectName(QStringLiteral("ThreadAvatarPicture"));
    O::SetSize(picture, _zoom, Length::Px(side), Length::Px(side));
    // A variant that holds no image gives a null QImage here, so SetSource() also gets called with
    // a null image.
    O::BindValue(picture, vm, QStringLiteral("SelectedConversationAvatar"),
                 [picture](const QVariant &v) { picture->SetSource(v.value<QImage>()); });
    O::BindVisibility(picture, vm, QStringLiteral("SelectedConversationHasAvatar"));
    Add(face, picture);
    avatar->SetChild(face);
    Add(row, avatar);

    QWidget *lines = O::StackPanel(Qt::Vertical);
    O::SetMargin(lines, _zoom, 10, 8, 0, 0);
    auto *title = Phone::Text(_zoom, QString(), 16, AppTheme::Text(), true);
    title->setObjectName(QStringLiteral("ThreadTitle"));
    title->BindForeground(vm, QStringLiteral("ThemeText"));
    title->BindText(vm, QStringLiteral("SelectedConversationTitle"));
    Add(lines, title);
    auto *subtitle = Phone::Text(_zoom, QString(), 12, AppTheme::Muted());
    subtitle->setObjectName(QStringLiteral("ThreadSubtitle"));
    subtitle->BindForeground(vm, QStringLiteral("ThemeMuted"));
    subtitle->BindText(vm, QStringLiteral("SelectedConversationSubtitle"));
    Add(lines, subtitle);
    Add(row, lines);
    Add(dock, row);
    header->SetChild(dock);
    return header;
}

QWidget *RovoziAppMobileView::BuildEmptyThreadHint()
{
    auto *vm = _viewModel.data();
    QWidget *hint = O::StackPanel(Qt::Vertical);
    hint->setObjectName(QStringLiteral("EmptyThreadHint"));
    O::Place(hint, _zoom, [](O::Placement &p) {
        p.Width = Length::Percent(100);
        p.Vertical = O::Align::Center;
    });
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inverted use of the flag that shows the thread header and the composer: the hint appears
    // exactly when those two are hidden.
    O::BindVisibility(hint, vm, QStringLiteral("HasSelectedConversation"), true);
    auto *logo = new Rendering::RovoziHeroLogo;
    O::Place(logo, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(96);
        p.Height = Length::Px(96);
        p.Horizontal = O::Align::Center;
    });
    _zoom.FixedSize(logo, 96, 96);
    Add(hint, logo);
    Add(hint, Title(QStringLiteral("欢迎来到 Rovozi"), 18, true, 16));
    Add(hint, Body(QStringLiteral("选择一个聊天开始对话"), 13, true, 6));
    return hint;
}

// Lays out the input field and send button and ties both to the draft in the view model. Typing
// goes from the box to setComposeText(), and the resulting notices enable the send button and hide
// the hint.
QWidget *RovoziAppMobileView::BuildComposer()
{
    auto *vm = _viewModel.data();
    auto *box = new ComposeTextBox(_zoom);
    box->setObjectName(QStringLiteral("ComposeBox"));
    O::SetWidth(box, _zoom, Length::Percent(100));
    // Two-way with ComposeText: the box writes each edit; SyncComposeText brings the view model's.
    QPointer<MainViewModel> weakVm(vm);
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [weakVm, box] {
        // The comparison ends the loop between the two directions. If the view model brings "hi"
        // into the box, textChanged fires, both sides are already equal, and nothing is written
        // back.
        if (weakVm && weakVm->ComposeText() != box->toPlainText())
            weakVm->setComposeText(box->toPlainText());
    });
    // Restores the draft when the page is built. The handler is already connected and runs here
    // too, but equal texts make it do nothing.
    box->setPlainText(vm->ComposeText());
    O::BindValue(box, vm, QStringLiteral("HasSelectedConversation"), [box](const QVariant &v) { box->setEnabled(isTrue(v)); });
    // The style sheet of the box sets no text colour, so the palette decides it. A copy is changed
    // and set again, which leaves the other palette colours as they are.
    O::BindColour(box, vm, QStringLiteral("ThemeText"), [box](const QString &c) {
        QPalette p = box->palette();
        p.setColor(QPalette::Text, O::ParseColour(c));
        box->setPalette(p);
    });
    _composeBox = box;

    auto *send = new O::ContentButton(_zoom);
    send->setObjectName(QStringLiteral("SendButton"));
    QWidget *icon = Rendering::UiIcon::Create(QStringLiteral("➤"), 18, QStringLiteral("#FFFFFF"));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::Place(icon, _zoom, [](O::Placement &p) {
        p.Horizontal = O::Align::Center;
        p.Vertical = O::Align::Center;
    });
    send->SetContent(icon);
    O::Place(send, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(44);
        p.Height = Length::Px(44);
        p.Margin = QMarginsF(6, 0, 8, 6);
        p.Dock = O::DockSide::Right;
        // Aligned to the lower edge, so the button stays beside the last line when the input
        // grows.
        p.Vertical = O::Align::End;
    });
    send->SetBackground(RovoziBlue());
    send->SetForeground(QStringLiteral("#FFFFFF"));
    send->SetBorderFill(QStringLiteral("Transparent"));
    send->SetCornerRadius(QStringLiteral("22"));
    OnClick(send, CommandAction(QStringLiteral("SendCommand")));
    // The callback may use weakVm unchecked: follow() first runs it while the view model is alive
    // and tests its own weak pointer before each later run.
    follow(send, vm, {"ComposeText", "HasComposeText"}, [send, weakVm] { send->setEnabled(weakVm->HasComposeText()); });

    auto *root = new O::BorderBox(_zoom);
    root->setObjectName(QStringLiteral("Composer"));
    O::SetWidth(root, _zoom, Length::Percent(100));
    O::SetDock(root, _zoom, O::DockSide::Bottom);
    // Only a minimum is set, so the composer can grow with the input up to the limit in
    // ComposeTextBox.
    _zoom.MinimumSize(root, 0, ComposerMinHeight);
    root->SetBackground(AppTheme::Surface());
    root->SetBorderFill(AppTheme::Border());
    root->SetBorderStroke(QStringLiteral("0,1,0,0"));
    root->SetPadding(QStringLiteral("8,6,0,0"));
    O::BindColour(root, vm, QStringLiteral("ThemeSurface"), [root](const QString &c) { root->SetBackground(c); });
    O::BindColour(root, vm, QStringLiteral("ThemeBorder"), [root](const QString &c) { root->SetBorderFill(c); });
    O::BindVisibility(root, vm, QStringLiteral("HasSelectedConversation"));
    QWidget *dock = O::DockPanel();
    O::SetWidth(dock, _zoom, Length::Percent(100));
    Add(dock, OutgoingTranslationHost());
    Add(dock, send);
    auto *input = new O::BorderBox(_zoom);
    O::SetWidth(input, _zoom, Length::Percent(100));
    // The bottom margin of 6 equals that of the send button, so the lower edges of field and
    // button line up.
    O::SetMargin(input, _zoom, 0, 0, 0, 6);
    input->SetBackground(AppTheme::Input());
    input->SetBorderFill(QStringLiteral("Transparent"));
    input->SetCornerRadius(QStringLiteral("20"));
    O::BindColour(input, vm, QStringLiteral("ThemeInput"), [input](const QString &c) { input->SetBackground(c); });
    QWidget *layers = O::LayerPanel();
    O::SetWidth(layers, _zoom, Length::Percent(100));
    auto *hint = Phone::Text(_zoom, QString(), 15, QStringLiteral("#9A9A9A"));
    hint->setObjectName(QStringLiteral("ComposerHint"));
    O::SetMargin(hint, _zoom, 14, 11, 0, 0);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    follow(hint, vm, {"ComposerHint"}, [hint, weakVm] { hint->setText(weakVm->ComposerHint()); });
    // Kept apart from the hint's wording above, so that each typed character changes only the
    // visibility. Both names are followed, as either notice can mean that the draft became empty
    // or stopped being so.
    follow(hint, vm, {"ComposeText", "HasComposeText"}, [hint, weakVm] { hint->setVisible(!weakVm->HasComposeText()); });
    // The hint is added before the box and lies beneath it; the transparent box lets it show, and
    // the box on top receives the input.
    Add(layers, hint);
    Add(layers, box);
    input->SetChild(layers);
    Add(dock, input);
    root->SetChild(dock);
    return root;
}

// Has no fixed height: the bar is as tall as its text plus padding of 6 above and below. Its
// visibility hangs on a flag of its own, not on whether a conversation is selected.
QWidget *RovoziAppMobileView::BuildStatusBar()
{
    auto *vm = _viewModel.data();
    auto *bar = new O::BorderBox(_zoom);
    bar->setObjectName(QStringLiteral("ThreadStatusBar"));
    O::SetWidth(bar, _zoom, Length::Percent(100));
    O::SetDock(bar, _zoom, O::DockSide::Bottom);
    bar->SetBackground(AppTheme::Status());
    bar->SetBorderFill(QStringLiteral("Transparent"));
    bar->SetPadding(QStringLiteral("16,6,16,6"));
    O::BindColour(bar, vm, QStringLiteral("ThemeStatus"), [bar](const QString &c) { bar->SetBackground(c); });
    O::BindVisibility(bar, vm, QStringLiteral("ShowChatStatusBar"));
    auto *text = Phone::Text(_zoom, QString(), 12, AppTheme::StatusFg());
    text->setObjectName(QStringLiteral("ThreadStatusText"));
    O::SetWidth(text, _zoom, Length::Percent(100));
    text->BindText(vm, QStringLiteral("StatusText"));
    bar->SetChild(text);
    return bar;
}

} // namespace Quelvan::Controls

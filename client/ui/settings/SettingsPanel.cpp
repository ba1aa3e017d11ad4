/*
 * Builds the settings screen as a tree of widgets: a status bar, a navigation column and a
 * scrolling column that holds all the pages at once. A press on a navigation entry or on the
 * profile card only calls SelectSettingsSection on the view model; the highlight, title, visible
 * page and scroll position then follow from property bindings. The builder is a short-lived object
 * made of references, so callbacks that run later capture widgets or guarded pointers and not the
 * builder itself. Names of properties and commands are strings that must match the view model.
 */
#include "client/ui/settings/SettingsPanel.h"

#include "client/ui/overlays/LeftPress.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/views/RovoziAppView.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace Quelvan::Controls::Settings {

using namespace Overlays;
using Rendering::AppTheme;

namespace {

void add(QWidget *panel, QWidget *child)
{
    OverlayShell::AddContent(panel, child);
}

// Text in the theme's main colour. The colour of the moment is set directly, and the binding to
// ThemeText then recolours it when the theme changes, so the context has to offer that property.
TextBlock *themedText(ZoomMetrics &zoom, Corvanti::ObservableObject *context, const QString &text, float size)
{
    auto *block = new TextBlock(zoom, text, size);
    block->SetForeground(AppTheme::Text());
    block->BindForeground(context, QStringLiteral("ThemeText"));
    return block;
}

} // namespace

// Shared by the navigation list, the page column and the account list. The scroller is returned
// without a parent, so the caller has to add it somewhere, and may set another size over the 100 %
// given here.
QScrollArea *SettingsPanel::ScrollViewer(ZoomMetrics &zoom, QWidget *content)
{
    auto *scroll = new QScrollArea;
    SetSize(scroll, zoom, Length::Percent(100), Length::Percent(100));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the held content take the viewport's width. Without it the widget would keep its own
    // size, and children sized at 100 % would have nothing useful to measure against.
    scroll->setWidgetResizable(true);
    // The viewport is a widget of its own inside the scroll area, with its own fill, so it has to
    // be cleared as well as the area itself.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // A page taller than the room scrolls instead of being squeezed into it.
    QWidget *holder = HeldAtItsContentHeight(content);
    // The scroll area takes ownership of the holder here and also switches the holder's
    // autoFillBackground on. Clearing that flag must therefore come after this call; done earlier,
    // it would be undone.
    scroll->setWidget(holder);
    // The column's own fill shows through.
    holder->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// Takes the view model and zoom from the view once and hands the same two to the row builder, so
// both work on the same state. The view must already have its view model, because the pointer is
// dereferenced here.
SettingsPanel::SettingsPanel(RovoziAppView &view)
    : m_view(view), m_vm(*view.ViewModel()), m_zoom(view.Zoom()), m_rows(view.ViewModel(), view.Zoom())
{}

// For commands without a parameter. Where one is needed, as with the zoom steps, the caller goes
// to CommandAction on the view directly.
std::function<void()> SettingsPanel::command(const QString &name) const
{
    return m_view.CommandAction(name);
}

// The action runs on a later press, when the SettingsPanel that set it up is gone. It may capture
// widgets, copies and guarded pointers, but not this.
void SettingsPanel::onLeftPress(QWidget *element, std::function<bool()> action)
{
    new LeftPress(element, std::move(action));
}

// Mind the order: the top margin comes first here, while SetMargin takes the left one first.
// horizontalStack(8) therefore gives margins of 0, 8, 0, 0: eight above and nothing at the left.
QWidget *SettingsPanel::horizontalStack(float marginTop, float marginLeft) const
{
    QWidget *stack = StackPanel(Qt::Horizontal);
    SetMargin(stack, m_zoom, marginLeft, marginTop, 0, 0);
    Place(stack, m_zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    return stack;
}

// One converter is made on the first call and shared by all entries and the profile card. Sharing
// is fine across theme changes because it stores no colour: RowSelected() is asked for again in
// each conversion.
std::shared_ptr<const Corvanti::IValueConverter> SettingsPanel::SelectionBackgroundConverter()
{
    static const auto made = std::make_shared<Corvanti::FunctionConverter>([](const QVariant &v) {
        // The type is tested as well as the value, so only a real boolean can select. An integer 1
        // would pass toBool() but is not of type Bool, and so gives "Transparent", as an empty
        // variant does.
        const bool selected = v.typeId() == QMetaType::Bool && v.toBool();
        return QVariant(selected ? AppTheme::RowSelected() : QStringLiteral("Transparent"));
    });
    return made;
}

// Puts the whole tab together and returns it for the caller to place. Closing the settings only
// hides the tree through the IsShowingSettings binding, so the same widgets are there when it
// opens again. The content column, given no dock side, is added last, as the undocked child is in
// the other docks built here.
QWidget *SettingsPanel::BuildSettingsPanel()
{
    auto *panel = new BorderBox(m_zoom);
    panel->setObjectName(QStringLiteral("SettingsPanel"));
    SetSize(panel, m_zoom, Length::Percent(100), Length::Percent(100));
    panel->SetBorderStroke(QStringLiteral("0"));
    panel->SetBackground(AppTheme::Surface());
    BindColour(panel, &m_vm, QStringLiteral("ThemeSurface"), [panel](const QString &c) { panel->SetBackground(c); });
    QWidget *dock = DockPanel();
    SetSize(dock, m_zoom, Length::Percent(100), Length::Percent(100));
    // The chat column's status bar is hidden behind the panel: a failure shows at the panel's foot.
    QWidget *status = m_view.BuildChatStatusBar();
    status->setObjectName(QStringLiteral("SettingsStatusBar"));
    // findChild searches all levels below the bar. The bar must contain a widget named
    // "StatusText", because its result is used at once; renaming that widget in the view's builder
    // means changing this line too.
    status->findChild<QWidget *>(QStringLiteral("StatusText"))->setObjectName(QStringLiteral("SettingsStatusText"));
    add(dock, status);
    add(dock, BuildSettingsNavColumn());
    add(dock, BuildSettingsContentColumn());
    panel->SetChild(dock);
    BindVisibility(panel, &m_vm, QStringLiteral("IsShowingSettings"));
    return panel;
}

// A fixed-width column in two parts: the save and back buttons docked at the bottom, and a
// scroller with title, profile card and entries above them.
QWidget *SettingsPanel::BuildSettingsNavColumn()
{
    auto *column = new BorderBox(m_zoom);
    column->setObjectName(QStringLiteral("SettingsNavColumn"));
    // The entries and the card are 254 wide with 8 at their left, which makes 262 of the 270 and
    // leaves 8 at the right, the one-unit border line included.
    SetSize(column, m_zoom, Length::Px(SettingsNavWidth), Length::Percent(100));
    SetDock(column, m_zoom, DockSide::Left);
    column->SetBackground(AppTheme::ListBg());
    column->SetBorderFill(AppTheme::Border());
    // The sides run left, top, right, bottom, so only the right edge is drawn, as the line between
    // navigation and content.
    column->SetBorderStroke(QStringLiteral("0,0,1,0"));
    BindColour(column, &m_vm, QStringLiteral("ThemeListBg"), [column](const QString &c) { column->SetBackground(c); });
    BindColour(column, &m_vm, QStringLiteral("ThemeBorder"), [column](const QString &c) { column->SetBorderFill(c); });

    QWidget *dock = DockPanel();
    SetSize(dock, m_zoom, Length::Percent(100), Length::Percent(100));

    // Kept outside the scroller and added to the dock before it, so saving and going back stay in
    // reach when a low window makes the list scroll.
    QWidget *buttons = StackPanel(Qt::Horizontal);
    SetWidth(buttons, m_zoom, Length::Percent(100));
    SetMargin(buttons, m_zoom, 16, 0, 0, 14);
    SetDock(buttons, m_zoom, DockSide::Bottom);
    add(buttons, m_rows.SettingsPill(QStringLiteral("保存设置"), command(QStringLiteral("SaveSettingsCommand")), true));
    add(buttons,
        m_rows.SettingsPill(QStringLiteral("返回聊天"), command(QStringLiteral("ToggleSettingsCommand")), false, 8));
    add(dock, buttons);

    QWidget *list = StackPanel(Qt::Vertical);
    SetWidth(list, m_zoom, Length::Percent(100));
    TextBlock *title = themedText(m_zoom, &m_vm, QStringLiteral("设置"), 18);
    title->SetBold(true);
    SetMargin(title, m_zoom, 16, 14, 0, 0);
    add(list, title);
    add(list, BuildSettingsProfileCard());
    // What one navigation entry needs. The glyph is a string and not a single character because a
    // sign such as 🖼 takes two char16_t units. Selected names the boolean property that highlights
    // the entry.
    struct Entry {
        const char16_t *Glyph;
        const char16_t *Label;
        SettingsSection Section;
        const char *Selected;
    };
    // Entries appear in this order. The profile section is absent because the card above the list
    // selects it. A new section needs a row here and a page in BuildSettingsContentColumn, both
    // tied to the same boolean property, or the highlight and the page shown would disagree.
    static const Entry entries[] = {
        {u"⚙", u"通用", SettingsSection::General, "IsSettingsGeneral"},
        {u"🖼", u"外观", SettingsSection::Appearance, "IsSettingsAppearance"},
        {u"💬", u"聊天", SettingsSection::Chats, "IsSettingsChats"},
        {u"🔔", u"提醒", SettingsSection::Notifications, "IsSettingsNotifications"},
        {u"🔒", u"隐私", SettingsSection::Privacy, "IsSettingsPrivacy"},
        {u"⏱", u"数据使用量", SettingsSection::DataUsage, "IsSettingsDataUsage"},
    };
    for (const Entry &e : entries)
        add(list, SettingsNavItem(QString::fromUtf16(e.Glyph), QString::fromUtf16(e.Label), e.Section,
                                  QString::fromLatin1(e.Selected)));
    add(dock, ScrollViewer(m_zoom, list));

    column->SetChild(dock);
    return column;
}

// One entry of the navigation list. The press handler does not touch the fill: it asks the view
// model for the section, and the bound property sets the highlight. That way the entry also
// follows a section change made elsewhere.
QWidget *SettingsPanel::SettingsNavItem(const QString &glyph, const QString &label, SettingsSection section,
                                        const QString &selectedProperty)
{
    auto *item = new BorderBox(m_zoom);
    item->setObjectName(QStringLiteral("SettingsNavItem"));
    // All entries share one object name, so the section number stored here is what tells them
    // apart from outside.
    item->setProperty("Section", int(section));
    SetSize(item, m_zoom, Length::Px(254), Length::Px(36));
    SetMargin(item, m_zoom, 8, 2, 0, 0);
    Place(item, m_zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    item->SetPadding(QStringLiteral("12,0,12,0"));
    item->SetCornerRadius(QStringLiteral("8"));
    item->SetBorderStroke(QStringLiteral("0"));
    item->SetBackground(QStringLiteral("Transparent"));
    item->setCursor(Qt::PointingHandCursor);
    // The boolean property passes through the converter and arrives in the lambda as a colour
    // string, either the selected fill or "Transparent".
    BindValue(
        item, &m_vm, selectedProperty, [item](const QVariant &v) { item->SetBackground(v.toString()); },
        SelectionBackgroundConverter());
    // Guarded because the handlers below can still be called when the view model has been
    // destroyed; they then do nothing.
    QPointer<MainViewModel> vm(&m_vm);
    // A theme switch repaints the selected entry in the new theme's fill, under the new text colour.
    BindColour(item, &m_vm, QStringLiteral("ThemeText"), [item, vm, selectedProperty](const QString &) {
        if (vm)
            item->SetBackground(SelectionBackgroundConverter()->Convert(vm->GetValue(selectedProperty)).toString());
    });
    // Returns true even without a view model, so a press on an entry always counts as handled.
    onLeftPress(item, [vm, section] {
        if (vm)
            vm->SelectSettingsSection(section);
        return true;
    });

    QWidget *row = StackPanel(Qt::Horizontal);
    SetHeight(row, m_zoom, Length::Percent(100));
    QWidget *iconPanel = LayerPanel();
    SetSize(iconPanel, m_zoom, Length::Px(18), Length::Px(18));
    // Nine above an 18-high icon leaves nine below it in the 36-high entry, which centres it
    // although it is aligned to the top.
    SetMargin(iconPanel, m_zoom, 0, 9, 0, 0);
    Place(iconPanel, m_zoom, [](Placement &p) { p.Vertical = Align::Start; });
    add(iconPanel, ViewBlocks::Icon(glyph, 18, {}, m_zoom));
    add(row, iconPanel);
    TextBlock *text = themedText(m_zoom, &m_vm, label, 14);
    SetMargin(text, m_zoom, 12, 9, 0, 0);
    Place(text, m_zoom, [](Placement &p) { p.Vertical = Align::Start; });
    add(row, text);
    item->SetChild(row);
    return item;
}

// The own-profile card doubles as the navigation entry of the profile section: same width, left
// margin, selection converter and press handling as SettingsNavItem, with avatar, name, number and
// username as its content.
QWidget *SettingsPanel::BuildSettingsProfileCard()
{
    auto *card = new BorderBox(m_zoom);
    card->setObjectName(QStringLiteral("SettingsProfileCard"));
    SetWidth(card, m_zoom, Length::Px(254));
    SetMargin(card, m_zoom, 8, 10, 0, 8);
    Place(card, m_zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    card->SetPadding(QStringLiteral("10,8,10,8"));
    card->SetCornerRadius(QStringLiteral("10"));
    card->SetBorderStroke(QStringLiteral("0"));
    card->SetBackground(QStringLiteral("Transparent"));
    card->setCursor(Qt::PointingHandCursor);
    BindValue(
        card, &m_vm, QStringLiteral("IsSettingsProfile"),
        [card](const QVariant &v) { card->SetBackground(v.toString()); }, SelectionBackgroundConverter());
    QPointer<MainViewModel> vm(&m_vm);
    onLeftPress(card, [vm] {
        if (vm)
            vm->SelectSettingsSection(SettingsSection::Profile);
        return true;
    });

    QWidget *dock = DockPanel();
    SetWidth(dock, m_zoom, Length::Percent(100));

    // Docked at the right and added before the avatar and the text lines. It is hidden while there
    // is no username, since there would be no link to copy.
    auto *copy = new ContentButton(m_zoom);
    copy->setObjectName(QStringLiteral("CopyUsernameLink"));
    SetSize(copy, m_zoom, Length::Px(32), Length::Px(32));
    SetMargin(copy, m_zoom, 0, 6, 0, 0);
    SetDock(copy, m_zoom, DockSide::Right);
    Place(copy, m_zoom, [](Placement &p) { p.Vertical = Align::Start; });
    copy->SetBackground(QStringLiteral("Transparent"));
    copy->SetBorderFill(QStringLiteral("Transparent"));
    copy->SetCornerRadius(QStringLiteral("8"));
    copy->SetContent(ViewBlocks::Icon(QStringLiteral("▢"), 18, {}, m_zoom));
    copy->setToolTip(QStringLiteral("复制用户名链接"));
    copy->setCursor(Qt::PointingHandCursor);
    // The button is both sender and context, so the connection ends with it.
    QObject::connect(copy, &QAbstractButton::clicked, copy, command(QStringLiteral("CopyOwnUsernameLinkCommand")));
    BindVisibility(copy, &m_vm, QStringLiteral("HasOwnUsername"));
    add(dock, copy);

    QWidget *avatarPanel = LayerPanel();
    SetSize(avatarPanel, m_zoom, Length::Px(44), Length::Px(44));
    SetDock(avatarPanel, m_zoom, DockSide::Left);
    Place(avatarPanel, m_zoom, [](Placement &p) { p.Vertical = Align::Start; });
    add(avatarPanel, m_rows.SettingsAvatar(44, 16));
    add(dock, avatarPanel);

    QWidget *lines = StackPanel(Qt::Vertical);
    SetMargin(lines, m_zoom, 10, 2, 0, 0);
    // Shows OwnSavedProfileName, which is a different property from the OwnProfileName bound to
    // the edit box on the profile page. The two lines below it pass a flag as well, so a missing
    // number or username takes its line away.
    add(lines, m_rows.SettingsText(QStringLiteral("OwnSavedProfileName"), 14, true));
    add(lines,
        m_rows.SettingsText(QStringLiteral("OwnPhoneNumber"), 12, false, true, 2, QStringLiteral("HasOwnPhoneNumber")));
    add(lines,
        m_rows.SettingsText(QStringLiteral("OwnUsernameLabel"), 12, false, true, 1, QStringLiteral("HasOwnUsername")));
    add(dock, lines);

    card->SetChild(dock);
    return card;
}

// All seven pages sit in one vertical stack under the shared title, and each is shown or hidden by
// its own section flag. Switching sections therefore builds nothing, and text typed on a page is
// not lost by leaving it.
QWidget *SettingsPanel::BuildSettingsContentColumn()
{
    QWidget *stack = StackPanel(Qt::Vertical);
    stack->setObjectName(QStringLiteral("SettingsPages"));
    // The pages keep a width of 560 and are centred in whatever the window leaves beside the
    // navigation; the bottom margin of 32 keeps the last row off the edge when scrolled down.
    Place(stack, m_zoom, [](Placement &p) {
        p.Width = Length::Px(SettingsContentWidth);
        p.Margin = QMarginsF(0, 12, 0, 32);
        p.Horizontal = Align::Center;
        p.Vertical = Align::Start;
    });

    // The title is centred inside this full-width layer, over the middle of the pages' column.
    QWidget *titlePanel = LayerPanel();
    SetWidth(titlePanel, m_zoom, Length::Percent(100));
    auto *title = new TextBlock(m_zoom, QString(), 15);
    title->setObjectName(QStringLiteral("SettingsSectionTitle"));
    title->SetBold(true);
    title->BindText(&m_vm, QStringLiteral("SettingsSectionTitle"));
    title->SetForeground(AppTheme::Text());
    title->BindForeground(&m_vm, QStringLiteral("ThemeText"));
    Place(title, m_zoom, [](Placement &p) { p.Horizontal = Align::Center; });
    add(titlePanel, title);
    add(stack, titlePanel);

    add(stack, BuildSettingsProfileSection());
    add(stack, BuildSettingsGeneralSection());
    add(stack, BuildSettingsAppearanceSection());
    add(stack, BuildSettingsChatsSection());
    add(stack, BuildSettingsNotificationsSection());
    add(stack, m_view.BuildPrivacySettingsPage());
    add(stack, BuildSettingsDataUsageSection());

    // A full-width layer between scroller and stack: the stack has a fixed width and needs a wider
    // parent to be centred in.
    QWidget *content = LayerPanel();
    SetWidth(content, m_zoom, Length::Percent(100));
    add(content, stack);
    QScrollArea *scroll = ScrollViewer(m_zoom, content);
    scroll->setObjectName(QStringLiteral("SettingsContentColumn"));
    // Another section opens at its top: kept at the last page's offset, a click meant for what the
    // user sees at the top of the new page would land further down it.
    BindValue(scroll, &m_vm, QStringLiteral("SettingsSection"), [scroll](const QVariant &) {
        // The value is ignored, since any change of section means going back to the top.
        scroll->verticalScrollBar()->setValue(0);
    });
    return scroll;
}

} // namespace Quelvan::Controls::Settings

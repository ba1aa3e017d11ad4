// The chat list column of the chats tab: the own-account header, the search row, the offline banner
// and, below them, the new-chat panel, the relink page or the chat list with its search hits. Every
// part is bound by name to the view model; the lists are list views over the collections with
// painting delegates.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "client/ui/views/chatlist/ConversationListItem.h"
#include "client/ui/views/chatlist/GlobalSearchHitListItem.h"
#include "common/viewmodel/Binding.h"

#include <QListView>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>


namespace Quelvan::Controls {

namespace O = Overlays;
using Rendering::AppTheme;
using ViewModels::MainViewModel;

namespace {

// The banner reconnects on a left press only; other buttons pass on.
class OfflineBannerBox : public O::BorderBox {
public:
    OfflineBannerBox(O::ZoomMetrics &zoom, std::function<void()> reconnect)
        : O::BorderBox(zoom), m_reconnect(std::move(reconnect))
    {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        event->accept();
        m_reconnect();
    }

private:
    std::function<void()> m_reconnect;
};

// One line cut with an ellipsis where it is longer than its room (a refusal's message may carry
// the service's whole answer), whole in its tooltip. With a smallest size below its own, a line
// that does not fit is first drawn smaller, down to that size, and cut only below it.
class TrimmedLine : public O::TextBlock {
public:
    TrimmedLine(O::ZoomMetrics &zoom, float fontSize, float smallest = 0)
        : O::TextBlock(zoom, QString(), fontSize), m_size(fontSize), m_smallest(smallest > 0 ? smallest : fontSize)
    {
        setProperty("TrimmedByDesign", true);
    }
    void SetFull(const QString &full)
    {
        m_full = full;
        elide();
    }
    QSize minimumSizeHint() const override { return {0, O::TextBlock::minimumSizeHint().height()}; }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(m_full) + 2, O::TextBlock::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        O::TextBlock::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        const QString oneLine = QString(m_full).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const int room = qMax(0, contentsRect().width());
        if (m_smallest < m_size) {
            float size = m_size;
            SetFontSize(size);
            // Measured as the cut below measures it, so that a line that fits is never cut.
            while (size > m_smallest && fontMetrics().elidedText(oneLine, Qt::ElideRight, room) != oneLine) {
                size = std::max(m_smallest, size - 0.5f);
                SetFontSize(size);
            }
        }
        const QString shown = fontMetrics().elidedText(oneLine, Qt::ElideRight, room);
        if (shown != text())
            setText(shown);
        setToolTip(shown == oneLine ? QString() : m_full);
    }

    QString m_full;
    float m_size;
    float m_smallest;
};

void add(QWidget *panel, QWidget *child)
{
    child->setParent(panel);
    panel->layout()->addWidget(child);
}

O::TextBlock *text(O::ZoomMetrics &zoom, const QString &content, float size, const QString &foreground,
                   bool bold = false)
{
    auto *block = new O::TextBlock(zoom, content, size);
    block->SetForeground(foreground);
    block->SetBold(bold);
    return block;
}

void fill(QWidget *widget, O::ZoomMetrics &zoom)
{
    O::SetSize(widget, zoom, O::Length::Percent(100), O::Length::Percent(100));
}

// A list view over a row list with its painting delegate, drawing no frame of its own.
QListView *listView(QWidget *delegateOwner, O::ZoomMetrics &zoom)
{
    auto *view = new QListView(delegateOwner);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setUniformItemSizes(true);
    view->viewport()->setAutoFillBackground(false);
    view->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A zoom change gives the rows their new height.
    zoom.Apply(view, [view](const O::ZoomMetrics &) { view->doItemsLayout(); });
    return view;
}

} // namespace

QWidget *RovoziAppView::BuildChatListColumn()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;

    auto *root = new O::BorderBox(zoom);
    root->setObjectName(QStringLiteral("ChatListColumn"));
    O::SetDock(root, zoom, O::DockSide::Left);
    O::SetSize(root, zoom, O::Length::Px(UiMetrics::ConversationColumnWidth), O::Length::Percent(100));
    root->SetBackground(QStringLiteral("#FFFFFF"));
    root->SetBorderFill(QStringLiteral("Transparent"));
    O::BindColour(root, vm, QStringLiteral("ThemeSurface"), [root](const QString &c) { root->SetBackground(c); });
    QWidget *dock = O::DockPanel();
    fill(dock, zoom);
    root->SetChild(dock);

    // Right edge line.
    auto *edge = new O::BorderBox(zoom);
    O::SetDock(edge, zoom, O::DockSide::Right);
    O::SetSize(edge, zoom, O::Length::Px(1), O::Length::Percent(100));
    edge->SetBackground(QStringLiteral("#E0E0E0"));
    edge->SetBorderFill(QStringLiteral("Transparent"));
    O::BindColour(edge, vm, QStringLiteral("ThemeBorder"), [edge](const QString &c) { edge->SetBackground(c); });
    add(dock, edge);

    // Header: actions on the right, the rail button, the own account.
    auto *header = new O::BorderBox(zoom);
    header->setObjectName(QStringLiteral("ChatListHeader"));
    O::SetDock(header, zoom, O::DockSide::Top);
    O::SetSize(header, zoom, O::Length::Percent(100), O::Length::Px(64));
    header->SetBorderStroke(QStringLiteral("0"));
    QWidget *headerDock = O::DockPanel();
    fill(headerDock, zoom);
    header->SetChild(headerDock);

    QWidget *actions = O::StackPanel(Qt::Horizontal);
    O::SetDock(actions, zoom, O::DockSide::Right);
    O::SetMargin(actions, zoom, 0, 10, 8, 0);
    add(actions, HeaderIconButton(QStringLiteral("✎"), CommandAction(QStringLiteral("ToggleNewChatCommand"))));
    add(actions, HeaderIconButton(QStringLiteral("↻"), CommandAction(QStringLiteral("SyncContactsCommand"))));
    auto *relink = new O::ContentButton(zoom);
    relink->setObjectName(QStringLiteral("RelinkButton"));
    relink->setText(QStringLiteral("重新扫码"));
    O::SetHeight(relink, zoom, O::Length::Px(30));
    O::SetMargin(relink, zoom, 4, 1, 0, 0);
    relink->SetPadding(QStringLiteral("10,0,10,0"));
    relink->SetFontSize(12);
    relink->SetBackground(QStringLiteral("#3B45FD"));
    relink->SetForeground(QStringLiteral("#FFFFFF"));
    relink->SetBorderFill(QStringLiteral("Transparent"));
    relink->SetCornerRadius(QStringLiteral("15"));
    QObject::connect(relink, &QAbstractButton::clicked, this, [this] { ConfirmAndRelinkDevice(); });
    O::BindVisibility(relink, vm, QStringLiteral("NeedsRelinkForContacts"));
    add(actions, relink);
    add(headerDock, actions);

    auto *railButton = new O::ContentButton(zoom);
    railButton->setObjectName(QStringLiteral("NavRailButton"));
    railButton->SetContent(O::ViewBlocks::Icon(QStringLiteral("☰"), 18, AppTheme::Icon(), zoom));
    O::SetDock(railButton, zoom, O::DockSide::Left);
    O::SetSize(railButton, zoom, O::Length::Px(32), O::Length::Px(32));
    O::SetMargin(railButton, zoom, 8, 10, 0, 0);
    railButton->SetBackground(QStringLiteral("Transparent"));
    railButton->SetBorderFill(QStringLiteral("Transparent"));
    railButton->SetCornerRadius(QStringLiteral("16"));
    railButton->SetForeground(AppTheme::Icon());
    const auto toggleRail = CommandAction(QStringLiteral("ToggleNavRailCommand"));
    QObject::connect(railButton, &QAbstractButton::clicked, railButton, [toggleRail] { toggleRail(); });
    O::BindVisibility(railButton, vm, QStringLiteral("IsNavRailCollapsed"));
    add(headerDock, railButton);

    QWidget *own = O::DockPanel();
    fill(own, zoom);
    auto *avatarButton = new O::ContentButton(zoom);
    avatarButton->setObjectName(QStringLiteral("OwnAvatarButton"));
    O::SetDock(avatarButton, zoom, O::DockSide::Left);
    O::SetSize(avatarButton, zoom, O::Length::Px(36), O::Length::Px(36));
    O::SetMargin(avatarButton, zoom, 8, 14, 0, 0);
    avatarButton->SetBackground(QStringLiteral("Transparent"));
    avatarButton->SetBorderFill(QStringLiteral("Transparent"));
    const auto toggleAccounts = CommandAction(QStringLiteral("ToggleAccountRailCommand"));
    QObject::connect(avatarButton, &QAbstractButton::clicked, avatarButton, [toggleAccounts] { toggleAccounts(); });
    auto *badge = new O::BorderBox(zoom);
    O::SetSize(badge, zoom, O::Length::Px(36), O::Length::Px(36));
    badge->SetCornerRadius(QStringLiteral("18"));
    badge->SetBackground(QStringLiteral("#2C6BED"));
    badge->SetBorderFill(QStringLiteral("Transparent"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *initial = text(zoom, QString(), 15, QStringLiteral("#FFFFFF"), true);
    O::SetWidth(initial, zoom, O::Length::Px(36));
    O::SetMargin(initial, zoom, 0, 8, 0, 0);
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    initial->BindText(vm, QStringLiteral("OwnAvatarInitial"));
    badge->SetChild(initial);
    avatarButton->SetContent(badge);
    add(own, avatarButton);

    QWidget *names = O::StackPanel();
    O::SetWidth(names, zoom, O::Length::Percent(100));
    O::SetMargin(names, zoom, 8, 12, 8, 0);
    // The own name is often the phone number: with the rail's button beside it a number of 13
    // digits is wider than its room at 15, so it is drawn smaller before it is ever cut.
    auto *displayName = new TrimmedLine(zoom, 15, 11);
    displayName->SetForeground(AppTheme::Text());
    displayName->SetBold(true);
    displayName->setObjectName(QStringLiteral("OwnDisplayName"));
    O::SetWidth(displayName, zoom, O::Length::Percent(100));
    displayName->BindForeground(vm, QStringLiteral("ThemeText"));
    O::BindValue(displayName, vm, QStringLiteral("OwnDisplayName"),
                 [displayName](const QVariant &value) { displayName->SetFull(value.toString()); });
    add(names, displayName);
    auto *presence = text(zoom, QString(), 12, QStringLiteral("#8E8E93"));
    presence->setObjectName(QStringLiteral("OwnPresenceLabel"));
    O::SetWidth(presence, zoom, O::Length::Percent(100));
    O::SetMargin(presence, zoom, 0, 2, 0, 0);
    presence->BindText(vm, QStringLiteral("OwnPresenceLabel"));
    // Green only while registered, whatever the label says.
    O::BindValue(presence, vm, QStringLiteral("IsRegistered"), [presence](const QVariant &registered) {
        const bool on = registered.typeId() == QMetaType::Bool && registered.toBool();
        presence->SetForeground(on ? QStringLiteral("#3BA55D") : QStringLiteral("#8E8E93"));
    });
    add(names, presence);
    add(own, names);
    add(headerDock, own);
    add(dock, header);

    // Search row: the archive button and the search field with its placeholder.
    auto *searchRow = new O::BorderBox(zoom);
    searchRow->setObjectName(QStringLiteral("SearchRow"));
    O::SetDock(searchRow, zoom, O::DockSide::Top);
    O::SetSize(searchRow, zoom, O::Length::Percent(100), O::Length::Px(UiMetrics::SearchAreaHeight));
    searchRow->SetPadding(QStringLiteral("12,2,8,12"));
    searchRow->SetBorderStroke(QStringLiteral("0"));
    QWidget *searchDock = O::DockPanel();
    fill(searchDock, zoom);
    searchRow->SetChild(searchDock);

    auto *archive = new O::ContentButton(zoom);
    archive->setObjectName(QStringLiteral("ArchiveButton"));
    archive->SetContent(O::ViewBlocks::Icon(QStringLiteral("≡"), 18, QString(), zoom));
    O::SetDock(archive, zoom, O::DockSide::Right);
    O::SetSize(archive, zoom, O::Length::Px(32), O::Length::Px(32));
    O::SetMargin(archive, zoom, 4, 1, 0, 0);
    archive->SetBackground(QStringLiteral("Transparent"));
    archive->SetBorderFill(QStringLiteral("Transparent"));
    archive->SetCornerRadius(QStringLiteral("16"));
    const auto toggleArchived = CommandAction(QStringLiteral("ToggleArchivedListCommand"));
    QObject::connect(archive, &QAbstractButton::clicked, archive, [toggleArchived] { toggleArchived(); });
    add(searchDock, archive);

    auto *field = new O::BorderBox(zoom);
    field->setObjectName(QStringLiteral("SearchField"));
    O::SetSize(field, zoom, O::Length::Percent(100), O::Length::Px(34));
    field->SetBackground(AppTheme::Input());
    field->SetBorderFill(QStringLiteral("Transparent"));
    field->SetBorderStroke(QStringLiteral("0"));
    field->SetCornerRadius(QStringLiteral("17"));
    O::BindColour(field, vm, QStringLiteral("ThemeInput"), [field](const QString &c) { field->SetBackground(c); });
    QWidget *fieldDock = O::DockPanel();
    fill(fieldDock, zoom);
    field->SetChild(fieldDock);
    add(fieldDock, SearchFieldIcon());
    QWidget *layers = O::LayerPanel();
    fill(layers, zoom);
    auto *placeholder = text(zoom, QStringLiteral("搜索"), 13, QStringLiteral("#8E8E93"));
    placeholder->setObjectName(QStringLiteral("SearchPlaceholder"));
    O::SetMargin(placeholder, zoom, 2, 8, 0, 0);
    // Clicks reach the search box lying over it.
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::BindVisibility(placeholder, vm, QStringLiteral("HasEmptyConversationFilter"));
    add(layers, placeholder);
    add(layers, CreateGlobalSearchBox());
    add(fieldDock, layers);
    add(searchDock, field);
    add(dock, searchRow);

    add(dock, BuildOfflineBanner());

    // Body: three exclusive areas.
    QWidget *body = O::LayerPanel();
    body->setObjectName(QStringLiteral("ChatListBody"));
    fill(body, zoom);
    add(body, BuildNewChatPanel());
    add(body, BuildRelinkBanner());
    QWidget *listArea = O::DockPanel();
    listArea->setObjectName(QStringLiteral("ConversationListArea"));
    fill(listArea, zoom);
    O::BindVisibility(listArea, vm, QStringLiteral("IsShowingConversationList"));
    add(listArea, BuildGlobalSearchHits());
    QWidget *listHolder = O::LayerPanel();
    fill(listHolder, zoom);
    auto *list = listView(listHolder, zoom);
    list->setObjectName(QStringLiteral("ConversationList"));
    fill(list, zoom);
    auto *rows = ChatList::ViewModelRowList::FilteredConversations(vm, list);
    ChatList::ListSelectionSync::SelectedConversation(list, rows, vm);
    list->setItemDelegate(new ChatList::ConversationListItem(vm, &_zoom, list));
    add(listHolder, list);
    add(listArea, listHolder);
    add(body, listArea);
    add(dock, body);
    return root;
}

QWidget *RovoziAppView::CreateGlobalSearchBox()
{
    MainViewModel *vm = _viewModel.data();
    auto *box = new O::TextBox(_zoom);
    box->setObjectName(QStringLiteral("GlobalSearchBox"));
    O::SetSize(box, _zoom, O::Length::Percent(100), O::Length::Percent(100));
    O::SetMargin(box, _zoom, 2, 0, 8, 0);
    box->SetBackground(QStringLiteral("Transparent"));
    box->SetBorderFill(QStringLiteral("Transparent"));
    box->SetPadding(QStringLiteral("0,7,0,6"));
    box->SetFontSize(13);
    box->SetForeground(AppTheme::Text());
    O::BindColour(box, vm, QStringLiteral("ThemeText"), [box](const QString &c) { box->SetForeground(c); });
    Corvanti::Binding::bind(box, "text", vm, QStringLiteral("ConversationFilter"), Corvanti::BindingMode::TwoWay);
    _globalSearchBox = box;
    return box;
}

QWidget *RovoziAppView::BuildGlobalSearchHits()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    auto *pane = new O::BorderBox(zoom);
    pane->setObjectName(QStringLiteral("GlobalSearchHits"));
    O::SetDock(pane, zoom, O::DockSide::Bottom);
    O::SetSize(pane, zoom, O::Length::Percent(100), O::Length::Px(208));
    pane->SetBackground(AppTheme::Surface());
    pane->SetBorderStroke(QStringLiteral("0"));
    O::BindColour(pane, vm, QStringLiteral("ThemeSurface"), [pane](const QString &c) { pane->SetBackground(c); });
    O::BindVisibility(pane, vm, QStringLiteral("HasGlobalSearchHits"));
    QWidget *dock = O::DockPanel();
    fill(dock, zoom);
    pane->SetChild(dock);

    auto *caption = new O::BorderBox(zoom);
    O::SetDock(caption, zoom, O::DockSide::Top);
    O::SetSize(caption, zoom, O::Length::Percent(100), O::Length::Px(28));
    caption->SetPadding(QStringLiteral("16,6,12,0"));
    caption->SetBorderStroke(QStringLiteral("0,1,0,0"));
    caption->SetBorderFill(AppTheme::Border());
    O::BindColour(caption, vm, QStringLiteral("ThemeBorder"), [caption](const QString &c) { caption->SetBorderFill(c); });
    auto *title = text(zoom, QStringLiteral("消息"), 12, AppTheme::Muted(), true);
    title->BindForeground(vm, QStringLiteral("ThemeMuted"));
    caption->SetChild(title);
    add(dock, caption);

    auto *list = listView(dock, zoom);
    list->setObjectName(QStringLiteral("GlobalSearchHitList"));
    fill(list, zoom);
    auto *hits = ChatList::ViewModelRowList::GlobalSearchHits(vm, list);
    ChatList::ListSelectionSync::SelectedGlobalSearchHit(list, hits, vm);
    list->setItemDelegate(new ChatList::GlobalSearchHitListItem(vm, &_zoom, list));
    add(dock, list);
    return pane;
}

QWidget *RovoziAppView::BuildOfflineBanner()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    auto *banner = new OfflineBannerBox(zoom, CommandAction(QStringLiteral("ReconnectMessagingCommand")));
    banner->setObjectName(QStringLiteral("OfflineBanner"));
    O::SetDock(banner, zoom, O::DockSide::Top);
    O::SetSize(banner, zoom, O::Length::Percent(100), O::Length::Px(64));
    banner->SetBorderStroke(QStringLiteral("0"));
    banner->SetBackground(QStringLiteral("#F6C744"));
    banner->setCursor(Qt::PointingHandCursor);
    O::BindVisibility(banner, vm, QStringLiteral("IsShowingOfflineBanner"));
    QWidget *lines = O::StackPanel();
    O::SetWidth(lines, zoom, O::Length::Percent(100));
    O::SetMargin(lines, zoom, 16, 10, 0, 0);
    lines->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Each line as high as its font's usual line: the fonts standing in for the interface font on
    // this system have taller lines, which would push the last line out of the banner.
    const auto line = [&](const QString &content, float size, bool bold, float top) {
        auto *block = text(zoom, content, size, QStringLiteral("#1B1B1B"), bold);
        O::SetHeight(block, zoom, O::Length::Px(std::round(size * 4 / 3)));
        O::SetMargin(block, zoom, 0, top, 0, 0);
        add(lines, block);
    };
    line(QStringLiteral("离线"), 15, true, 0);
    // "检查网络连接状态", or the refusal's message when the service refused the account.
    auto *hint = new TrimmedLine(zoom, 12);
    hint->setObjectName(QStringLiteral("OfflineBannerHint"));
    hint->SetForeground(QStringLiteral("#1B1B1B"));
    O::SetHeight(hint, zoom, O::Length::Px(16));
    O::SetMargin(hint, zoom, 0, 1, 16, 0);
    O::BindValue(hint, vm, QStringLiteral("OfflineBannerHint"),
                 [hint](const QVariant &value) { hint->SetFull(value.toString()); });
    add(lines, hint);
    line(QStringLiteral("点击以进行重连"), 12, false, 0);
    banner->SetChild(lines);
    return banner;
}

QWidget *RovoziAppView::BuildRelinkBanner()
{
    MainViewModel *vm = _viewModel.data();
    O::ZoomMetrics &zoom = _zoom;
    auto *page = new O::BorderBox(zoom);
    page->setObjectName(QStringLiteral("RelinkBanner"));
    fill(page, zoom);
    page->SetBorderStroke(QStringLiteral("0"));
    page->SetBackground(QStringLiteral("#FFFFFF"));
    O::BindVisibility(page, vm, QStringLiteral("IsShowingRelinkBanner"));
    QWidget *stack = O::StackPanel();
    O::SetWidth(stack, zoom, O::Length::Px(320));
    O::SetMargin(stack, zoom, 40, 48, 0, 0);
    const auto wrapped = [&](const QString &content, float size, const QString &colour, bool bold, float top,
                             Qt::Alignment align) {
        auto *block = text(zoom, content, size, colour, bold);
        O::SetWidth(block, zoom, O::Length::Px(320));
        O::SetMargin(block, zoom, 0, top, 0, 0);
        block->setWordWrap(true);
        block->setAlignment(align | Qt::AlignTop);
        add(stack, block);
    };
    wrapped(QStringLiteral("好友列表为空"), 22, QStringLiteral("#1B1B1B"), true, 0, Qt::AlignHCenter);
    wrapped(QStringLiteral("无法拉取通讯录。若刚更新程序，可先点右上角「↻」同步；仍为空再重新扫码。设备名乱码也会在重启后自动修复。"),
            14, QStringLiteral("#5E5E5E"), false, 16, Qt::AlignHCenter);
    wrapped(QStringLiteral("1. 先点右上角刷新同步\n2. 仍空：手机取消已链接设备\n3. 点下方按钮重新扫码\n4. 等待提示已同步联系人"), 14,
            QStringLiteral("#3B3B3B"), false, 20, Qt::AlignLeft);
    auto *button = new O::ContentButton(zoom);
    button->setObjectName(QStringLiteral("RelinkPageButton"));
    button->setText(QStringLiteral("重新扫码关联"));
    O::SetSize(button, zoom, O::Length::Px(200), O::Length::Px(40));
    O::SetMargin(button, zoom, 60, 28, 0, 0);
    button->SetBackground(QStringLiteral("#3A76F0"));
    button->SetForeground(QStringLiteral("#FFFFFF"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetCornerRadius(QStringLiteral("10"));
    QObject::connect(button, &QAbstractButton::clicked, this, [this] { ConfirmAndRelinkDevice(); });
    add(stack, button);
    page->SetChild(stack);
    return page;
}

} // namespace Quelvan::Controls

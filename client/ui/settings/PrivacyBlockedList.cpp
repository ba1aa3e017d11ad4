#include "client/ui/settings/PrivacyBlockedList.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

#include "common/Tasks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace Quelvan::Controls::Settings {

using namespace Overlays;
using Rendering::AppTheme;
using ViewModels::ConversationItemViewModel;

BlockedListItem::BlockedListItem(std::shared_ptr<ConversationItemViewModel> row, Rendering::ZoomMetrics &zoom,
                                 QWidget *parent)
    : QWidget(parent), m_row(std::move(row)), m_zoom(zoom)
{
    InitializeComponent();
}

void BlockedListItem::InitializeComponent()
{
    setAttribute(Qt::WA_Hover);
    auto *layers = new LayerStack(this);
    m_zoom.Margins(layers, 0, RowMargin, 0, RowMargin);
    m_zoom.FixedHeight(this, RowHeight + 2 * RowMargin);

    m_title = new TextBlock(m_zoom, m_row->Title(), 14);
    m_title->setObjectName(QStringLiteral("BlockedTitle"));
    m_title->SetBold(true);
    m_title->SetForeground(AppTheme::Text());
    // Without a username line the title sits in the middle of the row.
    BindValue(m_title, m_row.get(), QStringLiteral("HasUsernameLine"), [this](const QVariant &v) {
        Place(m_title, m_zoom, [top = v.toBool() ? 10.0 : 18.0](Placement &p) {
            p.Margin = QMarginsF(12, top, 110, 0);
            p.Vertical = Align::Start;
        });
    });
    layout()->addWidget(m_title);

    m_username = new TextBlock(m_zoom, m_row->UsernameLineText(), 12);
    m_username->setObjectName(QStringLiteral("BlockedUsername"));
    m_username->SetForeground(QStringLiteral("#3A76F0"));
    Place(m_username, m_zoom, [](Placement &p) {
        p.Margin = QMarginsF(12, 32, 110, 0);
        p.Vertical = Align::Start;
    });
    m_username->setCursor(Qt::PointingHandCursor);
    m_username->installEventFilter(this);
    layout()->addWidget(m_username);
    BindVisibility(m_username, m_row.get(), QStringLiteral("HasUsernameLine"));

    ButtonLook look;
    look.Width = 88;
    look.Height = 32;
    look.Background = QStringLiteral("#E7E7E7");
    look.Foreground = QStringLiteral("#1B1B1B");
    look.CornerRadius = QStringLiteral("8");
    look.FontSize = 12;
    m_unblock = TextButton(QStringLiteral("取消屏蔽"), look, m_zoom);
    m_unblock->setObjectName(QStringLiteral("BlockedUnblock"));
    // At the right edge, whatever the title's length.
    Place(m_unblock, m_zoom, [](Placement &p) {
        p.Margin = QMarginsF(0, 12, 12, 0);
        p.Horizontal = Align::End;
        p.Vertical = Align::Start;
    });
    RunOnClick(m_unblock, [row = std::weak_ptr<ConversationItemViewModel>(m_row)] {
        const auto held = row.lock();
        // Started, not awaited: the view model reports the outcome and reloads the list.
        if (held && held->UnblockFromSettings)
            Corvanti::fireAndForget(held->UnblockFromSettings(), QStringLiteral("UnblockFromSettings"));
    });
    layout()->addWidget(m_unblock);
}

QString BlockedListItem::CurrentBackground() const
{
    return m_hovered ? AppTheme::RowHover() : QStringLiteral("Transparent");
}

void BlockedListItem::paintEvent(QPaintEvent *)
{
    const QColor fill = ParseColour(CurrentBackground());
    if (!fill.isValid() || fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = m_zoom.Px(RowMargin);
    const qreal radius = 10 * m_zoom.Scale();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect().adjusted(0, margin, 0, -margin)), radius, radius);
    painter.fillPath(path, fill);
}

void BlockedListItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void BlockedListItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

bool BlockedListItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_username || event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    if (m_row->CopyUsernameFromSettings)
        m_row->CopyUsernameFromSettings();
    return true;
}

// ---- The list ------------------------------------------------------------------------------------

BlockedListBox::BlockedListBox(ViewModels::MainViewModel &vm, Rendering::ZoomMetrics &zoom, QWidget *parent)
    : QListWidget(parent), m_vm(vm), m_zoom(zoom)
{
    setObjectName(QStringLiteral("BlockedList"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The rows draw their own hover fill.
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: 0; outline: 0; }"
                                 "QListWidget::item, QListWidget::item:selected, QListWidget::item:hover "
                                 "{ background: transparent; border: 0; padding: 0; }"));
    viewport()->setAutoFillBackground(false);
    connect(&vm, &Corvanti::ObservableObject::PropertyChanged, this, [this](const QString &name) {
        // The rows take their colours when built: a theme switch builds them again.
        if (name == QLatin1String("BlockedConversations") || name == QLatin1String("ThemeText"))
            rebuild();
    });
    connect(&zoom, &Rendering::ZoomMetrics::ZoomChanged, this, [this] {
        for (int i = 0; i < count(); ++i)
            if (BlockedListItem *row = Item(i))
                item(i)->setSizeHint(QSize(0, row->sizeHint().height()));
    });
    rebuild();
}

BlockedListItem *BlockedListBox::Item(int index) const
{
    QListWidgetItem *entry = item(index);
    return entry ? qobject_cast<BlockedListItem *>(itemWidget(entry)) : nullptr;
}

void BlockedListBox::rebuild()
{
    clear();
    for (const auto &row : m_vm.BlockedConversations()) {
        if (!row)
            continue;
        auto *entry = new QListWidgetItem(this);
        entry->setFlags(Qt::ItemIsEnabled);
        auto *item = new BlockedListItem(row, m_zoom);
        entry->setSizeHint(QSize(0, m_zoom.Px(BlockedListItem::RowHeight + 2 * BlockedListItem::RowMargin)));
        setItemWidget(entry, item);
    }
}

} // namespace Quelvan::Controls::Settings

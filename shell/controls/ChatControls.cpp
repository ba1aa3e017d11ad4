#include "shell/controls/ChatControls.h"

#include "shell/controls/Styles.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QWheelEvent>

namespace Corvanti::Controls {

namespace {

// Template metrics.
constexpr int HeaderTopMargin = 40;
constexpr int ContentLeftMargin = 5;
constexpr int ChatTabHeight = 60;
constexpr int AvatarLeft = 8; // 7.9
constexpr int AvatarSize = 40;
constexpr QMargins CaptionMargins(60, 0, 40, 0);
constexpr int CaptionPadding = 4; // above and below a caption of more lines than the tab holds
constexpr QMargins TemplateHeaderMargins(30, 5, 5, 5);
constexpr int TemplateGlyphSize = 14;
constexpr int TemplateGlyphLeft = 10;

// A filled circle of a fixed brush.
class Ellipse : public QWidget {
public:
    Ellipse(const QBrush &fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawEllipse(rect());
    }

private:
    QBrush m_fill;
};

// The small triangle pointing left that marks the selected tab; its colour comes from the sheet.
class SelectionArrow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::WindowText));
        p.drawPolygon(QPolygonF({QPointF(0, 5), QPointF(5, 0), QPointF(5, 10)}));
    }
    QSize sizeHint() const override { return {5, 10}; }
};

} // namespace

ChatScrollViewer::ChatScrollViewer(QWidget *parent) : QScrollArea(parent) {}

void ChatScrollViewer::wheelEvent(QWheelEvent *event)
{
    // A quarter turn: the vertical delta becomes the horizontal one, and nothing scrolls vertically.
    const QPoint pixel(event->pixelDelta().y(), 0);
    const QPoint angle(event->angleDelta().y(), 0);
    QWheelEvent turned(event->position(), event->globalPosition(), pixel, angle, Qt::NoButton, event->modifiers(),
                       event->phase(), event->inverted(), event->source(), event->pointingDevice());
    QScrollArea::wheelEvent(&turned);
    event->setAccepted(turned.isAccepted());
}

ChatListBox::ChatListBox(QWidget *parent) : ListBox(parent)
{
    SetOrientation(Qt::Horizontal);
}

void ChatListBox::InitializeComponent()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ChatScrollViewer(this);
    scroll->setObjectName(QStringLiteral("scrollViewer"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("itemsPanel"));
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll->setWidget(panel);
    outer->addWidget(scroll);
    SetItemsPanel(scroll, panel, layout);
}

TabItem::TabItem(QWidget *parent) : Templated<QFrame>(parent)
{
    setAttribute(Qt::WA_Hover);
    setProperty("IsSelected", false);
}

void TabItem::SetHeader(const QString &header)
{
    if (header == m_header)
        return;
    m_header = header;
    emit HeaderChanged(header);
}

void TabItem::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    Repolish(this);
    emit IsSelectedChanged(selected);
}

void TabItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_owner)
        m_owner->SetSelectedIndex(m_owner->Items().indexOf(this));
    QFrame::mousePressEvent(event);
}

void TabItem::paintEvent(QPaintEvent *event)
{
    // The frame paints the sheet's background and border once: painted again, a translucent
    // background would show twice as strong.
    QFrame::paintEvent(event);
}

ChatTabControl::ChatTabControl(QWidget *parent) : Templated<QFrame>(parent)
{
    Styles::EnsureResources();
}

void ChatTabControl::AddTab(TabItem *header, QWidget *content)
{
    header->m_owner = this;
    header->SetContent(content);
    m_items << header;
    if (m_headerPanel)
        place(header);
    if (m_selectedIndex < 0)
        SetSelectedIndex(0);
}

void ChatTabControl::RemoveTab(TabItem *header)
{
    if (!m_items.removeOne(header))
        return;
    if (QWidget *content = header->Content()) {
        if (m_contentPanel)
            m_contentPanel->removeWidget(content);
        content->hide();
        content->deleteLater();
    }
    header->hide();
    header->deleteLater();
    m_selectedIndex = -1;
    for (TabItem *item : m_items)
        item->setSelected(false);
    emit SelectionChanged();
}

void ChatTabControl::SetSelectedIndex(int index)
{
    if (index < 0 || index >= m_items.size() || index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(i == index);
    if (m_contentPanel && m_items[index]->Content())
        m_contentPanel->setCurrentWidget(m_items[index]->Content());
    emit SelectionChanged();
}

void ChatTabControl::InitializeComponent()
{
    auto *grid = new QHBoxLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);

    auto *headBorder = new QFrame;
    headBorder->setObjectName(QStringLiteral("headBorder"));
    headBorder->setMinimumWidth(HeaderMinWidth);
    headBorder->setMaximumWidth(HeaderMaxWidth);
    auto *headLayout = new QVBoxLayout(headBorder);
    headLayout->setContentsMargins(0, HeaderTopMargin, 0, 0);
    auto *scroll = new QScrollArea(headBorder);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("headerPanel"));
    m_headerPanel = new QVBoxLayout(panel);
    m_headerPanel->setContentsMargins(0, 0, 0, 0);
    m_headerPanel->setSpacing(0);
    m_headerPanel->addStretch();
    scroll->setWidget(panel);
    headLayout->addWidget(scroll);
    m_headBorder = headBorder;

    auto *content = new QFrame;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(ContentLeftMargin, 0, 0, 0);
    m_contentPanel = new QStackedWidget(content);
    m_contentPanel->setObjectName(QStringLiteral("contentPanel"));
    contentLayout->addWidget(m_contentPanel);

    m_splitter->addWidget(headBorder);
    m_splitter->addWidget(content);
    m_splitter->setStretchFactor(1, 1);
    grid->addWidget(m_splitter);

    for (TabItem *item : std::as_const(m_items))
        place(item);
    if (m_selectedIndex >= 0 && m_items[m_selectedIndex]->Content())
        m_contentPanel->setCurrentWidget(m_items[m_selectedIndex]->Content());
}

void ChatTabControl::place(TabItem *item)
{
    m_headerPanel->insertWidget(m_headerPanel->count() - 1, item);
    if (item->Content())
        m_contentPanel->addWidget(item->Content());
    item->ApplyTemplate();
    // A renamed tab may want a wider column (a tab is placed once).
    connect(item, &TabItem::HeaderChanged, this, [this] {
        if (isVisible())
            fitHeaderColumn();
    });
    if (isVisible())
        fitHeaderColumn();
}

void ChatTabControl::fitHeaderColumn()
{
    // As wide as the widest header, beside the column's scroll bar when it shows, within the
    // column's limits.
    QWidget *panel = m_headerPanel->parentWidget();
    int wanted = panel->sizeHint().width();
    for (QWidget *w = panel->parentWidget(); w && w != m_headBorder; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w); scroll && scroll->verticalScrollBar()->isVisible())
            wanted += scroll->verticalScrollBar()->width();
    const int fit = qBound(HeaderMinWidth, wanted, HeaderMaxWidth);
    if (fit > m_headBorder->width())
        m_splitter->setSizes({fit, qMax(1, m_splitter->width() - fit)});
}

void ChatTabControl::showEvent(QShowEvent *event)
{
    Templated<QFrame>::showEvent(event);
    if (!m_fitted && m_splitter) {
        m_fitted = true;
        fitHeaderColumn();
    }
}

ChatTabItem::ChatTabItem(QWidget *parent) : TabItem(parent) {}

void ChatTabItem::InitializeComponent()
{
    // The design's height, taller where the caption takes more lines than it holds: a name longer
    // than the column (a built-in agent's, in most languages) wraps, and in a tab of a fixed
    // height its lines ran into the next tab.
    setMinimumHeight(ChatTabHeight);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(AvatarLeft, CaptionPadding, CaptionMargins.right(), CaptionPadding);
    layout->setSpacing(CaptionMargins.left() - AvatarLeft - AvatarSize);
    auto *avatar = new Ellipse(m_ellipseFill, this); // the fill as it is now
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setFixedSize(AvatarSize, AvatarSize);
    layout->addWidget(avatar, 0, Qt::AlignVCenter);
    m_caption = new TextBlock(Header(), this);
    m_caption->setObjectName(QStringLiteral("TextBlock1"));
    m_caption->setWordWrap(true);
    connect(this, &TabItem::HeaderChanged, m_caption, &TextBlock::setText);
    layout->addWidget(m_caption, 1);
}

bool ChatTabItem::event(QEvent *event)
{
    const bool handled = TabItem::event(event);
    // The caption's font (its sheet's, once polished) or text changed: the height its lines
    // take is asked again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return handled;
}

int ChatTabItem::heightForWidth(int width) const
{
    return std::max(ChatTabHeight, layout() ? layout()->totalHeightForWidth(width) : ChatTabHeight);
}

QSize ChatTabItem::sizeHint() const
{
    // As wide as the caption on one line beside the avatar: the column widens for it as far as it
    // may, and what is still longer wraps.
    const int caption = m_caption ? m_caption->fontMetrics().horizontalAdvance(m_caption->text()) + 1 : 0;
    const int width = CaptionMargins.left() + caption + CaptionMargins.right();
    return {width, heightForWidth(width)};
}

TabItemTemplate::TabItemTemplate(QWidget *parent) : TabItem(parent) {}

void TabItemTemplate::SetText(const QString &glyph)
{
    if (glyph == m_text)
        return;
    m_text = glyph;
    emit TextChanged(glyph);
}

void TabItemTemplate::InitializeComponent()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *glyph = new TextBlock(m_text, this);
    glyph->setObjectName(QStringLiteral("glyph"));
    SetClasses(glyph, {QStringLiteral("icon_free")});
    glyph->setFixedSize(TemplateGlyphSize, TemplateGlyphSize);
    connect(this, &TabItemTemplate::TextChanged, glyph, &TextBlock::setText);
    auto *header = new TextBlock(Header(), this);
    header->setObjectName(QStringLiteral("header"));
    header->setContentsMargins(TemplateHeaderMargins);
    connect(this, &TabItem::HeaderChanged, header, &TextBlock::setText);
    auto *arrow = new SelectionArrow(this);
    arrow->setObjectName(QStringLiteral("selectionArrow"));
    arrow->setFixedSize(5, 10);
    arrow->setVisible(IsSelected());
    connect(this, &TabItem::IsSelectedChanged, arrow, &QWidget::setVisible);
    layout->addSpacing(TemplateGlyphLeft);
    layout->addWidget(glyph);
    layout->addWidget(header, 1);
    layout->addWidget(arrow, 0, Qt::AlignVCenter);
}

} // namespace Corvanti::Controls

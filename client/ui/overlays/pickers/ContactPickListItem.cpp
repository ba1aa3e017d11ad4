#include "client/ui/overlays/pickers/ContactPickListItem.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/history/ListRowActions.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/views/chatlist/ConversationListItem.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Quelvan::Controls::Overlays {

using Rendering::AppTheme;

namespace {

QString firstCharacter(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

} // namespace

ContactPickListItem::ContactPickListItem(Rendering::ZoomMetrics *zoom, QObject *parent, Palette palette)
    : QStyledItemDelegate(parent), m_zoom(zoom), m_palette(palette)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(parent); view && palette == Palette::Theme)
        connect(&Rendering::AppThemeNotice::Instance(), &Rendering::AppThemeNotice::IsDarkChanged, view,
                [view] { view->viewport()->update(); });
}

QColor ContactPickListItem::colour(const char *name) const
{
    const bool dark = m_palette == Palette::Theme && AppTheme::IsDark();
    return QColor(AppTheme::Colour(QString::fromLatin1(name), dark));
}

QColor ContactPickListItem::NameColour() const
{
    return colour("Text");
}

QColor ContactPickListItem::HoverColour() const
{
    return colour("RowHover");
}

QColor ContactPickListItem::SelectedColour() const
{
    return colour("RowSelected");
}

QString ContactPickListItem::FittedText(const QFontMetricsF &metrics, const QString &text, int width)
{
    // The exact advance is fractional; a whole-pixel width just under it must not cut the text.
    if (metrics.horizontalAdvance(text) <= width + 1.0)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

float ContactPickListItem::scale() const
{
    return m_zoom ? m_zoom->Scale() : 1.0f;
}

QFont ContactPickListItem::font(int pixelSize, bool bold) const
{
    return ChatList::RowFont(m_zoom, pixelSize, bold);
}

ContactPickListItem::Row ContactPickListItem::RowOf(const QModelIndex &index)
{
    Row row;
    if (const QObject *object = ChatList::RowObject(index)) {
        row.Initial = object->property("Initial").toString();
        row.DisplayName = object->property("DisplayName").toString();
        row.UsernameLine = object->property("UsernameLine").toString();
        row.HasUsernameLine = object->property("HasUsernameLine").toBool();
        return row;
    }
    row.DisplayName = index.data(Qt::DisplayRole).toString();
    row.Initial = firstCharacter(row.DisplayName);
    return row;
}

ContactPickListItem::Geometry ContactPickListItem::Layout(const QRect &itemRect, const Row &row) const
{
    const float s = scale();
    const auto px = [s](float v) { return int(std::lround(v * s)); };
    Geometry g;
    g.Row = QRect(itemRect.left() + px(RowSideMargin), itemRect.top(),
                  std::max(0, itemRect.width() - 2 * px(RowSideMargin)), px(RowHeight));
    const QPoint o = g.Row.topLeft();
    g.Avatar = QRect(o.x() + px(AvatarInset), o.y() + px(AvatarInset), px(AvatarSize), px(AvatarSize));
    const QFontMetrics initialMetrics(font(16, true));
    g.Initial = QRect(g.Avatar.left() + px(13), g.Avatar.top() + px(8),
                      std::max(initialMetrics.horizontalAdvance(row.Initial), 1), initialMetrics.height());
    const int textRight = g.Row.right() - px(8);
    const QFontMetrics nameMetrics(font(14, true));
    const int nameTop = row.HasUsernameLine ? NameTopWithLine : NameTopAlone;
    g.Name = QRect(QPoint(o.x() + px(TextLeft), o.y() + px(nameTop)),
                   QPoint(textRight, o.y() + px(nameTop) + nameMetrics.height() - 1));
    if (row.HasUsernameLine) {
        const QFontMetrics lineMetrics(font(12, false));
        const int width = std::min(lineMetrics.horizontalAdvance(row.UsernameLine), textRight - (o.x() + px(TextLeft)));
        g.UsernameLine = QRect(o.x() + px(TextLeft), o.y() + px(UsernameTop), std::max(width, 0), lineMetrics.height());
    }
    return g;
}

QSize ContactPickListItem::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), int(std::lround(RowHeight * scale())));
}

void ContactPickListItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Row row = RowOf(index);
    const Geometry g = Layout(option.rect, row);
    const float s = scale();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(g.Row);
    // The current row of the keyboard shows as selected, so that arrow keys show where Enter acts.
    QColor fill;
    if (option.state & QStyle::State_Selected)
        fill = SelectedColour();
    else if (option.state & QStyle::State_MouseOver)
        fill = HoverColour();
    if (fill.isValid()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(g.Row), 10 * s, 10 * s);
        painter->fillPath(box, fill);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(AvatarColour.toString()));
    painter->drawEllipse(QRectF(g.Avatar));
    painter->setFont(font(16, true));
    painter->setPen(QColor(Qt::white));
    painter->drawText(g.Initial, Qt::AlignLeft | Qt::AlignTop, row.Initial);

    painter->setFont(font(14, true));
    painter->setPen(NameColour());
    painter->drawText(g.Name, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                      FittedText(QFontMetricsF(painter->font(), painter->device()), row.DisplayName, g.Name.width()));
    if (!g.UsernameLine.isNull()) {
        painter->setFont(font(12, false));
        painter->setPen(QColor(UsernameColour.toString()));
        // Drawn to the text's right edge (the line's rect is the text alone, for its press).
        QRect line = g.UsernameLine;
        line.setRight(g.Name.right());
        painter->drawText(
            line, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
            FittedText(QFontMetricsF(painter->font(), painter->device()), row.UsernameLine, line.width()));
    }
    painter->restore();
}

bool ContactPickListItem::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *actions = dynamic_cast<Rendering::IUsernameCopyActions *>(ChatList::RowObject(index));
        const Row row = RowOf(index);
        if (mouse->button() == Qt::LeftButton && actions && actions->CopyUsername && row.HasUsernameLine &&
            Layout(option.rect, row).UsernameLine.contains(mouse->position().toPoint())) {
            m_takenPress = index;
            if (type == QEvent::MouseButtonPress) {
                const auto copy = actions->CopyUsername;
                copy();
            }
            return true;
        }
        m_takenPress = QPersistentModelIndex();
    } else if (type == QEvent::MouseButtonRelease && m_takenPress.isValid() && m_takenPress == index) {
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ContactPickListItem::TookPress(const QModelIndex &index) const
{
    return m_takenPress.isValid() && m_takenPress == index;
}

namespace {

// Enter on the current row of the view chooses it; the key is taken.
class EnterChooses : public QObject {
public:
    EnterChooses(QAbstractItemView *view, std::function<void(const QModelIndex &)> choose)
        : QObject(view), m_view(view), m_choose(std::move(choose))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat())
            return false;
        const QModelIndex current = m_view->currentIndex();
        if (!current.isValid())
            return false;
        m_choose(current);
        return true;
    }

private:
    QAbstractItemView *m_view;
    std::function<void(const QModelIndex &)> m_choose;
};

} // namespace

void OnRowChosen(QAbstractItemView *view, std::function<void(const QModelIndex &)> choose)
{
    new EnterChooses(view, choose);
    QObject::connect(view, &QAbstractItemView::clicked, view, [view, choose](const QModelIndex &index) {
        // A press the row took for itself (the username line) is no choice.
        if (const auto *row = qobject_cast<ContactPickListItem *>(view->itemDelegateForIndex(index));
            row && row->TookPress(index))
            return;
        choose(index);
    });
}

} // namespace Quelvan::Controls::Overlays

#include "client/ui/views/chatlist/ConversationListItem.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/AvatarPalette.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/views/chatlist/ChatListModels.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Quelvan::Controls::ChatList {

using Rendering::AppFonts;
using Rendering::AppTheme;
using ViewModels::ConversationItemViewModel;

QObject *RowObject(const QModelIndex &index)
{
    return index.data(ViewModelRowList::RowObjectRole).value<QObject *>();
}

QColor ThemeColour(const ViewModels::MainViewModel *viewModel, const char *property, const QString &paletteName)
{
    if (viewModel) {
        const QColor bound(viewModel->property(property).toString());
        if (bound.isValid())
            return bound;
    }
    return QColor(AppTheme::Colour(paletteName));
}

QFont RowFont(const Rendering::ZoomMetrics *zoom, int pixelSize, bool bold)
{
    const float scale = zoom ? zoom->Scale() : 1.0f;
    QFont f;
    f.setFamilies({AppFonts::UiFontFamily, AppFonts::EmojiFontFamily});
    f.setPixelSize(std::max(1, int(std::lround(pixelSize * scale))));
    f.setBold(bold);
    return f;
}

ConversationListItem::ConversationListItem(ViewModels::MainViewModel *viewModel, Rendering::ZoomMetrics *zoom,
                                           QObject *parent)
    : QStyledItemDelegate(parent), m_viewModel(viewModel), m_zoom(zoom)
{
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        auto *view = qobject_cast<QAbstractItemView *>(this->parent());
        if (!view || !view->isVisible())
            return;
        for (const auto &[row, drawn] : std::as_const(m_drawnTimes))
            if (row && row->TimeLabel() != drawn) {
                // Drawn again, the rows in view write down their times anew.
                m_drawnTimes.clear();
                view->viewport()->update();
                return;
            }
    });
    m_clock.start();
}

float ConversationListItem::scale() const
{
    return m_zoom ? m_zoom->Scale() : 1.0f;
}

QFont ConversationListItem::font(int pixelSize, bool bold) const
{
    return RowFont(m_zoom, pixelSize, bold);
}

QColor ConversationListItem::Fill(QStyle::State state)
{
    if (state & QStyle::State_Selected)
        return QColor(AppTheme::RowSelected());
    if (state & QStyle::State_MouseOver)
        return QColor(AppTheme::RowHover());
    return {};
}

QColor ConversationListItem::TextColour() const
{
    return ThemeColour(m_viewModel, "ThemeText", QStringLiteral("Text"));
}

QColor ConversationListItem::MutedColour() const
{
    return ThemeColour(m_viewModel, "ThemeMuted", QStringLiteral("Muted"));
}

ConversationListItem::Geometry ConversationListItem::Layout(const QRect &itemRect,
                                                            const ConversationItemViewModel &row) const
{
    const float s = scale();
    const auto px = [s](float v) { return int(std::lround(v * s)); };
    Geometry g;
    g.Row = itemRect.adjusted(px(RowSideMargin), px(RowVerticalMargin), -px(RowSideMargin), -px(RowVerticalMargin));
    g.Row.setHeight(px(RowHeight));
    const QPoint o = g.Row.topLeft();
    const int right = g.Row.right() + 1;
    g.Avatar = QRect(o.x() + px(AvatarInset), o.y() + px(AvatarInset), px(AvatarSize), px(AvatarSize));
    g.ShowsPhoto = row.HasAvatar();
    g.Initial = row.AvatarInitial();
    g.Title = QRect(QPoint(o.x() + px(TextLeft), o.y() + px(TitleTop)), QPoint(right - px(64), o.y() + px(TitleTop + 20)));
    g.Preview =
        QRect(QPoint(o.x() + px(TextLeft), o.y() + px(PreviewTop)), QPoint(right - px(56), o.y() + px(PreviewTop + 20)));

    // The pieces standing against the right edge keep their own width.
    const auto rightAligned = [&](const QString &text, const QFont &f, float rightMargin, float top, float height) {
        const int w = QFontMetrics(f).horizontalAdvance(text);
        return QRect(right - px(rightMargin) - w, o.y() + px(top), w, px(height));
    };
    if (!row.TimeLabel().isEmpty())
        g.Time = rightAligned(row.TimeLabel(), font(TimeFontSize, false), RightInset, TitleTop, 16);
    if (row.IsMuted())
        g.MutedBadge = rightAligned(QStringLiteral("🔕"), font(12, false), 36, 36, 16);
    if (row.IsMessageRequest()) {
        g.RequestBadge = rightAligned(QStringLiteral("请求"), font(BadgeFontSize, true), 52, 15, 14);
        // A time wider than the badge's room ("Yesterday") pushes it left instead of under it.
        if (!g.Time.isEmpty() && g.RequestBadge.right() >= g.Time.left() - px(4))
            g.RequestBadge.moveRight(g.Time.left() - px(4) - 1);
    }
    // The title is trimmed before what stands at the end of its line, so a long one runs under
    // neither the badge nor the time.
    for (const QRect &after : {g.RequestBadge, g.Time})
        if (!after.isEmpty() && g.Title.right() >= after.left() - px(4))
            g.Title.setRight(after.left() - px(4) - 1);
    if (row.HasUnread()) {
        g.UnreadText = row.UnreadLabel();
        const int textWidth = QFontMetrics(font(BadgeFontSize, true)).horizontalAdvance(g.UnreadText);
        // Padding 5 on each side; never narrower than its height.
        const int w = std::max(px(PillHeight), textWidth + 2 * px(5));
        g.UnreadPill = QRect(right - px(RightInset) - w, o.y() + px(PreviewTop), w, px(PillHeight));
    }
    return g;
}

QSize ConversationListItem::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const float s = scale();
    return QSize(option.rect.width(), int(std::lround((RowHeight + 2 * RowVerticalMargin) * s)));
}

void ConversationListItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *row = qobject_cast<ConversationItemViewModel *>(RowObject(index));
    if (!row)
        return;
    const Geometry g = Layout(option.rect, *row);
    m_drawnTimes.insert(index.row(), {const_cast<ConversationItemViewModel *>(row), row->TimeLabel()});
    const float s = scale();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(g.Row);

    if (const QColor fill = Fill(option.state); fill.isValid()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(g.Row), 10 * s, 10 * s);
        painter->fillPath(box, fill);
    }

    // Avatar: round photo, else the initial on the title's palette pair.
    QPainterPath circle;
    circle.addEllipse(QRectF(g.Avatar));
    if (g.ShowsPhoto) {
        painter->save();
        painter->setClipPath(circle, Qt::IntersectClip);
        const QImage photo = row->AvatarImage().scaled(g.Avatar.size(), Qt::KeepAspectRatioByExpanding,
                                                       Qt::SmoothTransformation);
        const QPoint at(g.Avatar.x() - (photo.width() - g.Avatar.width()) / 2,
                        g.Avatar.y() - (photo.height() - g.Avatar.height()) / 2);
        painter->drawImage(at, photo);
        painter->restore();
    } else {
        const Rendering::AvatarColours pair = Rendering::AvatarPalette::Pick(row->Title());
        painter->fillPath(circle, QColor(pair.Background));
        painter->setFont(font(16, true));
        painter->setPen(QColor(pair.Foreground));
        painter->drawText(g.Avatar, Qt::AlignCenter, g.Initial);
    }

    const auto elided = [painter](const QString &text, const QRect &rect) {
        return painter->fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    };
    painter->setFont(font(TitleFontSize, true));
    painter->setPen(TextColour());
    painter->drawText(g.Title, Qt::AlignLeft | Qt::AlignVCenter, elided(row->Title(), g.Title));

    painter->setFont(font(PreviewFontSize, false));
    painter->setPen(MutedColour());
    painter->drawText(g.Preview, Qt::AlignLeft | Qt::AlignVCenter, elided(row->Preview(), g.Preview));

    if (!g.Time.isEmpty()) {
        painter->setFont(font(TimeFontSize, false));
        painter->drawText(g.Time, Qt::AlignRight | Qt::AlignTop, row->TimeLabel());
    }
    if (!g.MutedBadge.isEmpty()) {
        painter->setFont(font(12, false));
        painter->drawText(g.MutedBadge, Qt::AlignRight | Qt::AlignTop, QStringLiteral("🔕"));
    }
    if (!g.RequestBadge.isEmpty()) {
        painter->setFont(font(BadgeFontSize, true));
        painter->setPen(QColor(QStringLiteral("#3B45FD")));
        painter->drawText(g.RequestBadge, Qt::AlignRight | Qt::AlignTop, QStringLiteral("请求"));
    }
    if (!g.UnreadPill.isEmpty()) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(g.UnreadPill), 9 * s, 9 * s);
        painter->fillPath(pill, QColor(QStringLiteral("#3B45FD")));
        painter->setFont(font(BadgeFontSize, true));
        painter->setPen(Qt::white);
        painter->drawText(g.UnreadPill, Qt::AlignCenter, g.UnreadText);
    }
    painter->restore();
}

bool ConversationListItem::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *actions = dynamic_cast<Rendering::IConversationListItemActions *>(RowObject(index));
        if (mouse->button() == Qt::RightButton && actions) {
            m_takenPress = index;
            actions->RequestListMenu();
            return true;
        }
        m_takenPress = QPersistentModelIndex();
    } else if (type == QEvent::MouseButtonRelease && m_takenPress.isValid()) {
        m_takenPress = QPersistentModelIndex();
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace Quelvan::Controls::ChatList

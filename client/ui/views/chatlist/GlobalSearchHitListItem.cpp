#include "client/ui/views/chatlist/GlobalSearchHitListItem.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/history/ListRowActions.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/views/chatlist/ConversationListItem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Quelvan::Controls::ChatList {

using Rendering::AppFonts;
using Rendering::AppTheme;
using ViewModels::GlobalSearchHitViewModel;

GlobalSearchHitListItem::GlobalSearchHitListItem(ViewModels::MainViewModel *viewModel, Rendering::ZoomMetrics *zoom,
                                                 QObject *parent)
    : QStyledItemDelegate(parent), m_viewModel(viewModel), m_zoom(zoom),
      m_snippet(new Rendering::SearchHighlightLabel(qobject_cast<QWidget *>(parent)))
{
    m_snippet->hide();
}

GlobalSearchHitListItem::~GlobalSearchHitListItem()
{
    if (m_snippet && !m_snippet->parent())
        delete m_snippet.data();
}

float GlobalSearchHitListItem::scale() const
{
    return m_zoom ? m_zoom->Scale() : 1.0f;
}

QFont GlobalSearchHitListItem::font(int pixelSize, bool bold) const
{
    return RowFont(m_zoom, pixelSize, bold);
}

GlobalSearchHitListItem::Geometry GlobalSearchHitListItem::Layout(const QRect &itemRect,
                                                                  const GlobalSearchHitViewModel &hit) const
{
    const float s = scale();
    const auto px = [s](float v) { return int(std::lround(v * s)); };
    Geometry g;
    g.Row = itemRect.adjusted(px(RowSideMargin), px(RowVerticalMargin), -px(RowSideMargin), -px(RowVerticalMargin));
    g.Row.setHeight(px(RowHeight));
    const QPoint o = g.Row.topLeft();
    const int right = g.Row.right() + 1;
    const int lineRight = right - px(TextRight);

    // The title is not trimmed; the username line follows it on the same line. The head line ends
    // at its right margin, clear of the time: a long title is cut there, never drawn under the time.
    const QFontMetrics titleMetrics(font(13, true));
    const int titleWidth = std::max(0, std::min(titleMetrics.horizontalAdvance(hit.ConversationTitle()),
                                                lineRight - (o.x() + px(TextLeft))));
    g.Title = QRect(o.x() + px(TextLeft), o.y() + px(8), titleWidth, titleMetrics.height());
    if (hit.HasUsernameLine()) {
        const QFontMetrics lineMetrics(font(12, false));
        const int x = g.Title.right() + 1 + px(UsernameGap);
        g.UsernameLine = QRect(x, g.Title.top() + (titleMetrics.ascent() - lineMetrics.ascent()),
                               lineMetrics.horizontalAdvance(hit.UsernameLine()), lineMetrics.height());
        g.UsernameLine.setRight(std::min(g.UsernameLine.right(), lineRight - 1));
    }
    g.Snippet = QRect(QPoint(o.x() + px(TextLeft), o.y() + px(28)),
                      QPoint(lineRight - 1, o.y() + px(28) + QFontMetrics(font(12, false)).height()));
    const QFontMetrics timeMetrics(font(11, false));
    const int timeWidth = timeMetrics.horizontalAdvance(hit.TimeLabel());
    g.Time = QRect(right - px(12) - timeWidth, o.y() + px(10), timeWidth, timeMetrics.height());
    return g;
}

QList<Rendering::SearchHighlightLabel::Run> GlobalSearchHitListItem::SnippetRuns(const GlobalSearchHitViewModel &hit) const
{
    if (!m_snippet)
        return {};
    m_snippet->setFont(font(12, false));
    m_snippet->SetForeground(ThemeColour(m_viewModel, "ThemeMuted", QStringLiteral("Muted")).name());
    m_snippet->SetQuery(QString());
    m_snippet->SetText(hit.Snippet());
    m_snippet->SetQuery(hit.Query());
    return m_snippet->Runs();
}

QSize GlobalSearchHitListItem::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), int(std::lround((RowHeight + 2 * RowVerticalMargin) * scale())));
}

void GlobalSearchHitListItem::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const auto *hit = qobject_cast<GlobalSearchHitViewModel *>(RowObject(index));
    if (!hit)
        return;
    const Geometry g = Layout(option.rect, *hit);
    const float s = scale();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(g.Row);
    if (option.state & QStyle::State_MouseOver) {
        QPainterPath box;
        box.addRoundedRect(QRectF(g.Row), 10 * s, 10 * s);
        painter->fillPath(box, QColor(AppTheme::RowHover()));
    }

    const QColor text = ThemeColour(m_viewModel, "ThemeText", QStringLiteral("Text"));
    const QColor muted = ThemeColour(m_viewModel, "ThemeMuted", QStringLiteral("Muted"));
    painter->setFont(font(13, true));
    painter->setPen(text);
    painter->drawText(g.Title, Qt::AlignLeft | Qt::AlignTop, hit->ConversationTitle());
    if (!g.UsernameLine.isEmpty()) {
        painter->setFont(font(12, false));
        painter->setPen(QColor(UsernameColour.toString()));
        painter->drawText(g.UsernameLine, Qt::AlignLeft | Qt::AlignTop,
                          painter->fontMetrics().elidedText(hit->UsernameLine(), Qt::ElideRight, g.UsernameLine.width()));
    }

    painter->save();
    painter->setClipRect(g.Snippet, Qt::IntersectClip);
    for (const auto &run : SnippetRuns(*hit)) {
        const QRectF at = run.Rect.translated(g.Snippet.topLeft());
        if (at.left() > g.Snippet.right())
            break;
        if (run.Highlighted)
            painter->fillRect(at, run.Background);
        painter->setFont(run.Font);
        painter->setPen(run.Foreground);
        painter->drawText(at, Qt::AlignLeft | Qt::AlignTop, run.Text);
    }
    painter->restore();

    painter->setFont(font(11, false));
    painter->setPen(muted);
    painter->drawText(g.Time, Qt::AlignRight | Qt::AlignTop, hit->TimeLabel());
    painter->restore();
}

bool GlobalSearchHitListItem::editorEvent(QEvent *event, QAbstractItemModel *model,
                                          const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        m_takenPress = QPersistentModelIndex();
        const auto *mouse = static_cast<QMouseEvent *>(event);
        QObject *row = RowObject(index);
        const auto *hit = qobject_cast<GlobalSearchHitViewModel *>(row);
        auto *actions = dynamic_cast<Rendering::IUsernameCopyActions *>(row);
        if (mouse->button() == Qt::LeftButton && hit && actions && actions->CopyUsername &&
            Layout(option.rect, *hit).UsernameLine.contains(mouse->position().toPoint())) {
            m_takenPress = index;
            const auto copy = actions->CopyUsername;
            copy();
            return true;
        }
    } else if (type == QEvent::MouseButtonRelease && m_takenPress.isValid()) {
        m_takenPress = QPersistentModelIndex();
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace Quelvan::Controls::ChatList

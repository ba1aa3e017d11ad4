#pragma once
// The row of the chat list, painted by the list view's delegate: avatar (photo or initial on the
// title's palette colours), title, preview, time, and the muted, message-request and unread badges.
// The hover and selected fills and the text colours are read from the theme at every paint, so a
// theme switch repaints the rows it leaves (the model announces the switch). A right press asks the
// row for the chat list's menu and is taken; a left press is left to the list, which selects. The
// times read relative to now ("5m"): every second the delegate asks whether a time it drew reads
// otherwise by now, and has the list drawn again if so (nothing else repaints a list left alone,
// under the call screen for one).

#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include <utility>

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}
namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::ChatList {

class ConversationListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Unscaled geometry of the row.
    static constexpr int RowHeight = 64;
    static constexpr int RowSideMargin = 8;
    static constexpr int RowVerticalMargin = 1;
    static constexpr int AvatarSize = 44;
    static constexpr int AvatarInset = 10;
    static constexpr int TextLeft = 66;
    static constexpr int RightInset = 12;
    static constexpr int TitleFontSize = 14;
    static constexpr int PreviewFontSize = 13;
    static constexpr int TimeFontSize = 11;
    static constexpr int BadgeFontSize = 10;
    static constexpr int TitleTop = 13;
    static constexpr int PreviewTop = 35;
    static constexpr int PillHeight = 18;

    // Where each part of a row is drawn, in the view's pixels; a part not shown has an empty rect.
    struct Geometry {
        QRect Row;
        QRect Avatar;
        bool ShowsPhoto = false;
        QString Initial;
        QRect Title;
        QRect Preview;
        QRect Time;
        QRect MutedBadge;
        QRect RequestBadge;
        QRect UnreadPill;
        QString UnreadText;
    };

    // zoom may be null (unscaled).
    ConversationListItem(ViewModels::MainViewModel *viewModel, Rendering::ZoomMetrics *zoom, QObject *parent = nullptr);

    Geometry Layout(const QRect &itemRect, const ViewModels::ConversationItemViewModel &row) const;
    // The row's fill for a view item state: selected, else hovered, else none (invalid).
    static QColor Fill(QStyle::State state);
    QColor TextColour() const;
    QColor MutedColour() const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    float scale() const;
    QFont font(int pixelSize, bool bold) const;

    QPointer<ViewModels::MainViewModel> m_viewModel;
    QPointer<Rendering::ZoomMetrics> m_zoom;
    // The row whose right press was taken: its release is taken as well.
    QPersistentModelIndex m_takenPress;
    // The time each row was last drawn with, by row number.
    mutable QHash<int, std::pair<QPointer<ViewModels::ConversationItemViewModel>, QString>> m_drawnTimes;
    QTimer m_clock;
};

// The row object of a list model index (the models' RowObjectRole), or null.
QObject *RowObject(const QModelIndex &index);
// A theme colour of the view model by its property name, else the palette's colour of that name.
QColor ThemeColour(const ViewModels::MainViewModel *viewModel, const char *property, const QString &paletteName);
// A row's font at the view's zoom (none: unscaled).
QFont RowFont(const Rendering::ZoomMetrics *zoom, int pixelSize, bool bold);

} // namespace Quelvan::Controls::ChatList

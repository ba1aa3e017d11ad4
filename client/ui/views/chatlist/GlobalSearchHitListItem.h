#pragma once
// The row of the global search hits, painted by the list view's delegate: the chat's title with the
// peer's username line right after it, the snippet with the query's words marked, and the time.
// Hover fills the row; a hit has no selected look. A left press on the username line copies the
// username when the row offers it and is taken, so it does not also choose the hit; every other
// press goes to the list.

#include "client/ui/rendering/text/SearchHighlightLabel.h"
#include "client/ui/viewmodels/chats/GlobalSearchHitViewModel.h"

#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}
namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::ChatList {

class GlobalSearchHitListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 56;
    static constexpr int RowSideMargin = 8;
    static constexpr int RowVerticalMargin = 1;
    static constexpr int TextLeft = 12;
    static constexpr int TextRight = 56;
    static constexpr int UsernameGap = 8;
    static constexpr QStringView UsernameColour = u"#3A76F0";

    struct Geometry {
        QRect Row;
        QRect Title;
        QRect UsernameLine; // empty without a username line
        QRect Snippet;
        QRect Time;
    };

    GlobalSearchHitListItem(ViewModels::MainViewModel *viewModel, Rendering::ZoomMetrics *zoom,
                            QObject *parent = nullptr);
    ~GlobalSearchHitListItem() override;

    Geometry Layout(const QRect &itemRect, const ViewModels::GlobalSearchHitViewModel &hit) const;
    // The snippet's runs as they are painted (the query's words marked).
    QList<Rendering::SearchHighlightLabel::Run> SnippetRuns(const ViewModels::GlobalSearchHitViewModel &hit) const;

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
    // Marks the snippet's words as the highlight label does everywhere else.
    // A hidden child of the list it draws for, so that it goes with the list and never stands alone
    // as a window (the program's stop deletes every window without a parent).
    QPointer<Rendering::SearchHighlightLabel> m_snippet;
    QPersistentModelIndex m_takenPress;
};

} // namespace Quelvan::Controls::ChatList

#pragma once
// The row of the view's contact lists (the contact share picker, the new-chat panel, the composer's
// mentions, the group settings), painted by the list view's delegate: a grey circle with the
// initial, the name and, when the contact has one, the blue username line under it. The text and
// hover colours are the theme's when the delegate is made. A left press on the username line copies
// the username when the row offers that and is taken, so it neither selects nor chooses the row.
//
// A row object (the models' row-object role) is read through its Initial, DisplayName, UsernameLine
// and HasUsernameLine properties; a list of plain texts shows each text as the name.

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

class ContactPickListItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Unscaled geometry of the row.
    static constexpr int RowHeight = 56;
    static constexpr int RowSideMargin = 8;
    static constexpr int AvatarSize = 40;
    static constexpr int AvatarInset = 8;
    static constexpr int TextLeft = 60;
    static constexpr int NameTopWithLine = 10;
    static constexpr int NameTopAlone = 18;
    static constexpr int UsernameTop = 32;
    static constexpr QStringView AvatarColour = u"#C5C8CE";
    static constexpr QStringView UsernameColour = u"#3A76F0";

    struct Row {
        QString Initial;
        QString DisplayName;
        QString UsernameLine;
        bool HasUsernameLine = false;
    };
    // Where each part is drawn, in the view's pixels; no username line: an empty rect.
    struct Geometry {
        QRect Row;
        QRect Avatar;
        QRect Initial;
        QRect Name;
        QRect UsernameLine;
    };

    // zoom may be null (unscaled).
    explicit ContactPickListItem(Rendering::ZoomMetrics *zoom, QObject *parent = nullptr);

    static Row RowOf(const QModelIndex &index);
    Geometry Layout(const QRect &itemRect, const Row &row) const;
    // The colours taken when the delegate was made.
    QColor NameColour() const { return m_text; }
    QColor HoverColour() const { return m_hover; }
    // Whether the last press on the row was taken by the row itself (the username line).
    bool TookPress(const QModelIndex &index) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    float scale() const;
    QFont font(int pixelSize, bool bold) const;

    QPointer<Rendering::ZoomMetrics> m_zoom;
    QColor m_text;
    QColor m_hover;
    QPersistentModelIndex m_takenPress;
};

// Runs choose with a row of the view when the user chooses it: a click on it, or Enter (Return)
// on the current row. Moving through the rows with the arrow keys chooses nothing; what a choice
// does cannot be undone (a share, a forward), so a change of selection alone never acts.
void OnRowChosen(QAbstractItemView *view, std::function<void(const QModelIndex &)> choose);

} // namespace Quelvan::Controls::Overlays

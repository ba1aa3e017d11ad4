#pragma once
// The row of the view's contact lists (the contact share picker, the new-chat panel, the composer's
// mentions, the group settings), painted by the list view's delegate: a grey circle with the
// initial, the name and, when the contact has one, the blue username line under it. The name, hover
// and selection colours are read together at each paint, from the theme in force or, for a list on
// a surface that is light in either theme, from the light palette; so they match each other and the
// surface, also after a theme switch. A left press on the username line copies the username when
// the row offers that and is taken, so it neither selects nor chooses the row.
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

    // Theme: the colours of the theme in force. Light: the light palette's, whatever the theme.
    enum class Palette { Theme, Light };

    // zoom may be null (unscaled). A list view as parent is repainted when the theme switches.
    explicit ContactPickListItem(Rendering::ZoomMetrics *zoom, QObject *parent = nullptr,
                                 Palette palette = Palette::Theme);

    static Row RowOf(const QModelIndex &index);
    Geometry Layout(const QRect &itemRect, const Row &row) const;
    // The colours a paint uses now.
    QColor NameColour() const;
    QColor HoverColour() const;
    QColor SelectedColour() const;
    // The text whole when it fits the width (with a pixel of slack for the rounding of the measure;
    // it is drawn unclipped), else cut with "…".
    static QString FittedText(const QFontMetricsF &metrics, const QString &text, int width);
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

    QColor colour(const char *name) const;

    QPointer<Rendering::ZoomMetrics> m_zoom;
    Palette m_palette;
    QPersistentModelIndex m_takenPress;
};

// Runs choose with a row of the view when the user chooses it: a click on it, or Enter (Return)
// on the current row. Moving through the rows with the arrow keys chooses nothing; what a choice
// does cannot be undone (a share, a forward), so a change of selection alone never acts.
void OnRowChosen(QAbstractItemView *view, std::function<void(const QModelIndex &)> choose);

} // namespace Quelvan::Controls::Overlays

#pragma once
// A pop-up of the account view placed above one of its buttons: a child of the view raised above
// everything else, not a top-level window (Wayland cannot place those, and they grab the input).
// It draws nothing of its own, never closes itself, and is only shown, hidden and re-anchored; it
// follows its anchor while the window is resized. What closes it is the view's press handler and
// the view model.

#include <QPointer>
#include <QWidget>

namespace Quelvan::Controls::Overlays {

class AnchoredPopup : public QWidget {
    Q_OBJECT
public:
    // The margins of the placement against the anchor, in the view's pixels: the popup's left
    // edge stands leftFromRight to the right of the anchor's right edge (negative: to its left;
    // ownWidthLeft: minus the popup's own width, so that both right edges align), and its bottom
    // edge gap above the anchor's top edge.
    struct Margins {
        int LeftFromRight = 0;
        bool OwnWidthLeft = false;
        int Gap = 0;
    };

    explicit AnchoredPopup(QWidget *view);

    void SetMargins(const Margins &margins);
    // Shows the popup at its anchor (raised, kept inside the view), or hides it and forgets the
    // anchor (none).
    void ShowAt(QWidget *anchor);
    void Close();
    QWidget *Anchor() const { return m_anchor; }
    // Where the popup stands for its anchor, in the view's coordinates, before it is kept inside.
    QRect Placed() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_anchor;
    Margins m_margins;
};

} // namespace Quelvan::Controls::Overlays

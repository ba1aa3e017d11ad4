#pragma once
// The pop-up that tells the user a text was not sent because it still holds Chinese characters:
// a white card with one fixed line, placed 100 units above and left of its window's bottom-right
// corner, closing as soon as the user clicks elsewhere. The same card tells of a translation that
// failed (ShowNotice), with that notice's text.

#include <QString>
#include <QWidget>

namespace Corvanti::Controls {

class ErrorPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 300;
    static constexpr int Height = 90;
    // Where the card stands inside its window, from the window's right and bottom edges.
    static constexpr int RightMargin = 100;
    static constexpr int BottomMargin = 100;
    static const QString Text;

    // `shadowed`: the card casts its shadow (into a translucent window's margin).
    explicit ErrorPopup(QWidget *parent = nullptr, const QString &text = Text, bool shadowed = true);

    // Whether a compositing manager blends translucent windows on this display (always, off X11).
    static bool CompositingActive();

    // Shows a new pop-up for `owner` (else the focused window, else the main window) and returns it;
    // `messageBoxText` is not shown. InvalidOperationException "需要有主窗体" without a window.
    static QWidget *Show(const QString &messageBoxText, QWidget *owner);
    // The same card, placed and closing the same way, showing `text`.
    static QWidget *ShowNotice(const QString &text, QWidget *owner);
    // Places the pop-up on its window, with the window's style sheets, and shows it.
    static QWidget *GetWindow(QWidget *popup, QWidget *owner);
};

} // namespace Corvanti::Controls

#pragma once
// The small building blocks of the sign-in window: its text fields, links, the boxes that keep
// presses to themselves, and the caption glyphs.

#include "shell/controls/ControlBase.h"

#include <QFrame>
#include <QLineEdit>

namespace Corvanti::SignIn {

// A press inside goes no further (not to the caption strip, not to the view).
class PressBox : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The form's text field (class "textBox", 357 by 53): an icon glyph at the left, a single-line box
// (class "singleLine") bound two-way to a view-model text, and a placeholder (class "placeholder")
// that shows while the box holds nothing but blanks. A password field masks every character.
class TextField : public PressBox {
    Q_OBJECT
public:
    static constexpr QSize FieldSize{357, 53};
    enum class Icon { Person, Lock };

    TextField(ObservableObject *viewModel, const QString &property, const QString &placeholder, Icon icon,
              bool password, QWidget *parent);

    QLineEdit *Box() const { return m_box; }
    Controls::TextBlock *PlaceholderBlock() const { return m_placeholder; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updatePlaceholder();

    QLineEdit *m_box;
    Controls::TextBlock *m_placeholder;
    Controls::TextBlock *m_icon;
};

// A text that acts on a press (marked handled), with a hand cursor.
class Link : public Controls::TextBlock {
    Q_OBJECT
public:
    Link(const QString &text, QWidget *parent);

signals:
    void Activated();
};

// The drawn glyphs of the caption buttons; the stroke is the widget's text colour (class
// "MainForeground").
class CaptionGlyph : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Minimize, Maximize, Restore, Close };
    CaptionGlyph(Kind kind, const QString &toolTip, QWidget *parent);

signals:
    void Pressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
};

} // namespace Corvanti::SignIn

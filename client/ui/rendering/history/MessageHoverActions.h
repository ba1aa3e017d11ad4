#pragma once
// The small toolbar beside a text bubble of the history: "…" (the message menu), "↩" (reply) and
// "♡" (the row's first quick reaction). It keeps its place in the row and is invisible and lets
// the pointer through until the history box shows it. Its glyphs are made the first time it shows:
// a history holds thousands of toolbars and shows one.

#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace Quelvan::Controls::ViewModels {
class MessageItemViewModel;
}

namespace Quelvan::Controls::Rendering {

class MessageHoverActions : public QWidget {
    Q_OBJECT
public:
    static constexpr int Slot = 26;
    static constexpr int Icon = 16;

    explicit MessageHoverActions(ViewModels::MessageItemViewModel *row, QWidget *parent = nullptr);

    ViewModels::MessageItemViewModel *DataContext() const { return m_row; }

    // Shown: opacity 1 and taking clicks; hidden: opacity 0 and letting the pointer through.
    void SetShown(bool shown);
    bool IsShown() const { return m_shown; }
    double Opacity() const;
    // Makes the glyphs when the toolbar has none yet.
    QList<QWidget *> Buttons();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void PointerEntered();
    void PointerLeft();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void InitializeComponent();
    void BuildGlyphs();

    QPointer<ViewModels::MessageItemViewModel> m_row;
    QGraphicsOpacityEffect *m_effect = nullptr;
    bool m_shown = false;
};

// One glyph of a hover toolbar, 26 by 26, drawn as the glyph's emoji picture when there is one, else
// as its text. Press: the toolbar's kind (a left press runs the action and is always handled);
// Click: the message item's kind (a button click).
class HoverGlyph : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Press, Click };
    HoverGlyph(const QString &glyph, Kind kind, double textSize, std::function<void()> action, QWidget *parent);

    QString Glyph() const { return m_glyph; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_glyph;
    Kind m_kind;
    double m_textSize;
    std::function<void()> m_action;
    bool m_hover = false;
    bool m_pressed = false;
};

} // namespace Quelvan::Controls::Rendering

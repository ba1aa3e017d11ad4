#pragma once
// The translation line under a message whose translation has arrived: the translated text, a small
// round button that asks for the message to be processed again and, under incoming messages, an
// "AI" badge. Everything it shows is bound to its message row by name, so a later translation,
// colour or font size shows without building the line again.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace Corvanti {
class ObservableObject;
}

namespace Quelvan::Controls::Rendering {

class EmojiTextBlock;

class TranslationLine {
public:
    // width: the width the caller gives the message body. The text shrinks to its content up to
    // max(40, width - 44), leaving room for the button and the badge. A row without one of the bound
    // properties leaves that part at its default (the badge shown).
    static QWidget *Create(double width, Corvanti::ObservableObject *row, QWidget *parent = nullptr);
    static double TextMaxWidth(double width);

    static QAbstractButton *CircleButton(Corvanti::ObservableObject *row, QWidget *parent);
    static QWidget *AiMark(Corvanti::ObservableObject *row, QWidget *parent);
};

// The "↻" button: a left press asks the row to process the message again.
class RetranslateButton : public QAbstractButton {
    Q_OBJECT
public:
    RetranslateButton(Corvanti::ObservableObject *row, QWidget *parent);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<Corvanti::ObservableObject> m_row;
};

// The "AI" badge. Shown is what its binding sets: whether the badge is not collapsed (it shows once
// its line does).
class AiBadge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Shown READ Shown WRITE SetShown)
public:
    explicit AiBadge(QWidget *parent);

    bool Shown() const { return !isHidden(); }
    void SetShown(bool shown) { setVisible(shown); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Quelvan::Controls::Rendering

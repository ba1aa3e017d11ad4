#pragma once
// The small widgets the message views are made of: a text line bound by property name, a rounded
// block, a button whose content is other widgets, and the bar of a poll option. Kept light: a
// history makes thousands of them at every rebuild.

#include "common/viewmodel/ObservableObject.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;
class QVBoxLayout;
class QMouseEvent;

namespace Quelvan::Controls::Rendering::Parts {

// A plain text line in the interface's font. Foreground takes a colour text.
class ItemText : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Foreground READ Foreground WRITE SetForeground)
public:
    ItemText(double size, QWidget *parent, bool bold = false, bool italic = false);

    QString Foreground() const { return m_foreground; }
    void SetForeground(const QString &colour);

    // A left press: handled when the function says so; otherwise the press travels on.
    std::function<bool()> OnLeftPress;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_foreground;
};

// A rectangle with rounded corners filled in one colour, holding other widgets. Background takes a
// colour text ("" or "Transparent": nothing is drawn).
class RoundedBlock : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Background READ Background WRITE SetBackground)
public:
    RoundedBlock(double radius, QWidget *parent);

    QString Background() const { return m_background; }
    void SetBackground(const QString &colour);
    double Radius() const { return m_radius; }
    // The margin lies outside the fill, the padding inside; the content is placed inside both.
    void SetBox(QMargins margin, QMargins padding);

    // A left press: handled when the function says so; otherwise the press travels on.
    std::function<bool()> OnLeftPress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_background;
    // Unset, nothing is drawn (a default colour would draw as black).
    QColor m_colour = QColor(0, 0, 0, 0);
    double m_radius;
    QMargins m_margin;
};

// A button whose content is a column of widgets; it takes the left press itself and clicks on its
// release, and lets every other button of the mouse travel on to its containers.
class BlockButton : public QAbstractButton {
    Q_OBJECT
public:
    BlockButton(const QString &background, double radius, QWidget *parent);

    QBoxLayout *Content() const { return m_content; }
    // The margin lies outside the fill, the padding inside; the content is placed inside both.
    void SetBox(QMargins margin, QMargins padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_colour;
    double m_radius;
    QBoxLayout *m_content;
    QMargins m_margin;
};

// The result bar of a poll option: BarWidth pixels wide (a number, or anything else for none),
// shown only when wider than 0.5.
class PollBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant BarWidth READ BarWidth WRITE SetBarWidth)
    Q_PROPERTY(QString Background READ Background WRITE SetBackground)
public:
    explicit PollBar(QWidget *parent);

    QVariant BarWidth() const { return m_width; }
    void SetBarWidth(const QVariant &width);
    QString Background() const { return m_background; }
    void SetBackground(const QString &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariant m_width;
    QString m_background;
    QColor m_colour;
};

// One-way bindings of many widgets to one row through a single subscription: each setter takes the
// row's value at once and again at every change of its property. Lives as a child of its owner.
class RowBinder : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(const QVariant &)>;
    RowBinder(Corvanti::ObservableObject *row, QObject *owner);

    Corvanti::ObservableObject *Row() const { return m_row; }
    void On(const char *property, Apply apply);

    // Shown when the property is true (false for any value but a true bool); negate: the reverse.
    void Visible(QWidget *target, const char *property, bool negate = false);
    void Text(QLabel *target, const char *property);
    void Foreground(QObject *target, const char *property);
    // "#DDE0FF" for an outgoing message, "#3B45FD" for an incoming one.
    void SideColour(QObject *target);

private slots:
    void onChanged(const QString &name);

private:
    QPointer<Corvanti::ObservableObject> m_row;
    QHash<QString, QList<Apply>> m_setters;
};

// A picture of a fixed size: Fill crops to cover the box, Fit letterboxes. Takes no presses.
class Picture : public QWidget {
    Q_OBJECT
public:
    enum class Stretch { Fill, Fit };
    Picture(int width, int height, Stretch stretch, QWidget *parent);
    void SetImage(const QImage &image);
    QImage Image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Stretch m_stretch;
    QImage m_image;
};

// A picture bound to an image property of the row.
Picture *BoundPicture(RowBinder *binder, int width, int height, Picture::Stretch stretch, const char *property,
                      QWidget *parent);

// Shows the holder while the property is true, and builds its content the first time it is: most
// blocks of most messages never show, and a history makes hundreds of items at every rebuild.
void BuildWhenShown(RowBinder *binder, QWidget *holder, const char *property, std::function<void()> build);

// A vertical box without spacing.
QVBoxLayout *Column(QWidget *owner, int left = 0, int top = 0, int right = 0, int bottom = 0);

QColor ColourOf(const QString &text);
QFont UiFont(double size, bool bold = false, bool italic = false);

} // namespace Quelvan::Controls::Rendering::Parts

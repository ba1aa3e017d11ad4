#pragma once
// The elements the overlay and settings views are made of: text blocks, framed boxes, buttons with
// any content, image boxes and text boxes, all sized through the view's zoom; and one-way bindings
// of their colours, texts and visibility to view-model properties by name.

#include "client/ui/overlays/Layout.h"

#include "common/viewmodel/ObservableObject.h"
#include "common/viewmodel/ValueConverter.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

namespace Quelvan::Controls::Overlays {

enum class Visibility { Visible, Collapsed };

// Only a boxed boolean true is visible; false, no value or any other value (the text "true"
// included) is collapsed. The inverse swaps the two.
QVariant BoolToVisibility(const QVariant &value);
QVariant InverseBoolToVisibility(const QVariant &value);
std::shared_ptr<const Corvanti::IValueConverter> VisibilityConverter(bool inverse = false);

// Runs apply with the view-model property's value now and at each change, while owner lives. An
// unknown property name is an argument error.
void BindValue(QObject *owner, Corvanti::ObservableObject *context, const QString &property,
               std::function<void(const QVariant &)> apply,
               std::shared_ptr<const Corvanti::IValueConverter> converter = {});
// A colour property of the view model: apply runs with each value that reads as a colour, so that
// a view model without its theme colours leaves the literal colour in place.
void BindColour(QObject *owner, Corvanti::ObservableObject *context, const QString &property,
                std::function<void(const QString &)> apply);
// Shows the widget while the property is boxed true (collapsed otherwise), or the reverse.
void BindVisibility(QWidget *widget, Corvanti::ObservableObject *context, const QString &visibleProperty,
                    bool inverse = false);
// Hands out the wanted visibility of a widget, kept across a change of parent (shown only once placed).
std::function<void(bool)> KeepVisibility(QWidget *widget);

// "1" or four comma-separated numbers (left, top, right, bottom); blank is zero.
QMarginsF ParseThickness(const QString &text);
// One radius or four (top left, top right, bottom right, bottom left); blank is square.
std::array<float, 4> ParseCornerRadius(const QString &text);
// "#AARRGGBB", "#RRGGBB" or "Transparent"; blank or unreadable gives an invalid colour.
QColor ParseColour(const QString &text);

// What BindValue binds: a property that hands each new value on. It starts without a value, so
// the first value always arrives.
class ValueSink : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ Value WRITE SetValue)
public:
    ValueSink(QObject *owner, std::function<void(const QVariant &)> apply) : QObject(owner), m_apply(std::move(apply))
    {}
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant &value)
    {
        m_value = value;
        m_apply(value);
    }

private:
    std::function<void(const QVariant &)> m_apply;
    QVariant m_value;
};

// A line of text in the interface font, drawn from the top of its box.
class TextBlock : public QLabel {
    Q_OBJECT
public:
    TextBlock(ZoomMetrics &zoom, const QString &text, float fontSize, QWidget *parent = nullptr);

    float FontSize() const { return m_fontSize; }
    void SetFontSize(float size);
    void SetBold(bool bold);
    QString Foreground() const { return m_foreground; }
    void SetForeground(const QString &colour);
    void BindForeground(Corvanti::ObservableObject *context, const QString &property);
    void BindText(Corvanti::ObservableObject *context, const QString &property);
    // Wraps its text onto as many lines as the width its layout gives it needs, and asks for their
    // height (a long name or id is shown whole instead of cut at the card's edge).
    void SetWraps(bool wraps);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ZoomMetrics &m_zoom;
    float m_fontSize;
    QString m_foreground;
    bool m_wraps = false;
};

// A box with a fill, a border line, rounded corners and padding around one child. A press on it
// is announced (Pressed) and taken.
class BorderBox : public QWidget {
    Q_OBJECT
public:
    explicit BorderBox(ZoomMetrics &zoom, QWidget *parent = nullptr);

    QWidget *Child() const { return m_child; }
    void SetChild(QWidget *child);

    QString Background() const { return m_background; }
    void SetBackground(const QString &colour);
    QString BorderFill() const { return m_borderFill; }
    void SetBorderFill(const QString &colour);
    QString BorderStroke() const { return m_borderStroke; }
    void SetBorderStroke(const QString &stroke);
    QString CornerRadius() const { return m_cornerRadius; }
    void SetCornerRadius(const QString &radius);
    QString Padding() const { return m_padding; }
    void SetPadding(const QString &padding);
    bool ClipToBounds() const { return m_clip; }
    void SetClipToBounds(bool clip);
    // Whether a border line is drawn at all (a colour and a stroke above zero).
    bool DrawsBorder() const;

signals:
    void Pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void clipChild();

    ZoomMetrics &m_zoom;
    QPointer<QWidget> m_child;
    QString m_background;
    QString m_borderFill;
    QString m_borderStroke = QStringLiteral("0");
    QString m_cornerRadius;
    QString m_padding;
    bool m_clip = false;
    float m_scale = 1.0f;
};

// A button whose content is a widget or a text, drawn with its own fill, border colour, rounded
// corners and padding; HoverBackground (when set) fills it while the pointer is over it.
class ContentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContentButton(ZoomMetrics &zoom, QWidget *parent = nullptr);

    QWidget *Content() const { return m_content; }
    void SetContent(QWidget *content);

    QString Background() const { return m_background; }
    void SetBackground(const QString &colour);
    QString HoverBackground() const { return m_hoverBackground; }
    void SetHoverBackground(const QString &colour);
    QString BorderFill() const { return m_borderFill; }
    void SetBorderFill(const QString &colour);
    QString BorderStroke() const { return m_borderStroke; }
    void SetBorderStroke(const QString &stroke);
    QString Foreground() const { return m_foreground; }
    void SetForeground(const QString &colour);
    QString CornerRadius() const { return m_cornerRadius; }
    void SetCornerRadius(const QString &radius);
    QString Padding() const { return m_padding; }
    void SetPadding(const QString &padding);
    float FontSize() const { return m_fontSize; }
    void SetFontSize(float size);
    // The fill in force now (the hover fill while hovered).
    QString CurrentBackground() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ZoomMetrics &m_zoom;
    QPointer<QWidget> m_content;
    QString m_background = QStringLiteral("Transparent");
    QString m_hoverBackground;
    QString m_borderFill = QStringLiteral("Transparent");
    QString m_borderStroke = QStringLiteral("0");
    QString m_foreground;
    QString m_cornerRadius;
    QString m_padding;
    float m_fontSize = 13;
    float m_scale = 1.0f;
    bool m_hovered = false;
};

// An image stretched uniformly to fill the box (cropping what overflows).
class ImageBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QImage Source() const { return m_source; }
    void SetSource(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_source;
};

// A one-line text box with a fill, rounded corners and padding and no border line.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(ZoomMetrics &zoom, QWidget *parent = nullptr);

    QString Background() const { return m_background; }
    void SetBackground(const QString &colour);
    QString Foreground() const { return m_foreground; }
    void SetForeground(const QString &colour);
    QString CornerRadius() const { return m_cornerRadius; }
    void SetCornerRadius(const QString &radius);
    QString Padding() const { return m_padding; }
    void SetPadding(const QString &padding);
    QString BorderFill() const { return m_borderFill; }
    void SetBorderFill(const QString &colour);
    float FontSize() const { return m_fontSize; }
    void SetFontSize(float size);

private:
    void restyle();

    ZoomMetrics &m_zoom;
    QString m_background;
    QString m_foreground;
    QString m_cornerRadius;
    QString m_padding;
    QString m_borderFill;
    float m_fontSize = 14;
    float m_scale = 1.0f;
};

} // namespace Quelvan::Controls::Overlays

Q_DECLARE_METATYPE(Quelvan::Controls::Overlays::Visibility)

/*
 * Implements the widgets the overlays are put together from, the parsers for their textual
 * colours, thicknesses and corner radii, and the helpers that bind them to view-model properties.
 * Setters keep the text as given, and it is parsed when the widget paints, masks its child or
 * rebuilds its style sheet. Sizes are kept unscaled: the zoom callback stores the current scale,
 * which is multiplied in when pixels are needed. A bound value passes through an optional
 * converter into a ValueSink, which hands it to a setter.
 */
#include "client/ui/overlays/Elements.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/ZoomMetrics.h"

#include "common/viewmodel/Binding.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QRegion>

#include <cmath>

namespace Quelvan::Controls::Overlays {

using Corvanti::Binding;
using Corvanti::BindingMode;
using Corvanti::ObservableObject;
using Rendering::AppFonts;

namespace {

class VisibilityValueConverter : public Corvanti::IValueConverter {
public:
    explicit VisibilityValueConverter(bool inverse) : m_inverse(inverse) {}
    QVariant Convert(const QVariant &value) const override
    {
        return m_inverse ? InverseBoolToVisibility(value) : BoolToVisibility(value);
    }

private:
    bool m_inverse;
};

// Shows or hides its widget as a binding asks. Showing a widget without a parent would open it as
// a window of its own: that waits until the widget is placed in a parent.
class VisibilityKeeper : public QObject {
public:
    explicit VisibilityKeeper(QWidget *widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }
    // The wish is stored as well as applied, so that a later change of parent can apply it again.
    void Want(bool visible)
    {
        m_visible = visible;
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt hides a widget when it gets a new parent, so the stored wish is applied again here.
        // This is also where a show that had to wait for a parent takes effect.
        if (watched == m_widget && event->type() == QEvent::ParentChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        if (!m_visible)
            m_widget->setVisible(false);
        else if (m_widget->parentWidget())
            m_widget->setVisible(true);
    }

    QWidget *m_widget;
    // Until the first Want the widget counts as hidden, so placing it in a parent before then
    // hides it.
    bool m_visible = false;
};

// Accepts a real bool only: the number 1, the text "true" and an empty variant all count as false.
bool isBoxedTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QFont uiFont(QFont font)
{
    font.setFamily(AppFonts::UiFontFamily);
    return font;
}

// Reads "1,0,0,0" as 1. Empty text and text that is no number give 0.
float firstNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    return t.split(u',').first().trimmed().toFloat();
}

// A rounded rectangle with a radius per corner (top left, top right, bottom right, bottom left).
QPainterPath roundedPath(const QRectF &r, const std::array<float, 4> &radii)
{
    // No radius exceeds half the shorter side, so neighbouring arcs cannot overlap: 20 asked for
    // on a 30 by 20 rectangle becomes 10. Negative radii become 0.
    const auto clampR = [&](float v) { return std::clamp(double(v), 0.0, std::min(r.width(), r.height()) / 2); };
    const double tl = clampR(radii[0]), tr = clampR(radii[1]), br = clampR(radii[2]), bl = clampR(radii[3]);
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    // Qt counts angles counter-clockwise from three o'clock, so a sweep of -90 from 90 runs
    // clockwise from the top to the right, on from where the edge ended. With radius 0 the edge
    // already reaches the corner and no arc is needed.
    if (tr > 0)
        path.arcTo(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr, 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(r.left(), r.top(), 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

std::array<float, 4> scaled(std::array<float, 4> radii, float scale)
{
    for (float &r : radii)
        r *= scale;
    return radii;
}

// Fill and border of a framed element; a border needs a colour and a stroke above zero.
void paintFrame(QWidget *widget, const QString &background, const QString &borderFill, const QString &stroke,
                const QString &corners, float scale)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const float width = firstNumber(stroke) * scale;
    const QColor line = ParseColour(borderFill);
    const bool border = width > 0 && line.isValid() && line.alpha() > 0;
    // A pen paints half its width on either side of the path. A stroke of 2 at scale 1.5 is 3
    // pixels wide, so the path moves in by 1.5 and the outer edge stays inside the widget.
    const double inset = border ? width / 2.0 : 0.0;
    const QRectF r = QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset);
    const QPainterPath path = roundedPath(r, scaled(ParseCornerRadius(corners), scale));
    const QColor fill = ParseColour(background);
    if (fill.isValid() && fill.alpha() > 0)
        painter.fillPath(path, fill);
    // Drawn after the fill, which would otherwise cover the inner half of the line.
    if (border) {
        painter.setPen(QPen(line, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

QMargins thicknessPixels(const QString &text, float scale)
{
    const QMarginsF m = ParseThickness(text);
    // Each side is rounded on its own, halves away from zero: 6 at scale 1.25 is 7.5 and becomes
    // 8.
    const auto p = [scale](double v) { return int(std::lround(v * scale)); };
    return {p(m.left()), p(m.top()), p(m.right()), p(m.bottom())};
}

} // namespace

QVariant BoolToVisibility(const QVariant &value)
{
    return QVariant::fromValue(isBoxedTrue(value) ? Visibility::Visible : Visibility::Collapsed);
}

// Not just the opposite for bools: a value that is no bool counts as false and therefore shows the
// widget here, while BoolToVisibility would hide it.
QVariant InverseBoolToVisibility(const QVariant &value)
{
    return QVariant::fromValue(isBoxedTrue(value) ? Visibility::Collapsed : Visibility::Visible);
}

std::shared_ptr<const Corvanti::IValueConverter> VisibilityConverter(bool inverse)
{
    return std::make_shared<VisibilityValueConverter>(inverse);
}

void BindValue(QObject *owner, ObservableObject *context, const QString &property,
               std::function<void(const QVariant &)> apply, std::shared_ptr<const Corvanti::IValueConverter> converter)
{
    auto *sink = new ValueSink(owner, std::move(apply));
    try {
        Binding::bind(sink, "Value", context, property, BindingMode::OneWay, std::move(converter));
    } catch (...) {
        delete sink;
        throw;
    }
}

void BindColour(QObject *owner, ObservableObject *context, const QString &property,
                std::function<void(const QString &)> apply)
{
    BindValue(owner, context, property, [apply = std::move(apply)](const QVariant &v) {
        const QString text = v.toString();
        // Text that is no colour is dropped, so the last good colour, or the one set before
        // binding, stays. "Transparent" parses and is passed on.
        if (ParseColour(text).isValid())
            apply(text);
    });
}

std::function<void(bool)> KeepVisibility(QWidget *widget)
{
    // The keeper belongs to the widget, while the returned function may be kept longer; once the
    // widget is gone, calling it does nothing.
    QPointer<VisibilityKeeper> keeper = new VisibilityKeeper(widget);
    return [keeper](bool visible) {
        if (keeper)
            keeper->Want(visible);
    };
}

// The property value is converted to a Visibility, which becomes the keeper's wish. The keeper,
// not the widget, is the binding's owner.
void BindVisibility(QWidget *widget, ObservableObject *context, const QString &visibleProperty, bool inverse)
{
    auto *keeper = new VisibilityKeeper(widget);
    try {
        BindValue(
            keeper, context, visibleProperty,
            [keeper](const QVariant &v) { keeper->Want(v.value<Visibility>() == Visibility::Visible); },
            VisibilityConverter(inverse));
    } catch (...) {
        // A keeper left behind without a binding would still want the widget hidden, and would
        // hide it at its next change of parent.
        delete keeper;
        throw;
    }
}

// Four parts are read as left, top, right, bottom. With any other count the first part serves for
// all sides, so "6" and "6,4" both give 6 all round. A part that is no number counts as 0.
QMarginsF ParseThickness(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QStringList parts = t.split(u',');
    if (parts.size() == 4)
        return {parts[0].trimmed().toDouble(), parts[1].trimmed().toDouble(), parts[2].trimmed().toDouble(),
                parts[3].trimmed().toDouble()};
    const double all = parts.first().trimmed().toDouble();
    return {all, all, all, all};
}

// Follows the same rule as ParseThickness, but the four parts go clockwise from the top left
// corner.
std::array<float, 4> ParseCornerRadius(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {0, 0, 0, 0};
    const QStringList parts = t.split(u',');
    if (parts.size() == 4)
        return {parts[0].trimmed().toFloat(), parts[1].trimmed().toFloat(), parts[2].trimmed().toFloat(),
                parts[3].trimmed().toFloat()};
    const float all = parts.first().trimmed().toFloat();
    return {all, all, all, all};
}

// Callers rely on two different outcomes: an invalid colour means no usable text, whereas
// "Transparent" in any case is a valid colour with alpha 0.
QColor ParseColour(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t.compare(QLatin1String("Transparent"), Qt::CaseInsensitive) == 0)
        return QColor(0, 0, 0, 0);
    return QColor::fromString(t);
}

// ----- TextBlock

TextBlock::TextBlock(ZoomMetrics &zoom, const QString &text, float fontSize, QWidget *parent)
    : QLabel(text, parent), m_zoom(zoom), m_fontSize(fontSize)
{
    setFont(uiFont(font()));
    // Text from the view model is shown literally; QLabel would otherwise guess from the content
    // whether to treat it as markup.
    setTextFormat(Qt::PlainText);
    // A text block's text starts at its top, also where its slot is taller than the text.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    zoom.FontPixelSize(this, fontSize);
}

void TextBlock::SetWraps(bool wraps)
{
    m_wraps = wraps;
    setWordWrap(wraps);
    updateGeometry();
}

QSize TextBlock::sizeHint() const
{
    const QSize own = QLabel::sizeHint();
    // QLabel's own hint assumes a width of its choosing. For wrapped text the height is taken at
    // the width the block really has, so the layout reserves enough lines.
    return m_wraps && width() > 0 ? QSize(own.width(), heightForWidth(width())) : own;
}

void TextBlock::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new width can change the number of lines, so the layout has to ask again. A change of
    // height alone is ignored, as the layout's answer to that request would otherwise cause
    // another one.
    if (m_wraps && event->size().width() != event->oldSize().width())
        updateGeometry();
}

void TextBlock::SetFontSize(float size)
{
    m_fontSize = size;
    m_zoom.FontPixelSize(this, size);
}

void TextBlock::SetBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void TextBlock::SetForeground(const QString &colour)
{
    m_foreground = colour;
    const QColor c = ParseColour(colour);
    // The text is remembered even if it is no colour, but the palette then keeps its previous
    // colours.
    if (!c.isValid())
        return;
    QPalette p = palette();
    // Inside a button (a menu row, a gallery tile) a label paints with the button's text role.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    setPalette(p);
}

void TextBlock::BindForeground(ObservableObject *context, const QString &property)
{
    BindColour(this, context, property, [this](const QString &colour) { SetForeground(colour); });
}

void TextBlock::BindText(ObservableObject *context, const QString &property)
{
    BindValue(this, context, property, [this](const QVariant &v) { setText(v.toString()); });
}

// ----- BorderBox

BorderBox::BorderBox(ZoomMetrics &zoom, QWidget *parent) : QWidget(parent), m_zoom(zoom)
{
    // The zoom callback below works on layout(), so the layout has to be in place first.
    // ContentButton keeps the same order.
    new LayerStack(this);
    zoom.Apply(this, [this](const ZoomMetrics &m) {
        m_scale = m.Scale();
        layout()->setContentsMargins(thicknessPixels(m_padding, m_scale));
        update();
    });
}

void BorderBox::SetChild(QWidget *child)
{
    // Setting the same child again has to stop here, or the child would be scheduled for deletion
    // and then put back in the layout.
    if (m_child == child)
        return;
    if (m_child) {
        layout()->removeWidget(m_child);
        // The box owns its child. Deletion waits for the event loop, so a child may be replaced
        // from within its own event handler.
        m_child->deleteLater();
    }
    m_child = child;
    if (child)
        layout()->addWidget(child);
    clipChild();
}

void BorderBox::SetBackground(const QString &colour)
{
    m_background = colour;
    update();
}

void BorderBox::SetBorderFill(const QString &colour)
{
    m_borderFill = colour;
    update();
}

void BorderBox::SetBorderStroke(const QString &stroke)
{
    m_borderStroke = stroke;
    update();
}

void BorderBox::SetCornerRadius(const QString &radius)
{
    m_cornerRadius = radius;
    // The radius shapes the child's mask as well as the painted frame, so both are brought up to
    // date.
    clipChild();
    update();
}

void BorderBox::SetPadding(const QString &padding)
{
    m_padding = padding;
    layout()->setContentsMargins(thicknessPixels(padding, m_scale));
}

void BorderBox::SetClipToBounds(bool clip)
{
    m_clip = clip;
    clipChild();
}

bool BorderBox::DrawsBorder() const
{
    const QColor line = ParseColour(m_borderFill);
    return firstNumber(m_borderStroke) > 0 && line.isValid() && line.alpha() > 0;
}

void BorderBox::paintEvent(QPaintEvent *)
{
    paintFrame(this, m_background, m_borderFill, m_borderStroke, m_cornerRadius, m_scale);
}

void BorderBox::mousePressEvent(QMouseEvent *event)
{
    // An accepted press does not travel on to the parent, so pressing a card does not also count
    // as a press on what contains it.
    event->accept();
    emit Pressed();
}

void BorderBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The mask is cut from the box's size and the child's position in it, so a resize calls for a
    // new one.
    clipChild();
}

// The toolkit clips children to their parent's rectangle already; rounded corners need a mask.
void BorderBox::clipChild()
{
    if (!m_child)
        return;
    const std::array<float, 4> radii = ParseCornerRadius(m_cornerRadius);
    const bool rounded = std::any_of(radii.begin(), radii.end(), [](float r) { return r > 0; });
    // Without clipping, without any rounded corner or with an empty child, a mask set earlier has
    // to be taken off again, or it would go on cutting the child to an old shape.
    if (!m_clip || !rounded || m_child->size().isEmpty()) {
        m_child->clearMask();
        return;
    }
    // A mask is given in the child's own coordinates. With a child at (6, 6) the box's outline
    // therefore starts at (-6, -6), and the corners cut are the box's, not the child's.
    const QRectF own(QPointF(-m_child->x(), -m_child->y()), QSizeF(size()));
    const QPainterPath path = roundedPath(own, scaled(radii, m_scale));
    m_child->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// ----- ContentButton

ContentButton::ContentButton(ZoomMetrics &zoom, QWidget *parent) : QAbstractButton(parent), m_zoom(zoom)
{
    new LayerStack(this);
    setFont(uiFont(font()));
    setAttribute(Qt::WA_Hover);
    zoom.FontPixelSize(this, m_fontSize);
    zoom.Apply(this, [this](const ZoomMetrics &m) {
        m_scale = m.Scale();
        layout()->setContentsMargins(thicknessPixels(m_padding, m_scale));
        updateGeometry();
        update();
    });
}

void ContentButton::SetContent(QWidget *content)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        // The button owns its content; the old widget is deleted once control is back in the event
        // loop.
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        // Lets presses and clicks pass through the content to the button, which would otherwise
        // not be clicked where a label or picture covers it.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(content);
    }
    updateGeometry();
}

void ContentButton::SetBackground(const QString &colour)
{
    m_background = colour;
    update();
}

void ContentButton::SetHoverBackground(const QString &colour)
{
    m_hoverBackground = colour;
    update();
}

void ContentButton::SetBorderFill(const QString &colour)
{
    m_borderFill = colour;
    update();
}

void ContentButton::SetBorderStroke(const QString &stroke)
{
    m_borderStroke = stroke;
    update();
}

void ContentButton::SetForeground(const QString &colour)
{
    m_foreground = colour;
    // The palette says what the button paints its text in (for whatever reads the widget's colours).
    if (const QColor c = ParseColour(colour); c.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::ButtonText, c);
        p.setColor(QPalette::WindowText, c);
        setPalette(p);
    }
    update();
}

void ContentButton::SetCornerRadius(const QString &radius)
{
    m_cornerRadius = radius;
    update();
}

void ContentButton::SetPadding(const QString &padding)
{
    m_padding = padding;
    layout()->setContentsMargins(thicknessPixels(padding, m_scale));
    updateGeometry();
}

void ContentButton::SetFontSize(float size)
{
    m_fontSize = size;
    m_zoom.FontPixelSize(this, size);
}

QString ContentButton::CurrentBackground() const
{
    // Without a hover colour the normal background stays under the mouse too.
    return m_hovered && !m_hoverBackground.isEmpty() ? m_hoverBackground : m_background;
}

// Content takes precedence over the button's own text, as in paintEvent. Text measuring 40 by 16
// with a padding of "6,4,6,4" at scale 1 asks for 52 by 24.
QSize ContentButton::sizeHint() const
{
    const QMargins pad = layout()->contentsMargins();
    if (m_content)
        return DesiredSize(m_content).grownBy(pad);
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()), fm.height()).grownBy(pad);
}

void ContentButton::paintEvent(QPaintEvent *)
{
    paintFrame(this, CurrentBackground(), m_borderFill, m_borderStroke, m_cornerRadius, m_scale);
    // Content is a child widget and paints itself over the frame; the button's own text is drawn
    // only without it.
    if (m_content || text().isEmpty())
        return;
    QPainter painter(this);
    const QColor fg = ParseColour(m_foreground);
    // If the foreground text is no colour, the palette decides, which still holds the last valid
    // one set.
    painter.setPen(fg.isValid() ? fg : palette().color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect().marginsRemoved(layout()->contentsMargins()), Qt::AlignCenter, text());
}

void ContentButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ContentButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ----- ImageBox

void ImageBox::SetSource(const QImage &image)
{
    m_source = image;
    update();
}

void ImageBox::paintEvent(QPaintEvent *)
{
    if (m_source.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales the picture until it covers the whole box and keeps its proportions. A 200 by 100
    // picture in a 50 by 50 box becomes 100 by 50; the target then starts at x = -25, and 25
    // pixels are cut off on each side.
    const QSizeF fill = QSizeF(m_source.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - fill.width()) / 2, (height() - fill.height()) / 2), fill);
    painter.drawImage(target, m_source);
}

// ----- TextBox

TextBox::TextBox(ZoomMetrics &zoom, QWidget *parent) : QLineEdit(parent), m_zoom(zoom)
{
    setFont(uiFont(font()));
    zoom.FontPixelSize(this, m_fontSize);
    // The style sheet holds finished pixel values for radius and padding, so it has to be rebuilt
    // at each change of zoom.
    zoom.Apply(this, [this](const ZoomMetrics &m) {
        m_scale = m.Scale();
        restyle();
    });
}

void TextBox::SetBackground(const QString &colour)
{
    m_background = colour;
    restyle();
}

void TextBox::SetForeground(const QString &colour)
{
    m_foreground = colour;
    restyle();
}

void TextBox::SetCornerRadius(const QString &radius)
{
    m_cornerRadius = radius;
    restyle();
}

void TextBox::SetPadding(const QString &padding)
{
    m_padding = padding;
    restyle();
}

void TextBox::SetBorderFill(const QString &colour)
{
    m_borderFill = colour;
    restyle();
}

void TextBox::SetFontSize(float size)
{
    m_fontSize = size;
    m_zoom.FontPixelSize(this, size);
}

// Each setter but the font size's comes through here, since the sheet is replaced as a whole.
void TextBox::restyle()
{
    const auto colour = [](const QString &text) {
        const QColor c = ParseColour(text);
        return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("transparent");
    };
    // Thickness text runs left, top, right, bottom, but a style sheet wants top, right, bottom,
    // left. "10,6,12,8" at scale 1 therefore ends up as 6px 12px 8px 10px.
    const QMargins pad = thicknessPixels(m_padding, m_scale);
    // A visible border is one pixel wide at any zoom.
    const QString border = ParseColour(m_borderFill).isValid() && ParseColour(m_borderFill).alpha() > 0
                               ? QStringLiteral("1px solid ") + colour(m_borderFill)
                               : QStringLiteral("none");
    QString sheet =
        QStringLiteral("QLineEdit { background: %1; border: %2; border-radius: %3px; padding: %4px %5px %6px %7px;")
            .arg(colour(m_background), border)
            .arg(int(std::lround(firstNumber(m_cornerRadius) * m_scale)))
            .arg(pad.top())
            .arg(pad.right())
            .arg(pad.bottom())
            .arg(pad.left());
    // Without a valid foreground no colour is written, and the text keeps the one it would have
    // without this sheet. The closing brace is added last so that this entry still falls inside
    // the rule.
    if (ParseColour(m_foreground).isValid())
        sheet += QStringLiteral(" color: %1;").arg(colour(m_foreground));
    setStyleSheet(sheet + QStringLiteral(" }"));
}

} // namespace Quelvan::Controls::Overlays

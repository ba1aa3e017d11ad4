/*
 * Supplies the plain widgets a message item is put together from, and the binder that keeps them
 * in step with their row. Colours come in as strings and pass through ColourOf before they are
 * painted. RowBinder::On applies a property's present value at once and keeps the setter; when the
 * row reports a change, onChanged reads the value again and runs the setters kept under that name.
 * The other binding helpers go through On, so a widget is filled when it is bound and needs no
 * separate first fill.
 */
#include "client/ui/rendering/history/MessageItemParts.h"

#include "client/ui/rendering/AppFonts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace Quelvan::Controls::Rendering::Parts {

namespace {

// The fill of a block or block button: its colour inside its margin, with rounded corners.
void paintRoundedFill(QWidget &widget, const QColor &colour, const QMargins &margin, double radius)
{
    if (colour.alpha() == 0)
        return;
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(widget.rect().marginsRemoved(margin)), radius, radius);
}

} // namespace

// Text that gives no readable colour ends as a fully transparent one, for which paintRoundedFill
// draws nothing.
QColor ColourOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.compare(u"Transparent", Qt::CaseInsensitive) == 0)
        return QColor(0, 0, 0, 0);
    // "R,G,B" as well as "#RRGGBB" and "#AARRGGBB".
    if (t.contains(u',')) {
        // "59,69,253" becomes that red, green and blue. With two or four parts the text goes on to
        // fromString, which reads no such lists, and ends as transparent.
        const QStringList parts = t.split(u',');
        if (parts.size() == 3)
            return QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt());
    }
    const QColor colour = QColor::fromString(t);
    return colour.isValid() ? colour : QColor(0, 0, 0, 0);
}

QFont UiFont(double size, bool bold, bool italic)
{
    QFont font;
    font.setFamilies({AppFonts::UiFontFamily});
    // setPixelSize refuses zero and below, so the rounded size is held to at least 1: 12.5 gives
    // 13, 0.3 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

ItemText::ItemText(double size, QWidget *parent, bool bold, bool italic) : QLabel(parent)
{
    setFont(UiFont(size, bold, italic));
    // Its own colour also inside a button, whose role would be the button text's.
    setForegroundRole(QPalette::WindowText);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void ItemText::SetForeground(const QString &colour)
{
    if (colour == m_foreground)
        return;
    m_foreground = colour;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ColourOf(colour));
    setPalette(p);
}

// The handler's answer decides who gets the press: true keeps it here, while false, or no handler,
// lets it go on to the parent widget.
void ItemText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnLeftPress && OnLeftPress()) {
        event->accept();
        return;
    }
    event->ignore();
}

RoundedBlock::RoundedBlock(double radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

void RoundedBlock::SetBackground(const QString &colour)
{
    if (colour == m_background)
        return;
    m_background = colour;
    m_colour = ColourOf(colour);
    update();
}

void RoundedBlock::SetBox(QMargins margin, QMargins padding)
{
    // The margin is kept for painting, while the children are held in by margin and padding
    // together. With a margin of 4 and a padding of 8 the fill starts 4 from the edge and the
    // content 12.
    m_margin = margin;
    setContentsMargins(margin + padding);
}

void RoundedBlock::paintEvent(QPaintEvent *)
{
    paintRoundedFill(*this, m_colour, m_margin, m_radius);
}

void RoundedBlock::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnLeftPress && OnLeftPress()) {
        event->accept();
        return;
    }
    event->ignore();
}

BlockButton::BlockButton(const QString &background, double radius, QWidget *parent)
    : QAbstractButton(parent), m_colour(ColourOf(background)), m_radius(radius), m_content(new QVBoxLayout(this))
{
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize BlockButton::sizeHint() const
{
    return m_content->sizeHint();
}

QSize BlockButton::minimumSizeHint() const
{
    return m_content->minimumSize();
}

void BlockButton::SetBox(QMargins margin, QMargins padding)
{
    m_margin = margin;
    // Set on the layout, since sizeHint and minimumSizeHint answer with the layout's size and so
    // grow with the margins.
    m_content->setContentsMargins(margin + padding);
}

void BlockButton::paintEvent(QPaintEvent *)
{
    paintRoundedFill(*this, m_colour, m_margin, m_radius);
}

void BlockButton::mousePressEvent(QMouseEvent *event)
{
    // Other buttons pass to the parent, so a right press over the button can still be handled
    // there.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void BlockButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

PollBar::PollBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PollBar::SetBarWidth(const QVariant &width)
{
    m_width = width;
    bool ok = false;
    const double pixels = width.toDouble(&ok);
    // Above 0.5 the rounded width is at least 1: 0.5 hides the bar, 0.6 gives one pixel. A value
    // that is no number or not finite hides it too, and the cap below keeps the conversion to int
    // in range.
    const bool shown = ok && std::isfinite(pixels) && pixels > 0.5;
    if (shown)
        setFixedWidth(int(std::lround(std::min(pixels, 100000.0))));
    setVisible(shown);
}

void PollBar::SetBackground(const QString &colour)
{
    m_background = colour;
    m_colour = ColourOf(colour);
    update();
}

void PollBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
}

RowBinder::RowBinder(Corvanti::ObservableObject *row, QObject *owner) : QObject(owner), m_row(row)
{
    if (row)
        connect(row, &Corvanti::ObservableObject::PropertyChanged, this, &RowBinder::onChanged);
}

// Without a row the setter is neither run nor kept, and the target stays as it was made. Several
// setters may share a property; they run in the order they were added.
void RowBinder::On(const char *property, Apply apply)
{
    if (!m_row)
        return;
    // The name must be spelled as the row reports it in PropertyChanged, or later changes find no
    // setter.
    const QString name = QString::fromLatin1(property);
    apply(m_row->GetValue(name));
    m_setters[name].append(std::move(apply));
}

void RowBinder::onChanged(const QString &name)
{
    const auto found = m_setters.constFind(name);
    if (found == m_setters.constEnd() || !m_row)
        return;
    const QVariant value = m_row->GetValue(name);
    for (const Apply &apply : *found)
        apply(value);
}

void RowBinder::Visible(QWidget *target, const char *property, bool negate)
{
    // The target may be deleted before the binder; the setter then does nothing.
    QPointer<QWidget> guard(target);
    On(property, [guard, negate](const QVariant &v) {
        // Only a true bool counts as on: a missing value or the number 1 hides the target, or
        // shows it when negate is set.
        const bool on = v.typeId() == QMetaType::Bool && v.toBool();
        if (guard)
            guard->setVisible(negate ? !on : on);
    });
}

void RowBinder::Text(QLabel *target, const char *property)
{
    QPointer<QLabel> guard(target);
    On(property, [guard](const QVariant &v) {
        if (guard && guard->text() != v.toString())
            guard->setText(v.toString());
    });
}

void RowBinder::Foreground(QObject *target, const char *property)
{
    QPointer<QObject> guard(target);
    On(property, [guard](const QVariant &v) {
        // Set by name, so the target can be of any class that declares a Foreground property; on
        // another one Qt merely stores a dynamic property and no colour changes.
        if (guard)
            guard->setProperty("Foreground", v.toString());
    });
}

void RowBinder::SideColour(QObject *target)
{
    QPointer<QObject> guard(target);
    On("IsOutgoing", [guard](const QVariant &outgoing) {
        if (guard)
            guard->setProperty("Foreground", outgoing.toBool() ? QStringLiteral("#DDE0FF") : QStringLiteral("#3B45FD"));
    });
}

Picture::Picture(int width, int height, Stretch stretch, QWidget *parent) : QWidget(parent), m_stretch(stretch)
{
    setFixedSize(width, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Picture::SetImage(const QImage &image)
{
    m_image = image;
    update();
}

void Picture::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize box = size();
    // Fill covers the box and loses what sticks out; otherwise the whole picture fits. A 100 by 50
    // image in a 40 by 40 box becomes 80 by 40 at x -20, or 40 by 20 at y 10.
    const QSize scaled =
        m_image.size().scaled(box, m_stretch == Stretch::Fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRect target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(),
                       scaled.height());
    painter.setClipRect(rect());
    painter.drawImage(target, m_image);
}

Picture *BoundPicture(RowBinder *binder, int width, int height, Picture::Stretch stretch, const char *property,
                      QWidget *parent)
{
    auto *picture = new Picture(width, height, stretch, parent);
    picture->setObjectName(QString::fromLatin1(property));
    // A value that holds no QImage gives a null image, which paints nothing.
    binder->On(property, [picture](const QVariant &v) { picture->SetImage(v.value<QImage>()); });
    return picture;
}

void BuildWhenShown(RowBinder *binder, QWidget *holder, const char *property, std::function<void()> build)
{
    // Shared because the setter is a std::function and can be copied: the copies see the same
    // pending build, so it runs once.
    auto pending = std::make_shared<std::function<void()>>(std::move(build));
    binder->On(property, [holder, pending](const QVariant &v) {
        const bool on = v.typeId() == QMetaType::Bool && v.toBool();
        if (on && *pending) {
            // Emptied before it runs, so a change of the property during the build does not start
            // it again.
            auto build = std::exchange(*pending, {});
            build();
        }
        // Comes after the build, so the holder appears with its content in place.
        holder->setVisible(on);
    });
}

QVBoxLayout *Column(QWidget *owner, int left, int top, int right, int bottom)
{
    // Given the owner, this becomes the owner's layout, so the owner must not have one already.
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    return layout;
}

} // namespace Quelvan::Controls::Rendering::Parts

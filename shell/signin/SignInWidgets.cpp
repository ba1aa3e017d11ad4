#include "shell/signin/SignInWidgets.h"

#include "common/viewmodel/Binding.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace Corvanti::SignIn {

namespace {

// Font Awesome glyphs of the field icons.
constexpr char16_t PersonGlyph = 0xF007;
constexpr char16_t LockGlyph = 0xF023;
constexpr int IconLeft = 6;
constexpr int IconSize = 20;
constexpr int BoxLeft = 31;
constexpr int PlaceholderLeft = 38;

// The box of a field. A line edit takes its masking character ("*", from the sheet) from the style
// when it is made and when its style changes, not when the sheet first polishes it.
class FieldBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QLineEdit::event(event);
        if (event->type() == QEvent::Polish) {
            QEvent styleChange(QEvent::StyleChange);
            changeEvent(&styleChange);
        }
        return handled;
    }
};

} // namespace

void PressBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

TextField::TextField(ObservableObject *viewModel, const QString &property, const QString &placeholder, Icon icon,
                     bool password, QWidget *parent)
    : PressBox(parent)
{
    Controls::SetClasses(this, {QStringLiteral("textBox")});
    setFixedSize(FieldSize);

    m_icon = new Controls::TextBlock(QString(icon == Icon::Person ? QChar(PersonGlyph) : QChar(LockGlyph)), this);
    m_icon->setObjectName(QStringLiteral("fieldIcon"));
    Controls::SetClasses(m_icon, {QStringLiteral("icon_free"), QStringLiteral("fieldIcon")});
    m_icon->setAlignment(Qt::AlignCenter);

    m_box = new FieldBox(this);
    m_box->setObjectName(QStringLiteral("singleLine"));
    Controls::SetClasses(m_box, {QStringLiteral("singleLine")});
    m_box->setFrame(false);
    if (password)
        m_box->setEchoMode(QLineEdit::Password);

    m_placeholder = new Controls::TextBlock(placeholder, this);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    Controls::SetClasses(m_placeholder, {QStringLiteral("placeholder")});
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents); // clicks reach the box beneath

    if (viewModel)
        Binding::bind(m_box, "text", viewModel, property, BindingMode::TwoWay);
    connect(m_box, &QLineEdit::textChanged, this, &TextField::updatePlaceholder);
    updatePlaceholder();
}

void TextField::updatePlaceholder()
{
    m_placeholder->setVisible(m_box->text().trimmed().isEmpty());
}

void TextField::resizeEvent(QResizeEvent *event)
{
    PressBox::resizeEvent(event);
    const int h = height();
    m_icon->setGeometry(IconLeft, (h - IconSize) / 2, IconSize, IconSize);
    m_box->setGeometry(BoxLeft, 0, width() - BoxLeft - 8, h);
    m_placeholder->setGeometry(PlaceholderLeft, 0, width() - PlaceholderLeft - 8, h);
}

Link::Link(const QString &text, QWidget *parent) : TextBlock(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &TextBlock::MouseDown, this, [this](QMouseEvent *event) {
        event->accept();
        emit Activated();
    });
}

CaptionGlyph::CaptionGlyph(Kind kind, const QString &toolTip, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setToolTip(toolTip);
    Controls::SetClasses(this, {QStringLiteral("MainForeground")});
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
}

void CaptionGlyph::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // no drag from here
    emit Pressed();
}

void CaptionGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::WindowText), 1.2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(rect()).center();
    switch (m_kind) {
    case Kind::Minimize:
        p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
        break;
    case Kind::Maximize:
        p.drawRect(QRectF(c.x() - 6, c.y() - 5, 12, 10));
        break;
    case Kind::Restore:
        p.drawRect(QRectF(c.x() - 6, c.y() - 3, 10, 8));
        p.drawPolyline(
            QPolygonF({QPointF(c.x() - 3, c.y() - 3), QPointF(c.x() - 3, c.y() - 6), QPointF(c.x() + 7, c.y() - 6),
                       QPointF(c.x() + 7, c.y() + 2), QPointF(c.x() + 4, c.y() + 2)}));
        break;
    case Kind::Close:
        p.drawLine(QPointF(c.x() - 6, c.y() - 6), QPointF(c.x() + 6, c.y() + 6));
        p.drawLine(QPointF(c.x() + 6, c.y() - 6), QPointF(c.x() - 6, c.y() + 6));
        break;
    }
}

} // namespace Corvanti::SignIn

#include "shell/controls/Buttons.h"

#include "shell/controls/Images.h"
#include "shell/controls/Styles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace Corvanti::Controls {

namespace {

// Template metrics.
constexpr int GlyphSpacing = 4;
constexpr QMargins ButtonPadding(8, 2, 8, 2);
constexpr int TileSize = 30;
constexpr int TileBottomMargin = 6;
constexpr int RadioLeftMargin = 10;
constexpr int RadioTileSize = 50;
constexpr int RadioPictureSize = 30;
constexpr int RadioCaptionTopMargin = 4;
constexpr QSize RadioCaptionSize(60, 40);

TextBlock *glyphBlock(const char *glyphClass, QWidget *parent, const QString &name)
{
    auto *block = new TextBlock(parent);
    block->setObjectName(name);
    block->setAlignment(Qt::AlignCenter);
    block->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetClasses(block, {QString::fromLatin1(glyphClass)});
    return block;
}

TextBlock *contentPresenter(QWidget *parent, const QString &text)
{
    auto *content = new TextBlock(text, parent);
    content->setObjectName(QStringLiteral("contentPresenter"));
    content->setAlignment(Qt::AlignCenter);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    return content;
}

// The panel alone (background and border from the sheets, by state), without a label.
void paintPanel(QPushButton *button)
{
    QStylePainter painter(button);
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    if (button->isDown())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
}

} // namespace

GlyphButton::GlyphButton(const char *glyphClass, QWidget *parent)
    : Templated<QPushButton>(parent), m_glyphClass(glyphClass)
{
    Styles::EnsureResources();
}

void GlyphButton::SetText(const QString &glyph)
{
    if (glyph == m_text)
        return;
    m_text = glyph;
    updateGlyphs();
    emit TextChanged(glyph);
}

void GlyphButton::SetIconPostion(Controls::IconPostion position)
{
    if (position == m_iconPostion)
        return;
    m_iconPostion = position;
    updateGlyphs();
    emit IconPostionChanged(position);
}

void GlyphButton::setText(const QString &caption)
{
    QPushButton::setText(caption);
    if (m_content) {
        m_content->setText(caption);
        m_content->setVisible(!caption.isEmpty());
    }
}

void GlyphButton::SetContentImage(const QImage &image)
{
    ApplyTemplate();
    m_content->setPixmap(QPixmap::fromImage(image));
    m_content->setVisible(!image.isNull());
}

void GlyphButton::InitializeComponent()
{
    auto *stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(GlyphSpacing);
    m_before = glyphBlock(m_glyphClass, this, QStringLiteral("glyphBefore"));
    m_content = contentPresenter(this, QPushButton::text());
    m_content->setVisible(!QPushButton::text().isEmpty());
    m_after = glyphBlock(m_glyphClass, this, QStringLiteral("glyphAfter"));
    stack->addStretch();
    stack->addWidget(m_before);
    stack->addWidget(m_content);
    stack->addWidget(m_after);
    stack->addStretch();
    updateGlyphs();
}

void GlyphButton::updateGlyphs()
{
    if (!m_before)
        return;
    m_before->setText(m_text);
    m_after->setText(m_text);
    m_before->setVisible(m_iconPostion == Controls::IconPostion::Left);
    m_after->setVisible(m_iconPostion == Controls::IconPostion::Right);
}

// The padding stands around the content in the hint only, so that a small fixed-size button
// still centres its glyph.
QSize GlyphButton::sizeHint() const
{
    if (!layout())
        return QPushButton::sizeHint();
    return layout()->sizeHint().grownBy(ButtonPadding);
}

QSize GlyphButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    paintPanel(this);
}

ElButton::ElButton(QWidget *parent) : GlyphButton("el-icon", parent) {}

FaButton::FaButton(QWidget *parent) : GlyphButton("icon_free", parent) {}

TopIconButton::TopIconButton(QWidget *parent) : Templated<QPushButton>(parent)
{
    Styles::EnsureResources();
    setProperty("IsSelected", false);
}

void TopIconButton::SetText(const QString &glyph)
{
    if (glyph == m_text)
        return;
    m_text = glyph;
    if (m_glyph)
        m_glyph->setText(glyph);
    emit TextChanged(glyph);
}

void TopIconButton::SetIsSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    // The sheets colour the tile and the caption by this property.
    Repolish(this);
    emit IsSelectedChanged(selected);
}

void TopIconButton::setText(const QString &caption)
{
    QPushButton::setText(caption);
    if (m_content)
        m_content->setText(caption);
}

void TopIconButton::InitializeComponent()
{
    // The control itself draws nothing: these local values win over the plain-button look.
    setStyleSheet(QStringLiteral(".Corvanti--Controls--TopIconButton { background: none; border: none; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("tile"));
    tile->setFixedSize(TileSize, TileSize);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_glyph = glyphBlock("icon_free", tile, QStringLiteral("glyph"));
    m_glyph->setText(m_text);
    tileLayout->addWidget(m_glyph);
    m_content = contentPresenter(this, QPushButton::text());
    stack->addWidget(tile, 0, Qt::AlignHCenter);
    stack->addSpacing(TileBottomMargin);
    stack->addWidget(m_content);
    stack->addStretch();
}

QSize TopIconButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QPushButton::sizeHint();
}

void TopIconButton::paintEvent(QPaintEvent *)
{
    paintPanel(this);
}

CircleButton::CircleButton(QWidget *parent) : Templated<QPushButton>(parent)
{
    Styles::EnsureResources();
}

void CircleButton::SetText(const QString &glyph)
{
    if (glyph == m_text)
        return;
    m_text = glyph;
    if (m_glyph)
        m_glyph->setText(glyph);
    emit TextChanged(glyph);
}

void CircleButton::InitializeComponent()
{
    // Copied once: the control's foreground, size and font as they are now.
    const QColor foreground = palette().color(QPalette::ButtonText);
    const QSize size = this->size();
    const int radius = qMin(size.width(), size.height()) / 2;
    setStyleSheet(QStringLiteral(".Corvanti--Controls--CircleButton { background: none; border: none; }"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *circle = new QFrame(this);
    circle->setObjectName(QStringLiteral("circle"));
    circle->setFixedSize(size);
    circle->setAttribute(Qt::WA_TransparentForMouseEvents);
    circle->setStyleSheet(QStringLiteral("#circle { border: 1px solid %1; border-radius: %2px; background: none; }")
                              .arg(foreground.name(QColor::HexArgb))
                              .arg(radius));
    auto *inner = new QVBoxLayout(circle);
    inner->setContentsMargins(0, 0, 0, 0);
    m_glyph = glyphBlock("icon_free", circle, QStringLiteral("glyph"));
    m_glyph->setText(m_text);
    m_glyph->setStyleSheet(QStringLiteral("color: %1;").arg(foreground.name(QColor::HexArgb)));
    QFont glyphFont = m_glyph->font();
    glyphFont.setPointSizeF(font().pointSizeF());
    m_glyph->setFont(glyphFont);
    inner->addWidget(m_glyph);
    stack->addWidget(circle);
    stack->addSpacing(TileBottomMargin);
}

void CircleButton::paintEvent(QPaintEvent *) {}

AppRadio::AppRadio(QWidget *parent) : Templated<QRadioButton>(parent)
{
    Styles::EnsureResources();
}

void AppRadio::SetSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    if (m_picture)
        m_picture->SetSource(source);
    emit SourceChanged(source);
}

void AppRadio::SetText(const QString &caption)
{
    if (caption == m_text)
        return;
    m_text = caption;
    emit TextChanged(caption);
}

void AppRadio::InitializeComponent()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(RadioLeftMargin, 0, 0, 0);
    stack->setSpacing(0);
    auto *tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("tile"));
    tile->setFixedSize(RadioTileSize, RadioTileSize);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_picture = new Picture(tile);
    m_picture->setFixedSize(RadioPictureSize, RadioPictureSize);
    m_picture->SetSource(m_source);
    tileLayout->addWidget(m_picture, 0, Qt::AlignCenter);
    auto *caption = new TextBlock(m_text, this); // copied once
    caption->setObjectName(QStringLiteral("caption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setFixedSize(RadioCaptionSize);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(tile, 0, Qt::AlignHCenter);
    stack->addSpacing(RadioCaptionTopMargin);
    stack->addWidget(caption, 0, Qt::AlignHCenter);
    // The sheets colour the tile and the caption by the checked state.
    connect(this, &QAbstractButton::toggled, this, [this] { Repolish(this); });
}

void AppRadio::paintEvent(QPaintEvent *) {}

bool AppRadio::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

} // namespace Corvanti::Controls

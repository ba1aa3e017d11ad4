#include "client/ui/overlays/pickers/PickerGrid.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/rendering/emoji/EmojiCatalog.h"
#include "client/ui/rendering/emoji/EmojiImageLoader.h"

#include <QPainter>
#include <QPainterPath>

namespace Quelvan::Controls::Overlays {

PickerCell::PickerCell(int side, int radius, QWidget *parent) : QAbstractButton(parent), m_side(side), m_radius(radius)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Cells are clicked: the search box keeps the focus and the typing.
    setFocusPolicy(Qt::NoFocus);
}

void PickerCell::SetImage(const QImage &image, int imageSide, Fit fit)
{
    m_image = image;
    m_imageSide = imageSide;
    m_fit = fit;
    update();
}

void PickerCell::SetLabel(const QString &text, int pixelSize, const QString &family, const QString &colour)
{
    setText(text);
    m_pixelSize = pixelSize;
    m_family = family;
    m_colour = colour;
    QFont f = font();
    if (family.isEmpty())
        f.setFamilies({Rendering::AppFonts::UiFontFamily, Rendering::AppFonts::EmojiFontFamily});
    else
        f.setFamilies({family, Rendering::AppFonts::EmojiFontFamily});
    f.setPixelSize(std::max(1, pixelSize));
    setFont(f);
    update();
}

QSize PickerCell::sizeHint() const
{
    return {m_side, m_side};
}

void PickerCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (underMouse() || isDown()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(box, QColor(Rendering::AppTheme::RowHover()));
    }
    if (!m_image.isNull()) {
        const QRect target((width() - m_imageSide) / 2, (height() - m_imageSide) / 2, m_imageSide, m_imageSide);
        const QSize fitted = m_image.size().scaled(target.size(), m_fit == Fit::Uniform ? Qt::KeepAspectRatio
                                                                                         : Qt::KeepAspectRatioByExpanding);
        QRect at(QPoint(0, 0), fitted);
        at.moveCenter(target.center());
        painter.save();
        painter.setClipRect(target);
        painter.drawImage(at, m_image);
        painter.restore();
        return;
    }
    QColor colour(m_colour);
    if (!colour.isValid())
        colour = QColor(Rendering::AppTheme::Text());
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, text());
}

// ----- WrapLayout

WrapLayout::WrapLayout(QWidget *parent) : ItemListLayout(parent) {}

int WrapLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::sizeHint() const
{
    return minimumSize();
}

QSize WrapLayout::minimumSize() const
{
    QSize widest;
    for (const QLayoutItem *item : m_items)
        widest = widest.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return widest.grownBy(m);
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.left();
    int y = area.top();
    int rowHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        if (x + size.width() > area.right() + 1 && x > area.left()) {
            x = area.left();
            y += rowHeight;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight - rect.top() + contentsMargins().bottom();
}

// ----- the emoji grid

QWidget *BuildEmojiGrid(const QList<Rendering::Emoji::EmojiItem> &items, Rendering::ZoomMetrics &zoom,
                        std::function<void(const QString &)> insert)
{
    using Rendering::Emoji::EmojiCatalog;
    using Rendering::Emoji::EmojiImageLoader;
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("EmojiGrid"));
    auto *cells = new WrapLayout(panel);
    const int side = zoom.Px(40);
    const int radius = zoom.Px(8);
    const int imageSide = zoom.Px(28);
    const int glyphSize = zoom.Px(22);
    const int labelSize = zoom.Px(13);
    auto shared = std::make_shared<std::function<void(const QString &)>>(std::move(insert));
    for (const auto &item : items) {
        auto *cell = new PickerCell(side, radius, panel);
        const QImage image = EmojiImageLoader::GetImage(item.Value);
        if (!image.isNull())
            cell->SetImage(image, imageSide, PickerCell::Fit::Uniform);
        else if (item.Value == item.Display)
            cell->SetLabel(item.Display, glyphSize, EmojiCatalog::EmojiFontFamily, QString());
        else
            cell->SetLabel(item.Display, labelSize, QString(), QStringLiteral("#2B2B2B"));
        cell->setProperty("value", item.Value);
        QObject::connect(cell, &QAbstractButton::clicked, cell, [shared, value = item.Value] {
            if (*shared)
                (*shared)(value);
        });
        cells->addWidget(cell);
    }
    return panel;
}

} // namespace Quelvan::Controls::Overlays

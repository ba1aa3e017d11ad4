#pragma once
// The cells of the emoji, sticker and GIF grids and the panel that wraps them into rows. A grid
// is rebuilt at every change of its list (up to some hundred cells at once), so a cell is one light
// button that draws its own image or text: no child widgets and nothing registered with the zoom
// (the grid is built again at a zoom change).

#include "client/ui/overlays/Layout.h"

#include <QAbstractButton>
#include <QImage>
#include <QLayout>

#include <functional>
#include <vector>

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
namespace Emoji {
struct EmojiItem;
}
} // namespace Quelvan::Controls::Rendering

namespace Quelvan::Controls::Overlays {

class PickerCell : public QAbstractButton {
    Q_OBJECT
public:
    enum class Fit { Uniform, Fill }; // Fill: stretched to fill and cropped

    // side and the image box are in the view's pixels; radius too.
    PickerCell(int side, int radius, QWidget *parent = nullptr);

    // The image drawn centred in a box of imageSide (none: the text is drawn).
    void SetImage(const QImage &image, int imageSide, Fit fit);
    void SetLabel(const QString &text, int pixelSize, const QString &family, const QString &colour);
    bool HasImage() const { return !m_image.isNull(); }
    QImage Image() const { return m_image; }
    int ImageSide() const { return m_imageSide; }
    Fit ImageFit() const { return m_fit; }
    int LabelPixelSize() const { return m_pixelSize; }
    QString LabelFamily() const { return m_family; }
    QString LabelColour() const { return m_colour; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_side;
    int m_radius;
    QImage m_image;
    int m_imageSide = 0;
    Fit m_fit = Fit::Uniform;
    int m_pixelSize = 13;
    QString m_family;
    QString m_colour;
};

// Children left to right in rows as wide as the panel, each at its own size hint; as many in a
// row as fit, then the next row. Its height follows its width.
class WrapLayout : public ItemListLayout {
    Q_OBJECT
public:
    explicit WrapLayout(QWidget *parent = nullptr);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;
};

// The emoji grid of a list: a 40 x 40 cell per item in order, showing the emoji's image (28 x 28),
// else its text in the emoji font at 22, or, for an item shown other than it is inserted, its
// Display as a 13 label. A click runs insert with the item's Value.
QWidget *BuildEmojiGrid(const QList<Rendering::Emoji::EmojiItem> &items, Rendering::ZoomMetrics &zoom,
                        std::function<void(const QString &)> insert);

} // namespace Quelvan::Controls::Overlays

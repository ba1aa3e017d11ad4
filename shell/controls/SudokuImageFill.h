#pragma once
// A fill that stretches an image over a rectangle of any size and keeps its border strips
// undistorted (nine-slice scaling).

#include <QBrush>
#include <QImage>
#include <QMarginsF>
#include <QObject>
#include <QRectF>

namespace Corvanti::Controls {

class SudokuImageFill : public QObject {
    Q_OBJECT
    Q_PROPERTY(QMarginsF Thickness READ Thickness WRITE SetThickness NOTIFY ThicknessChanged)
    Q_PROPERTY(QImage Image READ Image WRITE SetImage NOTIFY ImageChanged)
public:
    explicit SudokuImageFill(QObject *parent = nullptr);
    // Starts loading the image; when it arrives Image is set to it, or to the error image.
    explicit SudokuImageFill(const QString &address, QObject *parent = nullptr);

    // Left, top, right, bottom widths of the fixed strips, in image pixels and target units alike.
    QMarginsF Thickness() const { return m_thickness; }
    void SetThickness(const QMarginsF &thickness);
    QImage Image() const { return m_image; }
    void SetImage(const QImage &image);

    // The brush that paints the rectangle: a new bitmap on every call, nothing cached.
    QBrush CreateBrush(const QRectF &target) const;

signals:
    void ThicknessChanged();
    void ImageChanged();

private:
    QMarginsF m_thickness{19, 19, 19, 19};
    QImage m_image;
};

} // namespace Corvanti::Controls

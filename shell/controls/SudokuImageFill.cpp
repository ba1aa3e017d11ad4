/*
 * Draws up to nine pieces of an image into a bitmap the size of the target and hands it out as a
 * texture brush. SetImage, called directly or when the constructor's load ends, and SetThickness
 * supply what CreateBrush reads at each call. A brush made earlier doesn't change, so painters
 * need a new one after either signal.
 */
#include "shell/controls/SudokuImageFill.h"

#include "common/Tasks.h"
#include "shell/controls/Images.h"
#include "shell/controls/Styles.h"

#include <QPainter>
#include <QPointer>

namespace Corvanti::Controls {

SudokuImageFill::SudokuImageFill(QObject *parent) : QObject(parent) {}

SudokuImageFill::SudokuImageFill(const QString &address, QObject *parent) : QObject(parent)
{
    // The lambda captures nothing: pointer and address are parameters, which the coroutine keeps
    // while suspended. The QPointer turns null if the fill is destroyed during the load.
    fireAndForget(
        [](QPointer<SudokuImageFill> self, QString address) -> QCoro::Task<void> {
            QImage image = co_await ResourceImages::LoadAsync(std::move(address));
            if (self)
                self->SetImage(image.isNull() ? ResourceImages::ErrorImage() : image);
        }(this, address),
        QStringLiteral("nine-slice image load"));
}

void SudokuImageFill::SetThickness(const QMarginsF &thickness)
{
    if (thickness == m_thickness)
        return;
    m_thickness = thickness;
    emit ThicknessChanged();
}

void SudokuImageFill::SetImage(const QImage &image)
{
    m_image = image;
    emit ImageChanged();
}

QBrush SudokuImageFill::CreateBrush(const QRectF &target) const
{
    const double W = target.width(), H = target.height();
    if (m_image.isNull() || W < 1 || H < 1)
        return QBrush(Theme::Current().Transparent);

    const double L = m_thickness.left(), T = m_thickness.top(), R = m_thickness.right(), B = m_thickness.bottom();
    const double IW = m_image.width(), IH = m_image.height();
    QImage bitmap(static_cast<int>(W), static_cast<int>(H), QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Theme::Current().Transparent);
    {
        QPainter p(&bitmap);
        auto piece = [&](QRectF dst, QRectF src) { p.drawImage(dst, m_image, src); };
        // The middle needs room in both target and image: with strips of 19, a target 50 high
        // leaves 50 - 38 = 12 rows, one 38 high none.
        const bool middleRows = H - (T + B) > 0 && IH - (T + B) > 0;
        const bool middleColumns = W - (R + L) > 0 && IW - (R + L) > 0;
        piece({0, 0, L, T}, {0, 0, L, T});
        piece({W - R, 0, R, T}, {IW - R, 0, R, T});
        piece({0, H - B, L, B}, {0, IH - B, L, B});
        piece({W - R, H - B, R, B}, {IW - R, IH - B, R, B});
        if (middleRows)
            piece({0, T, L, H - (T + B)}, {0, T, L, IH - (T + B)});
        if (middleColumns)
            piece({L, 0, W - (R + L), T}, {L, 0, IW - (R + L), T});
        if (middleRows)
            piece({W - R, T, R, H - (T + B)}, {IW - R, T, R, IH - (T + B)});
        if (middleColumns)
            piece({L, H - B, W - (R + L), B}, {L, IH - B, IW - (R + L), B});
        if (middleRows && middleColumns)
            piece({L, T, W - (R + L), H - (T + B)}, {L, T, IW - (R + L), IH - (T + B)});
    }
    QBrush brush(bitmap);
    // A texture starts at the painter's origin, so it is moved to the target's corner; otherwise
    // the strips would miss the rectangle's edges.
    brush.setTransform(QTransform::fromTranslate(target.x(), target.y()));
    return brush;
}

} // namespace Corvanti::Controls

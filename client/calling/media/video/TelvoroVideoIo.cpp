#include "client/calling/media/video/TelvoroVideoIo.h"

#include "client/calling/media/video/CaptureThread.h"
#include "client/calling/media/video/VideoPictureBytes.h"
#include "common/Logging.h"

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <cstring>

namespace Quelvan::Core::Util {

using Corvanti::Platform::ICamera;

struct TelvoroVideoIo::State {
    TelvoroFrameEvent Captured;
    CameraOpener OpenCamera;
};

namespace {

constexpr auto CameraReadWait = std::chrono::milliseconds(200);

// The camera's picture as a frame: its size must lie in 2..1920 x 2..1080 and its bytes must hold
// |stride| * height, exactly that many being copied.
std::optional<TelvoroVideoFrame> TryCopyRgb(const Corvanti::Platform::VideoPicture &picture)
{
    const qint32 width = picture.Width;
    const qint32 height = picture.Height;
    if (width < 2 || width > TelvoroVideoIo::MaxCameraWidth || height < 2 || height > TelvoroVideoIo::MaxCameraHeight)
        return std::nullopt;
    const qint32 stride = picture.Stride != 0 ? picture.Stride : width * 4;
    const qsizetype needed = qsizetype(std::abs(qint64(stride))) * height;
    if (picture.Pixels.size() < needed)
        return std::nullopt;
    QByteArray copied(needed, Qt::Uninitialized);
    std::memcpy(copied.data(), picture.Pixels.constData(), size_t(needed));
    return TelvoroVideoFrame{std::move(copied), width, height, stride};
}

// Camera pictures until the camera fails or ends, or the capture stops.
void TryPumpCamera(TelvoroVideoIo::CameraOpener &open, const TelvoroFrameEvent &captured,
                   const CaptureThread::Control &control)
{
    std::unique_ptr<ICamera> camera;
    try {
        camera = open ? open() : nullptr;
    } catch (const std::exception &e) {
        Corvanti::Log::debug(QStringLiteral("camera did not open: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!camera)
        return;
    try {
        while (!control.StopRequested()) {
            ICamera::Read read = camera->ReadNext(CameraReadWait);
            if (read.Status == ICamera::ReadStatus::Ended)
                break;
            if (read.Status == ICamera::ReadStatus::NoPicture)
                continue;
            const std::optional<TelvoroVideoFrame> frame = TryCopyRgb(read.Picture);
            if (frame && !control.StopRequested())
                captured.Raise(*frame);
        }
    } catch (const std::exception &e) {
        Corvanti::Log::debug(QStringLiteral("camera ended: %1").arg(QString::fromUtf8(e.what())));
    }
}

// One shared black picture (alpha 0) every 66 ms until the capture stops.
void PumpBlack(const TelvoroFrameEvent &captured, const CaptureThread::Control &control)
{
    const TelvoroVideoFrame black{QByteArray(TelvoroVideoIo::TargetWidth * TelvoroVideoIo::TargetHeight * 4, '\0'),
                                  TelvoroVideoIo::TargetWidth, TelvoroVideoIo::TargetHeight,
                                  TelvoroVideoIo::TargetWidth * 4};
    while (!control.StopRequested()) {
        try {
            captured.Raise(black);
        } catch (const std::exception &e) {
            Corvanti::Log::debug(QStringLiteral("video frame handler failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (!control.Pause(std::chrono::milliseconds(TelvoroVideoIo::BlackIntervalMs)))
            break;
    }
}

} // namespace

TelvoroVideoIo::TelvoroVideoIo(CameraOpener openCamera) : m_state(std::make_shared<State>())
{
    m_state->OpenCamera = std::move(openCamera);
    m_pump = std::make_unique<CaptureThread>("telvoro-video", [state = m_state](const CaptureThread::Control &control) {
        TryPumpCamera(state->OpenCamera, state->Captured, control);
        if (!control.StopRequested())
            PumpBlack(state->Captured, control);
    });
}

TelvoroVideoIo::~TelvoroVideoIo()
{
    Dispose();
}

std::unique_ptr<ICamera> TelvoroVideoIo::OpenSystemCamera()
{
    return Corvanti::Platform::OpenFirstCamera(QSize(TargetWidth, TargetHeight),
                                               QSize(MaxCameraWidth, MaxCameraHeight));
}

std::unique_ptr<TelvoroVideoIo> TelvoroVideoIo::Start()
{
    return std::make_unique<TelvoroVideoIo>();
}

TelvoroFrameEvent &TelvoroVideoIo::Captured()
{
    return m_state->Captured;
}

void TelvoroVideoIo::Dispose()
{
    if (m_disposed.exchange(true))
        return;
    m_pump->Stop(std::chrono::milliseconds(1000));
}

std::pair<qint32, qint32> TelvoroVideoIo::OutputSize(qint32 width, qint32 height, qint32 maxEdge)
{
    return VideoPictureBytes::ShrunkSize(width, height, maxEdge);
}

std::optional<QByteArray> TelvoroVideoIo::ToBmp(const QByteArray &bgra, qint32 width, qint32 height, qint32 stride,
                                                qint32 maxEdge)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const std::pair<qint32, qint32> shrunk = OutputSize(width, height, maxEdge);
    const qint32 outWidth = shrunk.first;
    const qint32 outHeight = shrunk.second;
    const qint64 pitch = VideoPictureBytes::Pitch(width, stride);
    // Output row r (from the top) takes source row r * height / outHeight, from the bottom of the
    // buffer when the picture is stored bottom-up.
    return VideoPictureBytes::WriteBmp24(
        outWidth, outHeight,
        [&](qint32 row, qint32 column) -> qint64 {
            qint64 sourceRow = std::clamp<qint64>(qint64(row) * height / outHeight, 0, height - 1);
            if (stride < 0)
                sourceRow = height - 1 - sourceRow;
            return VideoPictureBytes::OffsetWithin(pitch, sourceRow, qint64(column) * width / outWidth * 4,
                                                   bgra.size());
        },
        bgra);
}

std::optional<QByteArray> TelvoroVideoIo::ToJpeg(const QByteArray &bgra, qint32 width, qint32 height, qint32 stride,
                                                 qint32 maxEdge)
{
    if (width <= 1 || height <= 1)
        return ToBmp(bgra, width, height, stride, maxEdge);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return ToBmp(bgra, width, height, stride, maxEdge);
    image.fill(0xff000000u);
    const qint64 pitch = VideoPictureBytes::Pitch(width, stride);
    const qint64 rowBytes = qint64(width) * 4;
    for (qint32 i = 0; i < height; ++i) {
        const qint64 offset = VideoPictureBytes::OffsetWithin(pitch, stride < 0 ? height - 1 - i : i, 0, bgra.size());
        if (offset < 0 || offset + rowBytes > bgra.size())
            break; // the rest stays black
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(i));
        std::memcpy(line, bgra.constData() + offset, size_t(rowBytes));
        for (qint32 x = 0; x < width; ++x)
            line[x] |= 0xff000000u; // the fourth byte has no meaning here
    }
    const auto [outWidth, outHeight] = OutputSize(width, height, maxEdge);
    const QImage shrunk = outWidth == width && outHeight == height
                              ? image
                              : image.scaled(outWidth, outHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (shrunk.isNull() || !buffer.open(QIODevice::WriteOnly) || !shrunk.save(&buffer, "JPEG") || jpeg.isEmpty())
        return ToBmp(bgra, width, height, stride, maxEdge);
    return jpeg;
}

} // namespace Quelvan::Core::Util

/*
 * Grabs the primary screen at a steady pause on a background thread and raises each picture,
 * scaled to a fixed frame size, as an event. TryStart checks that there is a usable screen, and
 * the constructor starts the loop. The loop and its owner share a State with the grabber and the
 * event, so a grab that outlasts Dispose still has valid objects to work on. ScaleBgra keeps no
 * state and tolerates input shorter than its stated size.
 */
#include "client/calling/media/video/TelvoroScreenIo.h"

#include "client/calling/media/video/CaptureThread.h"
#include "client/calling/media/video/VideoPictureBytes.h"
#include "common/Logging.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <cstring>

namespace Quelvan::Core::Util {

using Corvanti::Platform::IScreenGrabber;

// Held by both the owner and the thread's lambda; the last of them to let go destroys the grabber.
struct TelvoroScreenIo::State {
    TelvoroFrameEvent Captured;
    std::unique_ptr<IScreenGrabber> Grabber;
};

namespace {

bool bigEnough(const QSize &size)
{
    return size.width() >= 2 && size.height() >= 2;
}

std::optional<TelvoroVideoFrame> TryGrab(IScreenGrabber &grabber)
{
    // Asked again before every grab, because the screen can change or go away while the capture
    // runs.
    if (!bigEnough(grabber.PrimarySize()))
        return std::nullopt;
    const std::optional<Corvanti::Platform::VideoPicture> picture = grabber.Grab();
    if (!picture || picture->Width < 1 || picture->Height < 1)
        return std::nullopt;
    // A stride of 0 stands for tightly packed rows. A negative one is passed on and makes
    // ScaleBgra read the rows bottom-up.
    const qint32 stride = picture->Stride != 0 ? picture->Stride : picture->Width * 4;
    return TelvoroVideoFrame{TelvoroScreenIo::ScaleBgra(picture->Pixels, picture->Width, picture->Height, stride,
                                                        TelvoroScreenIo::FrameWidth, TelvoroScreenIo::FrameHeight),
                             TelvoroScreenIo::FrameWidth, TelvoroScreenIo::FrameHeight,
                             TelvoroScreenIo::FrameWidth * 4};
}

} // namespace

std::unique_ptr<TelvoroScreenIo> TelvoroScreenIo::TryStart(const GrabberFactory &createGrabber)
{
    // An empty factory counts as having no grabber, so TryStart returns null instead of calling
    // it.
    std::unique_ptr<IScreenGrabber> grabber = createGrabber ? createGrabber() : nullptr;
    if (!grabber || !bigEnough(grabber->PrimarySize()))
        return nullptr;
    return std::unique_ptr<TelvoroScreenIo>(new TelvoroScreenIo(std::move(grabber)));
}

TelvoroScreenIo::TelvoroScreenIo(std::unique_ptr<IScreenGrabber> grabber) : m_state(std::make_shared<State>())
{
    // Must come before the thread is created, as the loop uses the grabber at once.
    m_state->Grabber = std::move(grabber);
    m_pump =
        std::make_unique<CaptureThread>("telvoro-screen", [state = m_state](const CaptureThread::Control &control) {
            while (!control.StopRequested()) {
                // Caught inside the loop, a failure costs one frame; left to CaptureThread, it
                // would end the whole capture.
                try {
                    // A grab can take a while, so the stop flag is read again afterwards and a
                    // frame grabbed in the meantime is dropped.
                    if (const std::optional<TelvoroVideoFrame> frame = TryGrab(*state->Grabber))
                        if (!control.StopRequested())
                            state->Captured.Raise(*frame);
                } catch (const std::exception &e) {
                    Corvanti::Log::debug(QStringLiteral("screen frame failed: %1").arg(QString::fromUtf8(e.what())));
                }
                // The pause follows a failure too: a handler that keeps failing must not turn the
                // capture into a busy loop of full-screen grabs.
                if (!control.Pause(std::chrono::milliseconds(GrabIntervalMs)))
                    break;
            }
        });
}

TelvoroScreenIo::~TelvoroScreenIo()
{
    Dispose();
}

TelvoroFrameEvent &TelvoroScreenIo::Captured()
{
    return m_state->Captured;
}

void TelvoroScreenIo::Dispose()
{
    // The exchange lets exactly one caller go on to stop the thread, even when the destructor
    // follows an explicit Dispose.
    if (m_disposed.exchange(true))
        return;
    m_pump->Stop(std::chrono::milliseconds(1000));
}

QByteArray TelvoroScreenIo::ScaleBgra(const QByteArray &src, qint32 srcW, qint32 srcH, qint32 srcStride, qint32 dstW,
                                      qint32 dstH)
{
    // Negative target sizes count as 0. The zero fill matters, since pixels without input are
    // skipped below and stay transparent black.
    QByteArray out(qsizetype(std::max(dstW, 0)) * std::max(dstH, 0) * 4, '\0');
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
        return out;
    const qint64 pitch = VideoPictureBytes::Pitch(srcW, srcStride);
    const qint64 size = src.size();
    const auto *in = reinterpret_cast<const uchar *>(src.constData());
    auto *dst = reinterpret_cast<uchar *>(out.data());
    QVarLengthArray<qint64, 2048> columns(dstW);
    // Source byte offset for each output column, the same for every row: from 1920 to 640 wide,
    // column 1 reads pixel 3 at offset 12.
    for (qint32 x = 0; x < dstW; ++x)
        columns[x] = qint64(srcW) * x / dstW * 4;
    for (qint32 y = 0; y < dstH; ++y) {
        // Nearest-neighbour choice of the row: from 1080 to 480 high, output row 100 reads row
        // 225, or 854 when the input is bottom-up.
        qint64 row = qint64(srcH) * y / dstH;
        if (srcStride < 0)
            row = srcH - 1 - row;
        row = std::clamp<qint64>(row, 0, srcH - 1);
        const qint64 rowOffset = VideoPictureBytes::OffsetWithin(pitch, row, 0, size);
        if (rowOffset < 0)
            continue; // the row lies beyond the input: all zero
        uchar *line = dst + qint64(y) * dstW * 4;
        // The last column has the largest offset, so testing it covers the row. The 3 is there
        // because the fast path loads all four bytes of a pixel, alpha included.
        if (rowOffset + columns[dstW - 1] + 3 < size) {
            // The whole row lies inside the input: whole pixels, alpha set.
            for (qint32 x = 0; x < dstW; ++x) {
                quint32 pixel;
                std::memcpy(&pixel, in + rowOffset + columns[x], 4);
                // Read as little-endian, the top byte of the value is the fourth in memory, so the
                // OR sets alpha on any host.
                pixel = qToLittleEndian(qFromLittleEndian(pixel) | 0xff000000u);
                std::memcpy(line + qint64(x) * 4, &pixel, 4);
            }
            continue;
        }
        for (qint32 x = 0; x < dstW; ++x) {
            const qint64 offset = rowOffset + columns[x];
            // Here three colour bytes are enough: a pixel cut off just before its alpha is still
            // copied.
            if (offset + 2 >= size)
                continue; // stays all zero
            uchar *pixel = line + qint64(x) * 4;
            pixel[0] = in[offset];
            pixel[1] = in[offset + 1];
            pixel[2] = in[offset + 2];
            pixel[3] = 255;
        }
    }
    return out;
}

} // namespace Quelvan::Core::Util

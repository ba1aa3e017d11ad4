#pragma once
// Screen capture on the thread "telvoro-screen": the primary screen grabbed at most 8 times a
// second and stretched to 640x480 before it leaves the thread.

#include "client/calling/media/video/TelvoroVideoFrame.h"
#include "platform/video/VideoDevices.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>

namespace Quelvan::Core::Util {

class CaptureThread;

class TelvoroScreenIo {
public:
    static constexpr int Fps = 8;
    static constexpr int GrabIntervalMs = 1000 / Fps;
    static constexpr int FrameWidth = 640;
    static constexpr int FrameHeight = 480;

    using GrabberFactory = std::function<std::unique_ptr<Corvanti::Platform::IScreenGrabber>()>;

    // A running capture; none where the screen cannot be grabbed or the primary screen is smaller
    // than 2x2 pixels.
    static std::unique_ptr<TelvoroScreenIo>
    TryStart(const GrabberFactory &createGrabber = Corvanti::Platform::CreateScreenGrabber);
    ~TelvoroScreenIo();
    TelvoroScreenIo(const TelvoroScreenIo &) = delete;
    TelvoroScreenIo &operator=(const TelvoroScreenIo &) = delete;

    // Raised on the capture thread; always 640x480, stride 2560.
    TelvoroFrameEvent &Captured();

    // Stops for good: waits at most 1000 ms for the thread; later calls do nothing.
    void Dispose();

    // Nearest neighbour, stretched to dstW x dstH (the aspect ratio is not kept); alpha 255. All
    // zero when a size is 0 or less; a source pixel beyond the input leaves its output pixel zero.
    static QByteArray ScaleBgra(const QByteArray &src, qint32 srcW, qint32 srcH, qint32 srcStride, qint32 dstW,
                                qint32 dstH);

private:
    struct State;
    explicit TelvoroScreenIo(std::unique_ptr<Corvanti::Platform::IScreenGrabber> grabber);

    std::shared_ptr<State> m_state;
    std::unique_ptr<CaptureThread> m_pump;
    std::atomic<bool> m_disposed = false;
};

} // namespace Quelvan::Core::Util

#pragma once
// Camera capture on the thread "telvoro-video": the first camera's pictures while it delivers,
// black 640x480 frames every 66 ms before a camera was found missing and after it stops. Also the
// small preview pictures (JPEG, or BMP where JPEG is not possible) the call screen shows.

#include "client/calling/media/video/TelvoroVideoFrame.h"
#include "platform/video/VideoDevices.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Core::Util {

class CaptureThread;

class TelvoroVideoIo {
public:
    static constexpr int TargetWidth = 640;
    static constexpr int TargetHeight = 480;
    static constexpr int Fps = 15;
    static constexpr int BlackIntervalMs = 66;
    static constexpr int MaxCameraWidth = 1920;
    static constexpr int MaxCameraHeight = 1080;

    using CameraOpener = std::function<std::unique_ptr<Corvanti::Platform::ICamera>()>;

    // The system's first camera, asked for 640x480 and nothing above 1920x1080.
    static std::unique_ptr<Corvanti::Platform::ICamera> OpenSystemCamera();

    // Starts the capture thread at once; frames go to whoever subscribed to Captured by then. The
    // opener is called on that thread.
    explicit TelvoroVideoIo(CameraOpener openCamera = OpenSystemCamera);
    ~TelvoroVideoIo();
    TelvoroVideoIo(const TelvoroVideoIo &) = delete;
    TelvoroVideoIo &operator=(const TelvoroVideoIo &) = delete;

    static std::unique_ptr<TelvoroVideoIo> Start();

    // Raised on the capture thread. Subscribers must not change the frame's bytes: the black frame
    // is one buffer delivered again and again.
    TelvoroFrameEvent &Captured();

    // Stops for good: waits at most 1000 ms for the thread; later calls do nothing.
    void Dispose();

    // JPEG whose longer edge is at most maxEdge (never enlarged); the BMP when the picture is 1
    // pixel wide or high or the JPEG cannot be made; none for a picture without pixels.
    static std::optional<QByteArray> ToJpeg(const QByteArray &bgra, qint32 width, qint32 height, qint32 stride,
                                            qint32 maxEdge);
    // A 24-bit bottom-up BMP file of the picture shrunk the same way; none without pixels.
    static std::optional<QByteArray> ToBmp(const QByteArray &bgra, qint32 width, qint32 height, qint32 stride,
                                           qint32 maxEdge);
    // The output size of both: scale = maxEdge / the longer edge, at most 1, each side rounded to
    // the nearest integer (halves to even) and at least 1.
    static std::pair<qint32, qint32> OutputSize(qint32 width, qint32 height, qint32 maxEdge);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<CaptureThread> m_pump;
    std::atomic<bool> m_disposed = false;
};

} // namespace Quelvan::Core::Util

#pragma once
// The camera and the primary screen as sources of 32-bit pictures (B, G, R, then a fourth byte
// without meaning), read from whatever thread captures: the camera through a blocking read of its
// next picture, the screen through one grab at a time.

#include <QByteArray>
#include <QSize>

#include <chrono>
#include <memory>
#include <optional>

namespace Corvanti::Platform {

struct VideoPicture {
    QByteArray Pixels;
    int Width = 0;
    int Height = 0;
    // Bytes from one row to the next; 0 when the rows are Width * 4 apart.
    int Stride = 0;
};

class ICamera {
public:
    enum class ReadStatus { Picture, NoPicture, Ended };
    struct Read {
        ReadStatus Status = ReadStatus::NoPicture;
        VideoPicture Picture;
    };

    virtual ~ICamera() = default;
    // The next picture the camera delivers, waiting up to `timeout`: NoPicture when none came in
    // time, Ended for good once the camera failed or stopped.
    virtual Read ReadNext(std::chrono::milliseconds timeout) = 0;
};

// The first camera of the system, running; none when there is none or it does not start. Of the
// picture sizes the camera offers, the one nearest `preferred` that is no larger than `largest`.
std::unique_ptr<ICamera> OpenFirstCamera(QSize preferred, QSize largest);
// Whether the system lists a camera, asked without opening it (a ringing video call's card says
// when there is none). Only opening tells for sure.
bool HasCamera();

class IScreenGrabber {
public:
    virtual ~IScreenGrabber() = default;
    // The primary screen's size in device pixels (empty without a screen).
    virtual QSize PrimarySize() const = 0;
    // The whole primary screen without the cursor; none when the grab fails.
    virtual std::optional<VideoPicture> Grab() = 0;
};

// None where the windowing system offers no screen grab (Wayland, no graphical application).
std::unique_ptr<IScreenGrabber> CreateScreenGrabber();

} // namespace Corvanti::Platform

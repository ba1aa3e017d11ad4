// Camera and screen capture: the black frames without a camera, the move from camera pictures to
// black ones, the screen's pacing, and the real screen under the X server the tests run on.

#include "client/calling/media/video/TelvoroScreenIo.h"
#include "client/calling/media/video/TelvoroVideoIo.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using Corvanti::Platform::ICamera;
using Corvanti::Platform::IScreenGrabber;
using Corvanti::Platform::VideoPicture;
using Quelvan::Core::Util::TelvoroScreenIo;
using Quelvan::Core::Util::TelvoroVideoFrame;
using Quelvan::Core::Util::TelvoroVideoIo;
using Clock = std::chrono::steady_clock;

namespace {

// Every frame a capture raised, with the time it came and the thread it came on.
class FrameLog {
public:
    // Must be called from inside the handler, since it records the name of the thread it runs on.
    // The three lists grow under one lock, so entries at the same index belong to the same frame.
    // Storing a frame shares its QByteArray data instead of copying the pixels, which lets a test
    // compare buffer addresses later.
    void Add(const TelvoroVideoFrame &frame)
    {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
        m_times.push_back(Clock::now());
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        m_threads.push_back(name);
        m_changed.notify_all();
    }
    // The predicate is checked before sleeping, so frames that came earlier count. Returns false
    // on timeout. More than count frames may be there by the time it returns.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
    }
    // Returns a copy taken under the lock, so a test can walk it while the capture thread keeps
    // adding.
    std::vector<TelvoroVideoFrame> Frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }
    std::vector<std::string> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TelvoroVideoFrame> m_frames;
    std::vector<Clock::time_point> m_times;
    std::vector<std::string> m_threads;
};

// Compares each time with the one before it. With fewer than two times it checks nothing, so
// callers first wait for several frames.
void ExpectIntervalsAtLeast(const std::vector<Clock::time_point> &times, std::chrono::milliseconds least)
{
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], least) << "between frames " << i - 1 << " and " << i;
}

// A camera that delivers a few pictures, a gap and a picture of a size no call takes, then ends.
class ScriptedCamera : public ICamera {
public:
    explicit ScriptedCamera(std::vector<Read> reads) : m_reads(std::move(reads)) {}
    // Ignores the timeout and hands out the script without delay; past its end every read reports
    // Ended.
    Read ReadNext(std::chrono::milliseconds) override
    {
        if (m_next >= m_reads.size())
            return Read{ReadStatus::Ended, {}};
        return m_reads[m_next++];
    }

private:
    std::vector<Read> m_reads;
    size_t m_next = 0;
};

// With bytes left at -1 the buffer is |stride| * height, so a bottom-up stride of -12 and two rows
// give 24 bytes. A stride of 0 would give an empty buffer, so such a picture needs an explicit
// size.
ICamera::Read Picture(int width, int height, int stride, char fill, qsizetype bytes = -1)
{
    const qsizetype size = bytes >= 0 ? bytes : qsizetype(std::abs(stride)) * height;
    return ICamera::Read{ICamera::ReadStatus::Picture, VideoPicture{QByteArray(size, fill), width, height, stride}};
}

class FakeScreen : public IScreenGrabber {
public:
    explicit FakeScreen(QSize size) : m_size(size) {}
    QSize PrimarySize() const override { return m_size; }
    // Gives stride 0, so the capture has to work out the row length itself. The alpha bytes are
    // 0x11 like the rest, which shows whether the capture sets them to opaque.
    std::optional<VideoPicture> Grab() override
    {
        ++Grabs;
        return VideoPicture{QByteArray(m_size.width() * m_size.height() * 4, '\x11'), m_size.width(), m_size.height(),
                            0};
    }
    // Atomic because the capture's thread may add to it while the test thread holds a pointer to
    // the screen.
    std::atomic<int> Grabs = 0;

private:
    QSize m_size;
};

} // namespace

TEST(CameraCapture, WithoutACameraBlackFramesComeEvery66MsInOneBuffer)
{
    FrameLog log;
    TelvoroVideoIo video; // the system's camera: this machine has none
    video.Captured().Add([&](const TelvoroVideoFrame &frame) { log.Add(frame); });
    ASSERT_TRUE(log.WaitFor(4));
    video.Dispose();
    // Counted only after Dispose has returned, so any later growth means a frame was raised too
    // late. The 200 ms sleep below spans about three frame periods.
    const size_t after = log.Count();
    const std::vector<TelvoroVideoFrame> frames = log.Frames();
    for (const TelvoroVideoFrame &frame : frames) {
        EXPECT_EQ(frame.Width, 640);
        EXPECT_EQ(frame.Height, 480);
        EXPECT_EQ(frame.Stride, 2560);
        ASSERT_EQ(frame.Bgra.size(), 640 * 480 * 4);
        // All bytes are zero, alpha included, unlike screen frames, whose alpha is 255.
        EXPECT_EQ(frame.Bgra.count('\0'), frame.Bgra.size());
        // The logged copies keep their buffers alive, so equal addresses mean real sharing and not
        // memory freed and used again.
        EXPECT_EQ(frame.Bgra.constData(), frames[0].Bgra.constData()) << "one shared buffer";
    }
    // One millisecond of slack under the 66 ms period.
    ExpectIntervalsAtLeast(log.Times(), 65ms);
    for (const std::string &thread : log.Threads())
        EXPECT_EQ(thread, "telvoro-video");
    video.Dispose(); // the second call does nothing
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(log.Count(), after) << "no frame after Dispose";
}

TEST(CameraCapture, CameraPicturesComeAsTheyAreThenBlackOnceTheCameraEnds)
{
    // Six reads should yield three frames: the NoPicture read, the too wide picture and the short
    // one raise nothing and must not end the capture.
    std::vector<ICamera::Read> reads = {
        Picture(4, 2, 16, '\x21'),          ICamera::Read{ICamera::ReadStatus::NoPicture, {}},
        Picture(2, 2, -12, '\x22'),         // bottom-up, rows 12 bytes apart
        Picture(1921, 2, 1921 * 4, '\x23'), // too wide: skipped
        Picture(4, 2, 16, '\x24', 31),      // one byte short: skipped
        Picture(4, 3, 0, '\x25', 100),      // no stride given: width * 4, 48 bytes copied
    };
    FrameLog log;
    std::atomic<bool> opened = false;
    // The constructor has to return while this factory is still waiting, so the factory must run
    // on another thread; called directly by the constructor it would wait forever.
    TelvoroVideoIo video([&]() -> std::unique_ptr<ICamera> {
        // The subscription below is in place before the first picture: wait for it.
        while (!opened)
            std::this_thread::sleep_for(1ms);
        return std::make_unique<ScriptedCamera>(reads);
    });
    video.Captured().Add([&](const TelvoroVideoFrame &frame) { log.Add(frame); });
    opened = true;
    // Three camera pictures and at least two black frames after the script ends.
    ASSERT_TRUE(log.WaitFor(5));
    video.Dispose();
    const std::vector<TelvoroVideoFrame> frames = log.Frames();
    EXPECT_EQ(frames[0], (TelvoroVideoFrame{QByteArray(32, '\x21'), 4, 2, 16}));
    // The negative stride and the 4 spare bytes per row are passed on unchanged; nothing is
    // flipped or packed.
    EXPECT_EQ(frames[1], (TelvoroVideoFrame{QByteArray(24, '\x22'), 2, 2, -12}));
    // The missing stride is reported as 4 * 4 = 16, and only 16 * 3 = 48 of the 100 bytes are
    // kept.
    EXPECT_EQ(frames[2], (TelvoroVideoFrame{QByteArray(48, '\x25'), 4, 3, 16}));
    for (size_t i = 3; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], (TelvoroVideoFrame{QByteArray(1228800, '\0'), 640, 480, 2560})) << i;
}

TEST(CameraCapture, BlackFramesKeepTheirPaceWhenAHandlerKeepsFailing)
{
    FrameLog log;
    // A factory that returns no camera leads to black frames too, so this test does not depend on
    // the machine.
    TelvoroVideoIo video([] { return std::unique_ptr<ICamera>(); });
    video.Captured().Add([&](const TelvoroVideoFrame &frame) {
        // Logged before the throw, so a failing handler still leaves its time behind. The capture
        // must survive the exception and still wait out the interval instead of retrying at once.
        log.Add(frame);
        throw std::runtime_error("handler failed");
    });
    ASSERT_TRUE(log.WaitFor(4));
    video.Dispose();
    ExpectIntervalsAtLeast(log.Times(), 65ms);
}

TEST(ScreenCapture, NoCaptureWithoutAGrabOrForAScreenUnder2x2)
{
    EXPECT_EQ(TelvoroScreenIo::TryStart([] { return std::unique_ptr<IScreenGrabber>(); }), nullptr);
    // QSize() is -1 x -1, so an invalid size is refused along with those one pixel wide or high.
    for (const QSize size : {QSize(1, 1000), QSize(1000, 1), QSize()})
        EXPECT_EQ(TelvoroScreenIo::TryStart([size] { return std::make_unique<FakeScreen>(size); }), nullptr)
            << size.width() << "x" << size.height();
}

TEST(ScreenCapture, FramesArePacedEvenWhenAHandlerKeepsFailing)
{
    // Only a borrowed pointer: ownership goes to TryStart with the returned unique_ptr. It is read
    // after Dispose below, so the capture has to keep its grabber until it is itself destroyed.
    FakeScreen *screen = nullptr;
    auto capture = TelvoroScreenIo::TryStart([&] {
        auto made = std::make_unique<FakeScreen>(QSize(300, 200));
        screen = made.get();
        return made;
    });
    ASSERT_NE(capture, nullptr);
    FrameLog log;
    capture->Captured().Add([&](const TelvoroVideoFrame &frame) {
        log.Add(frame);
        throw std::runtime_error("handler failed");
    });
    ASSERT_TRUE(log.WaitFor(4));
    capture->Dispose();
    capture->Dispose();
    // Eight frames a second are 125 ms apart, less one millisecond of slack.
    ExpectIntervalsAtLeast(log.Times(), 124ms);
    // Each frame should cost one grab. The extra one allows for a grab whose frame was not logged,
    // such as one raised before the handler was added. Both counts are read after Dispose.
    EXPECT_LE(screen->Grabs.load(), int(log.Count()) + 1);
    const TelvoroVideoFrame frame = log.Frames().front();
    EXPECT_EQ(frame.Width, 640);
    EXPECT_EQ(frame.Height, 480);
    EXPECT_EQ(frame.Stride, 2560);
    // The 300x200 screen is one flat colour, so scaling cannot change it, and the whole 640x480
    // frame must be filled, without bars. The replace turns every fourth byte into alpha 0xff.
    EXPECT_EQ(frame.Bgra,
              QByteArray(640 * 480 * 4, '\x11').replace(QByteArray(4, '\x11'), QByteArray("\x11\x11\x11\xff", 4)));
}

TEST(ScreenCapture, TheXScreenComesAt640x480AtMost8FramesASecond)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server the tests run under (xvfb-run)";
    // A window over the whole screen in (B=10, G=20, R=30) that takes no focus from other tests.
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    cover.setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette palette;
    // QColor takes red, green, blue, so (30, 20, 10) appears in BGRA memory as 0a 14 1e ff, the
    // pattern built below.
    palette.setColor(QPalette::Window, QColor(30, 20, 10));
    cover.setPalette(palette);
    cover.setAutoFillBackground(true);
    cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));

    auto capture = TelvoroScreenIo::TryStart();
    ASSERT_NE(capture, nullptr);
    FrameLog log;
    capture->Captured().Add([&](const TelvoroVideoFrame &frame) { log.Add(frame); });
    const QByteArray covered = QByteArray("\x0a\x14\x1e\xff", 4).repeated(640 * 480);
    // Other tests share the display: wait for a frame in which nothing lies over the window.
    bool seen = false;
    // Each pass raises the window again in case another covers it, then runs the event loop so it
    // can repaint. Every logged frame is searched, so a match between two passes is not missed.
    // Ends on a match or after 30 seconds.
    for (const auto deadline = Clock::now() + 30s; !seen && Clock::now() < deadline;) {
        cover.raise();
        QTest::qWait(150);
        for (const TelvoroVideoFrame &frame : log.Frames())
            seen = seen || frame.Bgra == covered;
    }
    EXPECT_TRUE(seen) << "no frame of the window's colour";
    cover.hide();
    const size_t before = log.Count();
    const auto start = Clock::now();
    QTest::qWait(2000);
    const size_t during = log.Count() - before;
    // The elapsed time is measured because qWait may run past 2000 ms, and a fixed 2 seconds would
    // make the limit too tight.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    capture->Dispose();
    // The extra one covers frames at both ends of the span: in exactly 2 seconds, frames 125 ms
    // apart can number 17.
    EXPECT_LE(double(during), 8 * seconds + 1);
    // At least one frame shows that capture goes on after the window is hidden.
    EXPECT_GE(during, 1u);
    for (const TelvoroVideoFrame &frame : log.Frames()) {
        ASSERT_EQ(frame.Width, 640);
        ASSERT_EQ(frame.Height, 480);
        ASSERT_EQ(frame.Stride, 2560);
        ASSERT_EQ(frame.Bgra.size(), 640 * 480 * 4);
        // Starts at 3 to visit the alpha byte of each BGRA pixel. The uchar cast matters where
        // char is signed, as 0xff would otherwise read as -1. ASSERT stops at the first bad pixel
        // instead of reporting up to 307200.
        for (qsizetype i = 3; i < frame.Bgra.size(); i += 4)
            ASSERT_EQ(uchar(frame.Bgra[i]), 255);
    }
    ExpectIntervalsAtLeast(log.Times(), 124ms);
    // Handlers must run on the capture's own named thread, not on the test's. Linux limits thread
    // names to 15 characters, and this one has 14.
    for (const std::string &thread : log.Threads())
        EXPECT_EQ(thread, "telvoro-screen");
}

#include "platform/video/VideoDevices.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QGuiApplication>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace Corvanti::Platform {

namespace {

VideoPicture pictureOf(const QImage &source)
{
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    VideoPicture picture;
    picture.Width = image.width();
    picture.Height = image.height();
    picture.Stride = int(image.bytesPerLine());
    picture.Pixels = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    return picture;
}

// The camera's objects live on a thread of their own with an event loop; the capturing thread
// only takes the newest picture out.
class QtCamera : public ICamera {
public:
    ~QtCamera() override
    {
        if (!m_thread)
            return;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                delete m_camera;
                delete m_session;
                delete m_sink;
                m_camera = nullptr;
            },
            Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
    }

    bool Start(QSize preferred, QSize largest)
    {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("camera-device"));
        m_thread->start();
        m_context = std::make_unique<QObject>();
        m_context->moveToThread(m_thread.get());
        bool started = false;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, &started, preferred, largest] {
                const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
                if (inputs.isEmpty())
                    return;
                m_camera = new QCamera(inputs.first());
                QCameraFormat chosen;
                int distance = std::numeric_limits<int>::max();
                for (const QCameraFormat &format : inputs.first().videoFormats()) {
                    const QSize size = format.resolution();
                    if (size.width() > largest.width() || size.height() > largest.height())
                        continue;
                    const int away =
                        std::abs(size.width() - preferred.width()) + std::abs(size.height() - preferred.height());
                    if (away < distance) {
                        distance = away;
                        chosen = format;
                    }
                }
                if (!chosen.isNull())
                    m_camera->setCameraFormat(chosen);
                m_session = new QMediaCaptureSession;
                m_sink = new QVideoSink;
                m_session->setCamera(m_camera);
                m_session->setVideoSink(m_sink);
                QObject::connect(m_sink, &QVideoSink::videoFrameChanged, m_context.get(),
                                 [this](const QVideoFrame &frame) { take(frame); });
                QObject::connect(m_camera, &QCamera::errorOccurred, m_context.get(),
                                 [this](QCamera::Error error, const QString &) {
                                     if (error != QCamera::NoError)
                                         end();
                                 });
                QObject::connect(m_camera, &QCamera::activeChanged, m_context.get(), [this](bool active) {
                    if (!active)
                        end();
                });
                m_camera->start();
                started = true;
            },
            Qt::BlockingQueuedConnection);
        return started;
    }

    Read ReadNext(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, timeout, [this] { return m_latest.has_value() || m_ended; });
        if (m_latest) {
            Read read{ReadStatus::Picture, std::move(*m_latest)};
            m_latest.reset();
            return read;
        }
        return Read{m_ended ? ReadStatus::Ended : ReadStatus::NoPicture, {}};
    }

private:
    void take(const QVideoFrame &frame)
    {
        const QImage image = frame.toImage();
        if (image.isNull())
            return;
        VideoPicture picture = pictureOf(image);
        std::lock_guard lock(m_mutex);
        m_latest = std::move(picture); // a picture nobody took yet gives way to the newer one
        m_ready.notify_all();
    }

    void end()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_ready.notify_all();
    }

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<VideoPicture> m_latest;
    bool m_ended = false;
};

class QtScreenGrabber : public IScreenGrabber {
public:
    QSize PrimarySize() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->size() * screen->devicePixelRatio() : QSize();
    }

    std::optional<VideoPicture> Grab() override
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        const QPixmap grabbed = screen->grabWindow(0);
        if (grabbed.isNull())
            return std::nullopt;
        return pictureOf(grabbed.toImage());
    }
};

} // namespace

std::unique_ptr<ICamera> OpenFirstCamera(QSize preferred, QSize largest)
{
    auto camera = std::make_unique<QtCamera>();
    if (!camera->Start(preferred, largest))
        return nullptr;
    return camera;
}

bool HasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

std::unique_ptr<IScreenGrabber> CreateScreenGrabber()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr; // no grab of other clients' windows there
    return std::make_unique<QtScreenGrabber>();
}

} // namespace Corvanti::Platform

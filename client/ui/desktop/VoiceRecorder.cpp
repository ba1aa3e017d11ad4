#include "client/ui/desktop/VoiceRecorder.h"

#include "client/core/media/WavFile.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "platform/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <mutex>

namespace Quelvan::Controls::Desktop {
namespace {

using Corvanti::Platform::IVoiceRecorder;
namespace LiveVoicePeaks = Core::Util::LiveVoicePeaks;

const QString FailedText = QStringLiteral("录音失败。");
const QString NothingRecordingText = QStringLiteral("没有正在进行的录音。");
// Frames the device may hold while the capture thread is busy (2 s).
constexpr int BufferedFrames = 20;

QString deviceText(const std::exception &e)
{
    const auto *ours = dynamic_cast<const Corvanti::Exception *>(&e);
    const QString text = (ours ? ours->message() : QString::fromUtf8(e.what())).trimmed();
    return text.isEmpty() ? FailedText : text;
}

QList<float> zeroPeaks()
{
    return QList<float>(LiveVoicePeaks::BarCount, 0.0f);
}

} // namespace

// What the capture thread shares with the recorder; whoever lets go last releases the device.
struct VoiceRecorder::Capture {
    std::unique_ptr<IVoiceRecorder> device;
    std::atomic<bool> running{false};
    std::atomic<bool> deviceOpen{false};
    QThread *thread = nullptr;
    std::atomic<bool> threadDone{false};

    mutable std::mutex lock;
    QByteArray samples;
    QList<float> peaks = zeroPeaks();

    ~Capture()
    {
        if (device && deviceOpen) {
            try {
                device->Stop();
            } catch (const std::exception &e) {
                Corvanti::Log::info(QStringLiteral("Microphone did not stop: ") + deviceText(e));
            }
        }
    }

    void Pump()
    {
        while (running.load()) {
            QByteArray frame;
            try {
                frame = device->Read();
            } catch (const std::exception &e) {
                Corvanti::Log::info(QStringLiteral("Microphone read failed: ") + deviceText(e));
                return;
            }
            if (frame.isEmpty())
                continue;
            std::lock_guard guard(lock);
            if (samples.size() + frame.size() <= MaxSampleBytes)
                samples.append(frame);
            LiveVoicePeaks::PushPeak(peaks, LiveVoicePeaks::PeakOfPcm16Mono(frame));
        }
    }
};

VoiceRecorder::VoiceRecorder() : VoiceRecorder([] { return Corvanti::Platform::CreateVoiceRecorder(); }) {}

VoiceRecorder::VoiceRecorder(DeviceFactory factory) : m_factory(std::move(factory)) {}

VoiceRecorder::~VoiceRecorder()
{
    CloseQuiet();
}

void VoiceRecorder::Start()
{
    CloseQuiet();
    try {
        auto capture = std::make_shared<Capture>();
        capture->device = m_factory ? m_factory() : nullptr;
        if (!capture->device)
            throw Corvanti::InvalidOperationException(FailedText);
        capture->device->Init(FrameSamples, -1, BufferedFrames, SampleRate);
        capture->deviceOpen = true;
        capture->device->Start();
        capture->running = true;
        // The thread holds the capture too, so a thread left behind by a stop still has its device.
        QThread *thread = QThread::create([capture]() mutable {
            capture->Pump();
            capture->threadDone = true;
            capture.reset(); // the device goes with the last holder, not with the thread object
        });
        thread->setObjectName(QStringLiteral("quelvan-wavein"));
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        capture->thread = thread;
        m_capture = std::move(capture);
        thread->start();
    } catch (const std::exception &e) {
        CloseQuiet();
        throw Corvanti::InvalidOperationException(deviceText(e));
    }
}

void VoiceRecorder::stopCapture()
{
    if (!m_capture)
        return;
    std::shared_ptr<Capture> capture = std::move(m_capture);
    capture->running = false;
    // A thread that ends on time is waited for; one that does not keeps the capture alive and
    // releases the device when its read returns.
    // The thread object is deleted only by this thread's event loop, which does not run meanwhile.
    if (capture->thread && !capture->threadDone)
        capture->thread->wait(QDeadlineTimer(StopWaitMs));
}

void VoiceRecorder::StopTo(const QString &path)
{
    if (!m_capture)
        throw Corvanti::InvalidOperationException(NothingRecordingText);
    std::shared_ptr<Capture> capture = m_capture;
    stopCapture();
    QByteArray samples;
    {
        std::lock_guard guard(capture->lock);
        samples = capture->samples;
    }
    capture.reset();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(absolute).absolutePath();
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(folder))
        throw Corvanti::StorageException(QStringLiteral("Cannot create the folder ") + folder);
    const QByteArray wav = Core::Util::WavFile::WritePcm16Mono(samples, SampleRate);
    QSaveFile file(absolute);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size() || !file.commit())
        throw Corvanti::StorageException(QStringLiteral("Cannot write the voice message: ") + file.errorString());
    Corvanti::Platform::PrivateFiles::Tighten(absolute);
}

void VoiceRecorder::CloseQuiet()
{
    try {
        stopCapture();
    } catch (const std::exception &e) {
        Corvanti::Log::info(QStringLiteral("Microphone did not close: ") + deviceText(e));
    }
}

QString VoiceRecorder::LivePeaksCsv() const
{
    if (!m_capture)
        return Core::Util::WavFile::FormatPeaksCsv(zeroPeaks());
    std::lock_guard guard(m_capture->lock);
    return Core::Util::WavFile::FormatPeaksCsv(m_capture->peaks);
}

bool VoiceRecorder::IsRecording() const
{
    return m_capture != nullptr;
}

} // namespace Quelvan::Controls::Desktop

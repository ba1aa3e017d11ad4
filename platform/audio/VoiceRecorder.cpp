/*
 * Records from a microphone on a separate thread and hands out frames of fixed size to a reader
 * that blocks. Init picks the device and format, Start creates the source on the new thread, and
 * Stop undoes that in reverse. The source writes into FrameSink, whose mutex and condition
 * variable join the two threads. When a resampler is set, the bytes are converted before they are
 * buffered, so Read sees the requested format either way.
 */
#include "platform/audio/VoiceRecorder.h"

#include "common/Errors.h"
#include "platform/audio/PcmResampler.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace Corvanti::Platform {

namespace {

// Collects what the audio source writes; the recording thread takes whole frames out.
class FrameSink : public QIODevice {
public:
    // The sink is only written to, but QIODevice demands this method.
    qint64 readData(char *, qint64) override { return 0; }
    qint64 writeData(const char *data, qint64 size) override
    {
        std::lock_guard lock(mutex);
        if (resampler)
            buffer.append(resampler->Push(QByteArrayView(data, size)));
        else
            buffer.append(data, size);
        if (buffer.size() > limit)
            buffer.remove(0, buffer.size() - limit); // the oldest frames go when nobody reads
        ready.notify_all();
        // Reports all bytes as taken, even if the resampler still holds some, so the source does
        // not treat the rest as unwritten.
        return size;
    }

    std::mutex mutex;
    std::condition_variable ready;
    QByteArray buffer;
    qint64 limit = 0;
    // Set when the device records in a format of its own.
    std::unique_ptr<PcmResampler> resampler;
};

class QtVoiceRecorder : public IVoiceRecorder {
public:
    ~QtVoiceRecorder() override { Stop(); }

    void Init(int frameLength, int deviceIndex, int bufferedFrames, int sampleRate) override
    {
        // Two bytes for each 16-bit mono sample: 512 samples make 1024 bytes.
        m_frameBytes = frameLength * 2;
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        // A negative index or one past the end means the default device: with two inputs, 0 and 1
        // select, -1 and 2 do not.
        QAudioDevice device =
            deviceIndex >= 0 && deviceIndex < inputs.size() ? inputs[deviceIndex] : QMediaDevices::defaultAudioInput();
        if (device.isNull())
            throw InvalidOperationException(QStringLiteral("没有可用的录音设备。"));
        m_format.setSampleRate(sampleRate);
        m_format.setChannelCount(1);
        m_format.setSampleFormat(QAudioFormat::Int16);
        m_captureFormat = m_format;
        // Changed without the lock, so Init must not run while a source is writing.
        m_sink.resampler.reset();
        // A device that will not record 16-bit mono at the rate asked records in its own format,
        // converted as it arrives.
        if (!device.isFormatSupported(m_format)) {
            const QAudioFormat own = device.preferredFormat();
            if (!PcmResampler::CanRead(own) || !device.isFormatSupported(own))
                throw InvalidOperationException(QStringLiteral("录音设备不能录制 16 位 PCM 音频。"));
            m_captureFormat = own;
            m_sink.resampler = std::make_unique<PcmResampler>(own, sampleRate);
        }
        m_device = device;
        // In bytes: 50 frames of 1024 allow 51200.
        m_sink.limit = qint64(m_frameBytes) * bufferedFrames;
    }

    void Start() override
    {
        // The source lives on a thread of its own with an event loop; this thread only reads.
        m_thread = std::make_unique<QThread>();
        m_thread->start();
        // The source can write only to a device that is open, so this precedes its start.
        m_sink.open(QIODevice::WriteOnly);
        m_context = std::make_unique<QObject>();
        m_context->moveToThread(m_thread.get());
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                // Created inside the call so that it belongs to the recording thread. The blocking
                // call returns once start() has run, and must not be made from that thread itself,
                // which would wait for itself.
                m_source = new QAudioSource(m_device, m_captureFormat);
                m_source->start(&m_sink);
            },
            Qt::BlockingQueuedConnection);
    }

    QByteArray Read() override
    {
        std::unique_lock lock(m_sink.mutex);
        // Waits at most two seconds for a whole frame; an empty result means none came, and bytes
        // of a part frame stay buffered.
        if (!m_sink.ready.wait_for(lock, std::chrono::seconds(2),
                                   [this] { return m_sink.buffer.size() >= m_frameBytes; }))
            return {};
        QByteArray frame = m_sink.buffer.left(m_frameBytes);
        m_sink.buffer.remove(0, m_frameBytes);
        return frame;
    }

    void Stop() override
    {
        // Makes a second Stop, or one without Start, harmless; the destructor relies on it.
        if (!m_thread)
            return;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                if (m_source) {
                    m_source->stop();
                    // Deleted on the thread it lives on, while that thread's event loop still
                    // runs.
                    delete m_source;
                    m_source = nullptr;
                }
            },
            Qt::BlockingQueuedConnection);
        m_thread->quit();
        // The thread must have ended before its QThread is destroyed, and the context goes once
        // nothing can run on it.
        m_thread->wait();
        m_context.reset();
        m_thread.reset();
        m_sink.close();
    }

private:
    int m_frameBytes = 1024;
    QAudioFormat m_format;
    QAudioFormat m_captureFormat;
    QAudioDevice m_device;
    FrameSink m_sink;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
    QAudioSource *m_source = nullptr;
};

} // namespace

std::unique_ptr<IVoiceRecorder> CreateVoiceRecorder()
{
    return std::make_unique<QtVoiceRecorder>();
}

} // namespace Corvanti::Platform

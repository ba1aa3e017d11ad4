/*
 * Wraps Qt's audio source and sink as the microphone and speaker of a call, both in 16-bit mono.
 * Opening takes whatever device is the default at that moment and fails rather than converting
 * when it does not support the rate. Recorded bytes are pushed to the caller's function from the
 * event loop, while play-out is driven by the caller, who asks Free and then calls Write.
 */
#include "platform/audio/CallAudioDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

namespace Corvanti::Platform {

namespace {

QAudioFormat monoFormat(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

class QtCallAudioInput : public ICallAudioInput {
public:
    ~QtCallAudioInput() override { Close(); }

    bool Open(int sampleRate, qsizetype bufferBytes, std::function<void(const QByteArray &)> recorded) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        const QAudioFormat format = monoFormat(sampleRate);
        if (device.isNull() || !device.isFormatSupported(format))
            return false;
        m_source = std::make_unique<QAudioSource>(device, format);
        // The size is in bytes and must be set before start(): 3200 bytes at 16000 Hz are 1600
        // samples, or 100 ms.
        m_source->setBufferSize(bufferBytes);
        QIODevice *io = m_source->start();
        if (!io || m_source->error() != QAudio::NoError) {
            Close();
            return false;
        }
        // The source owns io, and io is also the context of the connection, so the callback ends
        // with the source and never sees a dead device.
        QObject::connect(io, &QIODevice::readyRead, io, [io, recorded = std::move(recorded)] {
            const QByteArray block = io->readAll();
            if (!block.isEmpty())
                recorded(block);
        });
        return true;
    }

    void Close() override
    {
        if (m_source)
            m_source->stop();
        m_source.reset();
    }

private:
    std::unique_ptr<QAudioSource> m_source;
};

class QtCallAudioOutput : public ICallAudioOutput {
public:
    ~QtCallAudioOutput() override { Close(); }

    bool Open(int sampleRate, qsizetype bufferBytes) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        const QAudioFormat format = monoFormat(sampleRate);
        if (device.isNull() || !device.isFormatSupported(format))
            return false;
        m_sink = std::make_unique<QAudioSink>(device, format);
        m_sink->setBufferSize(bufferBytes);
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            Close();
            return false;
        }
        return true;
    }

    // Gives 0 while closed, so a caller that writes only what fits writes nothing then.
    qsizetype Free() override { return m_sink && m_io ? m_sink->bytesFree() : 0; }

    void Write(const QByteArray &pcm) override
    {
        // The number of bytes taken is not reported back, so callers must keep to Free().
        if (m_io)
            m_io->write(pcm);
    }

    void Close() override
    {
        if (m_sink)
            m_sink->stop();
        // The sink owns this device; the pointer is cleared before the sink goes so that Free and
        // Write never use it afterwards.
        m_io = nullptr;
        m_sink.reset();
    }

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
};

// What Open asks of the device, at either rate a call opens.
bool usable(const QAudioDevice &device)
{
    // One supported rate is enough here, so Open can still fail: a device with only 48000 Hz
    // counts as usable but refuses 16000.
    return !device.isNull() && (device.isFormatSupported(monoFormat(48000)) || device.isFormatSupported(monoFormat(16000)));
}

class QtCallAudioDevices : public ICallAudioDevices {
public:
    std::unique_ptr<ICallAudioInput> CreateInput() override { return std::make_unique<QtCallAudioInput>(); }
    std::unique_ptr<ICallAudioOutput> CreateOutput() override { return std::make_unique<QtCallAudioOutput>(); }
    // Replaces the inherited test, which would be true even without a microphone, since
    // CreateInput gives an object in any case.
    bool HasInput() override { return usable(QMediaDevices::defaultAudioInput()); }
    bool HasOutput() override { return usable(QMediaDevices::defaultAudioOutput()); }
};

} // namespace

ICallAudioDevices &SystemCallAudioDevices()
{
    // Built on the first call and kept until the program ends; callers share it and must not
    // delete it.
    static QtCallAudioDevices devices;
    return devices;
}

} // namespace Corvanti::Platform

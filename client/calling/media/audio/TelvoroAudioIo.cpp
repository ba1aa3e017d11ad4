#include "client/calling/media/audio/TelvoroAudioIo.h"

#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <future>

namespace Quelvan::Core::Util {

using Corvanti::Platform::ICallAudioDevices;

// A thread with an event loop on which one half of the device is opened, used and closed.
class TelvoroAudioIo::Pump : public QThread {
public:
    Pump(const QString &name, std::function<bool(QObject &)> open, std::function<void()> close)
        : m_open(std::move(open)), m_close(std::move(close))
    {
        setObjectName(name);
    }

    // Starts the thread and waits for its device to open.
    bool StartAndOpen()
    {
        std::future<bool> opened = m_opened.get_future();
        start();
        return opened.get();
    }

protected:
    void run() override
    {
        QObject context;
        const bool ok = m_open(context);
        m_opened.set_value(ok);
        if (ok)
            exec();
        m_close();
    }

private:
    std::function<bool(QObject &)> m_open;
    std::function<void()> m_close;
    std::promise<bool> m_opened;
};

namespace {
constexpr int PlayPollMs = 20;
} // namespace

TelvoroAudioIo::TelvoroAudioIo(int rate) : _rate(rate), _frameBytes(rate / 50 * 2) {}

TelvoroAudioIo::~TelvoroAudioIo()
{
    Dispose();
}

std::unique_ptr<TelvoroAudioIo> TelvoroAudioIo::TryStart()
{
    return TryStart(Corvanti::Platform::SystemCallAudioDevices());
}

std::unique_ptr<TelvoroAudioIo> TelvoroAudioIo::TryStart(ICallAudioDevices &devices)
{
    Missing missing;
    return TryStart(devices, missing);
}

std::unique_ptr<TelvoroAudioIo> TelvoroAudioIo::TryStart(ICallAudioDevices &devices, Missing &missing)
{
    // Both devices at one rate, else the rate at which more of them opened (48000 Hz when as many);
    // a device is missing when it opened at no rate. One attempt is closed before the next opens,
    // so that no device is ever open twice.
    const auto opened = [](const Missing &m) { return int(!m.Microphone) + int(!m.Speaker); };
    std::unique_ptr<TelvoroAudioIo> io;
    int bestRate = 0;
    missing = Missing{true, true};
    for (const int rate : {48000, 16000}) {
        Missing atRate;
        io.reset(new TelvoroAudioIo(rate));
        io->TryOpen(devices, atRate);
        if (opened(atRate) == 2) {
            missing = atRate;
            return io;
        }
        io->Dispose();
        io.reset();
        if (opened(atRate) > opened(missing)) {
            missing = atRate;
            bestRate = rate;
        }
    }
    if (bestRate == 0)
        return nullptr;
    // The better of the two, opened again.
    io.reset(new TelvoroAudioIo(bestRate));
    io->TryOpen(devices, missing);
    if (opened(missing) == 0) {
        io->Dispose();
        missing = Missing{true, true};
        return nullptr;
    }
    return io;
}

bool TelvoroAudioIo::TryOpen(ICallAudioDevices &devices, Missing &missing)
{
    _waveIn = devices.CreateInput();
    _waveOut = devices.CreateOutput();
    {
        std::lock_guard lock(_gate);
        _running = true;
    }
    bool speaker = false;
    if (_waveOut) {
        _outPump = std::make_unique<Pump>(
            QStringLiteral("telvoro-waveout"),
            [this](QObject &context) {
                if (!_waveOut->Open(_rate, qsizetype(PlayBufferCount) * _frameBytes))
                    return false;
                auto *timer = new QTimer(&context);
                QObject::connect(timer, &QTimer::timeout, &context, [this] { PlayPump(); });
                timer->start(PlayPollMs);
                std::lock_guard lock(_gate);
                _outWake = &context;
                return true;
            },
            [this] {
                {
                    std::lock_guard lock(_gate);
                    _outWake = nullptr;
                }
                _waveOut->Close();
            });
        speaker = _outPump->StartAndOpen();
    }
    missing.Speaker = !speaker;
    // Recording starts last, once the speaker is ready; without a speaker it records all the same.
    bool microphone = false;
    if (_waveIn) {
        _inPump = std::make_unique<Pump>(
            QStringLiteral("telvoro-wavein"),
            [this](QObject &) {
                return _waveIn->Open(_rate, qsizetype(BufferCount) * _frameBytes,
                                     [this](const QByteArray &bytes) { EmitCaptured(bytes); });
            },
            [this] { _waveIn->Close(); });
        microphone = _inPump->StartAndOpen();
    }
    missing.Microphone = !microphone;
    // A half that did not open is released now, as Dispose does: its thread joined, then its device,
    // then the thread's object; the other half goes on alone.
    if (!speaker && _outPump)
        _outPump->wait();
    if (!microphone && _inPump)
        _inPump->wait();
    if (!speaker)
        _waveOut.reset();
    if (!microphone)
        _waveIn.reset();
    if (!speaker)
        _outPump.reset();
    if (!microphone)
        _inPump.reset();
    _hasSpeaker = speaker;
    _hasMicrophone = microphone;
    return speaker && microphone;
}

void TelvoroAudioIo::EmitCaptured(const QByteArray &bytes)
{
    {
        std::lock_guard lock(_gate);
        if (_disposed || !_running)
            return;
    }
    _captureLeftover.append(bytes);
    const qsizetype frames = _captureLeftover.size() / _frameBytes;
    const auto *data = reinterpret_cast<const uchar *>(_captureLeftover.constData());
    QList<QList<qint16>> ready;
    for (qsizetype f = 0; f < frames; ++f) {
        QList<qint16> frame(_frameBytes / 2);
        for (qsizetype i = 0; i < frame.size(); ++i)
            frame[i] = qFromLittleEndian<qint16>(data + f * _frameBytes + i * 2);
        ready.append(_rate == 16000 ? Upsample3(frame) : frame);
    }
    _captureLeftover.remove(0, frames * _frameBytes);
    for (const QList<qint16> &frame : std::as_const(ready)) {
        {
            std::lock_guard lock(_gate);
            if (_disposed)
                return;
        }
        Q_EMIT Captured(frame);
    }
}

void TelvoroAudioIo::Play(const QList<qint16> &pcm)
{
    if (pcm.isEmpty() || !_hasSpeaker)
        return;
    const QList<qint16> frame = _rate == 16000 && pcm.size() == FrameSamples ? Downsample3(pcm) : pcm;
    std::lock_guard lock(_gate);
    // The receive thread may still call in while the call ends: after Dispose nothing is queued and
    // the play thread's objects are not touched.
    if (_disposed)
        return;
    if (_playQueue.size() > QueueKeep)
        _playQueue.pop_front();
    _playQueue.push_back(frame);
    if (_outWake && !_wakePending) {
        _wakePending = true;
        QMetaObject::invokeMethod(
            _outWake, [this] { PlayPump(); }, Qt::QueuedConnection);
    }
}

void TelvoroAudioIo::PlayPump()
{
    {
        std::lock_guard lock(_gate);
        _wakePending = false;
    }
    for (;;) {
        const qsizetype room = _waveOut->Free();
        if (room <= 0)
            return; // the speaker is full: the 20 ms timer comes back
        if (_playPending.isEmpty()) {
            QList<qint16> frame;
            {
                std::lock_guard lock(_gate);
                if (!_running || _playQueue.empty())
                    return;
                frame = std::move(_playQueue.front());
                _playQueue.pop_front();
            }
            _playPending.resize(frame.size() * 2);
            auto *out = reinterpret_cast<uchar *>(_playPending.data());
            for (qsizetype i = 0; i < frame.size(); ++i)
                qToLittleEndian<qint16>(frame[i], out + i * 2);
        }
        const qsizetype n = qMin(room, _playPending.size());
        _waveOut->Write(_playPending.first(n));
        _playPending.remove(0, n);
    }
}

void TelvoroAudioIo::Dispose()
{
    {
        std::lock_guard lock(_gate);
        if (_disposed)
            return;
        _disposed = true;
        _running = false;
        _playQueue.clear();
    }
    // Each thread closes its own half of the device as its loop ends.
    for (Pump *pump : {_inPump.get(), _outPump.get()}) {
        if (pump) {
            pump->quit();
            pump->wait();
        }
    }
    // Only now, with both threads joined, can nothing reach the devices any more.
    _waveIn.reset();
    _waveOut.reset();
    _inPump.reset();
    _outPump.reset();
}

QList<qint16> TelvoroAudioIo::Upsample3(const QList<qint16> &pcm)
{
    QList<qint16> out(pcm.size() * 3);
    for (qsizetype i = 0; i < pcm.size(); ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = pcm[i];
    return out;
}

QList<qint16> TelvoroAudioIo::Downsample3(const QList<qint16> &pcm)
{
    QList<qint16> out(pcm.size() / 3);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = qint16((int(pcm[3 * i]) + pcm[3 * i + 1] + pcm[3 * i + 2]) / 3); // truncates toward zero
    return out;
}

} // namespace Quelvan::Core::Util

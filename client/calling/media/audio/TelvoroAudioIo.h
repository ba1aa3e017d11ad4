#pragma once
// Call audio between the sound devices and the RTP layer: captured audio comes out as 20 ms frames
// of 960 samples (48 kHz, mono, 16-bit) and frames of the same shape are played, converted to and
// from 16 kHz when the device only opens at that rate.
//
// Threads: "telvoro-wavein" records and raises Captured (its subscribers run there: connect with
// Qt::DirectConnection); "telvoro-waveout" feeds the speaker from the play queue; Play is called
// from any thread (the network receive thread), even during and after Dispose, which then makes
// it do nothing. Each thread runs an event loop, on which its half of the device lives. Dispose
// (not from a Captured handler) joins both threads before it releases the devices.

#include "platform/audio/CallAudioDevice.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <deque>
#include <memory>
#include <mutex>

namespace Quelvan::Core::Util {

class TelvoroAudioIo : public QObject {
    Q_OBJECT
public:
    static constexpr int Bits = 16;
    static constexpr int Channels = 1;
    static constexpr int BufferCount = 4;     // 20 ms blocks the microphone holds
    static constexpr int PlayBufferCount = 8; // 20 ms blocks the speaker holds
    static constexpr int FrameSamples = 960;  // one 20 ms frame at 48 kHz
    static constexpr int QueueKeep = 25;      // frames kept before each enqueue

    // The default microphone and speaker at 48000 Hz, else at 16000 Hz; each opens on its own, so
    // that one goes on without the other; none when neither opens.
    static std::unique_ptr<TelvoroAudioIo> TryStart();
    static std::unique_ptr<TelvoroAudioIo> TryStart(Corvanti::Platform::ICallAudioDevices &devices);
    // Which device did not open.
    struct Missing {
        bool Microphone = false;
        bool Speaker = false;
    };
    static std::unique_ptr<TelvoroAudioIo> TryStart(Corvanti::Platform::ICallAudioDevices &devices, Missing &missing);
    ~TelvoroAudioIo() override;

    int SampleRate() const { return _rate; }
    // Captured is raised only with a microphone; Play does nothing without a speaker.
    bool HasMicrophone() const { return _hasMicrophone; }
    bool HasSpeaker() const { return _hasSpeaker; }
    // Queues one frame (960 samples expected) for play-out; the oldest goes when 26 wait.
    void Play(const QList<qint16> &pcm);
    void Dispose();

    // Every sample three times (16 kHz to 48 kHz).
    static QList<qint16> Upsample3(const QList<qint16> &pcm);
    // Each group of three samples averaged, truncated toward zero; a trailing partial group dropped.
    static QList<qint16> Downsample3(const QList<qint16> &pcm);

Q_SIGNALS:
    void Captured(const QList<qint16> &frame);

private:
    class Pump;

    explicit TelvoroAudioIo(int rate);
    bool TryOpen(Corvanti::Platform::ICallAudioDevices &devices, Missing &missing);
    void EmitCaptured(const QByteArray &bytes);
    void PlayPump();

    std::mutex _gate; // the play queue and the state flags
    const int _rate;
    const int _frameBytes;
    std::deque<QList<qint16>> _playQueue;
    QByteArray _captureLeftover; // capture thread only
    QByteArray _playPending;     // play thread only: the part of a frame the speaker had no room for
    std::unique_ptr<Corvanti::Platform::ICallAudioInput> _waveIn;
    std::unique_ptr<Corvanti::Platform::ICallAudioOutput> _waveOut;
    std::unique_ptr<Pump> _inPump;
    std::unique_ptr<Pump> _outPump;
    QObject *_outWake = nullptr; // lives on the play thread while it runs
    bool _wakePending = false;
    bool _running = false;
    // Set by TryOpen before the object is handed out.
    bool _hasMicrophone = false;
    bool _hasSpeaker = false;
    bool _disposed = false;
};

} // namespace Quelvan::Core::Util

#pragma once
// One voice message from the default microphone: 16 kHz mono 16-bit samples, read in frames of 1600
// samples (100 ms) by a thread named "quelvan-wavein", kept in memory (at most 300 s; later audio
// is dropped while the level bars keep moving) and written as a WAV file on stop.
//
// Threads: Start, StopTo, CloseQuiet and LivePeaksCsv are called from one thread (the UI thread);
// the capture thread only reads frames. The lock guards the samples and the bars. A capture thread
// that does not end within 1 s is left behind with the device: it owns both and releases the
// device itself once its last read returns.

#include "platform/audio/VoiceRecorder.h"

#include <QString>

#include <functional>
#include <memory>

namespace Quelvan::Controls::Desktop {

class VoiceRecorder {
public:
    static constexpr int SampleRate = 16000;
    static constexpr int FrameSamples = 1600;
    static constexpr qsizetype MaxSampleBytes = 9'600'000;
    static constexpr int StopWaitMs = 1000;

    using DeviceFactory = std::function<std::unique_ptr<Corvanti::Platform::IVoiceRecorder>()>;

    // The system's microphone.
    VoiceRecorder();
    explicit VoiceRecorder(DeviceFactory factory);
    ~VoiceRecorder();
    VoiceRecorder(const VoiceRecorder &) = delete;
    VoiceRecorder &operator=(const VoiceRecorder &) = delete;

    // Discards any earlier recording and starts a new one. Raises InvalidOperationException with
    // the device's text, or "录音失败。", after the recorder has returned to idle.
    void Start();
    // Ends the recording and writes the WAV file (folders created as needed). Raises
    // InvalidOperationException("没有正在进行的录音。") when nothing records, StorageException
    // when the file cannot be written.
    void StopTo(const QString &path);
    // Stops and forgets everything; never raises.
    void CloseQuiet();
    void Dispose() { CloseQuiet(); }

    // The 32 latest bars, oldest first.
    QString LivePeaksCsv() const;
    bool IsRecording() const;

private:
    struct Capture;

    void stopCapture();

    DeviceFactory m_factory;
    std::shared_ptr<Capture> m_capture;
};

} // namespace Quelvan::Controls::Desktop

#pragma once
// Microphone capture in fixed frames of 16-bit signed mono samples, read one frame at a time from
// the thread that records.

#include <QByteArray>
#include <QString>

#include <memory>

namespace Corvanti::Platform {

class IVoiceRecorder {
public:
    virtual ~IVoiceRecorder() = default;
    // Opens the device (-1: the default one) for frames of `frameLength` samples at `sampleRate`,
    // keeping up to `bufferedFrames` frames; throws Corvanti::Exception when it cannot.
    virtual void Init(int frameLength, int deviceIndex, int bufferedFrames, int sampleRate) = 0;
    virtual void Start() = 0;
    // The next frame (frameLength samples, little-endian), waiting for it; empty when none came.
    virtual QByteArray Read() = 0;
    virtual void Stop() = 0;
};

// The recorder over the system's audio input (Qt Multimedia).
std::unique_ptr<IVoiceRecorder> CreateVoiceRecorder();

} // namespace Corvanti::Platform

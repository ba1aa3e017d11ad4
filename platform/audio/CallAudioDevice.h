#pragma once
// A call's sound devices: the default microphone and speaker, 16-bit signed mono little-endian PCM
// at one sample rate. Each half is opened, used and closed on one thread of the caller's that runs
// an event loop (the system's audio objects live there and report through it).

#include <QByteArray>

#include <functional>
#include <memory>

namespace Corvanti::Platform {

class ICallAudioInput {
public:
    virtual ~ICallAudioInput() = default;
    // Starts recording at sampleRate, holding up to bufferBytes in the device; `recorded` is called
    // on this thread with each block of recorded bytes (any length). False when it cannot.
    virtual bool Open(int sampleRate, qsizetype bufferBytes, std::function<void(const QByteArray &)> recorded) = 0;
    virtual void Close() = 0;
};

class ICallAudioOutput {
public:
    virtual ~ICallAudioOutput() = default;
    // Starts play-out at sampleRate, the device holding up to bufferBytes. False when it cannot.
    virtual bool Open(int sampleRate, qsizetype bufferBytes) = 0;
    // Bytes the device takes now without waiting.
    virtual qsizetype Free() = 0;
    // Queues pcm for play-out (at most Free() bytes).
    virtual void Write(const QByteArray &pcm) = 0;
    virtual void Close() = 0;
};

class ICallAudioDevices {
public:
    virtual ~ICallAudioDevices() = default;
    virtual std::unique_ptr<ICallAudioInput> CreateInput() = 0;
    virtual std::unique_ptr<ICallAudioOutput> CreateOutput() = 0;
    // Whether there is a device to open, asked without opening it (a ringing call's card says what
    // is missing before the answer). Only opening tells for sure.
    virtual bool HasInput() { return CreateInput() != nullptr; }
    virtual bool HasOutput() { return CreateOutput() != nullptr; }
};

// The system's default input and output (Qt Multimedia).
ICallAudioDevices &SystemCallAudioDevices();

} // namespace Corvanti::Platform

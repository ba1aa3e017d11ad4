#pragma once
// Opus for call audio: 20 ms frames of 16-bit mono samples at 48 kHz, a constant 40 kbit/s with
// in-band forward error correction. Encode and Decode share one lock, so one codec serves the capture
// thread and the network receive thread at once.

#include <QByteArray>
#include <QList>

#include <array>
#include <mutex>

struct OpusEncoder;
struct OpusDecoder;

namespace Quelvan::Core::Util {

class TelvoroOpusCodec {
public:
    static constexpr int SampleRate = 48000;
    static constexpr int FrameSamples = 960;
    static constexpr int Bitrate = 40000;

    // What the encoder reports of its settings.
    struct EncoderSettings {
        int Bitrate = 0;
        bool Vbr = true;
        bool InbandFec = false;
        int Application = 0; // the library's OPUS_APPLICATION_* value
        bool Dtx = true;
        int Complexity = -1;
        int PacketLossPercent = -1;
    };

    // Throws InvalidOperationException when the library refuses an encoder or a decoder.
    TelvoroOpusCodec();
    ~TelvoroOpusCodec();
    TelvoroOpusCodec(const TelvoroOpusCodec &) = delete;
    TelvoroOpusCodec &operator=(const TelvoroOpusCodec &) = delete;

    // One packet of the first 960 samples (a shorter frame is padded with zeros); empty when the
    // encoder produced nothing. Throws ObjectDisposedException after Dispose and
    // InvalidOperationException when the encoder fails.
    QByteArray Encode(const QList<qint16> &pcm);
    // 960 samples: the packet decoded, or one concealed 20 ms frame for an empty packet. A corrupt
    // packet throws InvalidOperationException; after Dispose ObjectDisposedException.
    QList<qint16> Decode(const QByteArray &packet, bool fec);
    EncoderSettings Settings();
    void Dispose();

private:
    std::mutex _gate;
    OpusEncoder *_encoder = nullptr;
    OpusDecoder *_decoder = nullptr;
    std::array<unsigned char, 1275> _encodeBuf{};
    std::array<qint16, FrameSamples> _decodeBuf{};
    bool _disposed = false;
};

} // namespace Quelvan::Core::Util

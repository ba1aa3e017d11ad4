#pragma once
// Audio files the media tests write: a small valid WAV and bytes no decoder reads.

#include <QByteArray>

#include <cmath>

namespace Quelvan::Testing::AudioFiles {

inline QByteArray Le32(quint32 v)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((v >> shift) & 0xFF));
    return bytes;
}

inline QByteArray Le16(quint16 v)
{
    return Le32(v).left(2);
}

// Half a second of a 440 Hz tone, 8 kHz mono 16-bit PCM.
inline QByteArray SmallWav()
{
    QByteArray pcm;
    for (int i = 0; i < 4000; ++i) {
        const auto sample = quint16(qint16(8000 * std::sin(2 * M_PI * 440 * i / 8000.0)));
        pcm += Le16(sample);
    }
    return "RIFF" + Le32(36 + pcm.size()) + "WAVE" + "fmt " + Le32(16) + Le16(1) + Le16(1) + Le32(8000) + Le32(16000) +
           Le16(2) + Le16(16) + "data" + Le32(pcm.size()) + pcm;
}

// A fixed pseudo-random run of bytes.
inline QByteArray Garbage()
{
    QByteArray bytes;
    quint32 x = 2463534242u;
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x & 0xFF));
    }
    return bytes;
}

// The bytes behind a WAV file's first header: named and typed as audio, decoded by nothing.
inline QByteArray BehindWavHeader(const QByteArray &bytes)
{
    return "RIFF" + Le32(4 + quint32(bytes.size())) + "WAVE" + bytes;
}

} // namespace Quelvan::Testing::AudioFiles

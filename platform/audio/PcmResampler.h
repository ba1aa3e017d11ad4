#pragma once
// Turns what an audio input gives in its own format (any rate, channel count and sample format
// Qt Multimedia names) into 16-bit signed little-endian mono at the rate the recorder wants: the
// channels averaged, the rate changed by linear interpolation. Chunks may end anywhere, even inside
// a sample; the remainder waits for the next chunk.

#include <QAudioFormat>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Corvanti::Platform {

class PcmResampler {
public:
    // False for a format the resampler cannot read (no rate, no channels, unknown samples).
    static bool CanRead(const QAudioFormat &source);

    PcmResampler(const QAudioFormat &source, int targetRate);

    // The converted samples of everything pushed so far that can be converted yet.
    QByteArray Push(QByteArrayView chunk);

private:
    float readSample(const char *at) const;

    QAudioFormat m_source;
    int m_bytesPerFrame = 0;
    double m_step = 1.0;
    double m_position = 0.0;
    QByteArray m_partialFrame;
    QList<float> m_pending;
};

} // namespace Corvanti::Platform

/*
 * Converts audio in a stream: Push cuts the bytes into frames, averages each frame to one float,
 * then walks over those floats in steps of source rate divided by target rate. Unfinished bytes,
 * unused floats and the fractional position carry over between calls, so one object serves one
 * stream and its chunks must come in order.
 */
#include "platform/audio/PcmResampler.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvanti::Platform {

bool PcmResampler::CanRead(const QAudioFormat &source)
{
    return source.sampleRate() > 0 && source.channelCount() > 0 &&
           (source.sampleFormat() == QAudioFormat::UInt8 || source.sampleFormat() == QAudioFormat::Int16 ||
            source.sampleFormat() == QAudioFormat::Int32 || source.sampleFormat() == QAudioFormat::Float);
}

// An unreadable format leaves the frame size at 0, which makes Push return nothing and also keeps
// it from dividing by zero.
PcmResampler::PcmResampler(const QAudioFormat &source, int targetRate)
    : m_source(source), m_bytesPerFrame(CanRead(source) ? source.bytesPerFrame() : 0),
      m_step(CanRead(source) && targetRate > 0 ? double(source.sampleRate()) / targetRate : 1.0)
{}

float PcmResampler::readSample(const char *at) const
{
    // Qt's samples are in the machine's byte order.
    switch (m_source.sampleFormat()) {
    case QAudioFormat::UInt8:
        // Unsigned samples have their silence at 128: 0 becomes -1.0 and 128 becomes 0.0.
        return (float(quint8(*at)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        memcpy(&v, at, sizeof v);
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        memcpy(&v, at, sizeof v);
        return float(double(v) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float v;
        memcpy(&v, at, sizeof v);
        // A NaN or infinity would spoil the average and the rounding, so it counts as silence.
        return std::isfinite(v) ? v : 0.0f;
    }
    default:
        return 0.0f;
    }
}

QByteArray PcmResampler::Push(QByteArrayView chunk)
{
    if (m_bytesPerFrame <= 0)
        return {};
    QByteArray input = m_partialFrame + chunk.toByteArray();
    const qsizetype frames = input.size() / m_bytesPerFrame;
    // With 4-byte frames, 10 bytes give two frames and leave 2 bytes for the next call.
    m_partialFrame = input.mid(frames * m_bytesPerFrame);
    const int channels = m_source.channelCount();
    const int bytesPerSample = m_source.bytesPerSample();
    for (qsizetype f = 0; f < frames; ++f) {
        const char *frame = input.constData() + f * m_bytesPerFrame;
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += readSample(frame + c * bytesPerSample);
        m_pending.append(sum / float(channels));
    }
    QByteArray out;
    // Each output sample lies between two input samples; the last one waits for its right neighbour.
    while (m_position + 1.0 < double(m_pending.size()) ||
           (m_step == 1.0 && m_position < double(m_pending.size()))) {
        const qsizetype i = qsizetype(m_position);
        const float fraction = float(m_position - double(i));
        const float left = m_pending[i];
        const float right = i + 1 < m_pending.size() ? m_pending[i + 1] : left;
        const float value = std::clamp(left + (right - left) * fraction, -1.0f, 1.0f);
        // Scaling by 32767 keeps both ends, -32767 and 32767, within 16 bits.
        const qint16 sample = qint16(std::lround(value * 32767.0f));
        uchar bytes[2];
        qToLittleEndian<qint16>(sample, bytes);
        out.append(reinterpret_cast<const char *>(bytes), 2);
        m_position += m_step;
    }
    // The position may lie beyond the pending samples. At step 3 with two samples, one is output
    // and the position becomes 3; both are dropped and 1.0 remains, so the next call skips one
    // sample.
    const qsizetype consumed = std::min<qsizetype>(qsizetype(m_position), m_pending.size());
    m_pending.remove(0, consumed);
    m_position -= double(consumed);
    return out;
}

} // namespace Corvanti::Platform

#pragma once
// Local media files that are not plain WAV, read through the system's media framework (libav's
// demuxers and decoders): the playing time of an audio file, its waveform bars, and a small BMP
// poster of a video's first picture. It only reads, synchronously on the caller's thread; a
// missing, unreadable or unsupported file answers nothing and nothing is thrown. Only the named
// file is read: a container that refers to other files or addresses gets none of them.

#include "client/core/media/WavFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

class MediaFoundationAudio {
public:
    // The largest decoded first picture accepted, in the decoder's own pixel format.
    static constexpr qint64 MaxVideoFrameBytes = 33554432;
    // The poster's longer edge; smaller videos are not enlarged.
    static constexpr int PosterMaxEdge = 150;
    // The most decoded PCM read for peaks; longer audio is cut there.
    static constexpr qint64 MaxPcmBytes = 20971520;
    static constexpr int MaxVideoSide = 4096;
    static constexpr int MaxPosterReads = 8;

    // The file's playing time; none without an audio stream or a known positive duration.
    static std::optional<double> TryGetDurationSeconds(const QString &path);
    // The first audio stream as 16-bit PCM (at most MaxPcmBytes), reduced to 4..64 bars.
    static std::optional<QList<float>> TryGetPeaks(const QString &path, int barCount);
    // The first video picture as a complete BMP file, its longer edge at most PosterMaxEdge.
    static std::optional<QByteArray> TryGetFirstVideoFrameBmp(const QString &path);

    // Bars over interleaved 16-bit little-endian PCM: barCount held to 4..64 and to the number of
    // frames; each bar the largest absolute sample of its stretch (-32768 counts as 32767) / 32767.
    static std::optional<QList<float>> PeaksFromPcm16(const QByteArray &pcm, int channels, int barCount);
    // The BMP poster of 32-bit pixels (B, G, R, X), nearest neighbour; a negative stride means the
    // rows are stored bottom-up.
    static std::optional<QByteArray> ToScaledBmp(const QByteArray &pixels, qint32 width, qint32 height, qint32 stride);
};

// The decoder AudioWaveform asks for files that are not WAV.
class MediaFoundationAudioDecoder final : public IAudioFileDecoder {
public:
    std::optional<double> TryGetDurationSeconds(const QString &path) const override;
    std::optional<QList<float>> TryGetPeaks(const QString &path, int barCount) const override;
};

} // namespace Quelvan::Core::Util

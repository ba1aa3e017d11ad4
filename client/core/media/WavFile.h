#pragma once
// Voice notes as 16-bit mono PCM in a WAV container: writing the container, and reading the
// playing time and the waveform bars of a received WAV file.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util::WavFile {

inline constexpr int DefaultPeakCount = 32;

// The 44-byte RIFF header followed by the PCM bytes unchanged; raises ArgumentException
// ("sampleRate") for a sample rate that is not positive.
QByteArray WritePcm16Mono(QByteArrayView pcm, int sampleRate);

// Playing time of the "data" chunk; none for anything that is not a readable WAV.
std::optional<double> TryGetDurationSeconds(const QByteArray &wav);
std::optional<double> TryGetDurationSeconds(const QString &path);

// Bars of 0..1 (the loudest sample of each stretch over 32767) for 16-bit PCM; the bar count is
// held to 4..64 and to the number of frames. None for anything else.
std::optional<QList<float>> TryGetPeaks(const QByteArray &wav, int barCount);
std::optional<QList<float>> TryGetPeaks(const QString &path, int barCount);
// The same bars for interleaved little-endian 16-bit samples of `channels` channels (at least 1).
std::optional<QList<float>> PeaksOfPcm16(QByteArrayView pcm, int channels, int barCount);

// Each peak as "0.###" (invariant), joined by ","; values outside 0..1 and non-finite ones are
// held to 0..1 first.
QString FormatPeaksCsv(const QList<float> &peaks);

// "m:ss" of the seconds rounded to the nearest whole second (ties to even); negative, NaN and
// infinite values count as 0.
QString FormatDuration(double seconds);

// The four bytes at offset are the ASCII of id.
bool IsChunk(QByteArrayView wav, qsizetype offset, const QString &id);
// Writes each character of text as one byte from offset on.
void WriteAscii(QByteArray &dest, qsizetype offset, const QString &text);

} // namespace Quelvan::Core::Util::WavFile

namespace Quelvan::Core::Util::LiveVoicePeaks {

inline constexpr int BarCount = 32;

// The loudest little-endian 16-bit sample of the span over 32767, in 0..1; 0 for an empty span.
float PeakOfPcm16Mono(QByteArrayView pcm);
// Moves every bar one place towards the start and puts the peak (held to 0..1) last.
void PushPeak(QList<float> &bars, float peak);

} // namespace Quelvan::Core::Util::LiveVoicePeaks

namespace Quelvan::Core::Util {

// The media decoder that reads audio files other than WAV (the calling side's decoder).
class IAudioFileDecoder {
public:
    virtual ~IAudioFileDecoder() = default;
    virtual std::optional<double> TryGetDurationSeconds(const QString &path) const = 0;
    virtual std::optional<QList<float>> TryGetPeaks(const QString &path, int barCount) const = 0;
};

} // namespace Quelvan::Core::Util

namespace Quelvan::Core::Util::AudioWaveform {

// The WAV reading of the file, else the decoder's (none without a decoder).
std::optional<double> TryGetDurationSeconds(const QString &path, const IAudioFileDecoder *decoder = nullptr);
std::optional<QList<float>> TryGetPeaks(const QString &path, int barCount, const IAudioFileDecoder *decoder = nullptr);

} // namespace Quelvan::Core::Util::AudioWaveform

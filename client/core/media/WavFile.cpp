/*
 * Writes a 44-byte header in front of raw PCM and, going the other way, gets playing time and
 * waveform bars out of WAV bytes. Reading starts in formattedLayout, which checks the RIFF mark
 * and walks the chunks; the duration and peak readers then work from the Format and data range it
 * hands back. The path overloads load the whole file and pass it to the byte overloads.
 * AudioWaveform tries that WAV reading first and turns to the caller's decoder when it gives
 * nothing. The readers report unusable input as an empty optional, not as an exception.
 */
#include "client/core/media/WavFile.h"

#include "common/Errors.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace Quelvan::Core::Util {
namespace {

// Each byte passes through quint8 first: a plain char may be signed, and 0x80 or more would then
// fill the upper bits with ones. The caller has to make sure that at + 1 is inside the view.
quint16 u16(QByteArrayView b, qint64 at)
{
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

// Little-endian like u16: the bytes 80 BB 00 00 give 0xBB80, which is 48000. Here at + 3 has to be
// inside the view.
quint32 u32(QByteArrayView b, qint64 at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

void put16(QByteArray &b, qsizetype at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

bool isRiff(QByteArrayView wav)
{
    return wav.size() >= 44 && WavFile::IsChunk(wav, 0, QStringLiteral("RIFF"));
}

struct Format {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bits = 0;
};

// Offsets count from the start of the file, and dataLength is already cut to the bytes present, so
// the range can be sliced without another check.
struct Layout {
    std::optional<Format> format; // the first "fmt " chunk before "data"
    qint64 dataStart = 0;
    qint64 dataLength = 0;
};

// Walks the chunks after "WAVE". Sizes are unsigned 32-bit and offsets 64-bit; a chunk of odd size
// is followed by one pad byte. None when no "data" chunk is reached.
std::optional<Layout> walk(QByteArrayView wav)
{
    Layout layout;
    const qint64 end = wav.size();
    qint64 offset = 12;
    // Eight bytes are the chunk's id and size; with fewer left there is no header to read.
    while (offset + 8 <= end) {
        const quint32 size = u32(wav, offset + 4);
        if (WavFile::IsChunk(wav, offset, QStringLiteral("data"))) {
            layout.dataStart = offset + 8;
            // The declared size may exceed what the file holds. In a 100-byte file with "data" at
            // 36 and a declared size of 1000, dataStart is 44 and the length becomes 56.
            layout.dataLength = std::clamp<qint64>(qint64(size), 0, end - layout.dataStart);
            return layout;
        }
        // The fields read below end at byte 16 of the chunk, so a shorter chunk, or one running
        // past the end of the file, is passed over and a later one may still serve.
        if (!layout.format && WavFile::IsChunk(wav, offset, QStringLiteral("fmt ")) && size >= 16 &&
            offset + 8 + qint64(size) <= end) {
            const qint64 c = offset + 8;
            layout.format = Format{u16(wav, c), u16(wav, c + 2), u32(wav, c + 4), u16(wav, c + 14)};
        }
        // The sum is 64-bit, so a size near 4 GiB leads past the end and stops the loop instead of
        // wrapping back. A size of 5 advances 8 + 5 + 1 = 14 bytes.
        offset += 8 + qint64(size) + (size & 1);
    }
    return std::nullopt;
}

// The layout of a RIFF file whose "fmt " chunk comes before its "data" chunk; none otherwise.
std::optional<Layout> formattedLayout(QByteArrayView wav)
{
    if (!isRiff(wav))
        return std::nullopt;
    auto layout = walk(wav);
    if (!layout || !layout->format)
        return std::nullopt;
    return layout;
}

std::optional<QByteArray> readWhole(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got, so only the error state tells a failed read from a shorter
    // recording.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

float clamp01(float v)
{
    // Comparisons with NaN are false, so std::clamp would let it through.
    if (std::isnan(v))
        return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

int absSample(qint16 s)
{
    // The magnitude 32768 would give slightly more than 1 when divided by 32767, so it counts as
    // 32767.
    return s == -32768 ? 32767 : std::abs(int(s));
}

} // namespace

QByteArray WavFile::WritePcm16Mono(QByteArrayView pcm, int sampleRate)
{
    if (sampleRate <= 0)
        throw Corvanti::ArgumentException(QStringLiteral("Specified argument was out of the range of valid values."),
                                          QStringLiteral("sampleRate"));
    QByteArray out(44 + pcm.size(), '\0');
    WriteAscii(out, 0, QStringLiteral("RIFF"));
    // The RIFF size leaves out its own eight-byte chunk header: 44 - 8 = 36 bytes plus the
    // samples.
    put32(out, 4, quint32(36 + pcm.size()));
    WriteAscii(out, 8, QStringLiteral("WAVE"));
    WriteAscii(out, 12, QStringLiteral("fmt "));
    put32(out, 16, 16);
    // Tag 1 means plain PCM, the only tag TryGetPeaks accepts; the 1 after it is the channel
    // count.
    put16(out, 20, 1);
    put16(out, 22, 1);
    put32(out, 24, quint32(sampleRate));
    // Bytes per second at two bytes a sample: 16000 Hz gives 32000. The block size of 2 and the 16
    // bits below must agree with it.
    put32(out, 28, quint32(sampleRate) * 2);
    put16(out, 32, 2);
    put16(out, 34, 16);
    WriteAscii(out, 36, QStringLiteral("data"));
    put32(out, 40, quint32(pcm.size()));
    std::copy(pcm.begin(), pcm.end(), out.begin() + 44);
    return out;
}

std::optional<double> WavFile::TryGetDurationSeconds(const QByteArray &wav)
{
    const auto layout = formattedLayout(wav);
    if (!layout)
        return std::nullopt;
    const Format &f = *layout->format;
    if (f.channels == 0 || f.sampleRate == 0 || f.bits == 0)
        return std::nullopt;
    // Fewer than 8 bits make bits / 8 zero, which the next check catches before the division. At
    // 16000 Hz, mono, 16 bits, 48000 data bytes last 48000 / 32000 = 1.5 seconds.
    const qint64 bytesPerSecond = qint64(f.sampleRate) * f.channels * (f.bits / 8);
    if (bytesPerSecond <= 0)
        return std::nullopt;
    return double(layout->dataLength) / double(bytesPerSecond);
}

std::optional<double> WavFile::TryGetDurationSeconds(const QString &path)
{
    const auto bytes = readWhole(path);
    return bytes ? TryGetDurationSeconds(*bytes) : std::nullopt;
}

std::optional<QList<float>> WavFile::TryGetPeaks(const QByteArray &wav, int barCount)
{
    const auto layout = formattedLayout(wav);
    if (!layout)
        return std::nullopt;
    const Format &f = *layout->format;
    if (f.tag != 1 || f.channels == 0 || f.bits != 16)
        return std::nullopt;
    return PeaksOfPcm16(QByteArrayView(wav).sliced(layout->dataStart, layout->dataLength), f.channels, barCount);
}

std::optional<QList<float>> WavFile::PeaksOfPcm16(QByteArrayView pcm, int channels, int barCount)
{
    if (channels <= 0)
        return std::nullopt;
    const qint64 frameBytes = qint64(channels) * 2;
    // Whole division drops an incomplete frame at the end.
    const qint64 frames = pcm.size() / frameBytes;
    if (frames <= 0)
        return std::nullopt;
    // No more bars than frames, so that each bar has a frame of its own: asking for 100 bars of 10
    // frames gives 10.
    const qint64 bars = std::min<qint64>(std::clamp(barCount, 4, 64), frames);
    const char *data = pcm.data();
    QList<float> peaks;
    peaks.reserve(bars);
    for (qint64 i = 0; i < bars; ++i) {
        // Multiplying before dividing spreads the remainder without gaps or overlaps: 10 frames in
        // 4 bars start at 0, 2, 5 and 7.
        const qint64 from = frames * i / bars;
        const qint64 to = std::max(frames * (i + 1) / bars, from + 1);
        int loudest = 0;
        for (qint64 frame = from; frame < to; ++frame) {
            const char *p = data + frame * frameBytes;
            for (int ch = 0; ch < channels; ++ch) {
                const qint16 s = qint16(quint16(quint8(p[2 * ch])) | quint16(quint8(p[2 * ch + 1])) << 8);
                loudest = std::max(loudest, absSample(s));
            }
        }
        peaks.append(clamp01(float(loudest) / 32767.0f));
    }
    return peaks;
}

std::optional<QList<float>> WavFile::TryGetPeaks(const QString &path, int barCount)
{
    const auto bytes = readWhole(path);
    return bytes ? TryGetPeaks(*bytes, barCount) : std::nullopt;
}

QString WavFile::FormatPeaksCsv(const QList<float> &peaks)
{
    QStringList parts;
    parts.reserve(peaks.size());
    for (float peak : peaks) {
        float v = peak;
        if (std::isinf(v))
            v = v > 0 ? 1.0f : 0.0f;
        QString text = QString::number(double(clamp01(v)), 'f', 3);
        // The decimal point stops the trimming of zeros: "0.500" becomes "0.5", and "0.000"
        // becomes "0." and then "0".
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        parts.append(text);
    }
    return parts.join(u',');
}

QString WavFile::FormatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Rounded to the nearest whole second, a tie to the even neighbour.
    const double rounded = std::nearbyint(std::min(seconds, 9.0e15));
    const qint64 total = qint64(rounded);
    // Minutes do not roll over into hours: 3661 seconds give "61:01", and 2.5 seconds round to
    // "0:02".
    return QString::number(total / 60) + u':' + QStringLiteral("%1").arg(total % 60, 2, 10, QChar(u'0'));
}

bool WavFile::IsChunk(QByteArrayView wav, qsizetype offset, const QString &id)
{
    if (offset < 0 || id.size() != 4 || offset + 4 > wav.size())
        return false;
    for (int i = 0; i < 4; ++i)
        if (quint8(wav[offset + i]) != id[i].unicode())
            return false;
    return true;
}

// The buffer must already be long enough, as WritePcm16Mono makes it before its first write.
void WavFile::WriteAscii(QByteArray &dest, qsizetype offset, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        dest[offset + i] = char(text[i].unicode());
}

float LiveVoicePeaks::PeakOfPcm16Mono(QByteArrayView pcm)
{
    int loudest = 0;
    // An odd byte at the end is not half read as a sample; it is left out.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        const qint16 s = qint16(quint16(quint8(pcm[i])) | quint16(quint8(pcm[i + 1])) << 8);
        loudest = std::max(loudest, absSample(s));
    }
    return clamp01(float(loudest) / 32767.0f);
}

void LiveVoicePeaks::PushPeak(QList<float> &bars, float peak)
{
    if (bars.isEmpty())
        return;
    // The list keeps its length: pushing 0.9 onto 0.1, 0.2, 0.3 leaves 0.2, 0.3, 0.9.
    std::move(bars.begin() + 1, bars.end(), bars.begin());
    bars.last() = clamp01(peak);
}

std::optional<double> AudioWaveform::TryGetDurationSeconds(const QString &path, const IAudioFileDecoder *decoder)
{
    if (const auto wav = WavFile::TryGetDurationSeconds(path))
        return wav;
    return decoder ? decoder->TryGetDurationSeconds(path) : std::nullopt;
}

std::optional<QList<float>> AudioWaveform::TryGetPeaks(const QString &path, int barCount,
                                                       const IAudioFileDecoder *decoder)
{
    if (path.trimmed().isEmpty())
        return std::nullopt;
    if (auto wav = WavFile::TryGetPeaks(path, barCount); wav && !wav->isEmpty())
        return wav;
    if (!decoder)
        return std::nullopt;
    // A decoder's numbers come from a file someone sent: keep them in 0..1, NaN as 0.
    auto peaks = decoder->TryGetPeaks(path, barCount);
    if (peaks)
        for (float &peak : *peaks)
            peak = clamp01(peak);
    return peaks;
}

} // namespace Quelvan::Core::Util

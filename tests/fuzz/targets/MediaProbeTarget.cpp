// Media files a peer sends (voice notes, audio and video attachments) into the probe that reads
// them: the playing time, the waveform bars and the poster of the file, and the bars and pictures
// made from raw samples and pixels. Whatever the bytes, each answers with its result or none.
#include "client/calling/media/MediaFoundationAudio.h"
#include "client/calling/media/video/TelvoroScreenIo.h"
#include "client/calling/media/video/TelvoroVideoIo.h"
#include "client/core/media/WavFile.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

using Quelvan::Core::Util::MediaFoundationAudio;
using Quelvan::Core::Util::TelvoroScreenIo;
using Quelvan::Core::Util::TelvoroVideoIo;

namespace {

// Drives the media probe with one of three inputs chosen by the low two bits of the first byte: a
// file on disk (0 and 3), raw 16-bit samples (1) or raw pixels with fuzzed dimensions (2). For
// files, the higher bits of that byte also choose the extension and the number of bars, so the
// name need not match the content. Absent durations, bars and pictures are accepted, while
// returned ones must pass the checks or the process aborts. Scratch files share a temporary
// directory, one name per extension, and are overwritten by later runs.
QString scratchFile(int kind)
{
    static QTemporaryDir dir;
    static const char *extensions[] = {"mp4", "ogg", "mp3", "webm", "gif", "wav", "mkv", "m4a"};
    return dir.filePath(QStringLiteral("received.") + QLatin1String(extensions[kind & 7]));
}

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "media_probe: %s\n", what);
        std::abort();
    }
}

// A returned list has 1 to 64 bars whatever was asked for; the callers ask for as few as -8 and as
// many as 247.
void checkPeaks(const std::optional<QList<float>> &peaks)
{
    if (!peaks)
        return;
    check(!peaks->isEmpty() && peaks->size() <= 64, "bar count out of bounds");
    for (float peak : *peaks)
        check(std::isfinite(peak) && peak >= 0 && peak <= 1, "bar out of 0..1");
}

void checkBmp(const std::optional<QByteArray> &bmp, int maxEdge)
{
    if (!bmp)
        return;
    // 58 bytes is the 14-byte file header, the 40-byte info header and one 4-byte row. The reads
    // at offsets 2, 18 and 22 rely on this check having passed.
    check(bmp->size() >= 58 && bmp->startsWith("BM"), "not a BMP");
    check(qFromLittleEndian<quint32>(bmp->constData() + 2) == quint32(bmp->size()), "BMP size field");
    const qint32 width = qFromLittleEndian<qint32>(bmp->constData() + 18);
    // Read as signed, so a top-down BMP, which stores a negative height, fails the check below.
    const qint32 height = qFromLittleEndian<qint32>(bmp->constData() + 22);
    check(width >= 1 && height >= 1 && width <= maxEdge && height <= maxEdge, "BMP larger than its edge");
}

} // namespace

void RunMediaProbe(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    switch (mode & 3) {
    case 0:
    case 3: {
        const QByteArray bytes = in.rest();
        const QString path = scratchFile(mode >> 2);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return;
        file.close();
        if (const auto seconds = MediaFoundationAudio::TryGetDurationSeconds(path))
            check(std::isfinite(*seconds) && *seconds > 0, "duration not positive");
        // Bits 5 to 7 give 0 to 84 bars in steps of 12. The WAV seed's byte is 116: extension
        // index 5, "wav", and 3 * 12 = 36 bars.
        checkPeaks(MediaFoundationAudio::TryGetPeaks(path, int(mode >> 5) * 12));
        checkBmp(MediaFoundationAudio::TryGetFirstVideoFrameBmp(path), MediaFoundationAudio::PosterMaxEdge);
        break;
    }
    case 1: {
        // Channels run from -1 to 7 and bars from -8 to 247, so zero and negative counts are
        // covered. The seed's bytes 2 and 40 mean 1 channel and 32 bars.
        const int channels = int(in.byte() % 9) - 1;
        const int bars = int(in.byte()) - 8;
        checkPeaks(MediaFoundationAudio::PeaksFromPcm16(in.rest(), channels, bars));
        break;
    }
    default: {
        // Sizes around the pixels given, strides of either sign and of any length.
        const int width = int(in.byte() % 64) - 2;
        const int height = int(in.byte() % 64) - 2;
        // Gives -512 to 511, including strides that are not a multiple of the 4-byte pixel. The
        // seed's 24 gives 96, exactly one row of 24 pixels, and -24 gives -96 for rows in reverse
        // order.
        const int stride = int(qint8(in.byte())) * 4 + int(in.byte() % 4);
        const QByteArray pixels = in.rest();
        checkBmp(MediaFoundationAudio::ToScaledBmp(pixels, width, height, stride), MediaFoundationAudio::PosterMaxEdge);
        checkBmp(TelvoroVideoIo::ToBmp(pixels, width, height, stride, 16), 64);
        if (const auto jpeg = TelvoroVideoIo::ToJpeg(pixels, width, height, stride, 16))
            check(!QImage::fromData(*jpeg).isNull(), "preview does not decode");
        const QByteArray scaled = TelvoroScreenIo::ScaleBgra(pixels, width, height, stride, 8, 6);
        // Unlike the calls above, ScaleBgra has no absent result: it must return the full 192
        // bytes even for a zero or negative source size.
        check(scaled.size() == 8 * 6 * 4, "scaled frame size");
        break;
    }
    }
}

QList<QByteArray> MediaProbeSeeds()
{
    QByteArray pcm;
    for (int i = 0; i < 400; ++i) {
        char sample[2];
        // Stored little-endian, as WAV data requires whatever the host's byte order. The 400
        // samples last 0.05 seconds at the 8000 Hz used below.
        qToLittleEndian<qint16>(qint16(std::lround(12000 * std::sin(i / 6.0))), sample);
        pcm.append(sample, 2);
    }
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // RGB32 rows of 24 pixels take 96 bytes and need no padding, so the copy is 96 * 16 = 1536
    // bytes and matches the stride passed to ToBmp.
    const QByteArray pixels(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes());
    const QByteArray bmp = TelvoroVideoIo::ToBmp(pixels, 24, 16, 96, 320).value_or(QByteArray());
    return {QByteArray(1, char(0 | (5 << 2) | (3 << 5))) + Quelvan::Core::Util::WavFile::WritePcm16Mono(pcm, 8000),
            QByteArray(1, char(0 | (1 << 5))) + png,
            QByteArray(1, char(0)) + bmp,
            QByteArray(1, char(1)) + QByteArray(1, char(2)) + QByteArray(1, char(40)) + pcm,
            QByteArray(1, char(2)) + QByteArray(1, char(24 + 2)) + QByteArray(1, char(16 + 2)) +
                QByteArray(1, char(24)) + QByteArray(1, char(0)) + pixels,
            QByteArray(1, char(2)) + QByteArray(1, char(24 + 2)) + QByteArray(1, char(16 + 2)) +
                QByteArray(1, char(-24)) + QByteArray(1, char(0)) + pixels};
}

} // namespace Corvanti::Fuzz

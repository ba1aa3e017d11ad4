// WAV files a user picks or a peer sends: the duration and the peak bars read from the bytes.
#include "client/core/media/WavFile.h"
#include "tests/fuzz/targets/FuzzTargets.h"

namespace Corvanti::Fuzz {

void RunWav(QByteArrayView data)
{
    InputReader in(data);
    // The remainder gives 0 to 79 bars, so a request for no bars is tried too; a byte of 92 gives
    // 12.
    const int bars = in.byte() % 80;
    const QByteArray wav = in.rest();
    RejectingCleanly([&] {
        const auto seconds = Quelvan::Core::Util::WavFile::TryGetDurationSeconds(wav);
        if (seconds)
            (void)Quelvan::Core::Util::WavFile::FormatDuration(*seconds);
    });
    RejectingCleanly([&] {
        const auto peaks = Quelvan::Core::Util::WavFile::TryGetPeaks(wav, bars);
        if (peaks)
            (void)Quelvan::Core::Util::WavFile::FormatPeaksCsv(*peaks);
    });
}

QList<QByteArray> WavSeeds()
{
    QByteArray pcm;
    for (int i = 0; i < 64; ++i) {
        // A ramp from -16000 up to 14000, repeated four times. The low byte goes first below, so
        // -16000 is stored as 80 C1.
        const qint16 sample = qint16((i % 16) * 2000 - 16000);
        pcm.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
    }
    // Each seed starts with the byte RunWav takes as the bar count: 12 bars for 64 samples, 0 bars
    // for a file without samples.
    return {QByteArray(1, char(12)) + Quelvan::Core::Util::WavFile::WritePcm16Mono(pcm, 8000),
            QByteArray(1, char(0)) + Quelvan::Core::Util::WavFile::WritePcm16Mono({}, 48000)};
}

} // namespace Corvanti::Fuzz

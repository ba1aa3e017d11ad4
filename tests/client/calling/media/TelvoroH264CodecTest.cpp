// The call's H.264 codec over the real openh264: key frames by the codec's own count and on
// request, parameter sets before every IDR, decoding back to BGRA, and disposal.
#include "client/calling/media/video/TelvoroH264Codec.h"
#include "client/calling/media/video/TelvoroH264Assembler.h"
#include "tests/client/calling/media/VideoFrames.h"

#include <gtest/gtest.h>

#include <set>

using Quelvan::Core::Util::TelvoroH264Assembler;
using Quelvan::Core::Util::TelvoroH264Codec;
using Quelvan::Tests::MeanDifference;
using Quelvan::Tests::MovingPictureBgra;

namespace {

QList<int> nalTypes(const QByteArray &au)
{
    QList<int> types;
    for (const QByteArray &nal : TelvoroH264Assembler::SplitNals(au))
        types.append(quint8(nal[0]) & 0x1F);
    return types;
}

// Encodes `frames` moving pictures, asking for a key frame at `requests`; the frames that came out
// as IDR access units. Every access unit must be there, and every IDR must follow SPS and PPS.
std::set<int> idrFrames(int frames, const std::set<int> &requests)
{
    auto codec = TelvoroH264Codec::TryCreate();
    EXPECT_TRUE(codec && codec->CanEncode());
    std::set<int> idr;
    if (!codec)
        return idr;
    for (int f = 0; f < frames; ++f) {
        const QByteArray nv12 = TelvoroH264Codec::BgraToNv12(MovingPictureBgra(f), 640, 480, 2560);
        const QByteArray au = codec->EncodeNv12(nv12, requests.count(f) > 0);
        EXPECT_FALSE(au.isEmpty()) << f;
        const QList<int> types = nalTypes(au);
        if (types.contains(5)) {
            idr.insert(f);
            const qsizetype first = types.indexOf(5);
            EXPECT_TRUE(types.first(first).contains(7) && types.first(first).contains(8)) << f;
        } else {
            EXPECT_TRUE(types.contains(1)) << f;
        }
    }
    return idr;
}

TEST(TelvoroH264Codec, KeyFramesComeFirstThenEveryThirtyFirstFrame)
{
    EXPECT_EQ(idrFrames(70, {}), (std::set<int>{0, 31, 62}));
}

TEST(TelvoroH264Codec, RequestedKeyFrameRestartsTheCount)
{
    EXPECT_EQ(idrFrames(70, {5, 6, 50}), (std::set<int>{0, 5, 6, 37, 50}));
}

TEST(TelvoroH264Codec, EncodedFramesDecodeBackToTheirPictures)
{
    auto codec = TelvoroH264Codec::TryCreate();
    ASSERT_TRUE(codec);
    ASSERT_TRUE(codec->CanEncode());
    ASSERT_TRUE(codec->CanDecode());
    for (int f = 0; f < 20; ++f) {
        const QByteArray picture = MovingPictureBgra(f);
        const QByteArray au = codec->EncodeNv12(TelvoroH264Codec::BgraToNv12(picture, 640, 480, 2560), false);
        QByteArray bgra;
        int width = -1, height = -1, stride = -1;
        ASSERT_TRUE(codec->TryDecode(au, bgra, width, height, stride)) << f;
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(stride, 2560);
        ASSERT_EQ(bgra.size(), 640 * 480 * 4);
        // Chroma is sampled once per 2x2 block and the encoder is lossy: close, not equal.
        EXPECT_LT(MeanDifference(bgra, picture), 6.0) << f;
    }
}

TEST(TelvoroH264Codec, ShortFramesGarbageAndDisposalGiveNothing)
{
    auto codec = TelvoroH264Codec::TryCreate();
    ASSERT_TRUE(codec);
    EXPECT_TRUE(codec->EncodeNv12(QByteArray(TelvoroH264Codec::Nv12Size - 1, char(16)), false).isEmpty());
    QByteArray bgra("x");
    int width = 1, height = 1, stride = 1;
    EXPECT_FALSE(codec->TryDecode({}, bgra, width, height, stride));
    EXPECT_TRUE(bgra.isEmpty());
    EXPECT_EQ(width + height + stride, 0);
    EXPECT_FALSE(codec->TryDecode(QByteArray("\0\0\0\1\x65\x12\x34\x56\x78", 9), bgra, width, height, stride));
    const QByteArray au = codec->EncodeNv12(TelvoroH264Codec::BlackNv12(), false);
    ASSERT_FALSE(au.isEmpty());
    codec->Dispose();
    codec->Dispose();
    EXPECT_TRUE(codec->EncodeNv12(TelvoroH264Codec::BlackNv12(), true).isEmpty());
    EXPECT_FALSE(codec->TryDecode(au, bgra, width, height, stride));
}

} // namespace

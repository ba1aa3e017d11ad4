// The pixel conversions of call video: BGRA of any size to a 640x480 NV12 frame (nearest neighbour,
// integer BT.601), NV12 back to BGRA, the black frame and the Annex-B normalisation.
#include "client/calling/media/video/TelvoroH264Codec.h"

#include <gtest/gtest.h>

using Quelvan::Core::Util::TelvoroH264Codec;

namespace {

constexpr int LumaSize = 640 * 480;

QByteArray solidBgra(int width, int height, quint8 b, quint8 g, quint8 r)
{
    QByteArray out;
    for (int i = 0; i < width * height; ++i)
        out.append(char(b)).append(char(g)).append(char(r)).append(char(255));
    return out;
}

quint8 at(const QByteArray &bytes, qsizetype i)
{
    return quint8(bytes[i]);
}

TEST(TelvoroH264Conversion, BlackFrameIsLumaSixteenThenChromaMid)
{
    const QByteArray black = TelvoroH264Codec::BlackNv12();
    ASSERT_EQ(black.size(), 460800);
    EXPECT_EQ(black.first(307200), QByteArray(307200, char(16)));
    EXPECT_EQ(black.sliced(307200), QByteArray(153600, char(128)));
}

TEST(TelvoroH264Conversion, ColoursBecomeStudioRangeYuvEverywhere)
{
    struct Case {
        const char *name;
        quint8 b, g, r;
        quint8 y, u, v;
    };
    const Case cases[] = {
        {"white", 255, 255, 255, 235, 128, 128},
        {"black", 0, 0, 0, 16, 128, 128},
        {"red", 0, 0, 255, 81, 90, 239},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray nv12 = TelvoroH264Codec::BgraToNv12(solidBgra(3, 2, c.b, c.g, c.r), 3, 2, 12);
        ASSERT_EQ(nv12.size(), 460800);
        EXPECT_EQ(nv12.first(LumaSize), QByteArray(LumaSize, char(c.y)));
        for (qsizetype i = LumaSize; i < nv12.size(); i += 2) {
            ASSERT_EQ(at(nv12, i), c.u) << i;
            ASSERT_EQ(at(nv12, i + 1), c.v) << i;
        }
    }
}

TEST(TelvoroH264Conversion, LargeFrameIsSampledByWholeNumberDivision)
{
    // 1280x720 to 640x480: every second column, rows 0, 1, 3, 4, 6, ... . Only the pixels that
    // sampling should take are white.
    const int width = 1280, height = 720;
    QByteArray bgra(qsizetype(width) * height * 4, 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (r % 3 != 2 && c % 2 == 0)
                std::memset(bgra.data() + (qsizetype(r) * width + c) * 4, 255, 4);
    const QByteArray nv12 = TelvoroH264Codec::BgraToNv12(bgra, width, height, width * 4);
    EXPECT_EQ(nv12.first(LumaSize), QByteArray(LumaSize, char(235)));
}

TEST(TelvoroH264Conversion, ChromaComesFromEachBlocksTopLeftPixelAlone)
{
    // In every 2x2 block the top-left pixel is red and the other three white: the chroma is red's,
    // not white's and not a blend.
    QByteArray bgra = solidBgra(640, 480, 255, 255, 255);
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 640; x += 2) {
            const qsizetype p = (qsizetype(y) * 640 + x) * 4;
            bgra[p] = bgra[p + 1] = 0;
        }
    const QByteArray nv12 = TelvoroH264Codec::BgraToNv12(bgra, 640, 480, 2560);
    for (qsizetype i = LumaSize; i < nv12.size(); i += 2) {
        ASSERT_EQ(at(nv12, i), 90) << i;
        ASSERT_EQ(at(nv12, i + 1), 239) << i;
    }
    EXPECT_EQ(at(nv12, 0), 81);
    EXPECT_EQ(at(nv12, 1), 235);
    EXPECT_EQ(at(nv12, 640), 235);
    EXPECT_EQ(at(nv12, 641), 235);
}

TEST(TelvoroH264Conversion, NegativeStrideIsABottomUpPicture)
{
    // The first row in memory is red, the other three black.
    QByteArray bgra = solidBgra(4, 4, 0, 0, 0);
    for (int c = 0; c < 4; ++c)
        bgra[c * 4 + 2] = char(255);
    const QByteArray topDown = TelvoroH264Codec::BgraToNv12(bgra, 4, 4, 16);
    const QByteArray bottomUp = TelvoroH264Codec::BgraToNv12(bgra, 4, 4, -16);
    EXPECT_EQ(at(topDown, 0), 81);
    EXPECT_EQ(at(topDown, 479 * 640), 16);
    EXPECT_EQ(at(bottomUp, 0), 16);
    EXPECT_EQ(at(bottomUp, 479 * 640), 81);
    EXPECT_EQ(at(bottomUp, 360 * 640), 81);
    EXPECT_EQ(at(bottomUp, 359 * 640), 16);
}

TEST(TelvoroH264Conversion, PixelsMissingFromAShortSourceStayZero)
{
    // 4x4 stated, two rows given: the lower half of the picture has nothing to sample.
    const QByteArray nv12 = TelvoroH264Codec::BgraToNv12(solidBgra(4, 2, 255, 255, 255), 4, 4, 16);
    EXPECT_EQ(at(nv12, 0), 235);
    EXPECT_EQ(at(nv12, 239 * 640 + 639), 235);
    EXPECT_EQ(nv12.sliced(240 * 640, 240 * 640), QByteArray(240 * 640, 0));
    EXPECT_EQ(at(nv12, LumaSize + 120 * 640), 0);
    // A pitch wider than the row is honoured.
    QByteArray padded = solidBgra(2, 2, 0, 0, 0);
    padded.insert(8, QByteArray(8, char(255)));
    padded.append(QByteArray(8, char(255)));
    const QByteArray pitched = TelvoroH264Codec::BgraToNv12(padded, 2, 2, 16);
    EXPECT_EQ(at(pitched, 0), 16);
    EXPECT_EQ(at(pitched, 479 * 640 + 639), 16);
}

TEST(TelvoroH264Conversion, Nv12BecomesOpaqueBgra)
{
    struct Case {
        quint8 y, u, v;
        quint8 b, g, r;
    };
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 255, 255, 255},
        {81, 90, 239, 0, 0, 253}, // red, back through the integer formulas
    };
    for (const Case &c : cases) {
        QByteArray nv12(4, char(c.y));
        nv12.append(char(c.u)).append(char(c.v));
        const QByteArray bgra = TelvoroH264Codec::Nv12ToBgra(nv12, 2, 2);
        ASSERT_EQ(bgra.size(), 16);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(at(bgra, p * 4), c.b);
            EXPECT_EQ(at(bgra, p * 4 + 1), c.g);
            EXPECT_EQ(at(bgra, p * 4 + 2), c.r);
            EXPECT_EQ(at(bgra, p * 4 + 3), 255);
        }
    }
    const QByteArray black = TelvoroH264Codec::Nv12ToBgra(QByteArray("\x10\x10\x10\x10\x80\x80", 6), 2, 2);
    EXPECT_EQ(black, QByteArray("\0\0\0\xff\0\0\0\xff\0\0\0\xff\0\0\0\xff", 16));
}

TEST(TelvoroH264Conversion, Nv12ShortOfItsPlanes)
{
    // Shorter than the luma plane: nothing.
    EXPECT_TRUE(TelvoroH264Codec::Nv12ToBgra(QByteArray(3, char(16)), 2, 2).isEmpty());
    // Chroma of the second row pair missing: those pixels stay zero, alpha included.
    QByteArray nv12(8, char(235));
    nv12.append(char(128)).append(char(128));
    const QByteArray bgra = TelvoroH264Codec::Nv12ToBgra(nv12, 2, 4);
    ASSERT_EQ(bgra.size(), 32);
    EXPECT_EQ(bgra.first(16), QByteArray(16, char(255)));
    EXPECT_EQ(bgra.sliced(16), QByteArray(16, 0));
}

TEST(TelvoroH264Conversion, LengthPrefixedUnitsBecomeAnnexB)
{
    const QByteArray prefixed = QByteArray("\0\0\0\2\x67\x42\0\0\0\1\x68", 11);
    EXPECT_EQ(TelvoroH264Codec::ToAnnexB(prefixed), QByteArray("\0\0\0\1\x67\x42\0\0\0\1\x68", 11));
    // Trailing bytes short of a length are dropped.
    EXPECT_EQ(TelvoroH264Codec::ToAnnexB(prefixed + QByteArray("\0\0", 2)),
              QByteArray("\0\0\0\1\x67\x42\0\0\0\1\x68", 11));
    // A first length past the end, a zero length: given back as they are.
    const QByteArray overlong("\0\0\0\x09\x65\x88", 6);
    EXPECT_EQ(TelvoroH264Codec::ToAnnexB(overlong), overlong);
    const QByteArray zero("\0\0\0\0\x65", 5);
    EXPECT_EQ(TelvoroH264Codec::ToAnnexB(zero), zero);
    const QByteArray annexB("\0\0\1\x65\x88", 5);
    EXPECT_EQ(TelvoroH264Codec::ToAnnexB(annexB), annexB);
}

} // namespace

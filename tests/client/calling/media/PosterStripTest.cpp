// The poster's strip conversion against what the system's scaler really writes: its vector paths
// store whole blocks of pixels, which the sanitizers cannot see (the library is not instrumented),
// so every buffer gets a canary after its end, and is converted twice from two different fillings
// to show that no pixel is left as it was.

#include "client/calling/media/PosterStrip.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace PosterStrip = Quelvan::Core::Util::PosterStrip;

namespace {

// An overrun of up to this many bytes lands in memory the test owns, where it can be counted; one
// that reaches further would go unnoticed here.
constexpr qsizetype Canary = 256;

struct FrameFree {
    // av_frame_free takes the pointer's address and nulls it, which here clears only the
    // parameter's copy; unique_ptr drops its own.
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// One solid colour (a strong red) in the format; none when the library cannot make the frame.
Frame SolidFrame(AVPixelFormat format, int width, int height)
{
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // The format and size must be set before this call, which derives the planes from them.
    // Alignment 0 lets the library choose, so a linesize may exceed the visible width.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    const AVPixFmtDescriptor *description = av_pix_fmt_desc_get(format);
    // Shifting the negated height rounds up: 3 rows at a shift of 1 give -3 >> 1 = -2, so 2 chroma
    // rows, where 3 >> 1 would leave the last one unfilled.
    const int chromaHeight = -((-height) >> description->log2_chroma_h);
    // Fills the whole linesize, padding included, so a read past the visible width still meets the
    // same colour.
    const auto fill = [&](int plane, int rows, int value) {
        for (int row = 0; row < rows; ++row)
            std::memset(frame->data[plane] + qptrdiff(row) * frame->linesize[plane], value,
                        size_t(frame->linesize[plane]));
    };
    switch (format) {
    case AV_PIX_FMT_NV12:
        fill(0, height, 81);
        // The two chroma values alternate byte by byte in one plane, so a single memset cannot
        // fill it.
        for (int row = 0; row < chromaHeight; ++row)
            for (int i = 0; i + 1 < frame->linesize[1]; i += 2) {
                frame->data[1][qptrdiff(row) * frame->linesize[1] + i] = 90;
                frame->data[1][qptrdiff(row) * frame->linesize[1] + i + 1] = 240;
            }
        break;
    case AV_PIX_FMT_PAL8: {
        fill(0, height, 7);
        auto *palette = reinterpret_cast<uint32_t *>(frame->data[1]);
        // Entries are native-endian ARGB: 0xffc8140a is red 200, green 20, blue 10. The others are
        // opaque black, so a misread index fails the colour check.
        for (int i = 0; i < 256; ++i)
            palette[i] = i == 7 ? 0xffc8140au : 0xff000000u;
        break;
    }
    case AV_PIX_FMT_BGRA:
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
                std::memcpy(frame->data[0] + qptrdiff(row) * frame->linesize[0] + x * 4, "\x0a\x14\xc8\xff", 4);
        break;
    default: // the planar YUV formats, with or without an alpha plane
        fill(0, height, 81);
        fill(1, chromaHeight, 90);
        fill(2, chromaHeight, 240);
        // The alpha plane has the luma plane's height, not the chroma height.
        if (description->flags & AV_PIX_FMT_FLAG_ALPHA)
            fill(3, height, 255);
        break;
    }
    return frame;
}

} // namespace

TEST(PosterStrip, TheScalerWritesOnlyInsideTheStripAndEveryPixelOfIt)
{
    // This level is global to the process and stays in force for tests that run later.
    av_log_set_level(AV_LOG_QUIET);
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUV410P,
                                     AV_PIX_FMT_NV12,    AV_PIX_FMT_PAL8,     AV_PIX_FMT_BGRA};
    std::vector<int> widths;
    // Consecutive widths give every remainder against vector blocks of up to 64 pixels.
    for (int width = 1; width <= 64; ++width)
        widths.push_back(width);
    widths.insert(widths.end(), {100, 150, 161, 200, 255, 1080, 3839});
    SwsContext *context = nullptr;
    int cases = 0;
    // Failures are collected instead of asserted, so one run names each size and format that goes
    // wrong.
    QStringList failures;
    for (const AVPixelFormat format : formats) {
        for (const int width : widths) {
            for (int rows = 1; rows <= 4; ++rows) {
                ++cases;
                const QString name =
                    QStringLiteral("%1 %2x%3").arg(QLatin1String(av_get_pix_fmt_name(format))).arg(width).arg(rows);
                const Frame frame = SolidFrame(format, width, rows);
                ASSERT_TRUE(frame) << name.toStdString();
                const qsizetype bytes = PosterStrip::BufferBytes(width, rows);
                const qsizetype stride = PosterStrip::Stride(width);
                ASSERT_GE(stride, qsizetype(width) * 4) << name.toStdString();
                // The last row needs only its pixels, not a full stride, so this is the least size
                // that holds the strip.
                ASSERT_GE(bytes, stride * (rows - 1) + qsizetype(width) * 4) << name.toStdString();
                // Allocated as the poster allocates its strip, with the canary beyond.
                const std::unique_ptr<uint8_t, decltype(&av_free)> buffer(
                    static_cast<uint8_t *>(av_malloc(size_t(bytes + Canary))), &av_free);
                std::vector<uint8_t> first;
                QStringList faults;
                // The two fillings are bitwise complements, so a byte that Convert leaves alone
                // differs between the passes.
                for (const uint8_t filling : {uint8_t(0xa5), uint8_t(0x5a)}) {
                    std::memset(buffer.get(), filling, size_t(bytes + Canary));
                    if (!PosterStrip::Convert(context, *frame, 0, rows, buffer.get())) {
                        faults << QStringLiteral("refused");
                        break;
                    }
                    qsizetype changed = 0;
                    for (qsizetype i = bytes; i < bytes + Canary; ++i)
                        changed += buffer.get()[i] != filling;
                    if (changed)
                        faults << QStringLiteral("%1 bytes past the end written").arg(changed);
                    std::vector<uint8_t> pixels;
                    // Only the visible pixels are gathered; the bytes between a row's end and the
                    // next stride may hold anything.
                    for (int row = 0; row < rows; ++row)
                        pixels.insert(pixels.end(), buffer.get() + stride * row,
                                      buffer.get() + stride * row + qsizetype(width) * 4);
                    // The first pass only keeps its pixels. The comparison and the colour check
                    // below run once, on the second pass.
                    if (first.empty()) {
                        first = pixels;
                        continue;
                    }
                    qsizetype unwritten = 0;
                    for (size_t i = 0; i < pixels.size(); i += 4)
                        unwritten += std::memcmp(&pixels[i], &first[i], 4) != 0;
                    if (unwritten)
                        faults << QStringLiteral("%1 pixels not written").arg(unwritten);
                    // Every pixel the frame's one colour: a strong red, opaque (the scaler's alpha
                    // path gives 254 at some sizes).
                    qsizetype wrong = 0;
                    // Bytes are in the order blue, green, red, alpha. Limits are used because the
                    // sources do not meet in one exact value: BGRA holds red 200, while 81/90/240
                    // read as full-range YUV gives about 238.
                    for (size_t i = 0; i < pixels.size(); i += 4)
                        wrong += !(pixels[i] < 40 && pixels[i + 1] < 40 && pixels[i + 2] > 180 && pixels[i + 3] >= 250);
                    if (wrong)
                        faults << QStringLiteral("%1 pixels not the frame's colour").arg(wrong);
                }
                if (!faults.isEmpty())
                    failures << name + QStringLiteral(": ") + faults.join(QStringLiteral(", "));
            }
        }
    }
    sws_freeContext(context);
    // 7 formats, 64 + 7 widths and 4 heights make 1988 cases; a change to either list must change
    // this product too.
    EXPECT_EQ(cases, 7 * 71 * 4);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << cases << " cases fail, among them:\n"
                                    << failures.mid(0, 40).join(QLatin1Char('\n')).toStdString();
}

/*
 * Wraps an openh264 encoder and decoder behind one lock and converts pixels between BGRA, NV12 and
 * I420. For sending, BgraToNv12 scales a picture to the fixed size, and EncodeNv12 repacks it to
 * I420, encodes it and passes the result through ToAnnexB. For receiving, TryDecode copies the
 * decoder's planes out as BGRA. Either half may be missing, so both paths check their own pointer
 * as well as the disposed flag, under the lock. The conversions are static and need neither a
 * codec nor the lock.
 */
#include "client/calling/media/video/TelvoroH264Codec.h"

#include <wels/codec_api.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace Quelvan::Core::Util {

namespace {

// 640 x 480 = 307200 bytes. In NV12 the interleaved chroma starts at this offset and takes half as
// many bytes again.
constexpr int LumaSize = TelvoroH264Codec::Width * TelvoroH264Codec::Height;

inline quint32 clampByte(int v)
{
    // The sums can fall below 0 or pass 255; unclamped, they would spill into the neighbouring
    // bytes when the pixel is put together.
    return quint32(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The chroma terms of the BT.601 formulas, shared by the two pixels of a chroma pair.
struct Chroma {
    int r, g, b;
    Chroma(int u, int v)
    {
        const int d = u - 128;
        const int e = v - 128;
        // The factors are scaled by 256, and the 128 rounds the later shift by 8. For neutral
        // chroma (128, 128) the three terms are just 128, so y = 16 gives 0 and y = 235 gives (298
        // * 219 + 128) >> 8 = 255.
        r = 409 * e + 128;
        g = -100 * d - 208 * e + 128;
        b = 516 * d + 128;
    }
};

// One pixel, written B, G, R, 255.
inline void yuvToBgra(int y, const Chroma &chroma, char *out)
{
    const int c = 298 * (y - 16);
    const quint32 pixel = clampByte((c + chroma.b) >> 8) | clampByte((c + chroma.g) >> 8) << 8 |
                          clampByte((c + chroma.r) >> 8) << 16 | 0xff000000u;
    // The little-endian store puts blue at the lowest address on any host.
    const quint32 le = qToLittleEndian(pixel);
    std::memcpy(out, &le, 4);
}

// The decoder's I420 picture (planes with their own pitches) as BGRA with stride width x 4.
QByteArray i420ToBgra(const unsigned char *const planes[3], int yPitch, int uvPitch, int width, int height)
{
    // The buffer may start uninitialised because the loops write every pixel.
    QByteArray out(qsizetype(width) * height * 4, Qt::Uninitialized);
    char *o = out.data();
    for (int y = 0; y < height; ++y) {
        const unsigned char *yRow = planes[0] + qsizetype(yPitch) * y;
        // Chroma has half the resolution both ways: rows 0 and 1 read chroma row 0, rows 2 and 3
        // read row 1, and the same goes for columns.
        const unsigned char *uRow = planes[1] + qsizetype(uvPitch) * (y / 2);
        const unsigned char *vRow = planes[2] + qsizetype(uvPitch) * (y / 2);
        for (int x = 0; x < width; ++x, o += 4)
            yuvToBgra(yRow[x], Chroma(uRow[x / 2], vRow[x / 2]), o);
    }
    return out;
}

// Gives a ready encoder or null. The caller owns it and must end it with Uninitialize and
// WelsDestroySVCEncoder, as Dispose does.
ISVCEncoder *tryCreateEncoder()
{
    ISVCEncoder *encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder)
        return nullptr;
    int quiet = WELS_LOG_ERROR;
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt p;
    std::memset(&p, 0, sizeof p);
    // The library's defaults come first, so the assignments below override them; called later,
    // this would undo the settings.
    encoder->GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = TelvoroH264Codec::Width;
    p.iPicHeight = TelvoroH264Codec::Height;
    p.iTargetBitrate = TelvoroH264Codec::Bitrate;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = float(TelvoroH264Codec::Fps);
    p.iSpatialLayerNum = 1;
    p.iTemporalLayerNum = 1;
    // Key frames come only from EncodeNv12's own count and requests.
    p.uiIntraPeriod = 0;
    p.bEnableSceneChangeDetect = false;
    // Every frame is coded (a skipped frame would leave the receiver without it, and a forced key
    // frame with it); the rate control then holds the average through the quantiser alone.
    p.bEnableFrameSkip = false;
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bPrefixNalAddingCtrl = false;
    p.bEnableSSEI = false;
    p.iEntropyCodingModeFlag = 0; // CAVLC: Baseline
    p.iMultipleThreadIdc = 1;     // one thread: no frame held back
    p.iNumRefFrame = 1;
    // With a single spatial layer, its size, rate and bitrate repeat those of the whole stream.
    SSpatialLayerConfig &layer = p.sSpatialLayers[0];
    layer.iVideoWidth = TelvoroH264Codec::Width;
    layer.iVideoHeight = TelvoroH264Codec::Height;
    layer.fFrameRate = float(TelvoroH264Codec::Fps);
    layer.iSpatialBitrate = TelvoroH264Codec::Bitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = EProfileIdc(TelvoroH264Codec::ProfileBaseline);
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    // An encoder that fails to initialise is destroyed here, as the caller gets no pointer to it.
    if (encoder->InitializeExt(&p) != cmResultSuccess) {
        WelsDestroySVCEncoder(encoder);
        return nullptr;
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return encoder;
}

ISVCDecoder *tryCreateDecoder()
{
    ISVCDecoder *decoder = nullptr;
    if (WelsCreateDecoder(&decoder) != 0 || !decoder)
        return nullptr;
    int quiet = WELS_LOG_ERROR;
    decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam p;
    std::memset(&p, 0, sizeof p);
    p.sVideoProperty.size = sizeof p.sVideoProperty;
    p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    // A damaged picture is not shown; the next key frame starts clean.
    p.eEcActiveIdc = ERROR_CON_DISABLE;
    if (decoder->Initialize(&p) != 0) {
        WelsDestroyDecoder(decoder);
        return nullptr;
    }
    return decoder;
}

} // namespace

// One working half is enough. CanEncode and CanDecode tell which half exists, and the I420 buffer
// is allocated only along with an encoder.
std::unique_ptr<TelvoroH264Codec> TelvoroH264Codec::TryCreate()
{
    std::unique_ptr<TelvoroH264Codec> codec(new TelvoroH264Codec());
    codec->_encoder = tryCreateEncoder();
    codec->_decoder = tryCreateDecoder();
    if (!codec->_encoder && !codec->_decoder)
        return nullptr;
    if (codec->_encoder)
        codec->_i420.resize(Nv12Size);
    return codec;
}

TelvoroH264Codec::~TelvoroH264Codec()
{
    Dispose();
}

void TelvoroH264Codec::Dispose()
{
    // Waits for a running encode or decode to finish before the library objects go away. Later
    // calls find _disposed set and return, so the destructor may follow an explicit Dispose.
    std::lock_guard lock(_gate);
    if (_disposed)
        return;
    _disposed = true;
    if (_encoder) {
        _encoder->Uninitialize();
        WelsDestroySVCEncoder(_encoder);
        _encoder = nullptr;
    }
    if (_decoder) {
        _decoder->Uninitialize();
        WelsDestroyDecoder(_decoder);
        _decoder = nullptr;
    }
}

QByteArray TelvoroH264Codec::EncodeNv12(const QByteArray &nv12, bool keyframe)
{
    std::lock_guard lock(_gate);
    if (_disposed || !_encoder || nv12.size() < Nv12Size)
        return {};
    // The counter starts at 0, so frame 1 is a key frame and sets it to 30. Frames 2 to 31 count
    // it down to 0, and frame 32 is the next key frame. A requested key frame restarts the count.
    if (keyframe || _keyInterval <= 0) {
        _encoder->ForceIntraFrame(true);
        _keyInterval = KeyFrameInterval;
    } else {
        --_keyInterval;
    }
    // openh264 takes I420: the luma plane as it is, the interleaved chroma split in two planes.
    char *i420 = _i420.data();
    std::memcpy(i420, nv12.constData(), LumaSize);
    const char *uv = nv12.constData() + LumaSize;
    // The I420 buffer holds luma at 0, U at 307200 and V at 384000, each chroma plane being 76800
    // bytes.
    char *u = i420 + LumaSize;
    char *v = u + LumaSize / 4;
    for (int i = 0; i < LumaSize / 4; ++i) {
        // NV12 stores U first: bytes U0 V0 U1 V1 become U0 U1 and V0 V1.
        u[i] = uv[2 * i];
        v[i] = uv[2 * i + 1];
    }
    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = Width;
    picture.iPicHeight = Height;
    picture.iStride[0] = Width;
    picture.iStride[1] = picture.iStride[2] = Width / 2;
    picture.pData[0] = reinterpret_cast<unsigned char *>(i420);
    picture.pData[1] = reinterpret_cast<unsigned char *>(u);
    picture.pData[2] = reinterpret_cast<unsigned char *>(v);
    // Time comes from the frame count, not from a clock: successive frames get 0, 66 and 133 ms.
    // It moves on even when the encoder then gives nothing.
    picture.uiTimeStamp = _encTime / 10000; // milliseconds
    _encTime += FrameDuration;
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (_encoder->EncodeFrame(&picture, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip ||
        info.eFrameType == videoFrameTypeInvalid)
        return {};
    QByteArray out;
    out.reserve(info.iFrameSizeInBytes);
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo &layer = info.sLayerInfo[l];
        // A layer's units lie back to back in pBsBuf, so the sum of their lengths is the size to
        // copy. The copy is needed because the encoder reuses its buffers.
        qsizetype bytes = 0;
        for (int n = 0; n < layer.iNalCount; ++n)
            bytes += layer.pNalLengthInByte[n];
        out.append(reinterpret_cast<const char *>(layer.pBsBuf), bytes);
    }
    return ToAnnexB(out);
}

bool TelvoroH264Codec::TryDecode(const QByteArray &annexB, QByteArray &bgra, int &width, int &height, int &stride)
{
    // The outputs are reset before the first check, so every false return leaves an empty picture
    // and zero sizes.
    bgra.clear();
    width = height = stride = 0;
    std::lock_guard lock(_gate);
    if (_disposed || !_decoder || annexB.isEmpty())
        return false;
    unsigned char *planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    _decoder->DecodeFrameNoDelay(reinterpret_cast<const unsigned char *>(annexB.constData()), int(annexB.size()),
                                 planes, &info);
    // A buffer status of 1 means a picture is ready; input such as parameter sets alone gives
    // none.
    if (info.iBufferStatus != 1 || !planes[0] || !planes[1] || !planes[2])
        return false;
    const SSysMEMBuffer &picture = info.UsrData.sSystemBuffer;
    // The size comes from the received stream, so it is bounded before memory is allocated by it:
    // at most 1920 x 1080 x 4 = 8294400 bytes.
    if (picture.iWidth < 2 || picture.iWidth > MaxDecodedWidth || picture.iHeight < 2 ||
        picture.iHeight > MaxDecodedHeight)
        return false;
    // Converted while the lock is held, since the planes belong to the decoder and its next call
    // may overwrite them.
    bgra = i420ToBgra(planes, picture.iStride[0], picture.iStride[1], picture.iWidth, picture.iHeight);
    width = picture.iWidth;
    height = picture.iHeight;
    stride = width * 4;
    return true;
}

QByteArray TelvoroH264Codec::BlackNv12()
{
    QByteArray frame(Nv12Size, char(128));
    // Black in video range is luma 16 with neutral chroma 128; zero bytes would not show as black.
    std::memset(frame.data(), 16, LumaSize);
    return frame;
}

QByteArray TelvoroH264Codec::BgraToNv12(const QByteArray &bgra, int width, int height, int stride)
{
    QByteArray out(Nv12Size, 0);
    if (width <= 0 || height <= 0)
        return out;
    const bool bottomUp = stride < 0;
    // A pitch smaller than one row of pixels, zero included, is raised to width x 4. The 64-bit
    // arithmetic keeps the absolute value and the later row offsets from overflowing.
    const qint64 pitch = std::max<qint64>(qAbs(qint64(stride)), qint64(width) * 4);
    const qint64 size = bgra.size();
    const auto *src = reinterpret_cast<const quint8 *>(bgra.constData());
    auto *o = reinterpret_cast<quint8 *>(out.data());
    std::array<qint64, Width> columns;
    // Byte offset of the source pixel for each output column, worked out once for all rows. For a
    // width of 1280, column 3 reads pixel 6 at offset 24.
    for (int x = 0; x < Width; ++x)
        columns[x] = qint64(width) * x / Width * 4;
    for (int y = 0; y < Height; ++y) {
        qint64 row = qint64(height) * y / Height;
        // Bottom-up input stores its last row first: with height 960, output row 10 wants row 20,
        // which is stored as row 939.
        if (bottomUp)
            row = height - 1 - row;
        row = std::clamp<qint64>(row, 0, height - 1);
        const qint64 rowStart = row * pitch;
        // The whole output row reads inside the input unless the input is short.
        const bool inside = rowStart + columns[Width - 1] + 2 < size;
        quint8 *luma = o + qsizetype(y) * Width;
        quint8 *chroma = o + LumaSize + qsizetype(y / 2) * Width;
        const bool chromaRow = (y & 1) == 0;
        for (int x = 0; x < Width; ++x) {
            const qint64 at = rowStart + columns[x];
            // Pixels beyond a short input keep their zero bytes. Only the three colour bytes must
            // be present, as alpha is not read.
            if (!inside && at + 2 >= size)
                continue;
            const int b = src[at], g = src[at + 1], r = src[at + 2];
            // White gives (220 * 255 >> 8) + 16 = 235, the top of the video range for luma.
            luma[x] = quint8(((66 * r + 129 * g + 25 * b) >> 8) + 16);
            // The top left pixel of each 2 x 2 block sets the chroma for all four; there is no
            // averaging.
            if (chromaRow && (x & 1) == 0) {
                chroma[x] = quint8(((112 * b - 38 * r - 74 * g) >> 8) + 128);
                chroma[x + 1] = quint8(((112 * r - 94 * g - 18 * b) >> 8) + 128);
            }
        }
    }
    return out;
}

QByteArray TelvoroH264Codec::Nv12ToBgra(const QByteArray &nv12, int width, int height)
{
    // Only the luma plane must be complete; missing chroma is dealt with pair by pair below.
    if (width <= 0 || height <= 0 || qint64(width) * height > nv12.size())
        return {};
    const qint64 size = nv12.size();
    const auto *src = reinterpret_cast<const quint8 *>(nv12.constData());
    QByteArray out(qsizetype(width) * height * 4, Qt::Uninitialized);
    char *o = out.data();
    for (int y = 0; y < height; ++y) {
        // Chroma follows the luma rows, one row for two rows of luma: at 640 x 480, row 3 uses the
        // chroma at 640 * 481 = 307840.
        const qint64 chromaRow = qint64(width) * (height + y / 2);
        const quint8 *luma = src + qint64(width) * y;
        char *row = o + qint64(width) * y * 4;
        // Pairs of pixels share one chroma pair; a pair beyond the input leaves its pixels zero.
        for (int x = 0; x < width; x += 2) {
            const qint64 at = chromaRow + x;
            if (at + 1 >= size) {
                // The output starts uninitialised, so these pixels must be cleared here: 8 bytes
                // for a pair, 4 for the single last pixel of an odd width.
                std::memset(row + x * 4, 0, width - x >= 2 ? 8 : 4);
                continue;
            }
            const Chroma chroma(src[at], src[at + 1]);
            yuvToBgra(luma[x], chroma, row + x * 4);
            if (x + 1 < width)
                yuvToBgra(luma[x + 1], chroma, row + x * 4 + 4);
        }
    }
    return out;
}

QByteArray TelvoroH264Codec::ToAnnexB(const QByteArray &data)
{
    if (data.isEmpty() || (data.size() > 3 && (data.startsWith(QByteArrayView("\0\0\1", 3)) ||
                                               data.startsWith(QByteArrayView("\0\0\0\1", 4)))))
        return data;
    QByteArray out;
    out.reserve(data.size() + 16);
    const auto *d = reinterpret_cast<const quint8 *>(data.constData());
    qsizetype at = 0;
    while (data.size() - at >= 4) {
        const quint32 length = quint32(d[at]) << 24 | quint32(d[at + 1]) << 16 | quint32(d[at + 2]) << 8 | d[at + 3];
        // A zero length, one with the top bit set or one that runs past the end means this is not
        // length-prefixed data. The input is then returned whole and the part built so far is
        // discarded.
        if (length == 0 || (length & 0x80000000u) || qint64(length) > data.size() - at - 4)
            return data;
        out.append("\0\0\0\1", 4);
        out.append(data.constData() + at + 4, qsizetype(length));
        at += 4 + qsizetype(length);
    }
    return out;
}

} // namespace Quelvan::Core::Util

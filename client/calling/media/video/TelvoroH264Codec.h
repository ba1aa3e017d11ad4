#pragma once
// H.264 for call video at a fixed 640x480 and 15 frames per second, through openh264: NV12 frames in,
// Annex-B access units out, and back to BGRA. Also the pixel conversions between BGRA and NV12 that
// capture and display use (integer BT.601, nearest-neighbour scaling).
//
// One lock serialises EncodeNv12, TryDecode and Dispose, so the capture thread (encoding) and the
// receive thread (decoding) of a call can share a codec; the conversions keep no state.

#include <QByteArray>

#include <memory>
#include <mutex>

class ISVCEncoder;
class ISVCDecoder;

namespace Quelvan::Core::Util {

class TelvoroH264Codec {
public:
    static constexpr int Width = 640;
    static constexpr int Height = 480;
    static constexpr int Fps = 15;
    static constexpr qint64 FrameDuration = 666666; // one frame in units of 100 ns
    static constexpr int Bitrate = 600000;
    static constexpr int ProfileBaseline = 66;
    static constexpr int Nv12Size = Width * Height * 3 / 2;
    static constexpr int KeyFrameInterval = 30; // frames between two forced key frames, plus one
    static constexpr int MaxDecodedWidth = 1920;
    static constexpr int MaxDecodedHeight = 1080;

    // A codec with the encoder, the decoder or both; none when the library refuses both.
    static std::unique_ptr<TelvoroH264Codec> TryCreate();
    ~TelvoroH264Codec();
    TelvoroH264Codec(const TelvoroH264Codec &) = delete;
    TelvoroH264Codec &operator=(const TelvoroH264Codec &) = delete;

    bool CanEncode() const { return _encoder != nullptr; }
    bool CanDecode() const { return _decoder != nullptr; }

    // The Annex-B bytes of one 640x480 NV12 frame (Nv12Size bytes), empty when nothing came out, the
    // frame is short, there is no encoder or the codec is disposed. A key frame is made when asked,
    // and otherwise on the first frame and then every 31st.
    QByteArray EncodeNv12(const QByteArray &nv12, bool keyframe);
    // Decodes one access unit; true with a BGRA picture when a frame came out.
    bool TryDecode(const QByteArray &annexB, QByteArray &bgra, int &width, int &height, int &stride);
    void Dispose();

    static QByteArray BlackNv12();
    // Any BGRA frame scaled to a 640x480 NV12 frame; a negative stride is a bottom-up frame.
    static QByteArray BgraToNv12(const QByteArray &bgra, int width, int height, int stride);
    // BGRA of the same size (stride width x 4) from tightly packed NV12; empty when the input is
    // shorter than its luma plane.
    static QByteArray Nv12ToBgra(const QByteArray &nv12, int width, int height);
    // 4-byte length-prefixed NAL units as Annex-B; Annex-B and anything that does not walk cleanly
    // is given back as it is.
    static QByteArray ToAnnexB(const QByteArray &data);

private:
    TelvoroH264Codec() = default;

    std::mutex _gate;
    ISVCEncoder *_encoder = nullptr;
    ISVCDecoder *_decoder = nullptr;
    QByteArray _i420; // the encoder's input, repacked from NV12
    qint64 _encTime = 0;
    int _keyInterval = 0;
    bool _disposed = false;
};

} // namespace Quelvan::Core::Util

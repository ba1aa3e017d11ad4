/*
 * Wraps one Opus encoder and one decoder for mono 48 kHz frames of 960 samples. Both work in
 * buffers held by the object, so Encode and Decode take the same lock and copy their result out
 * before releasing it. Dispose only sets a flag that makes later calls throw; the library's
 * objects live until the destructor.
 */
#include "client/calling/media/audio/TelvoroOpusCodec.h"

#include "common/Errors.h"

#include <opus.h>

#include <algorithm>

namespace Quelvan::Core::Util {

using Corvanti::InvalidOperationException;
using Corvanti::ObjectDisposedException;

namespace {
const QString ClassName = QStringLiteral("TelvoroOpusCodec");

QString opusError(const char *what, int code)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(opus_strerror(code)));
}
} // namespace

TelvoroOpusCodec::TelvoroOpusCodec()
{
    int error = OPUS_OK;
    _encoder = opus_encoder_create(SampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !_encoder)
        throw InvalidOperationException(opusError("opus encoder", error));
    // Complexity, DTX and the expected packet loss stay at the library's defaults.
    if (opus_encoder_ctl(_encoder, OPUS_SET_BITRATE(Bitrate)) != OPUS_OK ||
        opus_encoder_ctl(_encoder, OPUS_SET_INBAND_FEC(1)) != OPUS_OK ||
        opus_encoder_ctl(_encoder, OPUS_SET_VBR(0)) != OPUS_OK) {
        // A destructor does not run when its constructor throws, so the encoder is freed by hand
        // here and when the decoder fails below.
        opus_encoder_destroy(_encoder);
        throw InvalidOperationException(QStringLiteral("opus encoder: settings refused"));
    }
    _decoder = opus_decoder_create(SampleRate, 1, &error);
    if (error != OPUS_OK || !_decoder) {
        opus_encoder_destroy(_encoder);
        throw InvalidOperationException(opusError("opus decoder", error));
    }
}

TelvoroOpusCodec::~TelvoroOpusCodec()
{
    // Dispose takes the lock, so a call in progress ends before the objects are freed; callers
    // must start no new one by now.
    Dispose();
    opus_encoder_destroy(_encoder);
    opus_decoder_destroy(_decoder);
}

QByteArray TelvoroOpusCodec::Encode(const QList<qint16> &pcm)
{
    // Opus takes only fixed frame lengths, and 960 samples at 48 kHz are 20 ms; the full-size copy
    // keeps the library from reading past a short list.
    std::array<qint16, FrameSamples> frame{};
    std::copy_n(pcm.constData(), std::min<qsizetype>(pcm.size(), FrameSamples), frame.begin());
    std::lock_guard lock(_gate);
    if (_disposed)
        throw ObjectDisposedException(ClassName);
    // At a constant bitrate a packet is about 40000 / 8 / 50 = 100 bytes, well within the buffer.
    const int n = opus_encode(_encoder, frame.data(), FrameSamples, _encodeBuf.data(), int(_encodeBuf.size()));
    if (n < 0)
        throw InvalidOperationException(opusError("opus encode", n));
    return QByteArray(reinterpret_cast<const char *>(_encodeBuf.data()), n);
}

QList<qint16> TelvoroOpusCodec::Decode(const QByteArray &packet, bool fec)
{
    std::lock_guard lock(_gate);
    if (_disposed)
        throw ObjectDisposedException(ClassName);
    // A null packet asks the decoder to conceal a loss. With fec set, a packet yields the frame
    // before it, from its redundant copy, so the caller passes the packet that followed the lost
    // one.
    const int n = packet.isEmpty()
                      ? opus_decode(_decoder, nullptr, 0, _decodeBuf.data(), FrameSamples, 0)
                      : opus_decode(_decoder, reinterpret_cast<const unsigned char *>(packet.constData()),
                                    opus_int32(packet.size()), _decodeBuf.data(), FrameSamples, fec ? 1 : 0);
    if (n < 0)
        throw InvalidOperationException(opusError("opus decode", n));
    if (n == 0)
        return QList<qint16>(FrameSamples, 0);
    return QList<qint16>(_decodeBuf.begin(), _decodeBuf.begin() + n);
}

TelvoroOpusCodec::EncoderSettings TelvoroOpusCodec::Settings()
{
    std::lock_guard lock(_gate);
    if (_disposed)
        throw ObjectDisposedException(ClassName);
    opus_int32 bitrate = 0, vbr = 0, fec = 0, application = 0, dtx = 0, complexity = 0, loss = 0;
    opus_encoder_ctl(_encoder, OPUS_GET_BITRATE(&bitrate));
    opus_encoder_ctl(_encoder, OPUS_GET_VBR(&vbr));
    opus_encoder_ctl(_encoder, OPUS_GET_INBAND_FEC(&fec));
    opus_encoder_ctl(_encoder, OPUS_GET_APPLICATION(&application));
    opus_encoder_ctl(_encoder, OPUS_GET_DTX(&dtx));
    opus_encoder_ctl(_encoder, OPUS_GET_COMPLEXITY(&complexity));
    opus_encoder_ctl(_encoder, OPUS_GET_PACKET_LOSS_PERC(&loss));
    return {int(bitrate), vbr != 0, fec != 0, int(application), dtx != 0, int(complexity), int(loss)};
}

void TelvoroOpusCodec::Dispose()
{
    std::lock_guard lock(_gate);
    _disposed = true;
}

} // namespace Quelvan::Core::Util

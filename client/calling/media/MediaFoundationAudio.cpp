#include "client/calling/media/MediaFoundationAudio.h"

#include "client/calling/media/PosterStrip.h"
#include "client/calling/media/video/VideoPictureBytes.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Quelvan::Core::Util {

// The scaler's vector paths store whole blocks of pixels: up to 60 bytes past the last pixel of a
// row at some widths, and at others they leave the last pixels of a row unwritten when the stride
// has no room for a whole block. A stride of whole 64-byte blocks and 64 bytes past the last row
// hold all they write, and let them write every pixel.
qsizetype PosterStrip::Stride(int width)
{
    return (qsizetype(width) * 4 + 63) / 64 * 64;
}

qsizetype PosterStrip::BufferBytes(int width, int rows)
{
    return Stride(width) * rows + 64;
}

bool PosterStrip::Convert(SwsContext *&context, const AVFrame &frame, int first, int rows, uint8_t *out)
{
    const AVPixelFormat format = AVPixelFormat(frame.format);
    const AVPixFmtDescriptor *description = av_pix_fmt_desc_get(format);
    if (!description || rows < 1 || first < 0 || first + rows > frame.height)
        return false;
    context = sws_getCachedContext(context, frame.width, rows, format, frame.width, rows, AV_PIX_FMT_BGRA, SWS_POINT,
                                   nullptr, nullptr, nullptr);
    if (!context)
        return false;
    const uint8_t *planes[4] = {};
    for (int i = 0; i < 4 && frame.data[i]; ++i) {
        const bool palette = i == 1 && (description->flags & AV_PIX_FMT_FLAG_PAL);
        const int shift = i == 1 || i == 2 ? description->log2_chroma_h : 0;
        planes[i] = palette ? frame.data[i] : frame.data[i] + qptrdiff(first >> shift) * frame.linesize[i];
    }
    uint8_t *outPlanes[4] = {out, nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(Stride(frame.width)), 0, 0, 0};
    return sws_scale(context, planes, frame.linesize, 0, rows, outPlanes, outStrides) == rows;
}

namespace {

// Serialises the opening of readers (the container's header and stream probing).
std::mutex Gate;

// What the client sends and receives (its content-type tables, stories, the GIF search's MP4):
// no other of the system's several hundred demuxers and decoders is started on a peer's file.
constexpr const char *Containers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ogg,mp3,wav,aac,flac,gif";
constexpr AVCodecID Codecs[] = {
    AV_CODEC_ID_AAC,       AV_CODEC_ID_MP3,       AV_CODEC_ID_OPUS,      AV_CODEC_ID_VORBIS,    AV_CODEC_ID_FLAC,
    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_S24LE,
    AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE,
    AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_ALAW,  AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_H264,
    AV_CODEC_ID_HEVC,      AV_CODEC_ID_VP8,       AV_CODEC_ID_VP9,       AV_CODEC_ID_AV1,       AV_CODEC_ID_MPEG4,
    AV_CODEC_ID_GIF};

bool codecAllowed(AVCodecID id)
{
    return std::find(std::begin(Codecs), std::end(Codecs), id) != std::end(Codecs);
}

// The decoders the system picks for those codecs, as the list the library checks each decoder it
// opens against (finding the streams opens some of its own).
const char *decoderNames()
{
    static const QByteArray names = [] {
        QByteArrayList list;
        for (const AVCodecID id : Codecs)
            if (const AVCodec *codec = avcodec_find_decoder(id))
                list.append(codec->name);
        return list.join(',');
    }();
    return names.constData();
}

// Containers that name other files or addresses (playlists, concatenation lists, external data
// references) would open them through this; none is opened.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

struct Reader {
    AVFormatContext *Format = nullptr;
    AVIOContext *File = nullptr;
    AVCodecContext *Decoder = nullptr;
    AVPacket *Packet = nullptr;
    AVFrame *Frame = nullptr;
    int Stream = -1;

    Reader() = default;
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    ~Reader()
    {
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Decoder);
        avformat_close_input(&Format);
        avio_closep(&File);
    }
};

// False for a blank path or one that names no existing file: then no demuxer is started at all.
bool TryOpen(const QString &path, Reader &reader)
{
    if (path.trimmed().isEmpty())
        return false;
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // The "file:" protocol by name, so that no part of a local file name is read as another one.
    const QByteArray url = "file:" + file.absoluteFilePath().toUtf8();
    std::lock_guard lock(Gate);
    if (avio_open2(&reader.File, url.constData(), AVIO_FLAG_READ, nullptr, nullptr) < 0)
        return false;
    reader.Format = avformat_alloc_context();
    if (!reader.Format)
        return false;
    // The file itself comes through its own reader above; what the container asks for goes
    // nowhere: neither through this context nor through the inner ones some demuxers make, which
    // take over its list of allowed protocols (one that names none). A list that could not be
    // made would allow everything: then nothing is opened.
    reader.Format->io_open = refuseNestedOpen;
    reader.Format->protocol_whitelist = av_strdup("none");
    reader.Format->format_whitelist = av_strdup(Containers);
    reader.Format->codec_whitelist = av_strdup(decoderNames());
    if (!reader.Format->protocol_whitelist || !reader.Format->format_whitelist || !reader.Format->codec_whitelist)
        return false;
    reader.Format->pb = reader.File;
    if (avformat_open_input(&reader.Format, url.constData(), nullptr, nullptr) < 0)
        return false; // the context is freed by the failed open
    // Finding the streams decodes a first picture of each video stream: it gets the same bound on
    // its size as the poster's own decoder, or a small file that claims a huge picture would make
    // the probe allocate hundreds of megabytes before the size check could refuse it.
    const unsigned streams = reader.Format->nb_streams;
    std::vector<AVDictionary *> options(streams, nullptr);
    bool set = true;
    for (AVDictionary *&streamOptions : options)
        set = set &&
              av_dict_set_int(&streamOptions, "max_pixels",
                              qint64(MediaFoundationAudio::MaxVideoSide) * MediaFoundationAudio::MaxVideoSide, 0) >= 0 &&
              av_dict_set(&streamOptions, "codec_whitelist", decoderNames(), 0) >= 0;
    const int found = set ? avformat_find_stream_info(reader.Format, streams ? options.data() : nullptr) : -1;
    for (AVDictionary *&streamOptions : options)
        av_dict_free(&streamOptions);
    return found >= 0;
}

// The first stream of the kind becomes the only one read; none when its codec is not one the
// client uses.
bool SelectFirst(Reader &reader, AVMediaType kind)
{
    for (unsigned i = 0; i < reader.Format->nb_streams; ++i) {
        if (reader.Format->streams[i]->codecpar->codec_type == kind) {
            reader.Stream = int(i);
            break;
        }
    }
    if (reader.Stream < 0)
        return false;
    for (unsigned i = 0; i < reader.Format->nb_streams; ++i)
        reader.Format->streams[i]->discard = int(i) == reader.Stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    return codecAllowed(reader.Format->streams[reader.Stream]->codecpar->codec_id);
}

bool OpenDecoder(Reader &reader, qint64 maxPixels)
{
    const AVCodecParameters *parameters = reader.Format->streams[reader.Stream]->codecpar;
    if (!codecAllowed(parameters->codec_id))
        return false;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return false;
    reader.Decoder = avcodec_alloc_context3(codec);
    if (!reader.Decoder || avcodec_parameters_to_context(reader.Decoder, parameters) < 0)
        return false;
    // One thread: no frame-threading delay before the first picture.
    reader.Decoder->thread_count = 1;
    if (maxPixels > 0)
        reader.Decoder->max_pixels = maxPixels;
    AVDictionary *options = nullptr;
    const bool opened = av_dict_set(&options, "codec_whitelist", decoderNames(), 0) >= 0 &&
                        avcodec_open2(reader.Decoder, codec, &options) >= 0;
    av_dict_free(&options);
    if (!opened)
        return false;
    reader.Packet = av_packet_alloc();
    reader.Frame = av_frame_alloc();
    return reader.Packet && reader.Frame;
}

enum class Next { Frame, Again, Stop };

// The next decoded frame of the selected stream. A packet the decoder refuses as invalid is
// passed over (as a gap); the end of the file drains what the decoder still holds. `reads`
// counts the packets of the stream handed to the decoder.
Next ReadFrame(Reader &reader, int &reads, bool &draining)
{
    int received = avcodec_receive_frame(reader.Decoder, reader.Frame);
    if (received == 0)
        return Next::Frame;
    if (received != AVERROR(EAGAIN))
        return Next::Stop; // the end after draining, or a failure
    if (draining)
        return Next::Stop;
    const int read = av_read_frame(reader.Format, reader.Packet);
    if (read == AVERROR_EOF) {
        draining = true;
        return avcodec_send_packet(reader.Decoder, nullptr) < 0 ? Next::Stop : Next::Again;
    }
    if (read < 0)
        return Next::Stop;
    if (reader.Packet->stream_index != reader.Stream) {
        av_packet_unref(reader.Packet);
        return Next::Again;
    }
    ++reads;
    const int sent = avcodec_send_packet(reader.Decoder, reader.Packet);
    av_packet_unref(reader.Packet);
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
        return Next::Stop;
    return Next::Again;
}

// Decoded audio as interleaved 16-bit PCM at the first frame's rate in `channels` channels, cut
// at MaxPcmBytes; what was collected before a failure is kept. A frame whose sample format, rate
// or channel layout differs from the one before (a chained or joined file) gets a resampler made
// for it, once the one before has given out what it still held.
QByteArray ReadPcm(Reader &reader, int channels)
{
    QByteArray pcm;
    SwrContext *convert = nullptr;
    AVChannelLayout output{};
    av_channel_layout_default(&output, channels);
    int outputRate = 0;
    AVChannelLayout input{};
    int inputFormat = AV_SAMPLE_FMT_NONE;
    int inputRate = 0;
    // What the resampler gives for `count` samples at `data` (none: what it still holds).
    const auto take = [&](const uint8_t *const *data, int count) {
        const int room = swr_get_out_samples(convert, count);
        if (room <= 0)
            return room == 0;
        // Room for the count the resampler is told of, and some beyond that it is never given.
        QByteArray samples(qsizetype(room) * channels * 2 + 64, Qt::Uninitialized);
        auto *out = reinterpret_cast<uint8_t *>(samples.data());
        const int converted = swr_convert(convert, &out, room, const_cast<const uint8_t **>(data), count);
        if (converted < 0)
            return false;
        const qsizetype bytes =
            std::min<qsizetype>(qsizetype(converted) * channels * 2, MediaFoundationAudio::MaxPcmBytes - pcm.size());
        pcm.append(samples.constData(), bytes);
        return true;
    };
    int reads = 0;
    bool draining = false;
    while (pcm.size() < MediaFoundationAudio::MaxPcmBytes) {
        const Next next = ReadFrame(reader, reads, draining);
        if (next == Next::Stop)
            break;
        if (next == Next::Again)
            continue;
        AVFrame *frame = reader.Frame;
        if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0)
            break;
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
            break;
        if (!convert || frame->format != inputFormat || frame->sample_rate != inputRate ||
            av_channel_layout_compare(&layout, &input) != 0) {
            const bool drained = !convert || take(nullptr, 0);
            swr_free(&convert);
            av_channel_layout_uninit(&input);
            input = layout; // takes over what the copy holds
            layout = AVChannelLayout{};
            inputFormat = frame->format;
            inputRate = frame->sample_rate;
            if (!outputRate)
                outputRate = inputRate;
            if (!drained ||
                swr_alloc_set_opts2(&convert, &output, AV_SAMPLE_FMT_S16, outputRate, &input,
                                    AVSampleFormat(inputFormat), inputRate, 0, nullptr) < 0 ||
                swr_init(convert) < 0)
                break;
        }
        av_channel_layout_uninit(&layout);
        const bool taken = take(frame->extended_data, frame->nb_samples);
        av_frame_unref(frame);
        if (!taken)
            break;
    }
    if (convert && swr_is_initialized(convert) && pcm.size() < MediaFoundationAudio::MaxPcmBytes)
        take(nullptr, 0);
    swr_free(&convert);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    return pcm;
}

bool sideInRange(int side)
{
    return side >= 1 && side <= MediaFoundationAudio::MaxVideoSide;
}

// Sides of 1..4096 whose decoded picture, in the decoder's own pixel format (when known yet),
// holds at most MaxVideoFrameBytes.
bool frameFits(int width, int height, int format)
{
    if (!sideInRange(width) || !sideInRange(height))
        return false;
    if (format == AV_PIX_FMT_NONE)
        return true;
    const int bytes = av_image_get_buffer_size(AVPixelFormat(format), width, height, 1);
    return bytes > 0 && bytes <= MediaFoundationAudio::MaxVideoFrameBytes;
}

// The poster of a decoded picture: the rule of ToScaledBmp, with only the source rows it samples
// turned into 32-bit pixels (a few rows at a time, as the format's chroma rows go), so that
// the picture is never held twice at full size.
std::optional<QByteArray> PosterOf(const AVFrame &frame)
{
    const AVPixelFormat format = AVPixelFormat(frame.format);
    const AVPixFmtDescriptor *description = av_pix_fmt_desc_get(format);
    if (!description || (description->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return std::nullopt;
    const int width = frame.width;
    const int height = frame.height;
    const int strip = 1 << description->log2_chroma_h;
    const std::pair<qint32, qint32> shrunk =
        VideoPictureBytes::ShrunkSize(width, height, MediaFoundationAudio::PosterMaxEdge);
    const qint32 outWidth = shrunk.first;
    const qint32 outHeight = shrunk.second;
    const qsizetype rowBytes = qsizetype(width) * 4;
    const qsizetype stride = PosterStrip::Stride(width);
    // Zeroed, so that not even a column the scaler might leave could show what the heap held.
    const std::unique_ptr<uint8_t, decltype(&av_free)> converted(
        static_cast<uint8_t *>(av_mallocz(size_t(PosterStrip::BufferBytes(width, strip)))), &av_free);
    if (!converted)
        return std::nullopt;
    QByteArray sampled(rowBytes * outHeight, Qt::Uninitialized);
    SwsContext *convert = nullptr;
    int convertedFirst = -1;
    bool failed = false;
    for (int row = 0; row < outHeight && !failed; ++row) {
        const int sourceRow = std::clamp(int(qint64(row) * height / outHeight), 0, height - 1);
        const int first = sourceRow / strip * strip;
        if (first != convertedFirst) {
            failed = !PosterStrip::Convert(convert, frame, first, std::min(strip, height - first), converted.get());
            convertedFirst = first;
        }
        std::memcpy(sampled.data() + rowBytes * row, converted.get() + stride * (sourceRow - first), size_t(rowBytes));
    }
    sws_freeContext(convert);
    if (failed)
        return std::nullopt;
    // Row r of the sampled rows is output row r; the columns are picked as ToScaledBmp picks them.
    return VideoPictureBytes::WriteBmp24(
        outWidth, outHeight,
        [&](qint32 row, qint32 column) -> qint64 { return rowBytes * row + qint64(width) * column / outWidth * 4; },
        sampled);
}

} // namespace

std::optional<double> MediaFoundationAudio::TryGetDurationSeconds(const QString &path)
try {
    Reader reader;
    if (!TryOpen(path, reader) || !SelectFirst(reader, AVMEDIA_TYPE_AUDIO))
        return std::nullopt;
    const qint64 duration = reader.Format->duration;
    // An unknown or empty duration is no duration.
    if (duration == AV_NOPTS_VALUE || duration <= 0)
        return std::nullopt;
    return double(duration) / AV_TIME_BASE;
} catch (const std::exception &) {
    return std::nullopt; // nothing is thrown for a file: an allocation that failed answers nothing
}

std::optional<QList<float>> MediaFoundationAudio::TryGetPeaks(const QString &path, int barCount)
try {
    Reader reader;
    if (!TryOpen(path, reader) || !SelectFirst(reader, AVMEDIA_TYPE_AUDIO) || !OpenDecoder(reader, 0))
        return std::nullopt;
    int channels = reader.Decoder->ch_layout.nb_channels;
    if (channels <= 0)
        channels = 1;
    const QByteArray pcm = ReadPcm(reader, channels);
    if (pcm.size() < 2)
        return std::nullopt;
    return PeaksFromPcm16(pcm, channels, barCount);
} catch (const std::exception &) {
    return std::nullopt; // nothing is thrown for a file: an allocation that failed answers nothing
}

std::optional<QByteArray> MediaFoundationAudio::TryGetFirstVideoFrameBmp(const QString &path)
try {
    Reader reader;
    if (!TryOpen(path, reader) || !SelectFirst(reader, AVMEDIA_TYPE_VIDEO))
        return std::nullopt;
    const AVCodecParameters *parameters = reader.Format->streams[reader.Stream]->codecpar;
    if (!frameFits(parameters->width, parameters->height, parameters->format) ||
        !OpenDecoder(reader, qint64(MaxVideoSide) * MaxVideoSide))
        return std::nullopt;
    int reads = 0;
    bool draining = false;
    Next next = Next::Again;
    while ((next = ReadFrame(reader, reads, draining)) == Next::Again) {
        if (reads >= MaxPosterReads && !draining) {
            // The reads are used up: only what the decoder already holds may still come out.
            draining = true;
            if (avcodec_send_packet(reader.Decoder, nullptr) < 0)
                return std::nullopt;
        }
    }
    if (next != Next::Frame)
        return std::nullopt;
    const AVFrame *frame = reader.Frame;
    if (!frameFits(frame->width, frame->height, frame->format))
        return std::nullopt;
    return PosterOf(*frame);
} catch (const std::exception &) {
    return std::nullopt; // nothing is thrown for a file: an allocation that failed answers nothing
}

std::optional<QList<float>> MediaFoundationAudio::PeaksFromPcm16(const QByteArray &pcm, int channels, int barCount)
{
    return WavFile::PeaksOfPcm16(pcm, channels <= 0 ? 1 : channels, barCount);
}

std::optional<QByteArray> MediaFoundationAudio::ToScaledBmp(const QByteArray &pixels, qint32 width, qint32 height,
                                                            qint32 stride)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const std::pair<qint32, qint32> shrunk = VideoPictureBytes::ShrunkSize(width, height, PosterMaxEdge);
    const qint32 outWidth = shrunk.first;
    const qint32 outHeight = shrunk.second;
    const qint64 pitch = VideoPictureBytes::Pitch(width, stride);
    return VideoPictureBytes::WriteBmp24(
        outWidth, outHeight,
        [&](qint32 row, qint32 column) -> qint64 {
            // Output row i from the bottom is row outHeight - 1 - i from the top.
            const qint64 sourceRow = std::clamp<qint64>(qint64(row) * height / outHeight, 0, height - 1);
            return VideoPictureBytes::OffsetWithin(pitch, stride < 0 ? height - 1 - sourceRow : sourceRow,
                                                   qint64(width) * column / outWidth * 4, pixels.size());
        },
        pixels);
}

std::optional<double> MediaFoundationAudioDecoder::TryGetDurationSeconds(const QString &path) const
{
    return MediaFoundationAudio::TryGetDurationSeconds(path);
}

std::optional<QList<float>> MediaFoundationAudioDecoder::TryGetPeaks(const QString &path, int barCount) const
{
    return MediaFoundationAudio::TryGetPeaks(path, barCount);
}

} // namespace Quelvan::Core::Util

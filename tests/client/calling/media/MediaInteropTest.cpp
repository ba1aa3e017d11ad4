// Call media against other implementations: plain RTP (before SRTP) of our Opus and H.264 packets
// decoded by GStreamer and ffmpeg, and GStreamer's own H.264 payloads rebuilt by the assembler.
// Fixtures are made in the test with sox and ffmpeg; the RTP headers are the engines' own builder's.
#include "client/calling/media/video/TelvoroH264Assembler.h"
#include "client/calling/media/video/TelvoroH264Codec.h"
#include "client/calling/media/audio/TelvoroOpusCodec.h"
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/core/calls/CallingConstants.h"
#include "tests/client/calling/media/VideoFrames.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using Quelvan::Core::Util::TelvoroH264Assembler;
using Quelvan::Core::Util::TelvoroH264Codec;
using Quelvan::Core::Util::TelvoroH264Payload;
using Quelvan::Core::Util::TelvoroOpusCodec;

namespace {

using Quelvan::Core::Util::TelvoroRtp;
namespace CallingConstants = Quelvan::Core::Util::CallingConstants;

// These two numbers go into the packets built here and also into the GStreamer caps, the SDP and
// the pt option of the payloader. Sender and receiver have to agree on them, so take them from the
// constants and not from literals.
constexpr int OpusPayloadType = CallingConstants::OpusPayloadType;
constexpr int H264PayloadType = CallingConstants::H264CbpPayloadType;

// ExitCode is -1 until a run ends normally, so a missing program, a crash or a timeout cannot pass
// for the 0 that the tests ask for.
struct ToolRun {
    int ExitCode = -1;
    QByteArray Output; // stdout and stderr
};

// Looks the program up in PATH, waits for it and hands back its exit code with its merged output.
// It returns a value, so it cannot use the ASSERT macros: a missing program is recorded by EXPECT
// and the caller stops on ExitCode.
ToolRun run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    ToolRun result;
    const QString path = QStandardPaths::findExecutable(program);
    EXPECT_FALSE(path.isEmpty()) << program.toStdString() << " is not installed (scripts/deps.sh)";
    if (path.isEmpty())
        return result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, args);
    // After a timeout the process is killed and waited for once more, so that it is gone before
    // its QProcess is destroyed and its output so far can still be read.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.Output = process.readAll();
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// A file that cannot be opened reads as empty, the same as an empty file. Callers notice through
// the sizes or contents they check next, and waitForUdpListener relies on it where one of the two
// socket tables does not exist.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT that fails in here leaves only this function: the failure is recorded, but the calling
// test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The framing of RTP over a byte stream (RFC 4571): a 16-bit length before each packet.
QByteArray streamFramed(const QList<QByteArray> &packets)
{
    // The high byte of the length comes first: a packet of 300 bytes is preceded by 0x01 0x2C. Two
    // bytes limit a packet to 65535 bytes.
    QByteArray out;
    for (const QByteArray &p : packets)
        out.append(char(p.size() >> 8)).append(char(p.size() & 0xff)).append(p);
    return out;
}

// What is left of a received packet once its header is gone: the three values that the assembler's
// Add takes.
struct RtpIn {
    QByteArray Payload;
    quint32 Timestamp = 0;
    bool Marker = false;
};

// The reverse of streamFramed, which also takes off the RTP header, its optional parts and the
// padding. Packets stay in stream order, and sequence numbers are not looked at.
QList<RtpIn> parseStreamFramed(const QByteArray &stream)
{
    QList<RtpIn> out;
    qsizetype at = 0;
    while (stream.size() - at >= 2) {
        const qsizetype length = quint8(stream[at]) << 8 | quint8(stream[at + 1]);
        // A last packet cut short gives the bytes that are there. The position still moves on by
        // the full stated length, which passes the end and so stops the loop.
        const QByteArray p = stream.sliced(at + 2, qMin(length, stream.size() - at - 2));
        at += 2 + length;
        // The fixed part of an RTP header is 12 bytes; anything shorter is skipped.
        if (p.size() < 12)
            continue;
        // The low four bits of the first byte count the contributing sources, 4 bytes each: a
        // first byte of 0x82 gives 12 + 8 = 20. Bit 0x10 announces an extension, which is 4 bytes
        // followed by as many 32-bit words as its last two bytes say, so a count of 1 adds 8.
        qsizetype header = 12 + 4 * (quint8(p[0]) & 0x0f);
        if (quint8(p[0]) & 0x10)
            header += 4 + 4 * (quint8(p[header + 2]) << 8 | quint8(p[header + 3]));
        // With bit 0x20 set the packet ends in padding, and its last byte says how many bytes to
        // drop, itself included.
        qsizetype end = p.size();
        if (quint8(p[0]) & 0x20)
            end -= quint8(p[p.size() - 1]);
        RtpIn in;
        in.Payload = p.sliced(header, end - header);
        // The top bit of the second byte is the marker; the other seven are the payload type,
        // which is not kept.
        in.Marker = quint8(p[1]) & 0x80;
        // Network byte order, highest byte first. The widening to quint32 comes before the shift,
        // since a byte of 0x80 or more shifted by 24 does not fit a signed int.
        in.Timestamp =
            quint32(quint8(p[4])) << 24 | quint32(quint8(p[5])) << 16 | quint32(quint8(p[6])) << 8 | quint8(p[7]);
        out.append(in);
    }
    return out;
}

// Reads signed 16-bit little-endian samples, so the bytes 00 80 become -32768. An odd byte at the
// end is ignored.
QList<qint16> samplesOf(const QByteArray &bytes)
{
    QList<qint16> out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(qint16(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8));
    return out;
}

// The frequency (5 Hz steps from 50 Hz to 8 kHz) with the most energy in the samples.
int peakFrequency(const QList<qint16> &pcm, int rate)
{
    // Each candidate frequency is correlated with a cosine and a sine, and the two squares are
    // added, so the phase of the tone does not matter. Starting at -1 lets the first candidate win
    // even on silence: silent or empty input gives 50. On a tie the lower frequency stays.
    int best = 0;
    double bestPower = -1;
    // This makes 1591 candidates, each going over all samples, so pass a short stretch: 9600
    // samples already mean about 15 million steps.
    for (int hz = 50; hz <= 8000; hz += 5) {
        double re = 0, im = 0;
        for (qsizetype i = 0; i < pcm.size(); ++i) {
            const double phase = 2 * M_PI * hz * double(i) / rate;
            re += pcm[i] * std::cos(phase);
            im += pcm[i] * std::sin(phase);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = hz;
        }
    }
    return best;
}

// The last field of each frame line of ffmpeg's framemd5 output: the pictures' digests in order.
QByteArrayList frameDigests(const QByteArray &framemd5)
{
    // Lines starting with '#' are the header. Only the digest is kept, because the timestamps in
    // the other fields can differ between a container and a raw stream with the same pictures.
    QByteArrayList out;
    for (const QByteArray &line : framemd5.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            out.append(line.split(',').last().trimmed());
    return out;
}

// A second of tone goes through our encoder and RTP builder into a file, GStreamer unpacks and
// decodes it to a WAV, and the result has to be loud enough and still at 1000 Hz. Samples are not
// compared one by one, since Opus is lossy.
TEST(MediaInterop, OpusRtpOfAOneKilohertzToneDecodesInGStreamer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tone = dir.filePath(QStringLiteral("tone.raw"));
    ASSERT_EQ(run(QStringLiteral("sox"), {"-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
                                          "raw", tone, "synth", "1", "sine", "1000", "vol", "0.5"})
                  .ExitCode,
              0);
    const QList<qint16> pcm = samplesOf(readFile(tone));
    ASSERT_EQ(pcm.size(), 48000);

    // One codec object encodes the whole tone, because an Opus encoder carries state from one
    // frame to the next.
    TelvoroOpusCodec codec;
    QList<QByteArray> packets;
    quint16 seq = 4711;
    quint32 timestamp = 160000;
    // 960 samples are 20 ms at 48 kHz, so the second gives 50 packets. The timestamp counts
    // samples and moves by 960 each time, the sequence number by one, and only the first packet
    // carries the marker, as at the start of a stretch of sound.
    for (qsizetype at = 0; at + 960 <= pcm.size(); at += 960) {
        packets.append(TelvoroRtp::Build(seq++, timestamp, CallingConstants::CallerAudioSsrc, OpusPayloadType,
                                         codec.Encode(pcm.sliced(at, 960)), at == 0));
        timestamp += 960;
    }
    const QString rtp = dir.filePath(QStringLiteral("audio.rtp"));
    writeFile(rtp, streamFramed(packets));
    const QString wav = dir.filePath(QStringLiteral("decoded.wav"));
    // The file holds nothing but lengths and packets, so the caps after filesrc have to tell
    // GStreamer the codec, clock rate and payload type. Each element, "!" and property is an
    // argument of its own, as no shell splits them.
    const ToolRun gst =
        run(QStringLiteral("gst-launch-1.0"),
            {"-q",
             "filesrc",
             "location=" + rtp,
             "!",
             QStringLiteral("application/x-rtp-stream,media=audio,clock-rate=48000,encoding-name=OPUS,payload=%1")
                 .arg(OpusPayloadType),
             "!",
             "rtpstreamdepay",
             "!",
             "rtpopusdepay",
             "!",
             "opusdec",
             "!",
             "audioconvert",
             "!",
             "audio/x-raw,format=S16LE,channels=1,rate=48000",
             "!",
             "wavenc",
             "!",
             "filesink",
             "location=" + wav});
    ASSERT_EQ(gst.ExitCode, 0) << gst.Output.toStdString();
    // sox reads the WAV back as plain samples.
    const QString decodedRaw = dir.filePath(QStringLiteral("decoded.raw"));
    ASSERT_EQ(run(QStringLiteral("sox"), {wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", decodedRaw})
                  .ExitCode,
              0);
    const QList<qint16> decoded = samplesOf(readFile(decodedRaw));
    // Less than the 48000 samples sent, as a codec may drop or trim some at the ends.
    ASSERT_GE(decoded.size(), 40000);
    // A fifth of a second around the centre, away from the codec's start and end: of 48000 samples
    // it takes 19200 to 28799. The 40000 asked for above keep the slice inside the list. 9600
    // samples at 48 kHz also resolve 5 Hz, the step of peakFrequency.
    const QList<qint16> middle = decoded.sliced(decoded.size() / 2 - 4800, 9600);
    double energy = 0;
    for (qint16 s : middle)
        energy += double(s) * s;
    // A sine at half scale peaks near 16384, and divided by the square root of 2 that is about
    // 11585. The limit is about a quarter of it, so it catches silence or near silence and not
    // small changes of level.
    EXPECT_GT(std::sqrt(energy / middle.size()), 3000.0); // the tone's RMS is about 11600
    EXPECT_NEAR(peakFrequency(middle, 48000), 1000, 5);
}

// Waits until some process has a UDP socket on the port (ffmpeg listening for the stream).
bool waitForUdpListener(quint16 port)
{
    // The kernel lists local addresses as hexadecimal address:port with four upper-case digits, so
    // port 5004 is looked for as ":138C ". The colon and the padding make the whole port number
    // match, not just its end.
    const QByteArray needle = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + ' ';
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Both tables are read, since the listener may have opened an IPv4 or an IPv6 socket.
        const QByteArray sockets =
            readFile(QStringLiteral("/proc/net/udp")) + readFile(QStringLiteral("/proc/net/udp6"));
        for (const QByteArray &line : sockets.split('\n')) {
            // The second field is the local address. The size check passes over the empty piece
            // after the last line break.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 1 && (fields[1] + ' ').endsWith(needle))
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// Our encoder's pictures are first checked as a stream by ffprobe, then sent as real UDP packets
// over loopback to an ffmpeg process that knows the call only from an SDP file. What it decodes is
// compared with the pictures put in. The listener has to be up before the first packet leaves.
TEST(MediaInterop, EncoderAccessUnitsAsPlainRtpDecodeInFfmpeg)
{
    auto codec = TelvoroH264Codec::TryCreate();
    ASSERT_TRUE(codec && codec->CanEncode());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<QByteArray> pictures, units;
    // 45 pictures are sent though only 30 are asked of ffmpeg, which leaves 15 to make up for any
    // it still holds back when the sending ends.
    for (int f = 0; f < 45; ++f) {
        pictures.append(Quelvan::Tests::MovingPictureBgra(f));
        units.append(codec->EncodeNv12(TelvoroH264Codec::BgraToNv12(pictures.last(), 640, 480, 2560), false));
        ASSERT_FALSE(units.last().isEmpty());
    }

    // The encoder's stream as ffprobe sees it.
    const QString elementary = dir.filePath(QStringLiteral("sent.h264"));
    writeFile(elementary, units.join());
    const ToolRun probe = run(QStringLiteral("ffprobe"),
                              {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=profile,width,height",
                               "-of", "default=noprint_wrappers=1", elementary});
    ASSERT_EQ(probe.ExitCode, 0) << probe.Output.toStdString();
    EXPECT_TRUE(probe.Output.contains("profile=Constrained Baseline")) << probe.Output.toStdString();
    EXPECT_TRUE(probe.Output.contains("width=640")) << probe.Output.toStdString();
    EXPECT_TRUE(probe.Output.contains("height=480")) << probe.Output.toStdString();

    // A free even port pair for RTP and RTCP.
    quint16 port = 0;
    // RTP uses an even port and RTCP the next one. The system names a free port, clearing its
    // lowest bit makes it even (40001 becomes 40000), and binding both that port and the one above
    // shows that the pair is free. Both sockets close at the end of the round, so that ffmpeg can
    // bind them; a failed round leaves port at 0 and tries again.
    for (int tries = 0; tries < 20 && port == 0; ++tries) {
        QUdpSocket a, b;
        if (!a.bind(QHostAddress::LocalHost, 0))
            continue;
        const quint16 p = a.localPort() & ~1;
        a.close();
        if (a.bind(QHostAddress::LocalHost, p) && b.bind(QHostAddress::LocalHost, p + 1))
            port = p;
    }
    ASSERT_NE(port, 0);
    const QString sdp = dir.filePath(QStringLiteral("call.sdp"));
    // RTP packets do not name their codec or clock, so the SDP does. It holds no parameter sets,
    // which means that ffmpeg has to find SPS and PPS in the stream itself. Packetization mode 1
    // allows units split over several packets.
    writeFile(sdp, QStringLiteral("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                  "m=video %1 RTP/AVP %2\r\na=rtpmap:%2 H264/90000\r\n"
                                  "a=fmtp:%2 packetization-mode=1\r\n")
                       .arg(port)
                       .arg(H264PayloadType)
                       .toUtf8());
    const QString decoded = dir.filePath(QStringLiteral("decoded.yuv"));
    const int framesWanted = 30;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    const QString ffmpegPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpegPath.isEmpty());
    // The whitelist is needed because the SDP is opened as a file but leads on to rtp and udp,
    // which ffmpeg otherwise refuses from there.
    ffmpeg.start(ffmpegPath,
                 {"-hide_banner", "-nostdin", "-y", "-protocol_whitelist", "file,udp,rtp", "-i", sdp, "-frames:v",
                  QString::number(framesWanted), "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded});
    ASSERT_TRUE(ffmpeg.waitForStarted());
    // UDP drops what arrives before the socket exists, and the first unit is the one that the
    // later pictures build on.
    ASSERT_TRUE(waitForUdpListener(quint16(port))) << ffmpeg.readAll().toStdString();

    QUdpSocket sender;
    quint16 seq = 1;
    quint32 timestamp = 90000;
    for (const QByteArray &au : std::as_const(units)) {
        // All packets of one unit share its timestamp, while the sequence number goes up with
        // every packet, across units too. Packetize splits the unit to the limit of 1200 bytes and
        // says which packet carries the marker.
        for (const TelvoroH264Payload &payload : TelvoroH264Assembler::Packetize(au, 1200)) {
            const QByteArray packet = TelvoroRtp::Build(seq++, timestamp, CallingConstants::CallerVideoSsrc,
                                                        H264PayloadType, payload.Payload, payload.Marker);
            ASSERT_EQ(sender.writeDatagram(packet, QHostAddress::LocalHost, port), packet.size());
            QThread::usleep(300); // paced, so nothing overflows the receiver's socket
        }
        timestamp += CallingConstants::VideoClockRate / TelvoroH264Codec::Fps; // one 15 fps frame
    }
    // ffmpeg ends by itself after its 30th picture. If too few arrive it would go on waiting, so
    // it is killed after a minute and its log is read for the failure message.
    if (!ffmpeg.waitForFinished(60000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
    }
    const QByteArray log = ffmpeg.readAll();
    ASSERT_EQ(ffmpeg.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("640x480")) << log.toStdString();
    const QByteArray yuv = readFile(decoded);
    // yuv420p and NV12 both take 12 bits a pixel, so a 640x480 picture is 460800 bytes in either
    // and Nv12Size also measures ffmpeg's output.
    ASSERT_EQ(yuv.size(), qsizetype(framesWanted) * TelvoroH264Codec::Nv12Size) << log.toStdString();
    // The decoded pictures are the frames sent, in order (their luma planes compared).
    for (int f = 0; f < framesWanted; f += 7) {
        // Both layouts start with the full luma plane, but NV12 interleaves the chroma that
        // yuv420p keeps in two planes, so only the first 640 * 480 bytes can be compared directly.
        // Pictures 0, 7, 14, 21 and 28 are checked, and a mean difference below 3 leaves room for
        // lossy coding.
        const QByteArray sent = TelvoroH264Codec::BgraToNv12(pictures[f], 640, 480, 2560).first(640 * 480);
        EXPECT_LT(
            Quelvan::Tests::MeanDifference(yuv.sliced(qsizetype(f) * TelvoroH264Codec::Nv12Size, 640 * 480), sent), 3.0)
            << f;
    }
}

// The opposite direction: GStreamer splits and bundles a foreign H.264 stream, our assembler puts
// the units together again, and both our decoder and ffmpeg have to get all the pictures from the
// result.
TEST(MediaInterop, GStreamerPayloadsWithStapAReassembleAndDecode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Another encoder's stream, with a key frame (and so SPS and PPS) every ten frames.
    const QString source = dir.filePath(QStringLiteral("source.mkv"));
    ASSERT_EQ(run(QStringLiteral("ffmpeg"),
                  {"-v",        "error", "-y",   "-f",       "lavfi",      "-i",       "testsrc2=size=640x480:rate=15",
                   "-frames:v", "30",    "-c:v", "libx264",  "-profile:v", "baseline", "-b:v",
                   "1500k",     "-g",    "10",   "-pix_fmt", "yuv420p",    source})
                  .ExitCode,
              0);
    const QString payloads = dir.filePath(QStringLiteral("payloads.rtp"));
    // The options bring out the packet forms wanted here: config-interval=-1 repeats SPS and PPS
    // with every key frame, zero-latency aggregation bundles such small units into one packet, and
    // the 1200-byte limit splits the large ones. rtpstreampay writes the length framing that
    // parseStreamFramed reads.
    const ToolRun gst = run(QStringLiteral("gst-launch-1.0"), {"-q",
                                                               "filesrc",
                                                               "location=" + source,
                                                               "!",
                                                               "matroskademux",
                                                               "!",
                                                               "h264parse",
                                                               "!",
                                                               "video/x-h264,stream-format=byte-stream,alignment=au",
                                                               "!",
                                                               "rtph264pay",
                                                               "aggregate-mode=zero-latency",
                                                               "config-interval=-1",
                                                               "mtu=1200",
                                                               QStringLiteral("pt=%1").arg(H264PayloadType),
                                                               "!",
                                                               "rtpstreampay",
                                                               "!",
                                                               "filesink",
                                                               "location=" + payloads});
    ASSERT_EQ(gst.ExitCode, 0) << gst.Output.toStdString();
    const QList<RtpIn> packets = parseStreamFramed(readFile(payloads));
    ASSERT_FALSE(packets.isEmpty());
    // The low five bits of the first payload byte are the type: 24 is a bundle (STAP-A), 28 a
    // fragment (FU-A). Thirty frames with a key frame every ten give at least three bundles.
    // Without these counts the test could pass on a stream that has neither form.
    int staps = 0, fragments = 0;
    for (const RtpIn &p : packets) {
        staps += (quint8(p.Payload[0]) & 0x1F) == 24;
        fragments += (quint8(p.Payload[0]) & 0x1F) == 28;
    }
    EXPECT_GE(staps, 3);
    EXPECT_GT(fragments, 0);

    TelvoroH264Assembler assembler;
    auto codec = TelvoroH264Codec::TryCreate();
    ASSERT_TRUE(codec && codec->CanDecode());
    QByteArray rebuilt, au, bgra;
    int units = 0, pictures = 0;
    // Add answers true only when a packet completes a unit, which is then in au; the other packets
    // just feed it. One assembler and one decoder take everything in order, as the fragments and
    // the predicted pictures depend on what came before.
    for (const RtpIn &p : packets) {
        if (!assembler.Add(p.Payload, p.Timestamp, p.Marker, au))
            continue;
        ++units;
        rebuilt += au;
        int width = 0, height = 0, stride = 0;
        if (codec->TryDecode(au, bgra, width, height, stride)) {
            ++pictures;
            EXPECT_EQ(width, 640);
            EXPECT_EQ(height, 480);
        }
    }
    // One unit for each source frame, and a picture from every unit, so the decoder may not hold
    // any back.
    EXPECT_EQ(units, 30);
    EXPECT_EQ(pictures, 30);
    // ffmpeg decodes the rebuilt stream to exactly the source's pictures.
    const QString rebuiltPath = dir.filePath(QStringLiteral("rebuilt.h264"));
    writeFile(rebuiltPath, rebuilt);
    // run merges the error output into the text, so "-v error" is needed to keep log lines from
    // being taken for frame lines by frameDigests.
    const ToolRun original = run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", source, "-f", "framemd5", "-"});
    const ToolRun reassembled =
        run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", rebuiltPath, "-f", "framemd5", "-"});
    ASSERT_EQ(original.ExitCode, 0) << original.Output.toStdString();
    ASSERT_EQ(reassembled.ExitCode, 0) << reassembled.Output.toStdString();
    const QByteArrayList expected = frameDigests(original.Output);
    // Without this count, two empty lists would compare as equal.
    EXPECT_EQ(expected.size(), 30);
    EXPECT_EQ(frameDigests(reassembled.Output), expected);
}

// Width and height are limited separately: 1936x64 and 64x1088 have few pixels, but each goes over
// on one side. H.264 codes in blocks of 16 lines, so 1080 lines are stored as 1088 and cropped;
// the limit has to hold for the cropped size, or Full HD itself would be refused.
TEST(MediaInterop, DecoderRefusesPicturesLargerThanFullHd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto codec = TelvoroH264Codec::TryCreate();
    ASSERT_TRUE(codec && codec->CanDecode());
    struct Case {
        const char *size;
        bool decodes;
    };
    for (const Case c : {Case{"1920x1080", true}, Case{"1936x64", false}, Case{"64x1088", false}}) {
        SCOPED_TRACE(c.size);
        const QString path = dir.filePath(QStringLiteral("%1.h264").arg(QLatin1String(c.size)));
        // Writes a single picture as a raw stream with start codes, the form that is handed to
        // TryDecode without any container around it.
        ASSERT_EQ(run(QStringLiteral("ffmpeg"), {"-v",
                                                 "error",
                                                 "-y",
                                                 "-f",
                                                 "lavfi",
                                                 "-i",
                                                 QStringLiteral("testsrc=size=%1:rate=15").arg(QLatin1String(c.size)),
                                                 "-frames:v",
                                                 "1",
                                                 "-c:v",
                                                 "libx264",
                                                 "-profile:v",
                                                 "baseline",
                                                 "-pix_fmt",
                                                 "yuv420p",
                                                 "-bsf:v",
                                                 "h264_mp4toannexb",
                                                 "-f",
                                                 "h264",
                                                 path})
                      .ExitCode,
                  0);
        // Declared anew for each size, so the check for an empty buffer after a refusal cannot see
        // the pixels of the picture decoded before.
        QByteArray bgra;
        int width = 0, height = 0, stride = 0;
        EXPECT_EQ(codec->TryDecode(readFile(path), bgra, width, height, stride), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(width, 1920);
            EXPECT_EQ(height, 1080);
            // Four bytes a pixel and no padding between rows: 8294400 bytes.
            EXPECT_EQ(bgra.size(), 1920 * 1080 * 4);
        } else {
            EXPECT_TRUE(bgra.isEmpty());
        }
    }
}

} // namespace

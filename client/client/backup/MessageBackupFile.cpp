/*
 * Packs and unpacks the bytes of a message backup. On the way out, WritePlaintext's stream goes
 * through Gzip, and Encrypt turns the result into IV, ciphertext and MAC, without the optional
 * header. On the way in, Decrypt undoes those layers in reverse, stepping over a header if there
 * is one, and Read or ReadFrames parses the plaintext it returns. The steps share no state: each
 * takes a view of its input and returns a new buffer.
 */
#include "client/client/backup/MessageBackupFile.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace Quelvan::Protocol::Backup {

using rovozi::backup::BackupInfo;
using rovozi::backup::Frame;

namespace {

constexpr qsizetype KeyLength = 32;
// IV and MAC; the ciphertext between them may be empty (the cipher then refuses it).
constexpr qsizetype MinimumBodyLength = MessageBackupFile::AesIvLength + MessageBackupFile::HmacLength;
// Output space offered to zlib per round of gunzip; it also keeps each round's room within zlib's
// 32-bit counter.
constexpr qsizetype InflateChunk = 256 * 1024;
// zlib's window bits for the gzip wrapper only (no zlib or raw deflate streams).
constexpr int GzipWindowBits = 15 + 16;

void requireKeys(const MessageBackupFile::Keys &keys)
{
    if (keys.AesKey.size() != KeyLength || keys.HmacKey.size() != KeyLength)
        throw Corvanti::ArgumentException(QStringLiteral("AES and HMAC keys must be 32 bytes."));
}

// Writes seven bits per byte, lowest group first, with the top bit set on each byte but the last.
// 300 becomes AC 02: its low seven bits are 2C, plus 80, then 300 >> 7 = 2. Returns the position
// after the last byte; the caller must have left varintSize(value) bytes of room.
char *writeVarint(char *out, quint64 value)
{
    while (value >= 0x80) {
        *out++ = char(quint8(value) | 0x80);
        value >>= 7;
    }
    *out++ = char(value);
    return out;
}

// Must agree with writeVarint byte for byte, since WritePlaintext sizes its buffer with it. 0 and
// 127 take one byte, 128 and 300 take two.
qsizetype varintSize(quint64 value)
{
    qsizetype n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

[[noreturn]] void truncatedStream()
{
    throw Corvanti::FormatException(QStringLiteral("Message backup stream is truncated."));
}

// One length-delimited message from the front of `rest`, which then starts after it.
template <typename Message>
void parseDelimited(QByteArrayView &rest, Message &message)
{
    quint64 length = 0;
    // ReadVarint reports a bad prefix as InvalidOperationException; it is turned into
    // FormatException here so that Read raises one type for a malformed stream.
    try {
        length = MessageBackupFile::ReadVarint(rest);
    } catch (const Corvanti::InvalidOperationException &) {
        truncatedStream();
    }
    // Compared as unsigned 64-bit before any narrowing, so a huge length cannot turn negative and
    // pass. The INT_MAX test below is needed because ParseFromArray takes an int.
    if (length > quint64(rest.size()))
        truncatedStream();
    if (length > quint64(INT_MAX) || !message.ParseFromArray(rest.data(), int(length)))
        throw Corvanti::FormatException(
            QStringLiteral("Message backup stream holds a message that is not valid protobuf."));
    rest = rest.sliced(qsizetype(length));
}

QString zlibFailure(const z_stream &stream, int rc)
{
    return stream.msg ? QString::fromUtf8(stream.msg) : QStringLiteral("zlib error %1").arg(rc);
}

// Decompresses into a buffer that grows round by round, stopping as soon as the output passes
// `limit`. Empty input fails as a stream that ends early.
QByteArray gunzip(QByteArrayView compressed, qsizetype limit)
{
    z_stream stream{};
    if (const int rc = inflateInit2(&stream, GzipWindowBits); rc != Z_OK)
        throw Corvanti::InvalidOperationException(QStringLiteral("Could not start the gzip decompressor."));
    // Declared only after inflateInit2 succeeded, so zlib's state is released on return and on
    // each throw below.
    struct End {
        z_stream &s;
        ~End() { inflateEnd(&s); }
    } end{stream};

    QByteArray out;
    out.reserve(std::min<qsizetype>(compressed.size() * 4, limit));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    // zlib counts in 32 bits; the input is fed in chunks that fit.
    qsizetype inputLeft = compressed.size();
    // Sets only the count: next_in was set once and zlib advances it, so the next chunk continues
    // where the last one stopped. Call it only when avail_in is 0, or the unread rest would be
    // lost from the count.
    auto feed = [&] {
        const uInt chunk = uInt(std::min<qsizetype>(inputLeft, UINT_MAX));
        stream.avail_in = chunk;
        inputLeft -= chunk;
    };
    feed();
    for (;;) {
        const qsizetype used = out.size();
        // One byte of room beyond the limit tells a stream that ends at it from one that goes on.
        const qsizetype room = std::min(InflateChunk, limit + 1 - used);
        out.resize(used + room);
        // Set anew each round, because the resize above may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        stream.avail_out = uInt(room);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        // Trims the unused room, so out.size() is again the exact number of bytes produced. With
        // 100 used, 50 of room and 20 left over, it becomes 130.
        out.resize(used + room - qsizetype(stream.avail_out));
        if (out.size() > limit)
            throw Corvanti::InvalidOperationException(QStringLiteral("Message backup is too large to read."));
        if (rc == Z_STREAM_END) {
            // A member can end exactly where a chunk does; more input is fed before deciding that
            // the file is finished.
            if (stream.avail_in == 0 && inputLeft > 0)
                feed();
            if (stream.avail_in == 0)
                return out;
            // A gzip file may hold several members one after another.
            if (inflateReset(&stream) != Z_OK)
                throw Corvanti::FormatException(zlibFailure(stream, rc));
            continue;
        }
        // No progress and no input left means the stream stopped before its end marker.
        // Z_BUF_ERROR with input still to feed is no failure, and the loop goes on.
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && inputLeft == 0)
            throw Corvanti::FormatException(QStringLiteral("Message backup gzip stream ends early."));
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw Corvanti::FormatException(
                QStringLiteral("Message backup gzip stream is damaged: %1").arg(zlibFailure(stream, rc)));
        if (stream.avail_in == 0 && inputLeft > 0)
            feed();
    }
}

} // namespace

// Takes the lowest seven bits first: AC 02 gives 2C + (2 << 7) = 44 + 256 = 300. `bytes` moves
// only on success; when this throws, the view is as it was.
quint64 MessageBackupFile::ReadVarint(QByteArrayView &bytes)
{
    quint64 value = 0;
    int shift = 0;
    qsizetype i = 0;
    for (;;) {
        if (i >= bytes.size())
            throw Corvanti::InvalidOperationException(QStringLiteral("Truncated protobuf varint."));
        const auto b = quint8(bytes[i++]);
        value |= quint64(b & 0x7F) << shift;
        if ((b & 0x80) == 0) {
            bytes = bytes.sliced(i);
            return value;
        }
        shift += 7;
        // The tenth byte is read at shift 63. If it still asks for another, shift becomes 70,
        // which is past the width of the value, so the varint is refused.
        if (shift >= 64)
            throw Corvanti::InvalidOperationException(QStringLiteral("Invalid protobuf varint."));
    }
}

// Returns a view into the input, not a copy, so the input must outlive it. With three bytes of
// metadata the body starts at offset 8 + 1 + 3 = 12.
QByteArrayView MessageBackupFile::SkipModernHeader(QByteArrayView bytes)
{
    const QByteArrayView magic(MagicNumber, sizeof MagicNumber);
    if (bytes.size() < magic.size() || bytes.first(magic.size()) != magic)
        return bytes;
    QByteArrayView rest = bytes.sliced(magic.size());
    const quint64 metadataLength = ReadVarint(rest);
    if (metadataLength > quint64(rest.size()))
        throw Corvanti::InvalidOperationException(QStringLiteral("Message backup metadata is truncated."));
    return rest.sliced(qsizetype(metadataLength));
}

QByteArray MessageBackupFile::WritePlaintext(const BackupInfo &info, const std::vector<Frame> &frames)
{
    // Sizes first (they are cached in the messages), so the buffer is allocated once.
    qsizetype total = 0;
    const auto infoSize = quint64(info.ByteSizeLong());
    total += varintSize(infoSize) + qsizetype(infoSize);
    std::vector<quint64> sizes;
    sizes.reserve(frames.size());
    for (const Frame &frame : frames) {
        const auto size = quint64(frame.ByteSizeLong());
        sizes.push_back(size);
        total += varintSize(size) + qsizetype(size);
    }
    // Left uninitialized because the writes below fill it exactly, which the assertion at the end
    // checks.
    QByteArray out(total, Qt::Uninitialized);
    char *p = out.data();
    p = writeVarint(p, infoSize);
    // Relies on the ByteSizeLong call above having cached the sizes; the messages must not change
    // between the two passes.
    p = reinterpret_cast<char *>(info.SerializeWithCachedSizesToArray(reinterpret_cast<quint8 *>(p)));
    for (size_t i = 0; i < frames.size(); ++i) {
        p = writeVarint(p, sizes[i]);
        p = reinterpret_cast<char *>(frames[i].SerializeWithCachedSizesToArray(reinterpret_cast<quint8 *>(p)));
    }
    Q_ASSERT(p == out.data() + out.size());
    return out;
}

QByteArray MessageBackupFile::Gzip(QByteArrayView plaintext)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Corvanti::InvalidOperationException(QStringLiteral("Could not start the gzip compressor."));
    struct End {
        z_stream &s;
        ~End() { deflateEnd(&s); }
    } end{stream};

    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plaintext.data()));
    qsizetype inputLeft = plaintext.size();
    int rc = Z_OK;
    do {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const uInt chunk = uInt(std::min<qsizetype>(inputLeft, UINT_MAX));
            stream.avail_in = chunk;
            inputLeft -= chunk;
        }
        // Decided after the feed above, so the last chunk already goes in with Z_FINISH. Empty
        // plaintext gets Z_FINISH at once and yields a valid gzip stream of nothing.
        const int flush = inputLeft == 0 ? Z_FINISH : Z_NO_FLUSH;
        const qsizetype used = out.size();
        const qsizetype room = qsizetype(deflateBound(&stream, stream.avail_in)) + 64;
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        stream.avail_out = uInt(std::min<qsizetype>(room, UINT_MAX));
        rc = deflate(&stream, flush);
        out.resize(used + room - qsizetype(stream.avail_out));
        if (rc == Z_STREAM_ERROR)
            throw Corvanti::InvalidOperationException(QStringLiteral("gzip compression failed."));
    } while (rc != Z_STREAM_END);
    return out;
}

QByteArray MessageBackupFile::Encrypt(QByteArrayView compressed, const Keys &keys, QByteArrayView iv)
{
    requireKeys(keys);
    if (iv.size() != AesIvLength)
        throw Corvanti::ArgumentException(QStringLiteral("IV must be 16 bytes."), QStringLiteral("iv"));
    QByteArray out;
    const QByteArray ciphertext = Corvanti::Crypto::aesCbcEncrypt(keys.AesKey, iv, compressed);
    out.reserve(iv.size() + ciphertext.size() + HmacLength);
    out.append(iv.data(), iv.size());
    out.append(ciphertext);
    // The MAC is computed before the append, while `out` holds just the IV and ciphertext.
    out.append(Corvanti::Crypto::hmacSha256(keys.HmacKey, out));
    return out;
}

QByteArray MessageBackupFile::Decrypt(QByteArrayView file, const Keys &keys, qsizetype maxPlaintextLength)
{
    requireKeys(keys);
    const QByteArrayView body = SkipModernHeader(file);
    if (body.size() < MinimumBodyLength)
        throw Corvanti::InvalidOperationException(QStringLiteral("Message backup file is truncated."));
    // A 64-byte body splits into a 16-byte IV, 16 bytes of ciphertext and a 32-byte MAC; the first
    // 48 bytes are authenticated.
    const QByteArrayView authenticated = body.first(body.size() - HmacLength);
    const QByteArray mac = Corvanti::Crypto::hmacSha256(keys.HmacKey, authenticated);
    if (!Corvanti::Crypto::constantTimeEquals(mac, body.last(HmacLength)))
        throw Corvanti::InvalidOperationException(QStringLiteral("Message backup HMAC mismatch."));
    const QByteArray compressed = Corvanti::Crypto::aesCbcDecrypt(keys.AesKey, authenticated.first(AesIvLength),
                                                                  authenticated.sliced(AesIvLength));
    return gunzip(compressed, maxPlaintextLength);
}

// The BackupInfo is required, so empty plaintext raises FormatException; a stream with no frames
// after it is accepted. The loop ends only on a message boundary, as leftover bytes are parsed as
// another frame.
MessageBackupFile::Contents MessageBackupFile::Read(QByteArrayView plaintext)
{
    Contents contents;
    QByteArrayView rest = plaintext;
    parseDelimited(rest, contents.Info);
    while (!rest.isEmpty()) {
        Frame frame;
        parseDelimited(rest, frame);
        contents.Frames.push_back(std::move(frame));
    }
    return contents;
}

std::vector<Frame> MessageBackupFile::ReadFrames(QByteArrayView plaintext)
{
    // The leading BackupInfo is still parsed and must be valid, though it is dropped.
    return Read(plaintext).Frames;
}

} // namespace Quelvan::Protocol::Backup

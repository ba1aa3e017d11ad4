/*
 * Builds and takes apart STUN messages: a 20-byte header, then attributes padded to 4 bytes.
 * EncodeStun writes header and attributes, then adds integrity and after it the fingerprint,
 * setting the header's length before each because both cover it. ParseAttrs and IndexOfAttr share
 * one rule for where the attributes end, and VerifyIntegrity rebuilds the length that EncodeStun
 * hashed.
 */
#include "client/calling/media/ice/TelvoroStunCodec.h"

#include "common/crypto/Crypto.h"

#include <QtEndian>

#include <zlib.h>

namespace Quelvan::Core::Util {

namespace {

constexpr qsizetype HeaderSize = 20;

// The casts matter where char is signed: 0x80 would otherwise widen to a negative number. Callers
// make sure that at + 1 lies inside the data.
quint16 Read16(QByteArrayView data, qsizetype at)
{
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

void Put16(QByteArray &data, qsizetype at, quint16 value)
{
    data[at] = char(value >> 8);
    data[at + 1] = char(value);
}

// The end of the attribute walk: the header's length, cut to the datagram.
qsizetype AttrEnd(QByteArrayView message)
{
    // A short message gives an end of 20, so the walkers' first test, 24 <= 20, fails and no
    // attribute is read.
    if (message.size() < HeaderSize)
        return HeaderSize;
    return qMin<qsizetype>(HeaderSize + Read16(message, 2), message.size());
}

} // namespace

QByteArray TelvoroStunCodec::BigEndian32(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray TelvoroStunCodec::BigEndian64(quint64 value)
{
    QByteArray out(8, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

void TelvoroStunCodec::WriteAttr(QByteArray &out, quint16 type, QByteArrayView value)
{
    QByteArray head(4, Qt::Uninitialized);
    Put16(head, 0, type);
    Put16(head, 2, quint16(value.size()));
    out += head;
    out += value;
    // The length field keeps the unpadded size: a 5-byte value writes 5, then three zeros, 12
    // bytes in all. Filling by the total size of out needs out to be a multiple of 4 on entry, as
    // EncodeStun's 20-byte header is.
    while (out.size() % 4 != 0)
        out += '\0';
}

QByteArray TelvoroStunCodec::EncodeStun(quint16 type, QByteArrayView tx, const QList<StunAttribute> &attrs,
                                        const std::optional<QByteArray> &integrityKey, bool fingerprint)
{
    QByteArray message(HeaderSize, '\0');
    Put16(message, 0, type);
    qToBigEndian(StunMagic, message.data() + 4);
    std::memcpy(message.data() + 8, tx.data(), size_t(qMin<qsizetype>(tx.size(), 12)));
    for (const StunAttribute &attr : attrs)
        WriteAttr(message, attr.Type, attr.Value);
    if (integrityKey) {
        const qsizetype m = message.size();
        WriteAttr(message, AttrMessageIntegrity, QByteArray(20, '\0'));
        // The HMAC covers the header, so the length must already count the 24 bytes of this
        // attribute and nothing later: m + 24 - 20 = m + 4. With no other attributes m is 20 and
        // the length 24.
        Put16(message, 2, quint16(m + 4));
        const QByteArray mac = Corvanti::Crypto::hmacSha1(*integrityKey, QByteArrayView(message).first(m));
        std::memcpy(message.data() + m + 4, mac.constData(), 20);
    }
    if (fingerprint) {
        const qsizetype f = message.size();
        WriteAttr(message, AttrFingerprint, QByteArray(4, '\0'));
        // The CRC covers the MAC and a length that counts these 8 bytes, so this step comes last.
        // After integrity alone, f is 44 and the length 32.
        Put16(message, 2, quint16(message.size() - HeaderSize));
        qToBigEndian(Fingerprint(QByteArrayView(message).first(f)), message.data() + f + 4);
    }
    // Without the two optional attributes the length is still 0 until here.
    Put16(message, 2, quint16(message.size() - HeaderSize));
    return message;
}

QByteArray TelvoroStunCodec::EncodeXorAddress(const UdpEndpoint &endpoint)
{
    QByteArray value(8, '\0');
    value[1] = 0x01;
    // The port takes the cookie's upper half: 3478 (0x0D96) becomes 0x2C84, and the same XOR in
    // TryDecodeAddress restores it.
    Put16(value, 2, quint16(endpoint.Port ^ (StunMagic >> 16)));
    qToBigEndian(endpoint.Address.toIPv4Address() ^ StunMagic, value.data() + 4);
    return value;
}

std::optional<UdpEndpoint> TelvoroStunCodec::TryDecodeAddress(QByteArrayView value, bool xorWithCookie)
{
    if (value.size() < 8 || quint8(value[1]) != 0x01)
        return std::nullopt;
    quint16 port = Read16(value, 2);
    quint32 ip = qFromBigEndian<quint32>(value.data() + 4);
    if (xorWithCookie) {
        port ^= quint16(StunMagic >> 16);
        ip ^= StunMagic;
    }
    return UdpEndpoint{QHostAddress(ip), port};
}

QHash<quint16, QByteArray> TelvoroStunCodec::ParseAttrs(QByteArrayView message)
{
    QHash<quint16, QByteArray> attrs;
    const qsizetype end = AttrEnd(message);
    qsizetype at = HeaderSize;
    while (at + 4 <= end) {
        const quint16 type = Read16(message, at);
        const qsizetype length = Read16(message, at + 2);
        if (at + 4 + length > end)
            break;
        attrs.insert(type, message.sliced(at + 4, length).toByteArray());
        // Steps over the padding that length leaves out: a length of 5 moves on by 4 + 8. If the
        // final padding is cut off, at lands past end and the loop stops.
        at += 4 + ((length + 3) & ~qsizetype(3));
    }
    return attrs;
}

qsizetype TelvoroStunCodec::IndexOfAttr(QByteArrayView message, quint16 type)
{
    const qsizetype end = AttrEnd(message);
    qsizetype at = HeaderSize;
    while (at + 4 <= end) {
        const quint16 found = Read16(message, at);
        const qsizetype length = Read16(message, at + 2);
        if (at + 4 + length > end)
            break;
        if (found == type)
            return at;
        at += 4 + ((length + 3) & ~qsizetype(3));
    }
    return -1;
}

bool TelvoroStunCodec::VerifyIntegrity(QByteArrayView message, QByteArrayView key)
{
    const qsizetype m = IndexOfAttr(message, AttrMessageIntegrity);
    if (m < 0 || Read16(message, m + 2) != 20)
        return false;
    QByteArray covered = message.first(m).toByteArray();
    // The received length may also count a later FINGERPRINT; with m at 20, 32 goes back to 24.
    Put16(covered, 2, quint16(m + 4));
    const QByteArray mac = Corvanti::Crypto::hmacSha1(key, covered);
    return Corvanti::Crypto::constantTimeEquals(mac, message.sliced(m + 4, 20));
}

bool TelvoroStunCodec::IsStun(QByteArrayView data)
{
    return data.size() >= HeaderSize && (quint8(data[0]) & 0xC0) == 0 &&
           qFromBigEndian<quint32>(data.data() + 4) == StunMagic;
}

quint16 TelvoroStunCodec::MessageType(QByteArrayView message)
{
    return message.size() >= 2 ? Read16(message, 0) : 0;
}

QByteArray TelvoroStunCodec::TransactionId(QByteArrayView message)
{
    return message.size() >= HeaderSize ? message.sliced(8, 12).toByteArray() : QByteArray();
}

quint32 TelvoroStunCodec::Fingerprint(QByteArrayView bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size()));
    return quint32(crc) ^ FingerprintXor;
}

QByteArray TelvoroStunCodec::TurnLongTermKey(const QString &username, const QString &realm, const QString &password)
{
    return Corvanti::Crypto::md5((username + u':' + realm + u':' + password).toUtf8());
}

std::optional<int> TelvoroStunCodec::ErrorCode(QByteArrayView value)
{
    if (value.size() < 4)
        return std::nullopt;
    // Bytes 4 and 38 give 438; the upper five bits of byte 2 are masked off.
    return (quint8(value[2]) & 7) * 100 + quint8(value[3]);
}

} // namespace Quelvan::Core::Util

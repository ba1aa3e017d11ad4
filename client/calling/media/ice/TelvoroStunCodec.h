#pragma once
// The STUN message form the ICE agent writes and reads (RFC 5389, with the TURN attributes of
// RFC 5766). Pure functions over bytes: every length is checked against the datagram, nothing here
// raises for malformed input.

#include "client/core/calls/CallingSfu.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

struct StunAttribute {
    quint16 Type = 0;
    QByteArray Value;
};

class TelvoroStunCodec {
public:
    static constexpr quint32 StunMagic = 0x2112A442;
    static constexpr quint16 BindingRequest = 0x0001;
    static constexpr quint16 BindingSuccess = 0x0101;
    static constexpr quint16 AllocateRequest = 0x0003;
    static constexpr quint16 AllocateSuccess = 0x0103;
    static constexpr quint16 AllocateError = 0x0113;
    static constexpr quint16 RefreshRequest = 0x0004;
    static constexpr quint16 RefreshSuccess = 0x0104;
    static constexpr quint16 RefreshError = 0x0114;
    static constexpr quint16 CreatePermission = 0x0008;
    static constexpr quint16 CreatePermissionSuccess = 0x0108;
    static constexpr quint16 CreatePermissionError = 0x0118;
    static constexpr quint16 SendIndication = 0x0016;
    static constexpr quint16 DataIndication = 0x0017;

    static constexpr quint16 AttrMappedAddress = 0x0001;
    static constexpr quint16 AttrUsername = 0x0006;
    static constexpr quint16 AttrMessageIntegrity = 0x0008;
    static constexpr quint16 AttrErrorCode = 0x0009;
    static constexpr quint16 AttrLifetime = 0x000D;
    static constexpr quint16 AttrXorPeerAddress = 0x0012;
    static constexpr quint16 AttrData = 0x0013;
    static constexpr quint16 AttrRealm = 0x0014;
    static constexpr quint16 AttrNonce = 0x0015;
    static constexpr quint16 AttrXorRelayedAddress = 0x0016;
    static constexpr quint16 AttrRequestedTransport = 0x0019;
    static constexpr quint16 AttrXorMappedAddress = 0x0020;
    static constexpr quint16 AttrPriority = 0x0024;
    static constexpr quint16 AttrUseCandidate = 0x0025;
    static constexpr quint16 AttrFingerprint = 0x8028;
    static constexpr quint16 AttrIceControlled = 0x8029;
    static constexpr quint16 AttrIceControlling = 0x802A;

    static constexpr quint32 FingerprintXor = 0x5354554E;

    // The attributes in their order, then MESSAGE-INTEGRITY (HMAC-SHA1 under integrityKey: the UTF-8
    // of a short-term password or the raw long-term key) and FINGERPRINT when asked for.
    static QByteArray EncodeStun(quint16 type, QByteArrayView tx, const QList<StunAttribute> &attrs,
                                 const std::optional<QByteArray> &integrityKey, bool fingerprint);
    // Type, value length, value, zero fill to a multiple of 4.
    static void WriteAttr(QByteArray &out, quint16 type, QByteArrayView value);

    static QByteArray EncodeXorAddress(const UdpEndpoint &endpoint);
    // IPv4 values only (family 1, at least 8 bytes).
    static std::optional<UdpEndpoint> TryDecodeAddress(QByteArrayView value, bool xorWithCookie);

    // Every attribute inside the header's length and the datagram; a later one of a type replaces an
    // earlier one.
    static QHash<quint16, QByteArray> ParseAttrs(QByteArrayView message);
    // The offset of the first attribute of the type, or -1.
    static qsizetype IndexOfAttr(QByteArrayView message, quint16 type);
    // MESSAGE-INTEGRITY of 20 bytes, equal (in constant time) to HMAC-SHA1 under key over the
    // message up to it with the length it had when it was computed.
    static bool VerifyIntegrity(QByteArrayView message, QByteArrayView key);
    // At least 20 bytes, the two top bits zero and the magic cookie at bytes 4 to 7.
    static bool IsStun(QByteArrayView data);
    static quint16 MessageType(QByteArrayView message);
    static QByteArray TransactionId(QByteArrayView message);
    // The CRC-32 of the bytes, XOR 0x5354554E.
    static quint32 Fingerprint(QByteArrayView bytes);
    // MD5 of "username:realm:password" in UTF-8.
    static QByteArray TurnLongTermKey(const QString &username, const QString &realm, const QString &password);
    // (class bits) * 100 + number from ERROR-CODE, or none when it is shorter than 4 bytes.
    static std::optional<int> ErrorCode(QByteArrayView value);

    static QByteArray BigEndian32(quint32 value);
    static QByteArray BigEndian64(quint64 value);
};

} // namespace Quelvan::Core::Util

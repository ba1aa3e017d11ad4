#pragma once
// The SRTP key schedules of calls: an X25519 agreement stretched by HKDF-SHA256 into the AES-GCM keys
// and salts of both directions. The labels, sizes and the order of the slices are the peers'; they are
// reproduced byte for byte.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::Core::Util {

// One-to-one call: the offer pair protects what the caller sends, the answer pair what the callee sends.
struct TelvoroSrtpMaterial {
    QByteArray OfferKey;   // 32 bytes
    QByteArray OfferSalt;  // 12 bytes
    QByteArray AnswerKey;  // 32 bytes
    QByteArray AnswerSalt; // 12 bytes

    bool operator==(const TelvoroSrtpMaterial &) const = default;
};

// Group call through the SFU: one pair for the client's side of the connection, one for the SFU's.
struct TelvoroGroupSrtpMaterial {
    QByteArray ClientKey;  // 16 bytes
    QByteArray ClientSalt; // 12 bytes
    QByteArray ServerKey;  // 16 bytes
    QByteArray ServerSalt; // 12 bytes

    bool operator==(const TelvoroGroupSrtpMaterial &) const = default;
};

class TelvoroSrtpKeys {
public:
    static constexpr int KeySize = 32;
    static constexpr int SaltSize = 12;
    static constexpr int OkmSize = 88;
    static constexpr int GroupKeySize = 16;
    static constexpr int GroupOkmSize = 56;
    // The HKDF salt of both schedules: 32 zero bytes.
    static const QByteArray Salt;
    static constexpr QByteArrayView InfoPrefix{"Rovozi_Calling_20200807_RovozilingDH_SRTPKey_KDF"};
    static constexpr QByteArrayView GroupInfoPrefix{"Rovozi_Group_Call_20211105_RovozilingDH_SRTPKey_KDF"};

    // Both sides pass the caller's identity key first, so both derive the same material. The remote
    // key may be 32 bytes or 33 with the type byte; a failed agreement raises as Curve25519 does.
    static TelvoroSrtpMaterial Negotiate(QByteArrayView localPrivateKey, QByteArrayView remotePublicKey,
                                         QByteArrayView callerIdentityKey, QByteArrayView calleeIdentityKey);
    // The remote key is the SFU's; the group call passes an empty extra info.
    static TelvoroGroupSrtpMaterial NegotiateGroup(QByteArrayView localPrivateKey, QByteArrayView remotePublicKey,
                                                   QByteArrayView hkdfExtraInfo);
};

} // namespace Quelvan::Core::Util

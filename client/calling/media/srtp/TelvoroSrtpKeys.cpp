/*
 * Turns one key agreement into the keys and salts of both directions of a connection. Each method
 * computes the shared secret, expands it with HKDF under a label joined with the caller's context
 * bytes, cuts the output into four slices and wipes the intermediate secrets. The two schedules
 * differ in label, context and key size, and neither keeps state.
 */
#include "client/calling/media/srtp/TelvoroSrtpKeys.h"

#include "client/net/crypto/primitives/Curve25519.h"
#include "common/crypto/Crypto.h"

namespace Quelvan::Core::Util {

using Protocol::Crypto::Curve25519;

const QByteArray TelvoroSrtpKeys::Salt(32, '\0');

TelvoroSrtpMaterial TelvoroSrtpKeys::Negotiate(QByteArrayView localPrivateKey, QByteArrayView remotePublicKey,
                                               QByteArrayView callerIdentityKey, QByteArrayView calleeIdentityKey)
{
    // The agreement takes the remote key first, the reverse of this method's own parameter order.
    QByteArray shared = Curve25519::CalculateAgreement(remotePublicKey, localPrivateKey);
    QByteArray info;
    info.reserve(InfoPrefix.size() + callerIdentityKey.size() + calleeIdentityKey.size());
    // The parts are joined without separators, so swapping the two identity keys gives different
    // output and the two ends could not decrypt each other.
    info.append(InfoPrefix).append(callerIdentityKey).append(calleeIdentityKey);
    QByteArray okm = Corvanti::Crypto::hkdfSha256(shared, Salt, info, OkmSize);
    Corvanti::Crypto::secureClear(shared.data(), shared.size());
    // Bytes 0-31 are the offer key, 32-43 its salt, 44-75 the answer key and 76-87 its salt, which
    // uses up all 88.
    TelvoroSrtpMaterial material{okm.first(KeySize), okm.sliced(KeySize, SaltSize),
                                 okm.sliced(KeySize + SaltSize, KeySize), okm.sliced(2 * KeySize + SaltSize, SaltSize)};
    // The slices are copies, so wiping okm leaves material intact.
    Corvanti::Crypto::secureClear(okm.data(), okm.size());
    return material;
}

TelvoroGroupSrtpMaterial TelvoroSrtpKeys::NegotiateGroup(QByteArrayView localPrivateKey, QByteArrayView remotePublicKey,
                                                         QByteArrayView hkdfExtraInfo)
{
    QByteArray shared = Curve25519::CalculateAgreement(remotePublicKey, localPrivateKey);
    QByteArray info;
    info.reserve(GroupInfoPrefix.size() + hkdfExtraInfo.size());
    info.append(GroupInfoPrefix).append(hkdfExtraInfo);
    QByteArray okm = Corvanti::Crypto::hkdfSha256(shared, Salt, info, GroupOkmSize);
    Corvanti::Crypto::secureClear(shared.data(), shared.size());
    // The same order with 16-byte keys: 0-15, 16-27, 28-43 and 44-55, 56 bytes in all.
    TelvoroGroupSrtpMaterial material{okm.first(GroupKeySize), okm.sliced(GroupKeySize, SaltSize),
                                      okm.sliced(GroupKeySize + SaltSize, GroupKeySize),
                                      okm.sliced(2 * GroupKeySize + SaltSize, SaltSize)};
    Corvanti::Crypto::secureClear(okm.data(), okm.size());
    return material;
}

} // namespace Quelvan::Core::Util

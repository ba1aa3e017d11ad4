#pragma once
// Safety numbers: the fingerprint two users compare to confirm each other's identity key, computed by
// the native library from both account ids (ACIs) and identity public keys. Without the library there
// is none. Stateless; safe on any thread, also while a protocol service holds its lock.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Protocol {

struct NativeFingerprint {
    // As the library renders it; callers group the digits themselves.
    QString DisplayString;
    // Empty when the library could not make it.
    QByteArray ScannableEncoding;

    bool operator==(const NativeFingerprint &) const = default;
};

class FingerprintNative {
public:
    static constexpr quint32 Iterations = 5200;
    static constexpr quint32 Version = 2;

    // Local and remote from the caller's own point of view: ACIs as their 16 UUID bytes, identity keys
    // as 32 raw bytes or the 33-byte serialised form. Absent, never an error, when the library is
    // missing, an ACI is not 16 bytes, a key is empty or the library refuses the input.
    static std::optional<NativeFingerprint> TryCreate(QByteArrayView localAci16, QByteArrayView localIdentityKey,
                                                      QByteArrayView remoteAci16, QByteArrayView remoteIdentityKey);
    static std::optional<QString> TryCreateDisplayString(QByteArrayView localAci16, QByteArrayView localIdentityKey,
                                                         QByteArrayView remoteAci16, QByteArrayView remoteIdentityKey);
    // Empty stays empty; exactly 32 bytes gain the 0x05 type byte; anything else is copied.
    static QByteArray EnsureDjb(QByteArrayView key);
};

} // namespace Quelvan::LibRovozi::Protocol

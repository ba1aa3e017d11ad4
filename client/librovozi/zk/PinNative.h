#pragma once
// The PIN of the key-recovery restore: normalised, hashed by librovozi into the access key the
// enclave checks and the key that wraps the stored secret, and the registration lock derived from
// the restored master key.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Native {

struct PinHashKeys {
    QByteArray AccessKey;     // 32 bytes, proves knowledge of the PIN to the enclave
    QByteArray EncryptionKey; // 32 bytes, the AES-256 key under which the stored secret is wrapped
    bool operator==(const PinHashKeys &) const = default;
};

class PinNative {
public:
    static bool IsSupported();
    // The trimmed PIN as UTF-8, in compatibility decomposition (NFKD) when it holds anything beyond
    // ASCII, so full-width digits become ASCII digits. Raises ArgumentException "PIN 为空。" ("pin")
    // for a PIN that is empty after trimming.
    static QByteArray Normalize(const QString &pin);
    // `username` is the one the key-recovery service issued with its credentials, passed unchanged.
    static std::optional<PinHashKeys> TryHash(const QString &pin, const QString &username, QByteArrayView mrenclave);
    static std::optional<QByteArray> TryDeriveRegistrationLock(QByteArrayView svrKey);
    // Lower-case hex, the form in which the lock is sent at registration.
    static QString ToLockHex(QByteArrayView lockBytes);
};

} // namespace Quelvan::LibRovozi::Native

#pragma once
// The 64-character account secret (digits and lower-case letters) from which the master key is derived.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Protocol::Crypto {

class AccountEntropyPool {
public:
    static constexpr int Length = 64;
    static constexpr const char MasterKeyInfo[] = "20240801_ROVOZI_SVR_MASTER_KEY";
    static constexpr const char Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

    static bool IsValid(const std::optional<QString> &accountEntropyPool);
    static QString Generate();
    // HKDF-SHA256 of the pool; an invalid pool raises ArgumentException "Invalid AccountEntropyPool".
    static QByteArray DeriveMasterKey(const QString &accountEntropyPool);
    // The given key when it has 32 bytes, else the key of a valid pool, else none.
    static std::optional<QByteArray> ResolveMasterKey(const std::optional<QByteArray> &masterKey,
                                                      const std::optional<QString> &accountEntropyPool);
};

} // namespace Quelvan::Protocol::Crypto

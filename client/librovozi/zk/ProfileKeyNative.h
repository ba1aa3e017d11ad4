#pragma once
// What the 32-byte profile key of the account or of a contact gives through librovozi: the
// profile-key version that names a versioned profile, the commitment uploaded with a new version,
// and the 16-byte unidentified-access key of sealed-sender delivery.
//
// The Try operations answer none when librovozi is not loaded, the key is not 32 bytes, the service
// id does not encode, or the native work fails.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Native {

class ProfileKeyNative {
public:
    static constexpr qsizetype ProfileKeyLength = 32;

    // 64 hexadecimal characters.
    static std::optional<QString> TryGetProfileKeyVersion(QByteArrayView profileKey, const QString &serviceId);
    static std::optional<QByteArray> TryDeriveAccessKey(QByteArrayView profileKey);
    // 97 bytes.
    static std::optional<QByteArray> TryGetCommitment(QByteArrayView profileKey, const QString &serviceId);
    // As GroupV2Native::TryEncodeServiceId.
    static bool TryEncodeServiceId(const QString &serviceId, QByteArray &userId);
};

} // namespace Quelvan::LibRovozi::Native

#pragma once
// How the client names a group, and librovozi's group key operations.
//
// A group's conversation id is "group:" + hex of its 32-byte group identifier, or "group:mk:" + hex
// of its master key when no identifier can be derived (librovozi absent or failing); its service id
// is "gvmk:" + hex of the master key. Only the last two give the master key back.
//
// Every Try operation answers none (or false) when librovozi is not loaded, an input has the wrong
// length or the native work fails; none of them raises. The fixed-width service id handed to
// librovozi is 17 bytes: a kind byte (0 ACI, 1 PNI) and the UUID in RFC 4122 order.

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Native {

class GroupV2Native {
public:
    static constexpr QLatin1StringView ConversationPrefix{"group:"};
    static constexpr QLatin1StringView MasterKeyPrefix{"gvmk:"};
    static constexpr QLatin1StringView FallbackMasterKeyPrefix{"group:mk:"};

    static constexpr qsizetype MasterKeyLength = 32;
    static constexpr qsizetype SecretParamsLength = 289;
    static constexpr qsizetype PublicParamsLength = 97;
    static constexpr qsizetype GroupIdentifierLength = 32;
    static constexpr qsizetype ServiceIdLength = 17;
    static constexpr qsizetype MemberCiphertextLength = 65;
    static constexpr qsizetype ProfileKeyLength = 32;

    // Begins with "group:" or "gvmk:" (ASCII letters in any case); not trimmed first.
    static bool IsGroupConversationId(const QString &id);
    static QString FromGroupIdentifier(QByteArrayView groupId);
    static QString MasterKeyServiceId(QByteArrayView masterKey);
    // The group-id form when the identifier can be derived, else the fallback form.
    static QString FromMasterKey(QByteArrayView masterKey);
    // The key of a "gvmk:" or "group:mk:" id with exactly 64 hex digits (blanks around ignored);
    // masterKey is empty on every false answer.
    static bool TryParseMasterKey(const QString &serviceId, QByteArray &masterKey);

    static std::optional<QByteArray> TryGetGroupIdentifier(QByteArrayView masterKey);
    static std::optional<QByteArray> TryGetSecretParams(QByteArrayView masterKey);
    static std::optional<QByteArray> TryGetPublicParams(QByteArrayView masterKey);

    // Group attribute blobs; librovozi adds and removes the padding.
    static std::optional<QByteArray> TryDecryptBlob(QByteArrayView secretParams289, QByteArrayView ciphertext);
    static std::optional<QByteArray> TryEncryptBlob(QByteArrayView secretParams289, QByteArrayView plaintext,
                                                    quint32 paddingLen);

    // Member service ids and profile keys.
    static std::optional<QByteArray> TryEncryptServiceId(QByteArrayView secretParams289, const QString &serviceId);
    static std::optional<QString> TryDecryptServiceId(QByteArrayView secretParams289, QByteArrayView ciphertext65);
    static std::optional<QByteArray> TryDecryptProfileKey(QByteArrayView secretParams289, QByteArrayView ciphertext65,
                                                          QByteArrayView userId17);

    // "pni:" (any case) + UUID gives kind 1, a bare UUID kind 0; the UUID in any standard text
    // form. userId is 17 zero bytes on a false answer.
    static bool TryEncodeServiceId(const QString &serviceId, QByteArray &userId);
    // 17 bytes to "PNI:" + UUID (kind 1) or the bare UUID (any other kind); none for another length.
    static std::optional<QString> DecodeServiceId(QByteArrayView bytes);
};

} // namespace Quelvan::LibRovozi::Native

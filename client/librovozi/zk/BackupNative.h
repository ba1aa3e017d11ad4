#pragma once
// The key schedule of the remote message backup and the backup service's anonymous credentials:
// the backup key from the account entropy pool, the backup auth credential exchange and its signed
// presentation, media ids and media keys of attachments copied to the backup's media store, and the
// two keys of a message backup file.
//
// Every Try operation answers none when librovozi is not loaded, an input is missing or has the wrong
// length, the ACI is no UUID, or the native work fails. An ACI may carry the "pni:" prefix, which is
// dropped: the backup keys always belong to the account identity (kind 0).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::LibRovozi::Native {

// The two keys of a message backup file (the file format's MessageBackupFile::Keys): the AES-256
// key of its content and the HMAC-SHA256 key of its authentication, 32 bytes each.
struct MessageBackupKeys {
    QByteArray AesKey;
    QByteArray HmacKey;
    bool operator==(const MessageBackupKeys &) const = default;
};

class BackupAuthNative {
public:
    static constexpr qsizetype BackupKeyLength = 32;

    // The backup EC key's serialized public key and its signature of a presentation.
    struct ZkProof {
        QByteArray PublicKey;
        QByteArray Signature;
        bool operator==(const ZkProof &) const = default;
    };

    static bool IsSupported();
    // The pool is handed over as it stands; librovozi judges it.
    static std::optional<QByteArray> TryBackupKeyFromAep(const QString &accountEntropyPool);
    static std::optional<QByteArray> TryCreateRequestContext(QByteArrayView backupKey, const QString &aci);
    static std::optional<QByteArray> TryGetRequest(QByteArrayView requestContext);
    // The server params of GroupV2AuthNative are decoded before the guarded part: configured text
    // that is not base64 raises.
    static std::optional<QByteArray> TryReceiveCredential(QByteArrayView requestContext, QByteArrayView responseBytes,
                                                          quint64 redemptionTime, bool staging);
    // A new presentation on every call.
    static std::optional<QByteArray> TryPresent(QByteArrayView credential, bool staging);
    static std::optional<quint8> TryGetBackupLevel(QByteArrayView credential);
    static std::optional<ZkProof> TrySignPresentation(QByteArrayView backupKey, const QString &aci,
                                                      QByteArrayView presentation);
};

class BackupMediaNative {
public:
    static constexpr qsizetype MediaIdLength = 15;
    static constexpr qsizetype MediaKeyLength = 64;

    static bool IsSupported();
    static std::optional<QByteArray> TryMediaId(QByteArrayView mediaRootBackupKey, const QString &mediaName);
    static std::optional<QByteArray> TryMediaEncryptionKey(QByteArrayView mediaRootBackupKey, QByteArrayView mediaId);
    // URL-safe base64 without padding: 20 characters for a 15-byte id.
    static QString MediaIdPath(QByteArrayView mediaId);
};

class MessageBackupNative {
public:
    static bool IsSupported();
    // None also for a pool that is not a valid account entropy pool (librovozi is not asked then).
    static std::optional<MessageBackupKeys> TryKeysFromAep(const QString &accountEntropyPool, const QString &aci);
    // From the one-time 32-byte key of a device-link transfer.
    static std::optional<MessageBackupKeys> TryKeysFromEphemeral(QByteArrayView ephemeralBackupKey, const QString &aci);
};

} // namespace Quelvan::LibRovozi::Native

#include "client/librovozi/zk/BackupNative.h"

#include "client/core/identity/AciBytes.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/ZkSupport.h"

namespace Quelvan::LibRovozi::Native {

using namespace Zk;

namespace {

RovoziBorrowedBuffer lent(QByteArrayView bytes)
{
    return RovoziBorrowedBuffer::From(bytes);
}

// The account identity as librovozi's fixed-width service id; raises for an ACI that is no UUID.
QByteArray aciServiceId(const QString &aci)
{
    QByteArray id(1, '\0');
    id.append(Core::Util::AciBytes::ToUuidBytes(aci));
    return id;
}

using PrivateKey = OwnedHandle<LibRovoziNative::PrivateKeyDestroy>;
using PublicKey = OwnedHandle<LibRovoziNative::PublicKeyDestroy>;
using BackupKey = OwnedHandle<Exports::rovozi_message_backup_key_destroy>;

MessageBackupKeys keysOf(const BackupKey &key)
{
    MessageBackupKeys keys{NewFixed<32>(), NewFixed<32>()};
    LibRovoziInterop::Check(Exports::rovozi_message_backup_key_get_aes_key(Out<32>(keys.AesKey), key.get()));
    LibRovoziInterop::Check(Exports::rovozi_message_backup_key_get_hmac_key(Out<32>(keys.HmacKey), key.get()));
    return keys;
}

} // namespace

bool BackupAuthNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

std::optional<QByteArray> BackupAuthNative::TryBackupKeyFromAep(const QString &accountEntropyPool)
{
    if (!IsSupported() || accountEntropyPool.trimmed().isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray backupKey = NewFixed<32>();
        WithUtf8(accountEntropyPool, [&](const char *pool) {
            LibRovoziInterop::Check(Exports::rovozi_account_entropy_pool_derive_backup_key(Out<32>(backupKey), pool));
        });
        return backupKey;
    });
}

std::optional<QByteArray> BackupAuthNative::TryCreateRequestContext(QByteArrayView backupKey, const QString &aci)
{
    if (!IsSupported() || backupKey.size() != BackupKeyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const RovoziUuid uuid = RovoziUuid::FromBytes(Core::Util::AciBytes::ToUuidBytes(aci));
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_backup_auth_credential_request_context_new(out, In<32>(backupKey), uuid);
        });
    });
}

std::optional<QByteArray> BackupAuthNative::TryGetRequest(QByteArrayView requestContext)
{
    if (!IsSupported() || requestContext.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_backup_auth_credential_request_context_get_request(out, lent(requestContext));
        });
    });
}

std::optional<QByteArray> BackupAuthNative::TryReceiveCredential(QByteArrayView requestContext,
                                                                 QByteArrayView responseBytes, quint64 redemptionTime,
                                                                 bool staging)
{
    if (!IsSupported() || requestContext.isEmpty() || responseBytes.isEmpty())
        return std::nullopt;
    const QByteArray params = GroupV2AuthNative::OfficialServerPublicParams(staging);
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_backup_auth_credential_request_context_receive_response(
                out, lent(requestContext), lent(responseBytes), redemptionTime, lent(params));
        });
    });
}

std::optional<QByteArray> BackupAuthNative::TryPresent(QByteArrayView credential, bool staging)
{
    if (!IsSupported() || credential.isEmpty())
        return std::nullopt;
    const QByteArray params = GroupV2AuthNative::OfficialServerPublicParams(staging);
    return Guarded([&]() -> std::optional<QByteArray> {
        const QByteArray randomness = Randomness();
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_backup_auth_credential_present_deterministic(out, lent(credential), lent(params),
                                                                                In<32>(randomness));
        });
    });
}

std::optional<quint8> BackupAuthNative::TryGetBackupLevel(QByteArrayView credential)
{
    if (!IsSupported() || credential.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<quint8> {
        std::uint8_t level = 0;
        LibRovoziInterop::Check(Exports::rovozi_backup_auth_credential_get_backup_level(&level, lent(credential)));
        return level;
    });
}

std::optional<BackupAuthNative::ZkProof>
BackupAuthNative::TrySignPresentation(QByteArrayView backupKey, const QString &aci, QByteArrayView presentation)
{
    if (!IsSupported() || backupKey.size() != BackupKeyLength || presentation.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<ZkProof> {
        const QByteArray userId = aciServiceId(aci);
        // Declared in this order, the public key is destroyed first, then the private key.
        PrivateKey privateKey;
        LibRovoziInterop::Check(
            Exports::rovozi_backup_key_derive_ec_key(privateKey.out(), In<32>(backupKey), In<17>(userId)));
        PublicKey publicKey;
        LibRovoziInterop::Check(LibRovoziNative::PrivateKeyGetPublicKey(publicKey.out(), privateKey.get()));
        ZkProof proof;
        proof.PublicKey = LibRovoziInterop::SerializePublicKey(publicKey.get());
        proof.Signature = LibRovoziInterop::Sign(privateKey.get(), presentation);
        return proof;
    });
}

bool BackupMediaNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

std::optional<QByteArray> BackupMediaNative::TryMediaId(QByteArrayView mediaRootBackupKey, const QString &mediaName)
{
    if (!IsSupported() || mediaRootBackupKey.size() != BackupAuthNative::BackupKeyLength ||
        mediaName.trimmed().isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray mediaId = NewFixed<15>();
        WithUtf8(mediaName, [&](const char *name) {
            LibRovoziInterop::Check(
                Exports::rovozi_backup_key_derive_media_id(Out<15>(mediaId), In<32>(mediaRootBackupKey), name));
        });
        return mediaId;
    });
}

std::optional<QByteArray> BackupMediaNative::TryMediaEncryptionKey(QByteArrayView mediaRootBackupKey,
                                                                   QByteArrayView mediaId)
{
    if (!IsSupported() || mediaRootBackupKey.size() != BackupAuthNative::BackupKeyLength ||
        mediaId.size() != MediaIdLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray key = NewFixed<64>();
        LibRovoziInterop::Check(Exports::rovozi_backup_key_derive_media_encryption_key(
            Out<64>(key), In<32>(mediaRootBackupKey), In<15>(mediaId)));
        return key;
    });
}

QString BackupMediaNative::MediaIdPath(QByteArrayView mediaId)
{
    return QString::fromLatin1(
        mediaId.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool MessageBackupNative::IsSupported()
{
    return LibRovoziNative::IsAvailable();
}

std::optional<MessageBackupKeys> MessageBackupNative::TryKeysFromAep(const QString &accountEntropyPool,
                                                                     const QString &aci)
{
    if (!IsSupported() || !IsAccountEntropyPool(accountEntropyPool))
        return std::nullopt;
    return Guarded([&]() -> std::optional<MessageBackupKeys> {
        const QByteArray userId = aciServiceId(aci);
        BackupKey key;
        WithUtf8(accountEntropyPool, [&](const char *pool) {
            LibRovoziInterop::Check(
                Exports::rovozi_message_backup_key_from_account_entropy_pool(key.out(), pool, In<17>(userId), nullptr));
        });
        return keysOf(key);
    });
}

std::optional<MessageBackupKeys> MessageBackupNative::TryKeysFromEphemeral(QByteArrayView ephemeralBackupKey,
                                                                           const QString &aci)
{
    if (!IsSupported() || ephemeralBackupKey.size() != BackupAuthNative::BackupKeyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<MessageBackupKeys> {
        const QByteArray userId = aciServiceId(aci);
        QByteArray backupId = NewFixed<16>();
        LibRovoziInterop::Check(
            Exports::rovozi_backup_key_derive_backup_id(Out<16>(backupId), In<32>(ephemeralBackupKey), In<17>(userId)));
        BackupKey key;
        LibRovoziInterop::Check(Exports::rovozi_message_backup_key_from_backup_key_and_backup_id(
            key.out(), In<32>(ephemeralBackupKey), In<16>(backupId), nullptr));
        return keysOf(key);
    });
}

} // namespace Quelvan::LibRovozi::Native

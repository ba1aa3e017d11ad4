#include "client/librovozi/zk/GroupV2Native.h"

#include "client/core/conversations/GroupConversationIds.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/ZkSupport.h"
#include "common/Identifiers.h"

namespace Quelvan::LibRovozi::Native {

namespace GroupIds = Core::Util::GroupConversationIds;
using namespace Zk;

namespace {

QByteArray deriveSecretParams(QByteArrayView masterKey)
{
    QByteArray secret = NewFixed<289>();
    LibRovoziInterop::Check(
        Exports::rovozi_group_secret_params_derive_from_master_key(Out<289>(secret), In<32>(masterKey)));
    return secret;
}

QByteArray derivePublicParams(QByteArrayView secretParams)
{
    QByteArray publicParams = NewFixed<97>();
    LibRovoziInterop::Check(
        Exports::rovozi_group_secret_params_get_public_params(Out<97>(publicParams), In<289>(secretParams)));
    return publicParams;
}

} // namespace

bool GroupV2Native::IsGroupConversationId(const QString &id)
{
    return GroupIds::IsGroupConversationId(id);
}

QString GroupV2Native::FromGroupIdentifier(QByteArrayView groupId)
{
    return ConversationPrefix + Hex(groupId);
}

QString GroupV2Native::MasterKeyServiceId(QByteArrayView masterKey)
{
    return MasterKeyPrefix + Hex(masterKey);
}

QString GroupV2Native::FromMasterKey(QByteArrayView masterKey)
{
    return GroupIds::FromMasterKey(masterKey, [](QByteArrayView key) { return TryGetGroupIdentifier(key); });
}

bool GroupV2Native::TryParseMasterKey(const QString &serviceId, QByteArray &masterKey)
{
    masterKey = QByteArray();
    const std::optional<QByteArray> key = GroupIds::TryParseMasterKey(serviceId);
    if (!key || key->size() != MasterKeyLength)
        return false;
    masterKey = *key;
    return true;
}

std::optional<QByteArray> GroupV2Native::TryGetGroupIdentifier(QByteArrayView masterKey)
{
    if (!LibRovoziNative::IsAvailable() || masterKey.size() != MasterKeyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const QByteArray publicParams = derivePublicParams(deriveSecretParams(masterKey));
        QByteArray groupId = NewFixed<32>();
        LibRovoziInterop::Check(
            Exports::rovozi_group_public_params_get_group_identifier(Out<32>(groupId), In<97>(publicParams)));
        return groupId;
    });
}

std::optional<QByteArray> GroupV2Native::TryGetSecretParams(QByteArrayView masterKey)
{
    if (!LibRovoziNative::IsAvailable() || masterKey.size() != MasterKeyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> { return deriveSecretParams(masterKey); });
}

std::optional<QByteArray> GroupV2Native::TryGetPublicParams(QByteArrayView masterKey)
{
    if (!LibRovoziNative::IsAvailable() || masterKey.size() != MasterKeyLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const QByteArray secret = deriveSecretParams(masterKey);
        if (secret.size() != SecretParamsLength)
            return std::nullopt;
        return derivePublicParams(secret);
    });
}

std::optional<QByteArray> GroupV2Native::TryDecryptBlob(QByteArrayView secretParams289, QByteArrayView ciphertext)
{
    if (!LibRovoziNative::IsAvailable() || secretParams289.size() != SecretParamsLength || ciphertext.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_group_secret_params_decrypt_blob_with_padding(
                out, In<289>(secretParams289), RovoziBorrowedBuffer::From(ciphertext));
        });
    });
}

std::optional<QByteArray> GroupV2Native::TryEncryptBlob(QByteArrayView secretParams289, QByteArrayView plaintext,
                                                        quint32 paddingLen)
{
    if (!LibRovoziNative::IsAvailable() || secretParams289.size() != SecretParamsLength || plaintext.isEmpty())
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        const QByteArray randomness = Randomness();
        return TakeOwned([&](RovoziOwnedBuffer *out) {
            return Exports::rovozi_group_secret_params_encrypt_blob_with_padding_deterministic(
                out, In<289>(secretParams289), In<32>(randomness), RovoziBorrowedBuffer::From(plaintext), paddingLen);
        });
    });
}

std::optional<QByteArray> GroupV2Native::TryEncryptServiceId(QByteArrayView secretParams289, const QString &serviceId)
{
    if (!LibRovoziNative::IsAvailable() || secretParams289.size() != SecretParamsLength)
        return std::nullopt;
    QByteArray userId;
    if (!TryEncodeServiceId(serviceId, userId))
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray ciphertext = NewFixed<65>();
        LibRovoziInterop::Check(Exports::rovozi_group_secret_params_encrypt_service_id(
            Out<65>(ciphertext), In<289>(secretParams289), In<17>(userId)));
        return ciphertext;
    });
}

std::optional<QString> GroupV2Native::TryDecryptServiceId(QByteArrayView secretParams289, QByteArrayView ciphertext65)
{
    if (!LibRovoziNative::IsAvailable() || secretParams289.size() != SecretParamsLength ||
        ciphertext65.size() != MemberCiphertextLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QString> {
        QByteArray userId = NewFixed<17>();
        LibRovoziInterop::Check(Exports::rovozi_group_secret_params_decrypt_service_id(
            Out<17>(userId), In<289>(secretParams289), In<65>(ciphertext65)));
        return DecodeServiceId(userId);
    });
}

std::optional<QByteArray> GroupV2Native::TryDecryptProfileKey(QByteArrayView secretParams289,
                                                              QByteArrayView ciphertext65, QByteArrayView userId17)
{
    if (!LibRovoziNative::IsAvailable() || secretParams289.size() != SecretParamsLength ||
        ciphertext65.size() != MemberCiphertextLength || userId17.size() != ServiceIdLength)
        return std::nullopt;
    return Guarded([&]() -> std::optional<QByteArray> {
        QByteArray profileKey = NewFixed<32>();
        LibRovoziInterop::Check(Exports::rovozi_group_secret_params_decrypt_profile_key(
            Out<32>(profileKey), In<289>(secretParams289), In<65>(ciphertext65), In<17>(userId17)));
        return profileKey;
    });
}

bool GroupV2Native::TryEncodeServiceId(const QString &serviceId, QByteArray &userId)
{
    userId = NewFixed<17>();
    const QStringView text = QStringView(serviceId).trimmed();
    const bool pni = Corvanti::ServiceIds::HasPniPrefix(text);
    const QStringView uuidText = pni ? text.mid(4) : text;
    // The reader ignores blanks around the UUID but would take an empty remainder for none anyway.
    const std::optional<QUuid> uuid = uuidText.isEmpty() ? std::nullopt : Corvanti::Uuid::TryParse(uuidText);
    if (!uuid)
        return false;
    userId[0] = char(pni ? Corvanti::ServiceIds::PniKind : Corvanti::ServiceIds::AciKind);
    userId.replace(1, 16, Corvanti::Uuid::ToBytes(*uuid));
    return true;
}

std::optional<QString> GroupV2Native::DecodeServiceId(QByteArrayView bytes)
{
    if (bytes.size() != ServiceIdLength)
        return std::nullopt;
    const std::optional<QUuid> uuid = Corvanti::Uuid::TryFromBytes(bytes.sliced(1));
    if (!uuid)
        return std::nullopt;
    const QString text = Corvanti::Uuid::ToText(*uuid);
    return quint8(bytes[0]) == Corvanti::ServiceIds::PniKind
               ? QString::fromUtf16(Corvanti::ServiceIds::PniPrefix) + text
               : text;
}

} // namespace Quelvan::LibRovozi::Native

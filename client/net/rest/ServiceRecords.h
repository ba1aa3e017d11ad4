#pragma once
// JSON bodies of the keys, message, profile, username, attachment, backup, group and calling
// endpoints, the device lists of a refused send, and the result of an attachment upload. Text,
// byte and list members without "optional" are always written (empty by default); optional members
// stay out of the JSON while absent. Bytes travel as standard Base64 text.

#include "common/Json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace Quelvan::Net::Http {

// ---- keys and messages ----

struct SignedPreKeyEntity {
    quint32 KeyId = 0;
    QString PublicKey;
    QString Signature;
};

struct KyberPreKeyEntity {
    quint32 KeyId = 0;
    QString PublicKey;
    QString Signature;
};

struct PreKeyEntity {
    quint32 KeyId = 0;
    QString PublicKey;
};

struct PreKeyUploadRequest {
    std::optional<SignedPreKeyEntity> SignedPreKey;
    std::optional<QList<PreKeyEntity>> PreKeys;
    std::optional<KyberPreKeyEntity> PqLastResortPreKey;
    std::optional<QList<KyberPreKeyEntity>> PqPreKeys;
};

struct DevicePreKeys {
    qint32 DeviceId = 0;
    qint32 RegistrationId = 0;
    std::optional<PreKeyEntity> PreKey;
    std::optional<SignedPreKeyEntity> SignedPreKey;
    std::optional<KyberPreKeyEntity> PqPreKey;
};

struct PreKeyBundleResponse {
    std::optional<QString> IdentityKey;
    std::optional<QList<DevicePreKeys>> Devices;
};

struct OutgoingMessage {
    qint32 Type = 1;
    qint32 DestinationDeviceId = 0;
    qint32 DestinationRegistrationId = 0;
    QString Content;
};

struct OutgoingMessageRequest {
    QList<OutgoingMessage> Messages;
    qint64 Timestamp = 0;
    bool Online = false;
    bool Urgent = true;
};

// Also the answer of the contact-discovery and storage credential requests.
struct StorageAuthCredentials {
    QString Username;
    QString Password;
};

// The body of a 409 or 410 answer to a message send.
struct DeviceMismatch {
    QList<qint32> MissingDevices;
    QList<qint32> ExtraDevices;
    QList<qint32> StaleDevices;

    bool HasAny() const { return !MissingDevices.isEmpty() || !ExtraDevices.isEmpty() || !StaleDevices.isEmpty(); }

    // True with the lists when the body names at least one device; false with empty lists for a
    // blank body, text that is not JSON, or three empty lists.
    static bool TryParse(const QString &body, DeviceMismatch &mismatch);
};

// ---- profiles and usernames ----

struct RovoziProfileResponse {
    std::optional<QString> IdentityKey;
    std::optional<QString> Name;
    std::optional<QString> About;
    std::optional<QString> AboutEmoji;
    std::optional<QString> Avatar;
    std::optional<QString> PaymentAddress;
    std::optional<QString> PhoneNumberSharing;
    std::optional<QString> UnidentifiedAccess;
    std::optional<QString> Credential;
};

struct SetProfileRequest {
    std::optional<QString> Version;
    std::optional<QString> Name;
    std::optional<QString> About;
    std::optional<QString> AboutEmoji;
    std::optional<QString> PaymentAddress;
    std::optional<QString> PhoneNumberSharing;
    bool Avatar = false;
    bool SameAvatar = false;
    std::optional<QString> Commitment;
};

struct ProfileAvatarUploadAttributes {
    std::optional<QString> Acl;
    std::optional<QString> Algorithm;
    std::optional<QString> Credential;
    std::optional<QString> Date;
    std::optional<QString> Key;
    std::optional<QString> Policy;
    std::optional<QString> Signature;
};

struct AccountIdentifierResponse {
    std::optional<QString> Uuid;
};

struct ReserveUsernameHashRequest {
    QList<QByteArray> UsernameHashes;
};

struct ReserveUsernameHashResponse {
    std::optional<QByteArray> UsernameHash;
};

struct ConfirmUsernameHashRequest {
    QByteArray UsernameHash;
    QByteArray ZkProof;
    QByteArray EncryptedUsername;
};

struct ConfirmUsernameHashResponse {
    std::optional<QString> UsernameLinkHandle;
};

struct PutUsernameLinkRequest {
    QByteArray UsernameLinkEncryptedValue;
};

struct UsernameLinkLookupResponse {
    std::optional<QString> UsernameLinkEncryptedValue;
};

// ---- attachments ----

struct AttachmentUploadForm {
    quint32 Cdn = 0;
    std::optional<QString> Key;
    std::optional<QMap<QString, QString>> Headers;
    std::optional<QString> SignedUploadLocation;
};

// Where an uploaded attachment lives; not JSON. Taken apart in member order.
struct AttachmentUploadResult {
    quint32 CdnNumber = 0;
    QString CdnKey;
    QByteArray Digest;

    bool operator==(const AttachmentUploadResult &) const = default;
    // "AttachmentUploadResult { CdnNumber = 2, CdnKey = k, Digest = <hex> }".
    QString ToString() const;
};

// ---- backups ----

struct BackupAuthCredentialDto {
    std::optional<QString> Credential;
    qint64 RedemptionTime = 0;
};

// Written as {"credentials": {"messages": [...], "media": [...]}}; read from that form (either case
// of the names) or from a bare "credentials" array of messages credentials.
struct BackupAuthCredentialsDto {
    std::optional<QList<BackupAuthCredentialDto>> Credentials; // the messages credentials
    std::optional<QList<BackupAuthCredentialDto>> MediaCredentials;
};

struct BackupArchiveInfoDto {
    qint32 Cdn = 0;
    std::optional<QString> BackupDir;
    std::optional<QString> MediaDir;
};

struct BackupCdnReadAuthDto {
    std::optional<QMap<QString, QString>> Headers;
};

struct SetBackupIdRequestDto {
    std::optional<QString> MessagesBackupAuthCredentialRequest;
    std::optional<QString> MediaBackupAuthCredentialRequest;
};

struct SetBackupPublicKeyRequestDto {
    std::optional<QString> BackupIdPublicKey;
};

struct RemoteBackupAttachmentDto {
    qint32 Cdn = 0;
    std::optional<QString> Key;
};

struct CopyBackupMediaRequestDto {
    std::optional<RemoteBackupAttachmentDto> SourceAttachment;
    qint32 ObjectLength = 0;
    std::optional<QString> MediaId;
    std::optional<QString> HmacKey;
    std::optional<QString> EncryptionKey;
};

struct CopyBackupMediaResponseDto {
    qint32 Cdn = 0;
};

// ---- groups and calling ----

struct GroupAuthCredentialItem {
    QString Credential;
    quint64 RedemptionTime = 0;
};

struct GroupAuthCredentialResponse {
    QList<GroupAuthCredentialItem> Credentials;
    QList<GroupAuthCredentialItem> CallLinkAuthCredentials;
};

struct CallLinkCreateAuthRequest {
    QString CreateCallLinkCredentialRequest;
};

struct CallLinkCreateAuthResponse {
    QString Credential;
};

// The converter of BackupAuthCredentialsDto.
struct BackupAuthCredentialsDtoConverter {
    static BackupAuthCredentialsDto Read(const Corvanti::Json::Value &value, const Corvanti::Json::Options &options);
    static Corvanti::Json::Value Write(const BackupAuthCredentialsDto &record, const Corvanti::Json::Options &options);
    // The first of names (matched exactly) whose member of parent is an array, read as credentials.
    static std::optional<QList<BackupAuthCredentialDto>>
    ReadArray(const Corvanti::Json::Value &parent, const Corvanti::Json::Options &options, const QList<QString> &names);
};

} // namespace Quelvan::Net::Http

CORVANTI_JSON_RECORD(Quelvan::Net::Http::SignedPreKeyEntity, KeyId, PublicKey, Signature)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::KyberPreKeyEntity, KeyId, PublicKey, Signature)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::PreKeyEntity, KeyId, PublicKey)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::PreKeyUploadRequest, SignedPreKey, PreKeys, PqLastResortPreKey, PqPreKeys)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::DevicePreKeys, DeviceId, RegistrationId, PreKey, SignedPreKey, PqPreKey)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::PreKeyBundleResponse, IdentityKey, Devices)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::OutgoingMessage, Type, DestinationDeviceId, DestinationRegistrationId, Content)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::OutgoingMessageRequest, Messages, Timestamp, Online, Urgent)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::StorageAuthCredentials, Username, Password)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::DeviceMismatch, MissingDevices, ExtraDevices, StaleDevices)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::RovoziProfileResponse, IdentityKey, Name, About, AboutEmoji, Avatar,
                     PaymentAddress, PhoneNumberSharing, UnidentifiedAccess, Credential)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::SetProfileRequest, Version, Name, About, AboutEmoji, PaymentAddress,
                     PhoneNumberSharing, Avatar, SameAvatar, Commitment)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::ProfileAvatarUploadAttributes, Acl, Algorithm, Credential, Date, Key, Policy,
                     Signature)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::AccountIdentifierResponse, Uuid)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::ReserveUsernameHashRequest, UsernameHashes)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::ReserveUsernameHashResponse, UsernameHash)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::ConfirmUsernameHashRequest, UsernameHash, ZkProof, EncryptedUsername)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::ConfirmUsernameHashResponse, UsernameLinkHandle)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::PutUsernameLinkRequest, UsernameLinkEncryptedValue)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::UsernameLinkLookupResponse, UsernameLinkEncryptedValue)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::AttachmentUploadForm, Cdn, Key, Headers, SignedUploadLocation)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::BackupAuthCredentialDto, Credential, RedemptionTime)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::BackupArchiveInfoDto, Cdn, BackupDir, MediaDir)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::BackupCdnReadAuthDto, Headers)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::SetBackupIdRequestDto, MessagesBackupAuthCredentialRequest,
                     MediaBackupAuthCredentialRequest)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::SetBackupPublicKeyRequestDto, BackupIdPublicKey)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::RemoteBackupAttachmentDto, Cdn, Key)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::CopyBackupMediaRequestDto, SourceAttachment, ObjectLength, MediaId, HmacKey,
                     EncryptionKey)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::CopyBackupMediaResponseDto, Cdn)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::GroupAuthCredentialItem, Credential, RedemptionTime)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::GroupAuthCredentialResponse, Credentials, CallLinkAuthCredentials)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::CallLinkCreateAuthRequest, CreateCallLinkCredentialRequest)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::CallLinkCreateAuthResponse, Credential)

// The backup credentials have a JSON form of their own, whatever the options.
template <>
struct Corvanti::Json::Codec<Quelvan::Net::Http::BackupAuthCredentialsDto> {
    static Value write(const Quelvan::Net::Http::BackupAuthCredentialsDto &v, const Options &o)
    {
        return Quelvan::Net::Http::BackupAuthCredentialsDtoConverter::Write(v, o);
    }
    static void read(const Value &j, Quelvan::Net::Http::BackupAuthCredentialsDto &out, const Options &o)
    {
        out = Quelvan::Net::Http::BackupAuthCredentialsDtoConverter::Read(j, o);
    }
};

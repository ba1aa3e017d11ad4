#pragma once
// The registered account of one client instance: identity, keys and account settings, kept in
// "credentials.bin". A plain mutable record; every member is an opaque value to the store. It lives
// here, below the storage and protocol libraries, because both read it.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace Quelvan::Core::Models {

struct AccountCredentials {
    QString Aci;
    QString Pni;
    std::optional<QString> Number;
    qint32 DeviceId = 0;
    QString DeviceName;
    QString Password;
    qint32 RegistrationId = 0;
    qint32 PniRegistrationId = 0;
    QByteArray AciIdentityPrivateKey;
    QByteArray AciIdentityPublicKey;
    std::optional<QByteArray> PniIdentityPrivateKey;
    std::optional<QByteArray> PniIdentityPublicKey;
    std::optional<QByteArray> ProfileKey;
    std::optional<QString> ProfileName;
    std::optional<QString> About;
    std::optional<QString> AvatarPath;
    std::optional<QString> Username;
    std::optional<QByteArray> UsernameLinkCiphertext;
    std::optional<QByteArray> UsernameLinkEntropy;
    std::optional<QString> UsernameLinkHandle;
    bool DiscoverableByPhoneNumber = true;
    std::optional<QByteArray> MasterKey;
    std::optional<QString> AccountEntropyPool;
    std::optional<QByteArray> MediaRootBackupKey;
    std::optional<QByteArray> EphemeralBackupKey;
    bool ReadReceipts = true;
    bool TypingIndicators = true;
    bool LinkPreviews = true;
    qint32 UniversalExpireTimerSeconds = 0;
    bool KeepMutedChatsArchived = false;
    bool SealedSenderIndicators = false;
    bool StoriesDisabled = false;
    std::optional<bool> StoryViewReceiptsEnabled;
    bool HasViewedOnboardingStory = false;
    bool HasSetMyStoriesPrivacy = false;
    QString OnboardingStoryTimestamps;
    QString PreferredReactionEmoji;
    // Set from the moment a registration saves the account until the service has taken the key
    // sets of both identities; the next connect uploads them while it stays set.
    bool KeysUploadPending = false;
    // The signed and post-quantum last-resort pre-keys last given to the service (or pending).
    std::optional<quint32> AciSignedPreKeyId;
    std::optional<quint32> PniSignedPreKeyId;
    std::optional<quint32> AciLastResortPreKeyId;
    std::optional<quint32> PniLastResortPreKeyId;
    QDateTime LinkedAt = QDateTime::currentDateTimeUtc().toOffsetFromUtc(0);

    bool operator==(const AccountCredentials &) const = default;

    // The stored form: compact JSON, every member under its own name, absent values as null.
    QByteArray ToJson() const;
    // Reads the stored form; missing members keep their defaults, unknown ones are ignored.
    // Fails on text that is not JSON or not of the stored shape; none for the JSON null.
    static std::optional<AccountCredentials> FromJson(const QByteArray &json);
};

} // namespace Quelvan::Core::Models

#pragma once
// Contacts, the own profile, lookups, safety numbers, identity trust and the client settings.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Core::Models {

struct ContactInfo {
    QString ServiceId;
    std::optional<QString> Number;
    std::optional<QString> ProfileName;
    std::optional<QString> About;
    std::optional<QString> AvatarPath{};
    std::optional<QString> Nickname{};
    std::optional<QString> AboutEmoji{};
    std::optional<QString> Username{};

    bool operator==(const ContactInfo &) const = default;
};

struct OwnProfile {
    QString Name;
    QString About;
    std::optional<QString> AvatarPath{};
    bool SharePhoneNumber = false;
    bool DiscoverableByPhoneNumber = true;
    std::optional<QString> Username{};
    std::optional<QString> AboutEmoji{};

    bool operator==(const OwnProfile &) const = default;
};

struct DirectoryLookup {
    QString ServiceId;
    std::optional<QString> Username{};
    std::optional<QString> Number{};

    bool operator==(const DirectoryLookup &) const = default;
};

struct SafetyNumber {
    QString ConversationId;
    QString DisplayString;
    QByteArray ScannableEncoding{}; // empty when the fingerprint has none

    bool operator==(const SafetyNumber &) const = default;
};

// The digits of a fingerprint's display form in groups of five joined by two spaces;
// a form without any digit comes back trimmed.
QString FormatSafetyNumber(const QString &raw);

struct IdentityTrust {
    bool Verified = false;
    bool Changed = false;

    bool operator==(const IdentityTrust &) const = default;

    // Nothing known about the peer's identity.
    static const IdentityTrust None;
};

inline const IdentityTrust IdentityTrust::None{false, false};

// Stored as its number; a number outside 0..2 is kept and behaves like Message.
enum class NotificationPreview : int {
    Message = 0,
    Name = 1,
    Count = 2,
};

// The label of the settings panel: "姓名和内容", "仅姓名", "仅提示".
QString NotificationPreviewLabel(NotificationPreview preview);

struct ClientSettings {
    QString ApiBaseUrl;
    QString DataDirectory;
    QString DeviceName;
    bool AllowInsecureTls = false;
    bool EnablePqKeys = false;
    bool NotificationsEnabled = false;
    bool ReadReceiptsEnabled = false;
    bool UsesNativeLibRovozi = false;
    QString ServerProfile = QStringLiteral("SelfHosted");
    std::optional<QString> CdnUrl{};
    std::optional<QString> StorageUrl{};
    std::optional<QString> ChallengeUrl{};
    bool IsDarkTheme = false;
    bool ScreenSecurityEnabled = false;
    Models::NotificationPreview NotificationPreview = Models::NotificationPreview::Message;
    bool TypingIndicatorsEnabled = true;
    bool LinkPreviewsEnabled = true;
    qint32 UniversalExpireTimerSeconds = 0;
    bool KeepMutedChatsArchived = false;
    bool SealedSenderIndicatorsEnabled = false;
    QString PreferredReactionEmoji = QStringLiteral("");
    bool EnterSendsMessage = true;
    qint32 ZoomPercent = 100;
    bool AlwaysOnTop = false;
    bool CountMutedInBadge = false;
    bool OpenAtLogin = false;
    bool StartInTray = false;
    bool NotificationSounds = true;
    bool HighQualitySentMedia = false;
    bool StoriesDisabled = false;
    bool StoryViewReceiptsEnabled = true;
    bool HasSetMyStoriesPrivacy = false;

    bool operator==(const ClientSettings &) const = default;
};

} // namespace Quelvan::Core::Models

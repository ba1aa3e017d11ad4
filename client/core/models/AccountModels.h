#pragma once
// The account of one client instance and the progress of registering or linking it.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Quelvan::Core::Models {

// Without credentials: IsRegistered false and every other field none or 0.
struct AccountStatus {
    bool IsRegistered = false;
    std::optional<QString> ServiceId{};
    std::optional<QString> Pni{};
    qint32 DeviceId = 0;
    std::optional<QString> DeviceName{};
    std::optional<QString> Number{};

    bool operator==(const AccountStatus &) const = default;
};

struct LoggedInUser {
    QString ServiceId;
    std::optional<QString> Number{};
    std::optional<QString> Username{};
    std::optional<QString> ProfileName{};

    bool operator==(const LoggedInUser &) const = default;
};

struct ProvisioningQr {
    QString Url;
    QByteArray QrPng{}; // left empty by the client; the view draws the code from Url

    bool operator==(const ProvisioningQr &) const = default;
};

enum class ProvisioningProgressKind : int {
    Unspecified = 0,
    QrReady = 1,
    WaitingForScan = 2,
    Linked = 3,
    Failed = 4,
    Timeout = 5,
};

struct ProvisioningProgress {
    ProvisioningProgressKind Kind = ProvisioningProgressKind::Unspecified;
    std::optional<QString> Message{};
    std::optional<ProvisioningQr> Qr{};

    bool operator==(const ProvisioningProgress &) const = default;
};

enum class RegistrationProgressKind : int {
    Unspecified = 0,
    SessionCreated = 1,
    CaptchaRequired = 2,
    CodeRequested = 3,
    Verified = 4,
    Registered = 5,
    Failed = 6,
    RegistrationLocked = 7,
};

struct RegistrationSessionStatus {
    RegistrationProgressKind Kind = RegistrationProgressKind::Unspecified;
    std::optional<QString> Message{};
    std::optional<QString> SessionId{};
    std::optional<QString> Number{};
    bool CaptchaRequired = false;
    bool AllowedToRequestCode = false;
    bool Verified = false;
    std::optional<QString> ChallengeUrl{};
    qint64 NextRequestAtUnixMs = 0;

    bool operator==(const RegistrationSessionStatus &) const = default;
};

} // namespace Quelvan::Core::Models

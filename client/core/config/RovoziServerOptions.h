#pragma once
// Which server one client instance talks to, and how. One object is shared by every part of the instance.

#include "client/core/config/Environment.h"
#include "client/core/config/SystemProxyConfig.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Quelvan::Core {

enum class RovoziServerProfile : int {
    SelfHosted = 0,
    Official = 1,
    Staging = 2,
};

// "SelfHosted", "Official", "Staging".
QString RovoziServerProfileName(RovoziServerProfile profile);

class RovoziServerOptions {
public:
    RovoziServerOptions();

    RovoziServerProfile Profile = RovoziServerProfile::SelfHosted;
    QString ApiBaseUrl;
    // Endpoints that are none stay apart from empty ones: the inference fills only the none ones.
    std::optional<QString> CdnUrl;
    std::optional<QString> Cdn2Url;
    std::optional<QString> Cdn3Url;
    std::optional<QString> StorageUrl;
    std::optional<QString> ChallengeUrl;
    std::optional<QString> SfuUrl;
    std::optional<QString> ResourcesUrl;
    QString UserAgent;
    QString DeviceName;
    std::optional<SystemProxyConfig> Proxy;
    bool AllowInsecureTls = false;
    bool EnablePqKeys = true;
    QString DataDirectory;
    // The service's public key that signs sender certificates, as Base64 (0x05 and 32 bytes, or the
    // 32 bytes alone): a sealed message whose certificate it did not sign is not opened.
    QString SealedSenderTrustRoot;
    // The key-recovery enclave of the chosen deployment: its host and the hex measurements of the
    // enclave builds this client accepts, newest first. Only the service knows them, so they are
    // settings with no default; the PIN restore refuses to run without them.
    std::optional<QString> Svr2Host;
    QStringList Svr2Measurements;

    static constexpr QLatin1StringView DefaultUserAgent{"Quelvan/0.2.0"};
    static constexpr QLatin1StringView DefaultDeviceName{"Quelvan Desktop"};
    static constexpr QLatin1StringView DefaultSealedSenderTrustRoot{"Bd7PhSTF+Tl732CtUKiXB7MMUMQU8UDvKHcP4Fmnp4DQ"};

    // The folder "Quelvan" in the user's data folder ($XDG_DATA_HOME), or "Quelvan" when there is none.
    static QString DefaultDataDirectory();

    bool IsOfficialLike() const;
    // ApiBaseUrl ending in exactly one "/"; throws UriFormatException when that is not an absolute URI.
    QUrl ApiBaseUri() const;
    // CdnUrl when not blank, else ApiBaseUrl, without trailing "/".
    QString CdnBaseUrl() const;
    // SealedSenderTrustRoot as the 33-byte key; FormatException when it is not the Base64 of a key.
    QByteArray SealedSenderTrustRootKey() const;

    static RovoziServerProfile ParseProfile(const QString &raw);
    void ApplyProfile(RovoziServerProfile profile);
    void InferMissingEndpointsFromApiHost();

    static RovoziServerOptions FromEnvironment(const EnvironmentReader &environment = ProcessEnvironment());

private:
    void applyServiceUserAgent();
};

} // namespace Quelvan::Core

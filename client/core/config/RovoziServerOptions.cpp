/*
 * Settings of a client instance are built up in layers here. FromEnvironment starts from the
 * constructor's defaults, applies a server profile, lays the single environment values over it,
 * and then lets the API host decide about endpoints still unset. The TLS flag is settled last
 * because it depends on the profile those steps end with. The accessors convert the stored strings
 * only when called, so a malformed API URL or trust root goes unnoticed until ApiBaseUri or
 * SealedSenderTrustRootKey throws.
 */
#include "client/core/config/RovoziServerOptions.h"

#include "client/core/config/ServiceHosts.h"
#include "common/Errors.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace Quelvan::Core {

namespace {

QString withoutTrailingSlashes(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// The value is compared untrimmed: "1" and "TRUE" count as set, while "yes", "on" and " 1" do not.
bool isFlagSet(const QString &raw)
{
    return raw == QLatin1String("1") || raw.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString RovoziServerProfileName(RovoziServerProfile profile)
{
    switch (profile) {
    case RovoziServerProfile::SelfHosted:
        return QStringLiteral("SelfHosted");
    case RovoziServerProfile::Official:
        return QStringLiteral("Official");
    case RovoziServerProfile::Staging:
        return QStringLiteral("Staging");
    }
    // Reached only by a number cast to the enum that matches no enumerator; 7 gives "7".
    return QString::number(static_cast<int>(profile));
}

// Reading the current proxy may run the process-wide detection, so the first object built can be
// slower than later ones. The result is copied, and a later SetCurrent does not reach options that
// already exist.
RovoziServerOptions::RovoziServerOptions()
    : ApiBaseUrl(QStringLiteral("https://localhost")),
      UserAgent(DefaultUserAgent),
      DeviceName(DefaultDeviceName),
      Proxy(SystemProxyConfig::Current()),
      DataDirectory(DefaultDataDirectory()),
      SealedSenderTrustRoot(DefaultSealedSenderTrustRoot)
{}

QString RovoziServerOptions::DefaultDataDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With no data location the result is a relative path, which depends on the process's working
    // directory.
    if (base.isEmpty())
        return QStringLiteral("Quelvan");
    return base.endsWith(QLatin1Char('/')) ? base + QStringLiteral("Quelvan") : base + QStringLiteral("/Quelvan");
}

bool RovoziServerOptions::IsOfficialLike() const
{
    return Profile == RovoziServerProfile::Official || Profile == RovoziServerProfile::Staging;
}

QUrl RovoziServerOptions::ApiBaseUri() const
{
    const QString text = withoutTrailingSlashes(ApiBaseUrl) + QLatin1Char('/');
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw Corvanti::UriFormatException(
            QStringLiteral("Invalid URI: The format of the URI could not be determined: ") + text);
    return url;
}

QString RovoziServerOptions::CdnBaseUrl() const
{
    return withoutTrailingSlashes(CdnUrl && !IsBlank(*CdnUrl) ? *CdnUrl : ApiBaseUrl);
}

QByteArray RovoziServerOptions::SealedSenderTrustRootKey() const
{
    // Characters outside Latin-1 turn into "?", which is not in the Base64 alphabet, so they end
    // in the exception below rather than being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(SealedSenderTrustRoot.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &key = *decoded;
    // Both accepted forms leave as 33 bytes: a bare 32-byte key gets the 0x05 type byte in front,
    // and a 33-byte one must already begin with it.
    if (decoded && key.size() == 32)
        return QByteArray(1, '\x05') + key;
    if (decoded && key.size() == 33 && key.front() == '\x05')
        return key;
    throw Corvanti::FormatException(QStringLiteral("The sealed-sender trust root is not the Base64 of a public key"));
}

RovoziServerProfile RovoziServerOptions::ParseProfile(const QString &raw)
{
    // Blank and unknown differ: an unset variable selects Official, but an unrecognised word such
    // as "local" falls through to SelfHosted.
    if (IsBlank(raw))
        return RovoziServerProfile::Official;
    const QString word = raw.trimmed().toLower();
    if (word == QLatin1String("prod") || word == QLatin1String("production") || word == QLatin1String("rovozi") ||
        word == QLatin1String("official"))
        return RovoziServerProfile::Official;
    if (word == QLatin1String("stage") || word == QLatin1String("staging"))
        return RovoziServerProfile::Staging;
    return RovoziServerProfile::SelfHosted;
}

void RovoziServerOptions::applyServiceUserAgent()
{
    // Only the client's own default style of user agent is replaced, so a custom one survives. The
    // replacement does not start with "Quelvan/", which makes a second call harmless.
    if (UserAgent.startsWith(QLatin1String("Quelvan/")))
        UserAgent = ServiceHosts::ServiceUserAgent;
}

void RovoziServerOptions::ApplyProfile(RovoziServerProfile profile)
{
    Profile = profile;
    // For SelfHosted only the Profile field changes; URLs, user agent and TLS flag keep what they
    // held, even values from an earlier Official profile.
    if (profile != RovoziServerProfile::Official && profile != RovoziServerProfile::Staging)
        return;
    const auto &set = profile == RovoziServerProfile::Official ? ServiceHosts::Official : ServiceHosts::Staging;
    // Unlike the inference below, this overwrites endpoints that are already set, so individual
    // overrides have to be applied afterwards.
    ApiBaseUrl = set.ApiBaseUrl;
    CdnUrl = QString(set.CdnUrl);
    Cdn2Url = QString(set.Cdn2Url);
    Cdn3Url = QString(set.Cdn3Url);
    StorageUrl = QString(set.StorageUrl);
    ChallengeUrl = QString(set.ChallengeUrl);
    SfuUrl = QString(set.SfuUrl);
    ResourcesUrl = QString(set.ResourcesUrl);
    applyServiceUserAgent();
    AllowInsecureTls = false;
}

void RovoziServerOptions::InferMissingEndpointsFromApiHost()
{
    const QString host = withoutTrailingSlashes(ApiBaseUrl.trimmed()).toLower();
    RovoziServerProfile profile;
    if (host.contains(ServiceHosts::ProductionChatHost) || host == ServiceHosts::MainWebSite ||
        host.contains(ServiceHosts::FormerChatHostLabel))
        profile = RovoziServerProfile::Official;
    else if (host.contains(ServiceHosts::StagingChatHost))
        profile = RovoziServerProfile::Staging;
    else
        return;
    const auto &set = profile == RovoziServerProfile::Official ? ServiceHosts::Official : ServiceHosts::Staging;
    Profile = profile;
    // An endpoint set to an empty string counts as chosen and is left alone; only one without a
    // value is filled.
    const auto fill = [](std::optional<QString> &field, QLatin1StringView value) {
        if (!field)
            field = QString(value);
    };
    fill(CdnUrl, set.CdnUrl);
    fill(Cdn2Url, set.Cdn2Url);
    fill(Cdn3Url, set.Cdn3Url);
    fill(StorageUrl, set.StorageUrl);
    fill(ChallengeUrl, set.ChallengeUrl);
    fill(SfuUrl, set.SfuUrl);
    fill(ResourcesUrl, set.ResourcesUrl);
    applyServiceUserAgent();
    AllowInsecureTls = false;
}

RovoziServerOptions RovoziServerOptions::FromEnvironment(const EnvironmentReader &environment)
{
    RovoziServerOptions o;
    o.ApplyProfile(ParseProfile(environment(QStringLiteral("ROVOZI_SERVER_PROFILE"))));

    // The generic field parameter lets one lambda write both plain and optional strings. A blank
    // variable changes nothing, so it cannot clear an endpoint the profile supplied.
    const auto text = [&](const char *name, auto &field) {
        const QString value = environment(QString::fromLatin1(name));
        if (!IsBlank(value))
            field = value.trimmed();
    };
    text("ROVOZI_SERVER_URL", o.ApiBaseUrl);
    text("ROVOZI_CDN_URL", o.CdnUrl);
    text("ROVOZI_CDN2_URL", o.Cdn2Url);
    text("ROVOZI_CDN3_URL", o.Cdn3Url);
    text("ROVOZI_STORAGE_URL", o.StorageUrl);
    text("ROVOZI_CHALLENGE_URL", o.ChallengeUrl);
    text("ROVOZI_USER_AGENT", o.UserAgent);
    text("ROVOZI_DEVICE_NAME", o.DeviceName);
    text("ROVOZI_DATA_DIR", o.DataDirectory);
    text("ROVOZI_RESOURCES_URL", o.ResourcesUrl);
    text("ROVOZI_SEALED_SENDER_TRUST_ROOT", o.SealedSenderTrustRoot);
    text("ROVOZI_SVR2_HOST", o.Svr2Host);
    // Commas and whitespace may be mixed: "ab, cd ef" gives three entries in the order written,
    // and an unset variable gives an empty list.
    o.Svr2Measurements = environment(QStringLiteral("ROVOZI_SVR2_MEASUREMENTS"))
                             .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);

    o.InferMissingEndpointsFromApiHost();

    // Tested after the inference, so a self-hosted profile that was just recognised as Official or
    // Staging cannot keep insecure TLS.
    o.AllowInsecureTls = isFlagSet(environment(QStringLiteral("ROVOZI_SERVER_INSECURE_TLS"))) &&
                         o.Profile == RovoziServerProfile::SelfHosted;

    const QString pq = environment(QStringLiteral("ROVOZI_ENABLE_PQ_KEYS"));
    // Unset keeps the default of true; any other nonblank text than "1" or "true" turns the keys
    // off.
    if (!IsBlank(pq))
        o.EnablePqKeys = isFlagSet(pq);
    return o;
}

} // namespace Quelvan::Core

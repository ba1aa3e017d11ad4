#include "core/net/ServerSettings.h"

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace Corvanti::Core::Net {

namespace {
std::mutex g_mutex;
std::optional<ServerSettings> g_current;
} // namespace

ServerSettings ServerSettings::FromEnvironment()
{
    ServerSettings s;
    s.AiGatewayBaseAddress = qEnvironmentVariable("CORVANTI_AI_GATEWAY_URL").trimmed();
    s.SpeechToTextBaseAddress = qEnvironmentVariable("CORVANTI_SPEECH_TO_TEXT_URL").trimmed();
    s.PinnedCertificateThumbprint = qEnvironmentVariable("CORVANTI_PINNED_THUMBPRINT").trimmed();
    s.UPDATE_URL = qEnvironmentVariable("CORVANTI_UPDATE_URL").trimmed();
    s.WebSiteBaseAddress = qEnvironmentVariable("CORVANTI_WEB_SITE_URL").trimmed();
    return s;
}

ServerSettings ServerSettings::Current()
{
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = FromEnvironment();
    return *g_current;
}

void ServerSettings::SetCurrent(const ServerSettings &settings)
{
    std::lock_guard lock(g_mutex);
    g_current = settings;
}

} // namespace Corvanti::Core::Net

/*
 * Supplies the server addresses and the certificate pin, shared by the whole process behind a
 * mutex. The first Current() reads the environment and keeps the result, so later changes to the
 * variables go unnoticed. SetCurrent replaces the kept settings; called first, it leaves Current()
 * no reason to read the environment.
 */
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
    s.RouteServers = ParseRouteServers(qEnvironmentVariable("CORVANTI_ROUTE_SERVERS"));
    return s;
}

QList<RouteServer> ServerSettings::ParseRouteServers(const QString &list)
{
    QList<RouteServer> routes;
    for (const QString &entry : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The name ends at the first "=" before the address's "://".
        const qsizetype scheme = entry.indexOf(QLatin1String("://"));
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const bool named = eq >= 0 && (scheme < 0 || eq < scheme);
        RouteServer route;
        route.Name = named ? entry.left(eq).trimmed() : QString();
        route.Url = (named ? entry.mid(eq + 1) : entry).trimmed();
        while (route.Url.endsWith(QLatin1Char('/')))
            route.Url.chop(1);
        if (route.Url.isEmpty())
            continue;
        if (route.Name.isEmpty())
            route.Name = QStringLiteral("线路%1").arg(routes.size() + 1);
        routes.append(route);
    }
    return routes;
}

ServerSettings ServerSettings::Current()
{
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = FromEnvironment();
    // The copy is made while the lock is still held, so callers never share the stored object.
    return *g_current;
}

void ServerSettings::SetCurrent(const ServerSettings &settings)
{
    std::lock_guard lock(g_mutex);
    g_current = settings;
}

} // namespace Corvanti::Core::Net

#pragma once
// Addresses and the pinned thumbprint of the product's servers. They belong to the deployment, so
// they come from configuration (the environment) and are never built in.

#include <QList>
#include <QString>

namespace Corvanti::Core::Net {

// One route server offered to the user: its name and its base address.
struct RouteServer {
    QString Name;
    QString Url;
    bool operator==(const RouteServer &) const = default;
};

struct ServerSettings {
    QString AiGatewayBaseAddress;        // HTTPS origin of the AI gateway
    QString SpeechToTextBaseAddress;     // HTTPS origin of the speech-to-text service
    QString PinnedCertificateThumbprint; // SHA-1 of the route servers' certificate, hex
    QString UPDATE_URL;                  // base address of the update feed
    QString WebSiteBaseAddress;          // HTTPS origin of the product web site (terms and privacy pages)
    QList<RouteServer> RouteServers;     // the route servers offered, in order; none when not configured

    // CORVANTI_AI_GATEWAY_URL, CORVANTI_SPEECH_TO_TEXT_URL, CORVANTI_PINNED_THUMBPRINT, CORVANTI_UPDATE_URL,
    // CORVANTI_WEB_SITE_URL, CORVANTI_ROUTE_SERVERS.
    static ServerSettings FromEnvironment();

    // The route list "name=address;name=address". An entry without a name is called "线路" and its
    // place in the list; empty entries and entries without an address are skipped; a trailing "/"
    // of an address is dropped.
    static QList<RouteServer> ParseRouteServers(const QString &list);

    // The process's settings: read from the environment on first use; any thread.
    static ServerSettings Current();
    static void SetCurrent(const ServerSettings &settings);
};

} // namespace Corvanti::Core::Net

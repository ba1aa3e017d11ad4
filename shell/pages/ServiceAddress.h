#pragma once
// Where a service page opens. For development and tests, CORVANTI_SERVICE_BASE_URL points every
// service's start address at a local server instead: the service's host becomes the first path
// segment below that base ("https://web.whatsapp.com/" -> "<base>/web.whatsapp.com/"), so one
// server can stand in for every service and tell them apart. Unset (the default), pages open the
// services' own addresses.

#include <QString>

namespace Corvanti::View::App {

class ServiceAddress {
public:
    static constexpr const char *OverrideVariable = "CORVANTI_SERVICE_BASE_URL";

    // The override's base (http or https, a host, maybe a port and a path; no query or fragment),
    // without a trailing slash; empty when unset or unusable (an unusable value is logged once).
    static QString OverrideBase();

    // The address a page opens for the service's own start address: itself, or under the base.
    static QString Resolve(const QString &startAddress);
    static QString Resolve(const QString &startAddress, const QString &base);
};

} // namespace Corvanti::View::App

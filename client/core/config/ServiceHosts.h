/*
 * Constant endpoint tables for the two deployments, plus the host patterns by which
 * RovoziServerOptions picks a table from an API URL. The views point at string literals, so they
 * stay valid for the whole process and are copied into a QString where they are stored.
 */
#pragma once
// The published addresses of the service and of its staging deployment.

#include <QLatin1StringView>

namespace Quelvan::Core::ServiceHosts {

// Both tables fill these fields by position and all have one type, so a reordered field would
// compile and silently swap addresses.
struct EndpointSet {
    QLatin1StringView ApiBaseUrl;
    QLatin1StringView CdnUrl;
    QLatin1StringView Cdn2Url;
    QLatin1StringView Cdn3Url;
    QLatin1StringView StorageUrl;
    QLatin1StringView ChallengeUrl;
    QLatin1StringView SfuUrl;
    QLatin1StringView ResourcesUrl;
};

inline constexpr EndpointSet Official{
    QLatin1StringView("https://chat.rovozi.org"),
    QLatin1StringView("https://cdn.rovozi.org"),
    QLatin1StringView("https://cdn2.rovozi.org"),
    QLatin1StringView("https://cdn3.rovozi.org"),
    QLatin1StringView("https://storage.rovozi.org"),
    QLatin1StringView("https://rovozicaptcha.org/registration/generate.html"),
    QLatin1StringView("https://sfu.voip.rovozi.org"),
    QLatin1StringView("https://updates.rovozi.org"),
};

// The resources address is the same as in Official; the other entries differ.
inline constexpr EndpointSet Staging{
    QLatin1StringView("https://chat.staging.rovozi.org"),
    QLatin1StringView("https://cdn-staging.rovozi.org"),
    QLatin1StringView("https://cdn2-staging.rovozi.org"),
    QLatin1StringView("https://cdn3-staging.rovozi.org"),
    QLatin1StringView("https://storage-staging.rovozi.org"),
    QLatin1StringView("https://rovozicaptcha.org/staging/registration/generate.html"),
    QLatin1StringView("https://sfu.staging.voip.rovozi.org"),
    QLatin1StringView("https://updates.rovozi.org"),
};

// What recognises the service from an API URL.
inline constexpr QLatin1StringView ProductionChatHost{"chat.rovozi.org"};
// Does not contain "chat.rovozi.org" as a substring, so the production test, which runs first,
// does not claim staging URLs.
inline constexpr QLatin1StringView StagingChatHost{"chat.staging.rovozi.org"};
// Compared as a whole, scheme included and without a trailing slash, unlike the neighbouring
// patterns, which are searched for inside the URL.
inline constexpr QLatin1StringView MainWebSite{"https://rovozi.org"};
inline constexpr QLatin1StringView FormerChatHostLabel{"rovozi-service"};

// Takes the place of a user agent starting with "Quelvan/" once a deployment is applied or
// inferred.
inline constexpr QLatin1StringView ServiceUserAgent{"Rovozi-Desktop/8.24.1"};

} // namespace Quelvan::Core::ServiceHosts

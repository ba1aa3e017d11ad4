#pragma once
// The GIF picker's rules for the Giphy service: request addresses, reading the service's answer,
// the media hosts GIFs may come from, and the list of recently sent GIFs.

#include "client/core/models/GroupModels.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace Quelvan::Core::Util::GiphyCatalog {

inline constexpr QLatin1StringView ApiBase{"https://api.giphy.com"};
inline constexpr int DefaultLimit = 24;
// The two fixed media hosts; besides them every "media*" host of MediaDomain is accepted.
inline constexpr QLatin1StringView MediaHosts[] = {QLatin1StringView("media.giphy.com"),
                                                   QLatin1StringView("i.giphy.com")};
inline constexpr QLatin1StringView MediaDomain{"giphy.com"};
// The API key is configuration, not code: read from this environment variable (empty when unset).
inline constexpr QLatin1StringView ApiKeyVariable{"QUELVAN_GIPHY_API_KEY"};
// Why a search without a key is not even sent: GIF search is not set up.
inline constexpr QStringView NotSetUp{u"未配置 GIF 搜索（QUELVAN_GIPHY_API_KEY），无法搜索 GIF"};

QString ApiKey();

// The trending list for a blank query, else a search; the limit held to 1..50; the query
// percent-encoded so it cannot add parameters.
QString SearchRequestUri(const QString &query, int limit);

// The hits of a search or trending answer, in document order. Raises FormatException for text that
// is not JSON, an item of "data" that is not an object, or an "images" value that is not an object.
QList<Models::GifSearchHit> ParseResults(const QString &json);

// images[size][field] when it is a non-blank string; raises FormatException when images is no object.
std::optional<QString> FirstUrl(const nlohmann::json &images, const QString &size, const QString &field);

// https on one of the media hosts only.
bool IsAllowedMediaUrl(const QString &url);

// The hit first, then the earlier recents without its id and without refused addresses, at most 16,
// all flagged recent. A hit that is unusable leaves the list as it was.
QList<Models::GifSearchHit> Remember(const QList<Models::GifSearchHit> &existing, const Models::GifSearchHit &hit);

// The recents (flagged, usable ones only), then the hits whose ids were not among the recents.
QList<Models::GifSearchHit> PrependRecents(const QList<Models::GifSearchHit> &recents,
                                           const QList<Models::GifSearchHit> &trending);

} // namespace Quelvan::Core::Util::GiphyCatalog

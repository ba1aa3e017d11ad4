#include "client/core/media/GiphyCatalog.h"

#include "common/Errors.h"

#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace Quelvan::Core::Util {
namespace {

using Models::GifSearchHit;
using nlohmann::json;

bool blank(const QString &s)
{
    return s.trimmed().isEmpty();
}

QString stringMember(const json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> firstOf(const json &images, std::initializer_list<std::pair<const char *, const char *>> order)
{
    for (const auto &[size, field] : order)
        if (auto url = GiphyCatalog::FirstUrl(images, QString::fromLatin1(size), QString::fromLatin1(field)))
            return url;
    return std::nullopt;
}

bool usable(const GifSearchHit &hit)
{
    return GiphyCatalog::IsAllowedMediaUrl(hit.PreviewUrl) && GiphyCatalog::IsAllowedMediaUrl(hit.DownloadUrl);
}

GifSearchHit flagged(GifSearchHit hit, bool recent)
{
    hit.IsRecent = recent;
    return hit;
}

} // namespace

QString GiphyCatalog::ApiKey()
{
    return qEnvironmentVariable(ApiKeyVariable.data()).trimmed();
}

QString GiphyCatalog::SearchRequestUri(const QString &query, int limit)
{
    const bool search = !blank(query);
    const int n = std::clamp(limit, 1, 50);
    QString uri = QString(ApiBase) + (search ? QStringLiteral("/v1/gifs/search") : QStringLiteral("/v1/gifs/trending"));
    uri += QStringLiteral("?api_key=") + QString::fromLatin1(QUrl::toPercentEncoding(ApiKey()));
    uri += QStringLiteral("&rating=pg-13&limit=") + QString::number(n);
    if (search)
        uri += QStringLiteral("&q=") + QString::fromLatin1(QUrl::toPercentEncoding(query.trimmed()));
    return uri;
}

std::optional<QString> GiphyCatalog::FirstUrl(const json &images, const QString &size, const QString &field)
{
    if (!images.is_object())
        throw Corvanti::FormatException(QStringLiteral("\"images\" is not an object"));
    const auto rendition = images.find(size.toStdString());
    if (rendition == images.end() || !rendition->is_object())
        return std::nullopt;
    const auto value = rendition->find(field.toStdString());
    if (value == rendition->end() || !value->is_string())
        return std::nullopt;
    const QString url = QString::fromStdString(value->get<std::string>());
    return blank(url) ? std::nullopt : std::optional<QString>(url);
}

QList<GifSearchHit> GiphyCatalog::ParseResults(const QString &jsonText)
{
    if (jsonText.isNull())
        throw Corvanti::ArgumentException(QStringLiteral("Value cannot be null."), QStringLiteral("json"));
    json root;
    try {
        root = json::parse(jsonText.toStdString());
    } catch (const json::exception &e) {
        throw Corvanti::FormatException(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
    QList<GifSearchHit> hits;
    if (!root.is_object())
        return hits;
    const auto data = root.find("data");
    if (data == root.end() || !data->is_array())
        return hits;
    for (const json &item : *data) {
        if (!item.is_object())
            throw Corvanti::FormatException(QStringLiteral("An item of \"data\" is not an object"));
        const QString id = stringMember(item, "id");
        if (blank(id))
            continue;
        const QString title = stringMember(item, "title");
        const auto images = item.find("images");
        if (images == item.end())
            continue;
        const auto preview = firstOf(
            *images,
            {{"fixed_width", "webp"}, {"fixed_width", "url"}, {"fixed_width_still", "url"}, {"preview_gif", "url"}});
        const auto download = firstOf(*images, {{"original", "mp4"}, {"original", "url"}, {"downsized", "url"}});
        if (!preview || !download || !IsAllowedMediaUrl(*preview) || !IsAllowedMediaUrl(*download))
            continue;
        hits.append(GifSearchHit{id, title, *preview, *download, false});
    }
    return hits;
}

bool GiphyCatalog::IsAllowedMediaUrl(const QString &url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.isRelative() || u.scheme() != u"https")
        return false;
    const QString host = u.host().toLower();
    for (const QLatin1StringView fixed : MediaHosts)
        if (host == fixed)
            return true;
    return host.size() > 4 && host.startsWith(QLatin1StringView("media")) && host.endsWith(u'.' + QString(MediaDomain));
}

QList<GifSearchHit> GiphyCatalog::Remember(const QList<GifSearchHit> &existing, const GifSearchHit &hit)
{
    // One rule for the recent list: the model's, with this catalogue's media-host check.
    return Models::RememberRecentGif(existing, hit, &GiphyCatalog::IsAllowedMediaUrl);
}

QList<GifSearchHit> GiphyCatalog::PrependRecents(const QList<GifSearchHit> &recents,
                                                 const QList<GifSearchHit> &trending)
{
    QSet<QString> seen;
    QList<GifSearchHit> out;
    for (const GifSearchHit &recent : recents) {
        if (blank(recent.Id) || seen.contains(recent.Id))
            continue;
        seen.insert(recent.Id);
        if (usable(recent))
            out.append(flagged(recent, true));
    }
    for (const GifSearchHit &hit : trending) {
        if (blank(hit.Id) || seen.contains(hit.Id))
            continue;
        seen.insert(hit.Id);
        out.append(flagged(hit, false));
    }
    return out;
}

} // namespace Quelvan::Core::Util

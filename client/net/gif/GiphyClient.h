#pragma once
// The GIF picker's client of the Giphy service: searches (the trending list for a blank query) and
// downloads of chosen GIFs from the service's media hosts. On the official and staging profiles
// both go through the chat service's content proxy, so Giphy sees the proxy and not the user.

#include "client/core/models/GroupModels.h"
#include "client/net/rest/ChatTransports.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziHttpClient;
}

namespace Quelvan::Net::Gif {

class GiphyClient {
public:
    static constexpr qsizetype MaxGifBytes = 12582912;
    // Characters of an answer quoted in a failure message.
    static constexpr qsizetype TruncateLength = 180;

    // Where a request for an address is actually sent; none sends it to the address itself. Tests
    // point the service's hosts at a local server.
    using AddressMap = std::function<QUrl(const QUrl &)>;

    explicit GiphyClient(Http::OptionsPtr options, AddressMap addressMap = {});

    // A failure status raises RovoziApiException(status, "Giphy 搜索失败：" + the answer's first 180
    // characters). Redirects are followed within the search service's own host only. Without an API
    // key nothing is sent: InvalidOperationException(GiphyCatalog::NotSetUp).
    QCoro::Task<QList<Core::Models::GifSearchHit>> SearchAsync(QString query, int limit, std::stop_token ct = {});
    // Refuses addresses off the media hosts before sending anything, the first one and every
    // redirect's alike; the body is cut off, and refused, as soon as it passes MaxGifBytes.
    QCoro::Task<QByteArray> DownloadAsync(QString url, std::stop_token ct = {});

    // A new client: 20 s, redirects followed, the content proxy on official-like profiles (the
    // options' proxy otherwise), the platform's certificate validation.
    std::unique_ptr<Http::RovoziHttpClient> CreateClient() const;

    static QString Truncate(const QString &text);

private:
    QUrl route(const QUrl &url) const;

    Http::OptionsPtr m_options;
    AddressMap m_addressMap;
};

} // namespace Quelvan::Net::Gif

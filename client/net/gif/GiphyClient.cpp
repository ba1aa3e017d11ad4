#include "client/net/gif/GiphyClient.h"

#include "client/core/media/GiphyCatalog.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziHttp.h"
#include "client/net/rest/StreamedGet.h"
#include "common/Errors.h"

namespace Quelvan::Net::Gif {

namespace Http = Corvanti::Http;
using Core::Util::GiphyCatalog::IsAllowedMediaUrl;
using Net::Http::RovoziApiException;
using Net::Http::RovoziHttpClient;
using Net::Http::RovoziHttpHandler;
using Net::Http::StreamedGet;

namespace {

QString foreignHost()
{
    return QStringLiteral("GIF 地址不在允许的 Giphy CDN 上");
}

} // namespace

GiphyClient::GiphyClient(Net::Http::OptionsPtr options, AddressMap addressMap)
    : m_options(std::move(options)), m_addressMap(std::move(addressMap))
{
    if (!m_options)
        throw Corvanti::ArgumentNullException(QStringLiteral("options"));
}

std::unique_ptr<RovoziHttpClient> GiphyClient::CreateClient() const
{
    // Giphy's hosts are not the chat service's: the platform validates their certificates.
    RovoziHttpHandler handler;
    handler.AllowAutoRedirect = true;
    handler.Proxy = Net::Http::RovoziHttp::ProxyFor(*m_options);
    Net::Http::RovoziContentProxy::ApplyIfOfficial(&handler, *m_options);
    return std::make_unique<RovoziHttpClient>(std::move(handler), QUrl(), std::chrono::seconds(20),
                                              QList<Http::Header>());
}

QString GiphyClient::Truncate(const QString &text)
{
    return text.size() <= TruncateLength ? text : text.left(TruncateLength);
}

QUrl GiphyClient::route(const QUrl &url) const
{
    return m_addressMap ? m_addressMap(url) : url;
}

QCoro::Task<QList<Core::Models::GifSearchHit>> GiphyClient::SearchAsync(QString query, int limit, std::stop_token ct)
{
    // Without a key the service can only refuse; the user learns what is missing instead.
    if (Core::Util::GiphyCatalog::ApiKey().isEmpty())
        throw Corvanti::InvalidOperationException(Core::Util::GiphyCatalog::NotSetUp.toString());
    const QUrl uri(Core::Util::GiphyCatalog::SearchRequestUri(query, limit), QUrl::StrictMode);
    const std::unique_ptr<RovoziHttpClient> http = CreateClient();
    // The search service may move a request within its own host, never to another one.
    StreamedGet::Route hops;
    hops.follow = [uri](const QUrl &target) { return StreamedGet::SameOrigin(target, uri); };
    hops.address = [this](const QUrl &url) { return this->route(url); };
    auto opening = StreamedGet::OpenAsync(*http, uri, {}, ct, hops);
    StreamedGet::Opened opened = co_await std::move(opening);
    auto reading =
        StreamedGet::ReadAllAsync(*opened.Body, opened.Head, Http::DefaultBodyLimit,
                                  QStringLiteral("the answer is longer than %1 bytes").arg(Http::DefaultBodyLimit));
    const QByteArray bytes = co_await std::move(reading);
    const QString body = QString::fromUtf8(bytes);
    if (!opened.Head.IsSuccess())
        throw RovoziApiException(opened.Head.status, QStringLiteral("Giphy 搜索失败：") + Truncate(body));
    QList<Core::Models::GifSearchHit> hits = Core::Util::GiphyCatalog::ParseResults(body);
    co_return hits;
}

QCoro::Task<QByteArray> GiphyClient::DownloadAsync(QString url, std::stop_token ct)
{
    if (!IsAllowedMediaUrl(url))
        throw Corvanti::InvalidOperationException(foreignHost());
    const std::unique_ptr<RovoziHttpClient> http = CreateClient();
    // The media hosts are checked where every hop goes: a redirect elsewhere is refused before
    // anything is sent there, so no other host learns the user's address.
    StreamedGet::Route hops;
    hops.follow = [](const QUrl &target) {
        if (!IsAllowedMediaUrl(target.toString(QUrl::FullyEncoded)))
            throw Corvanti::InvalidOperationException(foreignHost());
        return true;
    };
    hops.address = [this](const QUrl &address) { return this->route(address); };
    const QUrl target(url.trimmed(), QUrl::StrictMode);
    auto opening = StreamedGet::OpenAsync(*http, target, {}, ct, hops);
    StreamedGet::Opened opened = co_await std::move(opening);
    if (!opened.Head.IsSuccess())
        throw RovoziApiException(opened.Head.status, QStringLiteral("下载 GIF 失败"));
    auto reading = StreamedGet::ReadAllAsync(*opened.Body, opened.Head, MaxGifBytes, QStringLiteral("GIF 太大"));
    QByteArray bytes = co_await std::move(reading);
    if (bytes.isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("GIF 文件是空的"));
    co_return bytes;
}

} // namespace Quelvan::Net::Gif

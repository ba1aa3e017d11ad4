/*
 * Builds the REST layer's HTTP clients and sends their requests. RovoziHttpClientFactory takes a
 * handler from RovoziHttp::CreateHandler, which asks the process-wide hook first and otherwise
 * sets proxy and TLS from the options. The client fixes its proxy when it is constructed, so
 * changes such as RovoziContentProxy::ApplyIfOfficial must reach the handler before that. Each
 * request then passes through prepare, which checks the scheme and merges defaults, before the
 * redirect policy is set and common/http takes over.
 */
#include "client/net/rest/RovoziHttp.h"

#include "client/net/rest/RovoziCertificateAuthority.h"
#include "common/Errors.h"
#include "common/http/Url.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;

namespace {

struct HookState {
    QMutex mutex;
    RovoziHttp::Factory factory;
};

HookState &hook()
{
    static HookState state;
    return state;
}

// Expects the merged header list, so credentials among the client's default headers count as well.
bool carriesCredentials(const Http::Request &request)
{
    for (const auto &[name, value] : request.headers) {
        // Authorization must match as a whole name, the other form by prefix, so longer names that
        // begin with it count too. A new kind of credential header has to be added here to get the
        // same-origin redirect limit.
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0 || name.toLower().startsWith("x-rovozi-zk-auth"))
            return true;
    }
    return false;
}

} // namespace

RovoziHttp::Factory RovoziHttp::HandlerFactory()
{
    QMutexLocker lock(&hook().mutex);
    // The result is copied while the lock is held, so the caller can use it after another thread
    // replaces the hook.
    return hook().factory;
}

void RovoziHttp::SetHandlerFactory(Factory factory)
{
    // An empty factory takes the hook away again, and CreateHandler returns to the built-in
    // handler.
    QMutexLocker lock(&hook().mutex);
    hook().factory = std::move(factory);
}

bool RovoziHttp::UsesPlatformHandler()
{
    return static_cast<bool>(HandlerFactory());
}

RovoziHttpHandler RovoziHttp::CreateHandler(const Core::RovoziServerOptions &options, bool allowAutoRedirect)
{
    // The factory runs on a copy and outside the lock, so it may itself call the hook functions.
    // Its handler is returned as it is: allowAutoRedirect, the options' proxy and ApplyTls do not
    // touch it.
    if (const Factory factory = HandlerFactory())
        return factory(options);
    RovoziHttpHandler handler;
    handler.AllowAutoRedirect = allowAutoRedirect;
    handler.Proxy = ProxyFor(options);
    ApplyTls(handler, options);
    return handler;
}

void RovoziHttp::ApplyTls(RovoziHttpHandler &handler, const Core::RovoziServerOptions &options)
{
    if (RovoziCertificateAuthority::ShouldUseRovoziCa(options))
        handler.Tls = RovoziCertificateAuthority::PinnedConfiguration();
    else
        handler.Tls.reset();
}

QNetworkProxy RovoziHttp::ProxyFor(const Core::RovoziServerOptions &options)
{
    if (options.Proxy)
        return options.Proxy->ToNetworkProxy();
    // NoProxy is spelled out because a default-constructed QNetworkProxy means the
    // application-wide proxy, not a direct connection.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QString RovoziHttp::TlsLabel()
{
    return UsesPlatformHandler() ? QStringLiteral("Apple TLS") : QStringLiteral("Qt TLS (OpenSSL)");
}

void RovoziContentProxy::ApplyIfOfficial(RovoziHttpHandler *handler, bool officialLike)
{
    // Checked before officialLike, so a null handler throws even when there would be nothing to
    // apply.
    if (!handler)
        throw Corvanti::ArgumentNullException(QStringLiteral("handler"));
    if (!officialLike)
        return;
    const QUrl proxy{QString(HttpProxyUrl)};
    // Overwrites any proxy that came from the options. The address names its port, 443; the
    // argument of port() is the fallback for an address without one.
    handler->Proxy = QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port(443)));
}

void RovoziContentProxy::ApplyIfOfficial(RovoziHttpHandler *handler, const Core::RovoziServerOptions &options)
{
    ApplyIfOfficial(handler, options.IsOfficialLike());
}

bool HeaderRules::IsValidName(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    static constexpr QByteArrayView extra("!#$%&'*+-.^_`|~");
    for (const char c : name) {
        // Explicit ASCII ranges keep the result independent of the locale. "X-Rovozi-Agent"
        // passes, while "X Agent" and ":path" fail on the space and the colon.
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !extra.contains(c))
            return false;
    }
    return true;
}

bool HeaderRules::IsContentHeader(QByteArrayView name)
{
    // The name is lower-cased before the lookup, so entries must be written in lower case. Names
    // match as a whole: "Content-Type" is found, an unlisted "Content-Foo" is not.
    static const QList<QByteArray> content = {"allow",
                                              "content-disposition",
                                              "content-encoding",
                                              "content-language",
                                              "content-length",
                                              "content-location",
                                              "content-md5",
                                              "content-range",
                                              "content-type",
                                              "expires",
                                              "last-modified"};
    return content.contains(name.toByteArray().toLower());
}

bool HeaderRules::IsSafeValue(QByteArrayView value)
{
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

RovoziHttpClient::RovoziHttpClient(RovoziHttpHandler handler, QUrl baseAddress, std::chrono::milliseconds timeout,
                                   QList<Http::Header> defaultHeaders)
    : m_handler(std::move(handler)),
      m_baseAddress(std::move(baseAddress)),
      m_timeout(timeout),
      m_defaultHeaders(std::move(defaultHeaders)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    // Reads the proxy from m_handler because the handler parameter has already been moved from.
    m_network->setProxy(m_handler.Proxy);
}

RovoziHttpClient::~RovoziHttpClient()
{
    // The replies end as cancelled and go with their exchanges; the manager follows from the event loop.
    const QList<QNetworkReply *> pending = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : pending)
        if (!reply->isFinished())
            reply->abort();
    // Released from the unique_ptr so that it is not deleted at once: the replies are its children
    // and would be destroyed with it while their cancellation may still be under way.
    m_network.release()->deleteLater();
}

void RovoziHttpClient::MoveToThread(QThread *thread)
{
    // The manager is the one member bound to a thread, and it has no parent, which moveToThread
    // requires.
    m_network->moveToThread(thread);
}

QUrl RovoziHttpClient::Resolve(const QString &path) const
{
    if (m_baseAddress.isEmpty())
        return Http::JoinUrl(path, {});
    return Http::JoinUrl(m_baseAddress.toString(), path);
}

void RovoziHttpClient::prepare(Http::Request &request) const
{
    // Addresses reach here from answers too (upload forms, a CDN's Location). Qt would carry out a
    // PUT to a file: address by writing that file, so nothing but the web schemes is sent.
    const QString scheme = request.url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        throw Corvanti::UriFormatException(QStringLiteral("Only http and https addresses can be requested"));
    // Defaults come first so that the request's own headers, appended after them, take precedence.
    QList<Http::Header> headers = m_defaultHeaders;
    headers.append(request.headers);
    request.headers = std::move(headers);
    // Zero marks a time-out that was not set, so a request cannot ask for zero itself.
    if (request.timeout.count() == 0)
        request.timeout = m_timeout;
    if (m_handler.Tls) {
        // The TLS settings are captured by value, so the callback does not depend on the client.
        // The request's earlier callback is moved in before the member is overwritten and runs
        // second, so it can still adjust the settings.
        request.configureRequest = [tls = *m_handler.Tls,
                                    own = std::move(request.configureRequest)](QNetworkRequest &http) {
            http.setSslConfiguration(tls);
            if (own)
                own(http);
        };
    }
}

QCoro::Task<Http::Response> RovoziHttpClient::SendAsync(Http::Request request, std::stop_token ct)
{
    // Must come before the redirect choice, which looks at the merged headers. As this function is
    // not itself a coroutine, a refused scheme throws at the call, not when the task is awaited.
    prepare(request);
    if (!m_handler.AllowAutoRedirect)
        request.redirects = Http::Redirects::None;
    else
        request.redirects = carriesCredentials(request) ? Http::Redirects::SameOrigin : Http::Redirects::NoLessSafe;
    return Http::SendAsync(m_network.get(), std::move(request), std::move(ct));
}

Http::ResponseStream RovoziHttpClient::OpenStream(Http::Request request, std::stop_token ct)
{
    prepare(request);
    // Set whatever the handler's AllowAutoRedirect says.
    request.redirects = Http::Redirects::None;
    return Http::ResponseStream::Open(m_network.get(), std::move(request), std::move(ct));
}

std::unique_ptr<RovoziHttpClient> RovoziHttpClientFactory::Create(const Core::RovoziServerOptions &options)
{
    QList<Http::Header> headers = AgentHeaders(options);
    headers.append(Http::Header("Accept", "*/*"));
    return std::make_unique<RovoziHttpClient>(RovoziHttp::CreateHandler(options, true), options.ApiBaseUri(),
                                              std::chrono::seconds(120), std::move(headers));
}

QList<Http::Header> RovoziHttpClientFactory::AgentHeaders(const Core::RovoziServerOptions &options)
{
    const QByteArray agent = options.UserAgent.toUtf8();
    // An agent text that is empty or contains a line break or NUL yields no headers at all, so the
    // client is still made, just without these two.
    if (agent.isEmpty() || !HeaderRules::IsSafeValue(agent))
        return {};
    return {{"User-Agent", agent}, {"X-Rovozi-Agent", agent}};
}

} // namespace Quelvan::Net::Http

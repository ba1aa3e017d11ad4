#pragma once
// The HTTP clients of the REST layer: the settings they share (redirects, TLS trust, proxy), the
// client object itself over common/http, and the service's content proxy.

#include "client/core/config/RovoziServerOptions.h"
#include "common/http/Client.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;
class QThread;

namespace Quelvan::Net::Http {

// What a client is built on. Qt inflates gzip and deflate answers by itself.
struct RovoziHttpHandler {
    bool AllowAutoRedirect = true;
    // None: the platform's own certificate validation.
    std::optional<QSslConfiguration> Tls;
    QNetworkProxy Proxy{QNetworkProxy::NoProxy};
};

class RovoziHttp {
public:
    using Factory = std::function<RovoziHttpHandler(const Core::RovoziServerOptions &)>;

    // A hook that replaces the built-in handler of every client made afterwards; none by default.
    static Factory HandlerFactory();
    static void SetHandlerFactory(Factory factory);
    static bool UsesPlatformHandler();

    // The hook's handler when one is set; otherwise redirects as asked, the options' proxy and
    // ApplyTls.
    static RovoziHttpHandler CreateHandler(const Core::RovoziServerOptions &options, bool allowAutoRedirect);
    // The pinned root joins the trusted roots when ShouldUseRovoziCa holds; otherwise the platform
    // validates. Validation is never switched off, whatever AllowInsecureTls says.
    static void ApplyTls(RovoziHttpHandler &handler, const Core::RovoziServerOptions &options);
    // The options' proxy, or a direct connection when there is none.
    static QNetworkProxy ProxyFor(const Core::RovoziServerOptions &options);
    // Names the TLS stack in failure messages.
    static QString TlsLabel();
};

// The service's proxy for fetches from outside hosts (GIFs, link previews): the target sees the
// proxy, and the CONNECT tunnel keeps the traffic TLS end to end.
namespace RovoziContentProxy {
inline constexpr QLatin1StringView HttpProxyUrl{"http://contentproxy.rovozi.org:443"};
inline constexpr QLatin1StringView LinkPreviewUserAgent{"WhatsApp/2"};

// Official-like: every request of the handler goes through HttpProxyUrl, local ones included.
void ApplyIfOfficial(RovoziHttpHandler *handler, bool officialLike);
void ApplyIfOfficial(RovoziHttpHandler *handler, const Core::RovoziServerOptions &options);
} // namespace RovoziContentProxy

// Header names and values as the clients accept them.
namespace HeaderRules {
// An RFC 9110 token.
bool IsValidName(QByteArrayView name);
// Headers of the body, which a request's own headers cannot carry.
bool IsContentHeader(QByteArrayView name);
// No line breaks or NUL: such a value would start a header of its own.
bool IsSafeValue(QByteArrayView value);
} // namespace HeaderRules

// One HTTP client: its own network manager (so its proxy), base address, time-out, default headers
// and handler. It lives on the thread that made it; destroying it cancels its pending requests.
class RovoziHttpClient {
public:
    RovoziHttpClient(RovoziHttpHandler handler, QUrl baseAddress, std::chrono::milliseconds timeout,
                     QList<Corvanti::Http::Header> defaultHeaders);
    ~RovoziHttpClient();
    RovoziHttpClient(const RovoziHttpClient &) = delete;
    RovoziHttpClient &operator=(const RovoziHttpClient &) = delete;

    const QUrl &BaseAddress() const { return m_baseAddress; }
    std::chrono::milliseconds Timeout() const { return m_timeout; }
    const QList<Corvanti::Http::Header> &DefaultHeaders() const { return m_defaultHeaders; }
    const RovoziHttpHandler &Handler() const { return m_handler; }
    // Hands the client to another thread, which sends and reads every later request; called on the
    // thread it lives on, with no request pending.
    void MoveToThread(QThread *thread);

    // The base address joined with path; the base itself for an empty path. A client without a base
    // takes path as the absolute address. Throws Corvanti::Http::AddressException.
    QUrl Resolve(const QString &path) const;

    // The default headers go first (the request's own win), the client's time-out applies unless the
    // request has one, and redirects follow the handler. A request that carries credentials follows
    // redirects only within its own origin, so they never reach another host. Only http and https
    // addresses are sent (UriFormatException otherwise).
    QCoro::Task<Corvanti::Http::Response> SendAsync(Corvanti::Http::Request request, std::stop_token ct = {});
    // As SendAsync with the body read as it arrives, except that a redirect is never followed: the
    // 3xx answer is the answer, and the caller decides where to go and which headers go along.
    Corvanti::Http::ResponseStream OpenStream(Corvanti::Http::Request request, std::stop_token ct = {});

private:
    // Default headers first, the client's time-out, the handler's TLS settings. An address that is
    // not http or https raises UriFormatException.
    void prepare(Corvanti::Http::Request &request) const;

    RovoziHttpHandler m_handler;
    QUrl m_baseAddress;
    std::chrono::milliseconds m_timeout;
    QList<Corvanti::Http::Header> m_defaultHeaders;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

class RovoziHttpClientFactory {
public:
    // The API client: base ApiBaseUri, 120 s, redirects followed, agent headers and "Accept: */*".
    static std::unique_ptr<RovoziHttpClient> Create(const Core::RovoziServerOptions &options);
    // "User-Agent" and "X-Rovozi-Agent", both the options' UserAgent.
    static QList<Corvanti::Http::Header> AgentHeaders(const Core::RovoziServerOptions &options);
};

} // namespace Quelvan::Net::Http

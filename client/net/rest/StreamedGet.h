#pragma once
// A GET whose body is read as it arrives, with a hard cap on its length: into memory or into a
// temporary file. Redirects are followed here, not by Qt, so that headers meant for the first
// host (a CDN's read credentials) never travel to another origin.

#include "client/net/rest/RovoziHttp.h"
#include "common/http/Client.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QTemporaryFile;

namespace Quelvan::Net::Http {

class StreamedGet {
public:
    // Hops followed before the last 3xx answer is taken as the answer.
    static constexpr int MaxRedirects = 10;

    // The final answer's status line and headers, and its body still to be read.
    struct Opened {
        Corvanti::Http::Response Head;
        std::optional<Corvanti::Http::ResponseStream> Body;
    };

    // Where the hops of one GET may go. Addresses are the ones asked for: a relative redirect is
    // resolved against the address of the request that got it.
    struct Route {
        // Whether a redirect to this http or https address is followed; false takes the 3xx answer
        // as the answer, and the rule may throw to refuse it. None: every one is followed.
        std::function<bool(const QUrl &)> follow;
        // Where a request for an address is actually sent; none: to the address itself.
        std::function<QUrl(const QUrl &)> address;
    };

    // Follows redirects when the client's handler does (never from https to http) and the route
    // allows them; originHeaders go to the first address's origin only. An exchange that gets no
    // answer throws HttpRequestException with status 0.
    static QCoro::Task<Opened> OpenAsync(RovoziHttpClient &client, QUrl url,
                                         QList<Corvanti::Http::Header> originHeaders, std::stop_token ct,
                                         Route route = {});

    // The whole body. More than limit bytes, announced or arrived, throws InvalidOperationException
    // with tooLarge as its message, before the rest is read.
    static QCoro::Task<QByteArray> ReadAllAsync(Corvanti::Http::ResponseStream &body,
                                                const Corvanti::Http::Response &head, qint64 limit, QString tooLarge);

    // The whole body in a new temporary file in folder (made when missing), positioned at its
    // start; the file goes when the object does.
    static QCoro::Task<std::unique_ptr<QTemporaryFile>> ReadToFileAsync(Corvanti::Http::ResponseStream &body,
                                                                        const Corvanti::Http::Response &head,
                                                                        qint64 limit, QString folder, QString tooLarge);

    // Same scheme, host and port.
    static bool SameOrigin(const QUrl &a, const QUrl &b);
};

} // namespace Quelvan::Net::Http

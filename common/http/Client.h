#pragma once
// Sending one HTTP request with QCoro: the whole answer read into memory up to a limit, or the body
// read as it arrives (server-sent events, chunked answers); and the check that turns a failure
// status into HttpRequestException. Every request of ours goes through here.

#include "common/Errors.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace Corvanti::Http {

using Header = QPair<QByteArray, QByteArray>;

// Bytes of an answer's body read into memory unless the request sets its own limit.
inline constexpr qsizetype DefaultBodyLimit = 16 * 1024 * 1024;

enum class Redirects {
    None,       // a 3xx answer is the answer
    SameOrigin, // only to the same scheme, host and port: for requests that carry a token
    NoLessSafe, // any, except from https to http
};

struct Request {
    Request();
    ~Request();
    Request(Request &&) noexcept;
    Request &operator=(Request &&) noexcept;

    QByteArray method = "GET";
    QUrl url;
    QList<Header> headers; // set in order; a later one replaces an earlier one of the same name
    QByteArray body;
    std::unique_ptr<QHttpMultiPart> form; // sent instead of body when set
    // A transfer that makes no progress for this long fails; zero leaves it to the network
    // manager (a fresh one has none).
    std::chrono::milliseconds timeout{0};
    Redirects redirects = Redirects::None;
    qsizetype bodyLimit = DefaultBodyLimit; // of the body SendAsync reads into memory
    // Runs on Qt's request just before it is sent: the place for a TLS configuration of its own
    // (trusted roots), which Qt takes only from the request.
    std::function<void(QNetworkRequest &)> configureRequest;
    // Runs once the reply exists, before anything is sent: the place for certificate checks.
    std::function<void(QNetworkReply *)> configureReply;
};

struct Response {
    int status = 0;    // 0: no complete answer came; error says why
    QByteArray reason; // the phrase of the status line
    QList<Header> headers;
    QByteArray body;
    QString error; // Qt's text with addresses cut to their path, or the body limit; empty otherwise

    QByteArray header(const QByteArray &name) const; // case-insensitive, first match
    bool IsSuccess() const { return status >= 200 && status <= 299; }
};

// Sends the request and reads the whole answer. network must live on the calling thread; without
// one a fresh manager serves this request alone (no connection or TLS session is shared). A failed
// exchange (no connection, refused certificate, time-out, a 2xx answer cut off, a body longer than
// the request's bodyLimit) gives status 0; only a stop request throws (OperationCanceled).
QCoro::Task<Response> SendAsync(QNetworkAccessManager *network, Request request, std::stop_token stop = {});

// The body of an answer as it arrives; its size is not limited. Dropping the stream drops the
// request, at any point.
class ResponseStream {
public:
    // Sends the request (network as for SendAsync).
    static ResponseStream Open(QNetworkAccessManager *network, Request request, std::stop_token stop = {});
    ResponseStream(ResponseStream &&) noexcept;
    ResponseStream &operator=(ResponseStream &&) noexcept;
    ~ResponseStream();

    // Waits for the status line and headers (the body stays empty); status 0 with error when none
    // came. A stop request throws OperationCanceled.
    QCoro::Task<Response> HeadAsync();
    // The bytes that arrived since the last call, waiting until some do; empty at the end of the
    // body. No answer, or a 2xx answer cut off (broken connection, time-out), throws
    // HttpRequestException with status 0; a stop request throws OperationCanceled.
    QCoro::Task<QByteArray> ReadAsync();

    struct Exchange;

private:
    explicit ResponseStream(std::unique_ptr<Exchange> exchange);
    std::unique_ptr<Exchange> m_exchange;
};

// "Request failed: {status} {reason}\n{body}".
QString FailureText(const Response &response);

// Throws E (made from status, message and body) unless the answer is a success or has an accepted
// status: for status 0 with the response's error, for any other with message(response).
template <typename E = HttpRequestException>
void EnsureSuccess(const Response &response, QString (*message)(const Response &) = &FailureText,
                   const QList<int> &accepted = {})
{
    if (response.status == 0)
        throw E(0, response.error);
    if (!response.IsSuccess() && !accepted.contains(response.status))
        throw E(response.status, message(response), response.body);
}

} // namespace Corvanti::Http

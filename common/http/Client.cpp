/*
 * Sends HTTP requests through Qt's network manager and hands the answer back whole or as it
 * arrives. Both routes go through start, which sends the request and ties the reply and its stop
 * flag into one Exchange. SendAsync waits for the end of the reply and gives one Response; Open
 * returns a stream at once, whose HeadAsync and ReadAsync wait for reply activity and look again.
 * A stop sets the shared flag and aborts the reply, so resumed code checks that flag before it
 * trusts the result. Apart from the stop request, the work belongs on the network manager's
 * thread.
 */
#include "common/http/Client.h"

#include "common/Tasks.h"

#include <QHttpMultiPart>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <atomic>
#include <coroutine>
#include <optional>

namespace Corvanti::Http {

// Deleting the owned form needs the complete QHttpMultiPart type, which is included here.
Request::Request() = default;
Request::~Request() = default;
Request::Request(Request &&) noexcept = default;
Request &Request::operator=(Request &&) noexcept = default;

// Names match without regard to case and the first match wins; a missing header gives an empty
// array, which compares equal to an empty value.
QByteArray Response::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// Status 404, reason "Not Found" and body "gone" give "Request failed: 404 Not Found" with "gone"
// on the next line. The reason is filled in last and the body is appended, so percent signs in
// them are not taken for placeholders.
QString FailureText(const Response &response)
{
    // An empty body leaves no line break behind.
    const QString head = QStringLiteral("Request failed: %1 %2").arg(response.status).arg(QString::fromUtf8(response.reason));
    return response.body.isEmpty() ? head : head + u'\n' + QString::fromUtf8(response.body);
}

// One request in flight. Dropping it aborts the reply and lets the reply (and a network manager of
// its own) go from the event loop.
struct ResponseStream::Exchange {
    // Null when the caller supplied the manager.
    std::unique_ptr<QNetworkAccessManager> ownNetwork;
    QNetworkReply *reply = nullptr;
    // The address as requested; the reply's own url can differ after a redirect.
    QUrl url;
    // Shared with the stop callback, and atomic because that callback may run on another thread.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    // Resumptions still queued when the exchange goes find this expired and do nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    ~Exchange()
    {
        // Must come first: it waits for a callback already running on another thread, which still
        // uses the reply pointer.
        onStop.reset();
        if (reply) {
            // Aborting emits finished, so the connections are cut before it and no handler runs
            // during teardown.
            reply->disconnect();
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
        // Queued after the reply's deletion, so the reply goes before its manager.
        if (ownNetwork)
            ownNetwork.release()->deleteLater();
    }
};

namespace {

using Exchange = ResponseStream::Exchange;

// Resumes the waiting coroutine at the reply's next activity (headers, body bytes or its end), from
// the event loop, never from inside the reply's own signal. Trivially destructible on purpose: GCC 12
// mishandles the lifetime of awaited temporaries that own something.
struct ReplyActivity {
    const Exchange *exchange;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // Shared by the copies of fire held in the three connections, so whichever signal comes
        // first disables the others and the coroutine is resumed once per wait.
        struct Links {
            QMetaObject::Connection head, data, end;
            bool fired = false;
        };
        auto links = std::make_shared<Links>();
        QNetworkReply *r = exchange->reply;
        auto fire = [r, waiter, links, alive = std::weak_ptr<bool>(exchange->alive)] {
            if (std::exchange(links->fired, true))
                return;
            QObject::disconnect(links->head);
            QObject::disconnect(links->data);
            QObject::disconnect(links->end);
            QMetaObject::invokeMethod(
                r,
                [waiter, alive] {
                    // The reply outlives the exchange until its deferred deletion, so the reply as
                    // context is not enough to stop a late resumption.
                    if (!alive.expired())
                        waiter.resume();
                },
                Qt::QueuedConnection);
        };
        links->head = QObject::connect(r, &QNetworkReply::metaDataChanged, r, fire);
        links->data = QObject::connect(r, &QIODevice::readyRead, r, fire);
        links->end = QObject::connect(r, &QNetworkReply::finished, r, fire);
    }
    void await_resume() const noexcept {}
};

QNetworkRequest::RedirectPolicy policyOf(Redirects redirects)
{
    switch (redirects) {
    case Redirects::None:
        return QNetworkRequest::ManualRedirectPolicy;
    case Redirects::SameOrigin:
        return QNetworkRequest::SameOriginRedirectPolicy;
    case Redirects::NoLessSafe:
        break;
    }
    return QNetworkRequest::NoLessSafeRedirectPolicy;
}

// Method names are compared case-sensitively, and unmatched ones go out as custom requests. GET
// and HEAD ignore the body, but a form takes precedence over it and is sent with any method.
QNetworkReply *sendOn(QNetworkAccessManager &network, const QNetworkRequest &http, Request &request)
{
    const QByteArray &method = request.method;
    if (QHttpMultiPart *form = request.form.get()) {
        QNetworkReply *reply = method == "POST"  ? network.post(http, form)
                               : method == "PUT" ? network.put(http, form)
                                                 : network.sendCustomRequest(http, method, form);
        // Qt reads the form while it uploads, so ownership passes to the reply and the form lives
        // as long as the reply does.
        request.form.release()->setParent(reply);
        return reply;
    }
    if (method == "GET")
        return network.get(http);
    if (method == "HEAD")
        return network.head(http);
    if (method == "POST")
        return network.post(http, request.body);
    if (method == "PUT")
        return network.put(http, request.body);
    return network.sendCustomRequest(http, method, request.body);
}

// Expects the stop to have been checked already; a null network gives the exchange a manager of
// its own.
std::unique_ptr<Exchange> start(QNetworkAccessManager *network, Request &request, const std::stop_token &stop)
{
    auto exchange = std::make_unique<Exchange>();
    if (!network) {
        exchange->ownNetwork = std::make_unique<QNetworkAccessManager>();
        network = exchange->ownNetwork.get();
    }
    QNetworkRequest http(request.url);
    for (const auto &[name, value] : request.headers)
        http.setRawHeader(name, value);
    if (request.timeout.count() > 0)
        http.setTransferTimeout(int(request.timeout.count()));
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policyOf(request.redirects));
    // Runs after the headers, timeout and redirect policy are set, so the hook can override them.
    if (request.configureRequest)
        request.configureRequest(http);
    exchange->url = request.url;
    QNetworkReply *reply = sendOn(*network, http, request);
    exchange->reply = reply;
    if (request.configureReply)
        request.configureReply(reply);
    // If the stop has already come, emplace runs the callback at once, so the reply must exist by
    // now. The flag is set before the abort is queued, so whoever wakes from that abort sees it.
    if (stop.stop_possible()) {
        // The stop may come from any thread; the reply is aborted on its own.
        exchange->onStop.emplace(stop, [reply, stopped = exchange->stopped] {
            *stopped = true;
            QMetaObject::invokeMethod(
                reply,
                [reply] {
                    if (!reply->isFinished())
                        reply->abort();
                },
                Qt::QueuedConnection);
        });
    }
    return exchange;
}

// Qt's text may name the address, and a query can hold user text, so only the path stays.
QString failureText(const Exchange &exchange)
{
    QString text = exchange.reply->errorString();
    // Covers both the requested and the final address, each in readable and percent-encoded form:
    // one ending in /a?q=x shrinks to /a.
    for (const QUrl &url : {exchange.url, exchange.reply->url()}) {
        text.replace(url.toString(), url.path());
        text.replace(QString::fromUtf8(url.toEncoded()), url.path());
    }
    return text.isEmpty() ? QStringLiteral("no answer came") : text;
}

// Status line and headers as far as they came; status 0 and the error when none did.
Response headOf(const Exchange &exchange)
{
    Response response;
    QNetworkReply *reply = exchange.reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        response.error = failureText(exchange);
        return response;
    }
    response.status = status.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.append(Header(name, value));
    return response;
}

// Qt marks failure statuses as errors too, so only a success tells a cut-off body apart.
bool cutOff(const Response &head, const Exchange &exchange)
{
    return head.IsSuccess() && exchange.reply->error() != QNetworkReply::NoError;
}

QCoro::Task<Response> send(QNetworkAccessManager *network, Request request, std::stop_token stop)
{
    throwIfStopRequested(stop);
    const qsizetype limit = request.bodyLimit;
    // Lives in the coroutine frame, so destroying the suspended coroutine also drops the exchange
    // and aborts the reply.
    const std::unique_ptr<Exchange> exchange = start(network, request, stop);
    QNetworkReply *reply = exchange->reply;
    auto tooLarge = std::make_shared<bool>(false);
    // With a limit of 100, 100 received bytes pass and 101 trigger the abort. The flag keeps later
    // progress signals from queuing another, and the abort waits for the event loop rather than
    // running inside the reply's signal.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, tooLarge](qint64 received, qint64) {
        if (received > limit && !std::exchange(*tooLarge, true))
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    co_await reply;

    // Checked before the size limit and the reply's error, so a stopped request ends as a
    // cancellation and not as a network failure.
    if (*exchange->stopped)
        throw OperationCanceled();
    Response response;
    if (*tooLarge) {
        response.error = QStringLiteral("the answer is longer than %1 bytes").arg(limit);
        co_return response;
    }
    response = headOf(*exchange);
    // A partial body under a success status would look complete, so the status is dropped too and
    // the caller gets status 0 with the error.
    if (cutOff(response, *exchange)) {
        Response failed;
        failed.error = failureText(*exchange);
        co_return failed;
    }
    if (response.status != 0)
        response.body = reply->readAll();
    co_return response;
}

} // namespace

QCoro::Task<Response> SendAsync(QNetworkAccessManager *network, Request request, std::stop_token stop)
{
    return send(network, std::move(request), std::move(stop));
}

// These members are defined below Exchange because destroying the owned pointer needs the complete
// type. Assigning over a stream drops its old exchange and so aborts that request.
ResponseStream::ResponseStream(std::unique_ptr<Exchange> exchange) : m_exchange(std::move(exchange)) {}
ResponseStream::ResponseStream(ResponseStream &&) noexcept = default;
ResponseStream &ResponseStream::operator=(ResponseStream &&) noexcept = default;
ResponseStream::~ResponseStream() = default;

// Returns without waiting for any answer; connection failures show up later, in HeadAsync or
// ReadAsync.
ResponseStream ResponseStream::Open(QNetworkAccessManager *network, Request request, std::stop_token stop)
{
    throwIfStopRequested(stop);
    return ResponseStream(start(network, request, stop));
}

// Waits until a status is known or the reply has ended, checking again after each wake-up because
// body activity also wakes it. A failed connection is returned as status 0 with the error, not
// thrown. A moved-from stream must not be used.
QCoro::Task<Response> ResponseStream::HeadAsync()
{
    Exchange &exchange = *m_exchange;
    QNetworkReply *reply = exchange.reply;
    while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished())
        co_await ReplyActivity{&exchange};
    if (*exchange.stopped)
        throw OperationCanceled();
    co_return headOf(exchange);
}

// Each call returns whatever has arrived, in pieces of no fixed size, and an empty array means the
// body ended. A 404 with a 20-byte body gives those bytes and then an empty array, while a 200
// that breaks off gives what came and then throws.
QCoro::Task<QByteArray> ResponseStream::ReadAsync()
{
    Exchange &exchange = *m_exchange;
    QNetworkReply *reply = exchange.reply;
    while (reply->bytesAvailable() == 0 && !reply->isFinished())
        co_await ReplyActivity{&exchange};
    if (*exchange.stopped)
        throw OperationCanceled();
    // Buffered bytes are handed out before the error checks below, so data that arrived ahead of a
    // failure still reaches the caller.
    QByteArray bytes = reply->readAll();
    if (!bytes.isEmpty())
        co_return bytes;
    const Response head = headOf(exchange);
    if (head.status == 0)
        throw HttpRequestException(0, head.error);
    if (cutOff(head, exchange))
        throw HttpRequestException(0, failureText(exchange));
    co_return bytes;
}

} // namespace Corvanti::Http

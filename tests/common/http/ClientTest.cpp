/*
 * Checks what callers of the HTTP client get back for failure statuses, bodies over the limit,
 * streamed answers, stop requests and a root certificate set for one request. The tests register
 * routes on a LocalHttpServer, start a request and block in Testing::waitFor until the coroutine
 * ends. A request without a usable answer does not throw: it yields status 0 and an error text,
 * and Http::EnsureSuccess turns that, or a failure status, into HttpRequestException. A stop
 * request differs, since it leaves waitFor as OperationCanceled.
 */
#include "common/http/Client.h"
#include "tests/support/ClosedPort.h"
#include "common/Tasks.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace std::chrono_literals;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;

namespace {

struct HttpClient : ::testing::Test {
    LocalHttpServer server;
    void SetUp() override { server.start(); }

    Http::Request get(const QString &path, qsizetype bodyLimit = Http::DefaultBodyLimit) const
    {
        Http::Request request;
        request.url = server.url(path);
        request.bodyLimit = bodyLimit;
        return request;
    }
};

} // namespace

TEST_F(HttpClient, AFailureStatusBecomesHttpRequestExceptionWithItsBody)
{
    HttpResponse busy = HttpResponse::text(429, "slow down");
    busy.reason = "Too Many Requests";
    server.route("GET", "/busy", busy);
    const Http::Response response = Testing::waitFor(Http::SendAsync(nullptr, get(QStringLiteral("/busy"))));
    EXPECT_EQ(response.status, 429);
    EXPECT_EQ(response.body, "slow down");
    try {
        Http::EnsureSuccess(response);
        FAIL() << "a 429 must fail";
    } catch (const HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 429);
        EXPECT_EQ(e.Message(), QStringLiteral("Request failed: 429 Too Many Requests\nslow down"));
        EXPECT_EQ(e.Body(), "slow down");
    }
    // Without a body the text ends with the reason: no line break left at its end.
    Http::Response bare;
    bare.status = 401;
    bare.reason = "Unauthorized";
    EXPECT_EQ(Http::FailureText(bare), QStringLiteral("Request failed: 401 Unauthorized"));
    // A status in the last argument counts as success, so the same 429 response passes here.
    EXPECT_NO_THROW(Http::EnsureSuccess(response, &Http::FailureText, {429}));

    // No answer, or a success cut off by the time-out: status 0 and the reason.
    const Testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.port()));
    // The stream sends its first piece at once and pauses 3 s before the second, so the 300 ms
    // time-out strikes after a 200 and part of the body have arrived. The result must still be
    // status 0.
    server.route("GET", "/stalls", HttpResponse::eventStream({"start", "rest"}, 3s));
    for (const QUrl &url : {refused, server.url(QStringLiteral("/stalls"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        Http::Request request;
        request.url = url;
        request.timeout = 300ms;
        const Http::Response none = Testing::waitFor(Http::SendAsync(nullptr, std::move(request)));
        EXPECT_EQ(none.status, 0);
        EXPECT_FALSE(none.error.isEmpty());
        try {
            Http::EnsureSuccess(none);
            ADD_FAILURE() << "no answer must fail";
        } catch (const HttpRequestException &e) {
            EXPECT_EQ(e.StatusCode(), 0);
            // Without a status the message is the bare error text, with no "Request failed:" in
            // front.
            EXPECT_EQ(e.Message(), none.error);
        }
    }
}

TEST_F(HttpClient, ABodyLongerThanTheLimitFailsWhetherItsLengthIsKnownOrNot)
{
    const QByteArray body(4000, 'x');
    server.route("GET", "/sized", HttpResponse::text(200, body));
    server.route("GET", "/streamed", HttpResponse::eventStream({body.left(2000), body.mid(2000)}, 10ms));
    for (const QString &path : {QStringLiteral("/sized"), QStringLiteral("/streamed")}) {
        SCOPED_TRACE(path.toStdString());
        // The limit is inclusive: 4000 bytes pass a limit of 4000 and fail one of 3999. The
        // streamed route crosses the limit only in its second half, and the 2000 bytes received
        // before that are dropped too.
        const Http::Response whole = Testing::waitFor(Http::SendAsync(nullptr, get(path, 4000)));
        EXPECT_EQ(whole.status, 200);
        EXPECT_EQ(whole.body, body);
        const Http::Response cut = Testing::waitFor(Http::SendAsync(nullptr, get(path, 3999)));
        EXPECT_EQ(cut.status, 0);
        EXPECT_TRUE(cut.body.isEmpty());
        EXPECT_EQ(cut.error, QStringLiteral("the answer is longer than 3999 bytes"));
    }
}

TEST_F(HttpClient, AStreamedAnswerArrivesPieceByPiece)
{
    server.route("GET", "/events", HttpResponse::eventStream({"data: A\n\n", "data: B\n\n"}, 1s));
    auto read = [](Http::ResponseStream stream) -> QCoro::Task<QList<QPair<QByteArray, qint64>>> {
        QElapsedTimer clock;
        clock.start();
        const Http::Response head = co_await stream.HeadAsync();
        QList<QPair<QByteArray, qint64>> pieces{{QByteArray::number(head.status), clock.elapsed()}};
        while (true) {
            const QByteArray piece = co_await stream.ReadAsync();
            pieces.append({piece, clock.elapsed()});
            // An empty piece marks the end. It is appended before this check, so the list holds
            // "200", the two events and one empty entry: four in all.
            if (piece.isEmpty())
                co_return pieces;
        }
    };
    const auto pieces = Testing::waitFor(read(Http::ResponseStream::Open(nullptr, get(QStringLiteral("/events")))));
    ASSERT_EQ(pieces.size(), 4) << "status, two pieces, the end";
    EXPECT_EQ(pieces[0].first, "200");
    EXPECT_EQ(pieces[1].first, "data: A\n\n");
    EXPECT_EQ(pieces[2].first, "data: B\n\n");
    // The server waits 1 s between the events, so a client that held the answer back until it was
    // complete would deliver the first one after about 1000 ms.
    EXPECT_LT(pieces[1].second, 700) << "the first piece does not wait for the rest";
    // 900 rather than 1000 leaves room for a first piece that is read a little late.
    EXPECT_GE(pieces[2].second - pieces[1].second, 900);
}

TEST_F(HttpClient, AStopRequestCancelsAWaitingRequest)
{
    server.route("GET", "/hang", HttpResponse::hang());
    std::stop_source stop;
    QTimer::singleShot(100ms, [&stop] { stop.request_stop(); });
    EXPECT_THROW(Testing::waitFor(Http::SendAsync(nullptr, get(QStringLiteral("/hang")), stop.get_token())),
                 OperationCanceled);
    // The token is already stopped when this request starts; it must throw as well instead of
    // waiting for the route.
    EXPECT_THROW(Testing::waitFor(Http::SendAsync(nullptr, get(QStringLiteral("/hang")), stop.get_token())),
                 OperationCanceled);
}

TEST(HttpClientTls, TheRequestHookSetsTheTrustedRootsOfOneRequest)
{
    LocalHttpServer server;
    server.start(Testing::TestCertificate::shared());
    server.route("GET", "/x", HttpResponse::text(200, "trusted"));
    const auto get = [&](bool trustTestRoot) {
        Http::Request request;
        request.url = server.url(QStringLiteral("/x"));
        if (trustTestRoot)
            request.configureRequest = [](QNetworkRequest &http) {
                // Starting from the default configuration changes just the certificate list.
                // setCaCertificates replaces that list, so the test root is the sole root for this
                // request, and the process-wide default stays as it was.
                QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
                tls.setCaCertificates({Testing::TestCertificate::shared().certificate});
                http.setSslConfiguration(tls);
            };
        return Testing::waitFor(Http::SendAsync(nullptr, std::move(request)));
    };
    // Without the hook the server's certificate has no trusted root, so the request ends without
    // an answer.
    EXPECT_EQ(get(false).status, 0);
    const Http::Response trusted = get(true);
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, "trusted");
}

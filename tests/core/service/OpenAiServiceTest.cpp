#include "core/service/OpenAiService.h"
#include "tests/support/ClosedPort.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/net/EventStreamReader.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::Core::Service;
using Corvanti::HttpRequestException;
using Corvanti::Core::Net::EventStreamReader;
using Corvanti::Core::Net::ServerSettings;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using Corvanti::Testing::TestCertificate;

namespace {

QCoro::Task<QStringList> collect(QCoro::AsyncGenerator<QString> events)
{
    QStringList out;
    QCORO_FOREACH(const QString &event, events)
    {
        out << event;
    }
    co_return out;
}

struct GatewayFixture : ::testing::Test {
    LocalHttpServer gateway;
    std::unique_ptr<Testing::ScopedServerSettings> settings;
    void SetUp() override
    {
        gateway.start();
        ServerSettings s;
        s.AiGatewayBaseAddress = gateway.origin();
        settings = std::make_unique<Testing::ScopedServerSettings>(s);
    }
};

} // namespace

TEST_F(GatewayFixture, EachModelGoesToItsPathWithTheBodyInOrderAndNullsWritten)
{
    gateway.setHandler([](const HttpRequest &) {
        return HttpResponse::json(
            200,
            R"({"choices":[{"message":{"content":"ok"}}],"textTarget":"ok","candidates":[{"content":{"parts":[{"text":"ok"}]}}]})");
    });
    const struct {
        std::optional<QString> model;
        const char *path;
    } cases[] = {
        {QStringLiteral("GPT-5 mini"), "/api/v1/gpt5"},
        {QStringLiteral("gpt5"), "/api/v1/gpt5"},
        {QStringLiteral("Gemini"), "/"},
        {QStringLiteral("gemini"), "/api/v1/gemini"},
        {QStringLiteral("有道"), "/api/v1/youdao"},
        {QStringLiteral("DeepL"), "/api/v1/deepl"},
        {QStringLiteral("qwen-max"), "/api/v1/qwen-max"},
        {std::nullopt, "/"},
    };
    OpenAiService service;
    for (const auto &c : cases) {
        gateway.clearRequests();
        OpenaiData data;
        data.langTarget = QStringLiteral("英语");
        data.model = c.model;
        data.text = QStringLiteral("你好");
        data.messages = {message{QStringLiteral("system"), QStringLiteral("translate")},
                         message{QStringLiteral("user"), std::nullopt}};
        EXPECT_EQ(Testing::waitFor(service.CompletionJson(QStringLiteral("T"), data)), QStringLiteral("ok"));
        EXPECT_FALSE(data.stream) << "the caller's object is changed";
        ASSERT_EQ(gateway.requestCount(), 1);
        const HttpRequest r = gateway.requests().first();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, QByteArray(c.path)) << c.model.value_or("missing").toStdString();
        EXPECT_EQ(r.header("Authorization"), "Bearer T");
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        const QByteArray model = c.model ? "\"" + c.model->toUtf8() + "\"" : QByteArray("null");
        EXPECT_EQ(r.body, "{\"appType\":null,\"langTarget\":\"英语\",\"stream\":false,\"model\":" + model +
                              ",\"text\":\"你好\",\"messages\":[{\"role\":\"system\",\"content\":\"translate\"},"
                              "{\"role\":\"user\",\"content\":null}]}");
    }
}

TEST_F(GatewayFixture, TheAnswerIsReadAtTheModelsPathAndAMissingPathGivesEmptyText)
{
    const struct {
        const char *model;
        QByteArray answer;
        QString expected;
    } cases[] = {
        {"gemini", R"({"candidates":[{"content":{"parts":[{"text":"G"}]}}]})", "G"},
        {"gemini", R"({"candidates":[{"content":{"parts":[{"other":"G"}]}}]})", ""},
        {"gemini", R"({"choices":[{"message":{"content":"C"}}]})", ""},
        {"DeepL", R"({"textTarget":"D","choices":[{"message":{"content":"C"}}]})", "D"},
        {"google", R"({"textTarget":"Go"})", "Go"},
        {"有道", R"({"textTarget":"Y"})", "Y"},
        {"有道", R"({"TextTarget":"Y"})", ""}, // names are compared exactly
        {"openai", R"({"choices":[{"message":{"content":"C"}}]})", "C"},
        {"openai", R"({"choices":[]})", ""},
        {"Gemini", R"({"candidates":[{"content":{"parts":[{"text":"G"}]}}],"choices":[{"message":{"content":"C"}}]})",
         "C"},
        {"llama", R"({"id":"x"})", ""},
    };
    OpenAiService service;
    for (const auto &c : cases) {
        const QByteArray answer = c.answer;
        gateway.setHandler([answer](const HttpRequest &) { return HttpResponse::json(200, answer); });
        OpenaiData data;
        data.model = QString::fromUtf8(c.model);
        EXPECT_EQ(Testing::waitFor(service.CompletionJson(QStringLiteral("T"), data)), c.expected)
            << c.model << " " << c.answer.constData();
    }
}

TEST_F(GatewayFixture, AFailureStatusFailsWithStatusPhraseAndBody)
{
    HttpResponse busy = HttpResponse::text(429, "busy");
    busy.reason = "Too Many Requests";
    gateway.route("POST", "/api/v1/gpt5", busy);
    OpenAiService service;
    OpenaiData data;
    data.model = QStringLiteral("gpt5");
    try {
        Testing::waitFor(service.CompletionJson(QStringLiteral("T"), data));
        FAIL() << "a 429 must fail";
    } catch (const HttpRequestException &e) {
        EXPECT_EQ(e.StatusCode(), 429);
        EXPECT_EQ(e.Message(), QStringLiteral("Request failed: 429 Too Many Requests\nbusy"));
        EXPECT_STREQ(e.what(), "Request failed: 429 Too Many Requests\nbusy");
    }
}

TEST(Gateway, ConnectionFailuresAndAMissingAddressReachTheCaller)
{
    const Corvanti::Testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const quint16 port = closed.port();
    OpenAiService service;
    for (const QString &base : {QStringLiteral("http://127.0.0.1:%1").arg(port), QString()}) {
        ServerSettings s;
        s.AiGatewayBaseAddress = base;
        Testing::ScopedServerSettings scoped(s);
        OpenaiData data;
        EXPECT_THROW(Testing::waitFor(service.CompletionJson(QStringLiteral("T"), data)), HttpRequestException)
            << base.toStdString();
    }
}

TEST(Gateway, UsesNormalCertificateValidationEvenForThePinnedCertificate)
{
    LocalHttpServer gateway;
    gateway.start(TestCertificate::shared());
    gateway.setHandler(
        [](const HttpRequest &) { return HttpResponse::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"); });
    ServerSettings s;
    s.AiGatewayBaseAddress = gateway.origin();
    s.PinnedCertificateThumbprint = QString::fromLatin1(TestCertificate::shared().sha1().toHex());
    Testing::ScopedServerSettings scoped(s);
    OpenAiService service;
    OpenaiData data;
    EXPECT_THROW(Testing::waitFor(service.CompletionJson(QStringLiteral("T"), data)), HttpRequestException);
    EXPECT_EQ(gateway.requestCount(), 0);
}

// A gateway that takes the call and never answers: a stop request ends the wait at once, where
// nothing else would end it before the two-minute time-out.
TEST(Gateway, AStopRequestCallsOffACallTheGatewayNeverAnswers)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    qint64 asked = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, [&asked, socket] { asked += socket->readAll().size(); });
    });
    ServerSettings s;
    s.AiGatewayBaseAddress = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    Testing::ScopedServerSettings scoped(s);
    OpenAiService service;
    OpenaiData data;
    std::stop_source stop;
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    bool canceled = false;
    auto call = [&]() -> QCoro::Task<void> {
        try {
            co_await service.CompletionJson(QStringLiteral("T"), data, stop.get_token());
        } catch (const OperationCanceled &) {
            canceled = true;
        } catch (...) {
        }
        ended = true;
    };
    QCoro::Task<void> running = call();
    ASSERT_TRUE(Testing::waitUntil([&] { return asked > 0; }, std::chrono::seconds(20)));
    const qint64 stopAt = clock.elapsed();
    stop.request_stop();
    ASSERT_TRUE(Testing::waitUntil([&] { return ended; }, std::chrono::seconds(10)));
    EXPECT_TRUE(canceled);
    EXPECT_LT(clock.elapsed() - stopAt, 2000);
}

// ---- the event stream ----

TEST(EventStream, ReadsEventsLineByLineWhereverTheBytesAreCut)
{
    const struct {
        const char *name;
        QByteArray stream;
        QStringList expected;
    } cases[] = {
        {"two events", "data: A\ndata: B\n\ndata: C\n\ndata: [DONE]\n\n", {"AB", "C"}},
        {"last event without blank line", "data: A\n\ndata: B\n", {"A"}},
        {"event cut by [DONE]", "data: A\ndata: [DONE]\n\ndata: B\n\n", {}},
        {"no space after the colon", "data:X\n\n", {"X"}},
        {"only one space is stripped", "data:  Y\n\n", {" Y"}},
        {"a data line without text", "data: A\ndata:\ndata: B\n\n", {"AB"}},
        // A line that is no data line is part of the event's text, kept whole.
        {"other lines kept whole", "event: x\nid: 7\n: keep-alive\nretry: 10\ndata: Z\nfree text\n\n",
         {"event: xid: 7: keep-aliveretry: 10Zfree text"}},
        {"a line inside an event", "data: A\nevent: x\ndata: B\n\n", {"Aevent: xB"}},
        {"an event that starts with a bare line", "good \ndata: morning\n\n", {"good morning"}},
        {"a raw line break inside the data", "data: good\rmorning friend\n\ndata: [DONE]\n\n",
         {"goodmorning friend"}},
        {"an escaped line break in a bare line", "data: a\nb\\nc\n\n", {"ab\nc"}},
        {"escaped line break", "data: a\\nb\n\n", {"a\nb"}},
        {"CRLF and CR line ends", "data: A\r\n\r\ndata: B\r\rdata: C\n\n", {"A", "B", "C"}},
        {"white-space line ends an event", "data: A\n \t\ndata: B\n\n", {"A", "B"}},
        {"byte-order mark and multi-byte text",
         "\xEF\xBB\xBF"
         "data: 你好\n\n",
         {QStringLiteral("你好")}},
        {"blank lines alone", "\n\n\n", {}},
    };
    for (const auto &c : cases) {
        EventStreamReader whole;
        EXPECT_EQ(whole.Feed(c.stream), c.expected) << c.name << " (whole)";
        EventStreamReader bytewise;
        QStringList got;
        for (char b : c.stream)
            got += bytewise.Feed(QByteArray(1, b));
        EXPECT_EQ(got, c.expected) << c.name << " (byte by byte)";
    }
}

namespace {

struct RouteFixture : ::testing::Test {
    LocalHttpServer route;
    std::unique_ptr<Testing::ScopedServerSettings> settings;
    void SetUp() override
    {
        route.start(TestCertificate::shared());
        ServerSettings s;
        s.PinnedCertificateThumbprint = QString::fromLatin1(TestCertificate::shared().sha1().toHex());
        settings = std::make_unique<Testing::ScopedServerSettings>(s);
    }
    OpenaiData question()
    {
        OpenaiData data;
        data.model = QStringLiteral("qwen-max");
        data.text = QStringLiteral("hi");
        return data;
    }
};

} // namespace

TEST_F(RouteFixture, StreamsEventsFromTheRouteServer)
{
    route.route("POST", "/api/OpenAi",
                HttpResponse::eventStream({"data: A\n", "data: B\n\n", "data: C\n", "\n", "data: [DONE]\n\n"},
                                          std::chrono::milliseconds(5)));
    OpenAiService service;
    EXPECT_EQ(Testing::waitFor(collect(service.Completion(route.origin(), QStringLiteral("T"), question()))),
              (QStringList{"AB", "C"}));
    ASSERT_EQ(route.requestCount(), 1);
    const HttpRequest r = route.requests().first();
    EXPECT_EQ(r.header("Accept"), "text/event-stream");
    EXPECT_EQ(r.header("Authorization"), "Bearer T");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(r.body.contains("\"stream\":true")) << r.body.constData();
}

TEST_F(RouteFixture, TheFirstEventArrivesBeforeTheServerEndsTheStream)
{
    // The second piece follows only after 3 s; the first event must not wait for it.
    route.route("POST", "/api/OpenAi",
                HttpResponse::eventStream({"data: first\n\n", "data: second\n\n"}, std::chrono::seconds(3)));
    OpenAiService service;
    QElapsedTimer clock;
    clock.start();
    auto first = [](QCoro::AsyncGenerator<QString> events) -> QCoro::Task<QString> {
        auto it = co_await events.begin();
        if (it == events.end())
            co_return QStringLiteral("<none>");
        co_return *it; // the reader stops here; the stream is dropped
    };
    EXPECT_EQ(Testing::waitFor(first(service.Completion(route.origin(), QStringLiteral("T"), question()))),
              QStringLiteral("first"));
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST_F(RouteFixture, AFailureStatusEndsTheSequenceWithTheError)
{
    for (int status : {401, 500}) {
        route.setHandler(
            [status](const HttpRequest &) { return HttpResponse::text(status, "data: A\n\n", "text/event-stream"); });
        OpenAiService service;
        try {
            Testing::waitFor(collect(service.Completion(route.origin(), QStringLiteral("T"), question())));
            ADD_FAILURE() << status << ": ended without an error";
        } catch (const HttpRequestException &e) {
            EXPECT_EQ(e.StatusCode(), status);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Request failed: %1 ").arg(status)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("\ndata: A\n\n"))) << e.message().toStdString();
        }
    }
}

TEST_F(RouteFixture, ConnectionFailuresAndARefusedCertificateReachTheReader)
{
    route.route("POST", "/api/OpenAi", HttpResponse::eventStream({"data: A\n\n"}, std::chrono::milliseconds(5)));
    OpenAiService service;
    {
        ServerSettings s;
        s.PinnedCertificateThumbprint = QString(40, QLatin1Char('0'));
        Testing::ScopedServerSettings otherPin(s);
        EXPECT_THROW(Testing::waitFor(collect(service.Completion(route.origin(), QStringLiteral("T"), question()))),
                     HttpRequestException);
    }
    const Corvanti::Testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const QString refused = QStringLiteral("https://127.0.0.1:%1").arg(closed.port());
    EXPECT_THROW(Testing::waitFor(collect(service.Completion(refused, QStringLiteral("T"), question()))),
                 HttpRequestException);
    EXPECT_ANY_THROW(Testing::waitFor(collect(service.Completion(QString(), QStringLiteral("T"), question()))));
    EXPECT_EQ(route.requestCount(), 0);
}

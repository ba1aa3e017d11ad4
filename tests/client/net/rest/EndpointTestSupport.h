#pragma once
// A fixture for the endpoint tests: a self-hosted client against a local HTTPS server, which serves
// the chat API at "/" and the storage host under "/storage", whose answers the test sets per method
// and path, and an official client over recording chat connections.

#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QMap>

#include <functional>
#include <mutex>

#include <gtest/gtest.h>

namespace RestTesting {

using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;

inline QByteArray basicOf(const QByteArray &credentials)
{
    return "Basic " + credentials.toBase64();
}

// The index of the first header of that name in the order received; -1 when absent.
inline qsizetype headerIndex(const HttpRequest &request, const QByteArray &name)
{
    for (qsizetype i = 0; i < request.headers.size(); ++i)
        if (request.headers[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

struct EndpointTest : ::testing::Test {
    // What signIn() makes the device credentials: the account "aci", device 1, password "pw".
    static constexpr const char *DeviceCredentials = "aci.1:pw";

    // The answers outlive the server, whose thread may still be answering when the test ends.
    std::mutex answersMutex;
    QMap<QByteArray, HttpResponse> answers;
    HttpResponse fallback = HttpResponse::text(404, "");
    LocalHttpServer server;
    std::shared_ptr<RecordingTransports> transports = std::make_shared<RecordingTransports>();
    Http::OptionsPtr options;
    std::unique_ptr<Http::RovoziRestClient> client;
    // Nothing listens at its API base: a request that went over HTTPS would fail.
    Http::OptionsPtr officialOptions =
        optionsFor(QStringLiteral("https://127.0.0.1:9/"), Quelvan::Core::RovoziServerProfile::Official);
    std::unique_ptr<Http::RovoziRestClient> official;

    // The latest answer set for a method and path (without query) wins; otherwise the fallback.
    void answer(const QByteArray &method, const QByteArray &path, HttpResponse response)
    {
        std::lock_guard lock(answersMutex);
        answers.insert(method + ' ' + path, std::move(response));
    }
    void answerAll(HttpResponse response)
    {
        std::lock_guard lock(answersMutex);
        fallback = std::move(response);
    }

    void SetUp() override
    {
        server.setHandler([this](const HttpRequest &request) {
            std::lock_guard lock(answersMutex);
            return answers.value(request.method + ' ' + request.path, fallback);
        });
        server.start(SystemTrust::installed().server);
        options = optionsFor(server.origin() + QStringLiteral("/"));
        options->StorageUrl = server.origin() + QStringLiteral("/storage/");
        client = std::make_unique<Http::RovoziRestClient>(options, nullptr, transports);
        official = std::make_unique<Http::RovoziRestClient>(officialOptions, nullptr, transports);
    }

    void signIn()
    {
        client->SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
        official->SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
        transports->log->events.clear();
    }

    HttpRequest onlyRequest() const
    {
        const QList<HttpRequest> requests = server.requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.value(0);
    }

    // The request last received, for checks after several calls.
    HttpRequest lastRequest() const
    {
        const QList<HttpRequest> requests = server.requests();
        EXPECT_FALSE(requests.isEmpty());
        return requests.isEmpty() ? HttpRequest() : requests.last();
    }

    const QList<SentRequest> &sent() const { return transports->log->requests; }
};

// Runs the task and returns the RovoziApiException it raised (status -1 and a test failure when it
// raised none or another kind).
template <typename T>
Http::RovoziApiException apiFailure(QCoro::Task<T> &&task)
{
    try {
        Corvanti::Testing::waitFor(std::move(task));
    } catch (const Http::RovoziApiException &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "another failure: " << e.what();
        return Http::RovoziApiException(-1, QString());
    }
    ADD_FAILURE() << "no failure";
    return Http::RovoziApiException(-1, QString());
}

// The same for any other kind E: its message, or a test failure.
template <typename E, typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        Corvanti::Testing::waitFor(std::move(task));
    } catch (const E &e) {
        return e.message();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "another failure: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no failure";
    return {};
}

} // namespace RestTesting

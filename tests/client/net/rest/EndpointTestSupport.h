#pragma once
// A self-hosted client with device credentials against one local HTTPS server, which serves the
// chat API at "/" and the storage host under "/storage". Answers are scripted per method and path.

#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QMap>

#include <memory>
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

struct EndpointRest : ::testing::Test {
    static constexpr const char *DeviceCredentials = "0f0e0d0c-0b0a-0908-0706-050403020100.2:device-password";

    LocalHttpServer server;
    std::shared_ptr<RecordingTransports> transports = std::make_shared<RecordingTransports>();
    Http::OptionsPtr options;
    std::unique_ptr<Http::RovoziRestClient> client;

    std::mutex answersMutex;
    QMap<QByteArray, HttpResponse> answers;
    HttpResponse fallback = HttpResponse::text(404, "");

    void answer(const QByteArray &method, const QByteArray &path, HttpResponse response)
    {
        std::lock_guard lock(answersMutex);
        answers.insert(method + ' ' + path, std::move(response));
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
        client->SetDeviceAuth(QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100"), 2,
                              QStringLiteral("device-password"));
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
};

} // namespace RestTesting

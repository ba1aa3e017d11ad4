#pragma once
// A stand-in AI gateway on 127.0.0.1 for the translating host functions: every engine answers
// "[<langTarget>] <text>" in the field its path is read from, and every request is kept.

#include "common/Json.h"
#include "core/net/ServerSettings.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/LocalHttpServer.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace Corvanti::Testing {

class GatewayStandIn {
public:
    struct Call {
        QByteArray path;
        QString model;
        QString langTarget;
        QString text;
        QString appType;
    };

    GatewayStandIn()
    {
        server.setHandler([this](const HttpRequest &r) {
            if (failing.load())
                return HttpResponse::text(500, "gateway down");
            const Json::Value body = Json::parse(r.body);
            const std::string answer =
                "[" + body.value("langTarget", std::string()) + "] " + body.value("text", std::string());
            Json::Value out = {{"choices", {{{"message", {{"content", answer}}}}}},
                               {"textTarget", answer},
                               {"candidates", {{{"content", {{"parts", {{{"text", answer}}}}}}}}}};
            HttpResponse response = HttpResponse::json(200, QByteArray::fromStdString(out.dump()));
            response.delay = std::chrono::milliseconds(delayMs.load());
            return response;
        });
        server.start();
        Core::Net::ServerSettings s = Core::Net::ServerSettings::Current();
        s.AiGatewayBaseAddress = server.origin();
        settings = std::make_unique<ScopedServerSettings>(s);
    }

    // What the gateway answers for a text.
    static QString Answer(const QString &langTarget, const QString &text)
    {
        return QStringLiteral("[") + langTarget + QStringLiteral("] ") + text;
    }

    QList<Call> calls() const
    {
        QList<Call> out;
        for (const HttpRequest &r : server.requests()) {
            const Json::Value body = Json::parse(r.body);
            const auto text = [&](const char *key) {
                return body.contains(key) && body[key].is_string()
                           ? QString::fromStdString(body[key].get<std::string>())
                           : QString();
            };
            out.append({r.path, text("model"), text("langTarget"), text("text"), text("appType")});
        }
        return out;
    }
    int count() const { return server.requestCount(); }

    LocalHttpServer server;
    std::atomic<bool> failing{false};
    std::atomic<int> delayMs{0};

private:
    std::unique_ptr<ScopedServerSettings> settings;
};

} // namespace Corvanti::Testing

#pragma once
// The workstation's client of its two AI endpoints: one-shot completions through the AI gateway
// (one path per engine) and streamed answers (server-sent events) from the chosen route server.

#include "common/Json.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace Corvanti::Core::Service {

struct message {
    std::optional<QString> role;
    std::optional<QString> content;
};

// The request body of both calls; written in this order, missing values as null.
struct OpenaiData {
    std::optional<QString> appType;
    std::optional<QString> langTarget;
    bool stream = true;
    std::optional<QString> model;
    std::optional<QString> text;
    QList<message> messages;
};

class IOpenAiService {
public:
    virtual ~IOpenAiService() = default;
    // One text per event of the route server's stream; a failure status ends it quietly.
    virtual QCoro::AsyncGenerator<QString> Completion(QString routeAddress, QString token, OpenaiData data) = 0;
    // Sets data.stream to false at once (the caller's object), then asks the gateway.
    virtual QCoro::Task<QString> CompletionJson(QString token, OpenaiData &data) = 0;
};

class OpenAiService : public IOpenAiService {
public:
    static constexpr std::chrono::milliseconds GatewayTimeout{120000};

    OpenAiService() = default;

    QCoro::AsyncGenerator<QString> Completion(QString routeAddress, QString token, OpenaiData data) override;
    QCoro::Task<QString> CompletionJson(QString token, OpenaiData &data) override;

    // The gateway path for a model name (exact comparison); "/" for anything else.
    static QString GatewayPath(const std::optional<QString> &model);
    // The answer text out of the gateway's JSON answer for that model; "" when the path is missing.
    static QString AnswerText(const std::optional<QString> &model, const Json::Value &answer);
    static QByteArray RequestBody(const OpenaiData &data);
};

} // namespace Corvanti::Core::Service

CORVANTI_JSON_RECORD(Corvanti::Core::Service::message, role, content)
CORVANTI_JSON_RECORD(Corvanti::Core::Service::OpenaiData, appType, langTarget, stream, model, text, messages)

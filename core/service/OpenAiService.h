#pragma once
// The workstation's client of its two AI endpoints: one-shot completions through the AI gateway
// (one path per engine) and streamed answers (server-sent events) from the chosen route server;
// also the store of AI agents (prompt presets).

#include "common/Json.h"
#include "core/models/LocalModels.h"
#include "core/store/Repository.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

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

using Models::OpenAiChatModel;
using Store::ObjectId;

class IOpenAiService {
public:
    virtual ~IOpenAiService() = default;
    // One text per event of the route server's stream; a failure status ends it with the error.
    virtual QCoro::AsyncGenerator<QString> Completion(QString routeAddress, QString token, OpenaiData data) = 0;
    // Gives the agent a new identifier when it has none (the caller's object), then inserts it.
    virtual void AddOpenAiChat(OpenAiChatModel &agent) = 0;
    virtual bool UpdateOpenAiChat(const OpenAiChatModel &agent) = 0;
    // Nothing for an empty identifier.
    virtual void DeleteOpenAiChat(const ObjectId &id) = 0;
    virtual std::optional<OpenAiChatModel> GetOpenAiChat(const ObjectId &id) = 0;
    // The user's agents and those without owner, in stored order.
    virtual QList<OpenAiChatModel> ListOpenAiChat(const QString &userId) = 0;
    // Sets data.stream to false at once (the caller's object), then asks the gateway. A stop request
    // abandons the request (OperationCanceled).
    virtual QCoro::Task<QString> CompletionJson(QString token, OpenaiData &data, std::stop_token stop = {}) = 0;
};

class OpenAiService : public IOpenAiService {
public:
    static constexpr std::chrono::milliseconds GatewayTimeout{120000};

    // The agent store is opened on first use: from the service container, or the given store.
    OpenAiService() = default;
    explicit OpenAiService(std::shared_ptr<Store::DocumentStore> store) : m_store(std::move(store)) {}

    QCoro::AsyncGenerator<QString> Completion(QString routeAddress, QString token, OpenaiData data) override;
    void AddOpenAiChat(OpenAiChatModel &agent) override;
    bool UpdateOpenAiChat(const OpenAiChatModel &agent) override;
    void DeleteOpenAiChat(const ObjectId &id) override;
    std::optional<OpenAiChatModel> GetOpenAiChat(const ObjectId &id) override;
    QList<OpenAiChatModel> ListOpenAiChat(const QString &userId) override;
    QCoro::Task<QString> CompletionJson(QString token, OpenaiData &data, std::stop_token stop = {}) override;

    // Deletes every built-in agent, each by its key (start-up replaces them with the current set).
    static void RemoveAllBuildIn();
    static void RemoveAllBuildIn(std::shared_ptr<Store::DocumentStore> store);

    // The gateway path for a model name (exact comparison); "/" for anything else.
    static QString GatewayPath(const std::optional<QString> &model);
    // The answer text out of the gateway's JSON answer for that model; "" when the path is missing.
    static QString AnswerText(const std::optional<QString> &model, const Json::Value &answer);
    static QByteArray RequestBody(const OpenaiData &data);

private:
    Store::Repository<OpenAiChatModel> &agents();

    std::shared_ptr<Store::DocumentStore> m_store;
    std::mutex m_agentsMutex;
    std::unique_ptr<Store::Repository<OpenAiChatModel>> m_agents;
};

} // namespace Corvanti::Core::Service

CORVANTI_JSON_RECORD(Corvanti::Core::Service::message, role, content)
CORVANTI_JSON_RECORD(Corvanti::Core::Service::OpenaiData, appType, langTarget, stream, model, text, messages)

#include "core/service/OpenAiService.h"

#include "common/http/Client.h"
#include "common/http/Url.h"
#include "core/net/CertUtil.h"
#include "core/net/EventStreamReader.h"
#include "core/net/RoutePing.h"
#include "core/net/ServerSettings.h"
#include "core/store/ProtectedText.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadStorage>

namespace Corvanti::Core::Service {

namespace {

// The shared gateway client. A network manager serves the thread it lives on, so each thread that
// asks the gateway gets one, kept for the thread's life.
QNetworkAccessManager *gatewayClient()
{
    static QThreadStorage<QNetworkAccessManager *> clients;
    if (!clients.hasLocalData())
        clients.setLocalData(new QNetworkAccessManager());
    return clients.localData();
}

Http::Request jsonPost(QUrl url, const QString &token, QByteArray body)
{
    Http::Request request;
    request.method = "POST";
    request.url = std::move(url);
    // The bearer token must not follow a redirect to another origin.
    request.redirects = Http::Redirects::SameOrigin;
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                       {"Content-Type", "application/json; charset=utf-8"}};
    request.body = std::move(body);
    return request;
}

// A missing gateway is a failed request; a malformed one is a bad address.
QUrl gatewayUrl(const std::optional<QString> &model)
{
    try {
        return Http::JoinUrl(Net::ServerSettings::Current().AiGatewayBaseAddress, OpenAiService::GatewayPath(model),
                             QStringLiteral("the AI gateway address"));
    } catch (const Http::AddressException &e) {
        if (e.Fault() == Http::AddressFault::Missing)
            throw HttpRequestException(0, e.message());
        throw Net::InvalidAddressException(e.message());
    }
}

QUrl routeUrl(const QString &routeAddress, const QString &path)
{
    try {
        return Http::JoinUrl(routeAddress, path, QStringLiteral("the route address"));
    } catch (const Http::AddressException &e) {
        throw Net::InvalidAddressException(e.message());
    }
}

const Json::Value *step(const Json::Value *node, const char *key)
{
    if (!node || !node->is_object())
        return nullptr;
    auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

const Json::Value *step(const Json::Value *node, std::size_t index)
{
    if (!node || !node->is_array() || node->size() <= index)
        return nullptr;
    return &(*node)[index];
}

QString textOf(const Json::Value *node)
{
    if (!node || node->is_null())
        return {};
    if (node->is_string())
        return QString::fromStdString(node->get<std::string>());
    return QString::fromStdString(node->dump());
}

// A lock password of the user's own is kept protected for the user at rest; the built-in presets'
// one is written as it is. Whatever is read is clear text (an unprotected value reads unchanged).
OpenAiChatModel toStore(OpenAiChatModel agent)
{
    if (!agent.BuildIn && !agent.Key.isEmpty())
        agent.Key = Store::ProtectText(agent.Key);
    return agent;
}

OpenAiChatModel fromStore(OpenAiChatModel agent)
{
    agent.Key = Store::UnprotectText(agent.Key, QStringLiteral("Key"));
    return agent;
}

} // namespace

// ---- the agent store ----

Store::Repository<OpenAiChatModel> &OpenAiService::agents()
{
    std::lock_guard lock(m_agentsMutex);
    if (!m_agents) {
        auto store = m_store ? m_store : Utils::IocUtil::Instance().Resolve<Store::DocumentStore>();
        m_agents = std::make_unique<Store::Repository<OpenAiChatModel>>(std::move(store));
    }
    return *m_agents;
}

void OpenAiService::AddOpenAiChat(OpenAiChatModel &agent)
{
    if (agent.ID.IsEmpty())
        agent.ID = ObjectId::NewObjectId();
    agents().Add(toStore(agent));
}

bool OpenAiService::UpdateOpenAiChat(const OpenAiChatModel &agent)
{
    return agents().Update(toStore(agent));
}

void OpenAiService::DeleteOpenAiChat(const ObjectId &id)
{
    if (id.IsEmpty())
        return;
    agents().Delete(id.ToString());
}

std::optional<OpenAiChatModel> OpenAiService::GetOpenAiChat(const ObjectId &id)
{
    if (id.IsEmpty())
        return std::nullopt;
    std::optional<OpenAiChatModel> agent = agents().FindByID(id.ToString());
    if (agent)
        agent = fromStore(*agent);
    return agent;
}

QList<OpenAiChatModel> OpenAiService::ListOpenAiChat(const QString &userId)
{
    QList<OpenAiChatModel> list = agents().FindAll({Store::FieldCondition{QStringLiteral("UserId"), userId, true}});
    for (OpenAiChatModel &agent : list)
        agent = fromStore(agent);
    return list;
}

void OpenAiService::RemoveAllBuildIn()
{
    RemoveAllBuildIn(Utils::IocUtil::Instance().Resolve<Store::DocumentStore>());
}

void OpenAiService::RemoveAllBuildIn(std::shared_ptr<Store::DocumentStore> store)
{
    Store::Repository<OpenAiChatModel> repository(std::move(store));
    for (const OpenAiChatModel &agent : repository.Find([](const OpenAiChatModel &a) { return a.BuildIn; }))
        repository.Delete(agent.GetID());
}

// ---- the gateway and the route server ----

QString OpenAiService::GatewayPath(const std::optional<QString> &model)
{
    static const QList<QPair<QString, QString>> paths = {
        {QStringLiteral("llama"), QStringLiteral("/api/v1/llama")},
        {QStringLiteral("grok"), QStringLiteral("/api/v1/grok")},
        {QStringLiteral("gemini"), QStringLiteral("/api/v1/gemini")},
        {QStringLiteral("deepseek"), QStringLiteral("/api/v1/deepseek")},
        {QStringLiteral("qwen-max"), QStringLiteral("/api/v1/qwen-max")},
        {QStringLiteral("openai"), QStringLiteral("/api/v1/openai")},
        {QStringLiteral("gpt5"), QStringLiteral("/api/v1/gpt5")},
        {QStringLiteral("GPT-5 mini"), QStringLiteral("/api/v1/gpt5")},
        {QStringLiteral("DeepL"), QStringLiteral("/api/v1/deepl")},
        {QStringLiteral("google"), QStringLiteral("/api/v1/google")},
        {QStringLiteral("有道"), QStringLiteral("/api/v1/youdao")},
    };
    if (model) {
        for (const auto &[name, path] : paths)
            if (*model == name)
                return path;
    }
    return QStringLiteral("/");
}

QString OpenAiService::AnswerText(const std::optional<QString> &model, const Json::Value &answer)
{
    const QString m = model.value_or(QString());
    if (m == QLatin1String("gemini"))
        return textOf(step(
            step(step(step(step(step(&answer, "candidates"), std::size_t(0)), "content"), "parts"), std::size_t(0)),
            "text"));
    if (m == QLatin1String("DeepL") || m == QLatin1String("google") || m == QStringLiteral("有道"))
        return textOf(step(&answer, "textTarget"));
    return textOf(step(step(step(step(&answer, "choices"), std::size_t(0)), "message"), "content"));
}

QByteArray OpenAiService::RequestBody(const OpenaiData &data)
{
    return Json::toText(data, Json::Formats::CamelWithNulls);
}

QCoro::Task<QString> OpenAiService::CompletionJson(QString token, OpenaiData &data, std::stop_token stop)
{
    // Before the first suspension: the caller's object is still alive here.
    data.stream = false;
    const std::optional<QString> model = data.model;
    Http::Request request = jsonPost(gatewayUrl(model), token, RequestBody(data));
    request.timeout = GatewayTimeout;
    const Http::Response response = co_await Http::SendAsync(gatewayClient(), std::move(request), std::move(stop));
    Http::EnsureSuccess(response);
    const Json::Value json = Json::parse(response.body);
    co_return AnswerText(model, json);
}

QCoro::AsyncGenerator<QString> OpenAiService::Completion(QString routeAddress, QString token, OpenaiData data)
{
    Http::Request request = jsonPost(routeUrl(routeAddress, QStringLiteral("/api/OpenAi")), token, RequestBody(data));
    request.headers.append(Http::Header("Accept", "text/event-stream"));
    // No time-out: the answer streams for as long as the model writes.
    request.configureReply = [](QNetworkReply *reply) {
        Net::CertUtil::Apply(reply, Net::CertUtil::CreateValidationCallback());
    };
    // A client per stream, dropped with it.
    Http::ResponseStream stream = Http::ResponseStream::Open(nullptr, std::move(request));
    const Http::Response head = co_await stream.HeadAsync();
    if (head.status == 0)
        throw HttpRequestException(0, head.error);
    if (!head.IsSuccess()) {
        // A refusal (an expired token, a busy route) must reach the reader, not look like an empty
        // answer: the body is read, up to the limit an error keeps, into the error.
        Http::Response failed = head;
        while (failed.body.size() < HttpRequestException::BodyLimit) {
            const QByteArray piece = co_await stream.ReadAsync();
            if (piece.isEmpty())
                break;
            failed.body += piece;
        }
        failed.body.truncate(HttpRequestException::BodyLimit);
        Http::EnsureSuccess(failed);
    }

    Net::EventStreamReader reader;
    while (true) {
        // A broken connection is an error of the stream; the server's close is its end.
        const QByteArray piece = co_await stream.ReadAsync();
        const QStringList events = reader.Feed(piece);
        for (const QString &event : events) {
            QString next = event;
            co_yield next;
        }
        if (reader.Done() || piece.isEmpty())
            co_return;
    }
}

} // namespace Corvanti::Core::Service

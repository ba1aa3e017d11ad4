#include "core/service/OpenAiService.h"

#include "core/net/CertUtil.h"
#include "core/net/EventStreamReader.h"
#include "core/net/HttpRequestException.h"
#include "core/net/ReplyWait.h"
#include "core/net/RoutePing.h"
#include "core/net/ServerSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace Corvanti::Core::Service {

using Net::HttpRequestException;

namespace {

// The shared gateway client. A network manager serves the thread it lives on, so each thread that
// asks the gateway gets one, kept for the thread's life.
QNetworkAccessManager *gatewayClient()
{
    static QThreadStorage<QNetworkAccessManager *> clients;
    if (!clients.hasLocalData()) {
        auto *client = new QNetworkAccessManager();
        client->setTransferTimeout(int(OpenAiService::GatewayTimeout.count()));
        clients.setLocalData(client);
    }
    return clients.localData();
}

QNetworkRequest jsonPost(const QUrl &url, const QString &token)
{
    QNetworkRequest request(url);
    // The bearer token must not follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    return request;
}

QUrl absoluteUrl(const QString &address, const char *what)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        throw Net::InvalidAddressException(std::string(what) + " is not an absolute address");
    return url;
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

// Drops a streaming reply and its client when the stream's reader goes away, at any point.
struct StreamResources {
    QNetworkAccessManager *network = new QNetworkAccessManager();
    QNetworkReply *reply = nullptr;
    ~StreamResources()
    {
        if (reply) {
            reply->disconnect();
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        }
        network->deleteLater();
    }
};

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
    agents().Add(agent);
}

bool OpenAiService::UpdateOpenAiChat(const OpenAiChatModel &agent)
{
    return agents().Update(agent);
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
    return agents().FindByID(id.ToString());
}

QList<OpenAiChatModel> OpenAiService::ListOpenAiChat(const QString &userId)
{
    return agents().FindAll({Store::FieldCondition{QStringLiteral("UserId"), userId, true}});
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
        return textOf(step(step(step(step(step(step(&answer, "candidates"), std::size_t(0)), "content"), "parts"), std::size_t(0)), "text"));
    if (m == QLatin1String("DeepL") || m == QLatin1String("google") || m == QStringLiteral("有道"))
        return textOf(step(&answer, "textTarget"));
    return textOf(step(step(step(step(&answer, "choices"), std::size_t(0)), "message"), "content"));
}

QByteArray OpenAiService::RequestBody(const OpenaiData &data)
{
    return Json::toText(data, Json::Formats::CamelWithNulls);
}

QCoro::Task<QString> OpenAiService::CompletionJson(QString token, OpenaiData &data)
{
    // Before the first suspension: the caller's object is still alive here.
    data.stream = false;
    const std::optional<QString> model = data.model;
    const QByteArray body = RequestBody(data);
    const QString base = Net::ServerSettings::Current().AiGatewayBaseAddress;
    QString address = base;
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    address += GatewayPath(model);
    if (base.isEmpty())
        throw HttpRequestException(0, QStringLiteral("the AI gateway address is not configured"));
    const QUrl url = absoluteUrl(address, "the AI gateway address");

    QNetworkReply *reply = gatewayClient()->post(jsonPost(url, token), body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray answer = reply->readAll();
    if (!status.isValid())
        throw HttpRequestException(0, reply->errorString());
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        const QString reason = QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        throw HttpRequestException(code, QStringLiteral("Request failed: %1 %2\n%3").arg(code).arg(reason, QString::fromUtf8(answer)));
    }
    const Json::Value json = Json::parse(answer);
    co_return AnswerText(model, json);
}

QCoro::AsyncGenerator<QString> OpenAiService::Completion(QString routeAddress, QString token, OpenaiData data)
{
    const QUrl url = absoluteUrl(routeAddress + QStringLiteral("/api/OpenAi"), "the route address");
    StreamResources resources;
    QNetworkRequest request = jsonPost(url, token);
    request.setRawHeader("Accept", "text/event-stream");
    request.setTransferTimeout(0);
    resources.reply = resources.network->post(request, RequestBody(data));
    QNetworkReply *reply = resources.reply;
    Net::CertUtil::Apply(reply, Net::CertUtil::CreateValidationCallback());

    Net::EventStreamReader reader;
    bool statusChecked = false;
    while (true) {
        co_await Net::ReplyActivity{reply};
        if (!statusChecked) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid()) {
                statusChecked = true;
                const int code = status.toInt();
                if (code < 200 || code > 299)
                    co_return;
            } else if (reply->isFinished()) {
                throw HttpRequestException(0, reply->errorString());
            } else {
                continue;
            }
        }
        const QStringList events = reader.Feed(reply->readAll());
        for (const QString &event : events) {
            QString next = event;
            co_yield next;
        }
        if (reader.Done())
            co_return;
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            // A broken connection is an error of the stream; the server's close is its end.
            if (reply->error() != QNetworkReply::NoError)
                throw HttpRequestException(0, reply->errorString());
            co_return;
        }
    }
}

} // namespace Corvanti::Core::Service

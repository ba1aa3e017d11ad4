#include "tests/standin/RouteServerStandIn.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <future>
#include <thread>

namespace Corvanti::Testing {

namespace {

QByteArray dump(const Json::Value &json)
{
    return QByteArray::fromStdString(json.dump());
}

HttpResponse failure(int status, const QString &message)
{
    return HttpResponse::json(status, dump({{"success", false}, {"message", message.toStdString()}}));
}

QString bearerOf(const HttpRequest &request)
{
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") ? QString::fromUtf8(header.mid(7)) : QString();
}

// The AI gateway's path for a chat model, as the workstation's own gateway client chooses it.
QString gatewayPath(const QString &model)
{
    if (model == QLatin1String("GPT-5 mini") || model == QLatin1String("gpt5"))
        return QStringLiteral("/api/v1/gpt5");
    static const QStringList direct = {QStringLiteral("llama"), QStringLiteral("grok"), QStringLiteral("deepseek"),
                                       QStringLiteral("qwen-max"), QStringLiteral("openai")};
    if (direct.contains(model))
        return QStringLiteral("/api/v1/") + model;
    return QStringLiteral("/");
}

struct Relayed {
    int status = 0;
    QByteArray body;
    QString error;
};

// One blocking request on a thread of its own (the server thread must not run a nested event loop).
Relayed post(const QUrl &address, const QByteArray &body)
{
    std::promise<Relayed> promise;
    std::future<Relayed> result = promise.get_future();
    std::thread worker([&] {
        Relayed out;
        {
            QNetworkAccessManager network;
            QNetworkRequest request(address);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=utf-8"));
            request.setTransferTimeout(60000);
            QNetworkReply *reply = network.post(request, body);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.body = reply->readAll();
            if (out.status == 0)
                out.error = reply->errorString();
            delete reply;
        }
        promise.set_value(std::move(out));
    });
    Relayed relayed = result.get();
    worker.join();
    return relayed;
}

// The answer text in the gateway's response form for that path.
QString answerText(const QString &path, const QByteArray &body)
{
    try {
        const Json::Value json = Json::parse(body);
        if (path == QLatin1String("/api/v1/gemini"))
            return QString::fromStdString(
                json.at("candidates").at(0).at("content").at("parts").at(0).at("text").get<std::string>());
        return QString::fromStdString(json.at("choices").at(0).at("message").at("content").get<std::string>());
    } catch (const std::exception &) {
        return {};
    }
}

// Server-sent events of a few characters each, every line break (CR LF, CR or LF) written as "\n"
// as the route servers do: a raw one would cut the event's line. A character is never split.
QList<QByteArray> events(const QString &answer)
{
    QString text = answer;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QList<QByteArray> pieces;
    const QList<uint> points = text.toUcs4();
    for (qsizetype i = 0; i < points.size(); i += 6) {
        QString part = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i),
                                         std::min<qsizetype>(6, points.size() - i));
        part.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        pieces.append("data: " + part.toUtf8() + "\n\n");
    }
    pieces.append("data: [DONE]\n\n");
    return pieces;
}

} // namespace

RouteServerStandIn::RouteServerStandIn(BackendStandIn &backend, QUrl gateway)
    : m_backend(backend), m_gateway(std::move(gateway))
{
    m_server.setHandler([this](const HttpRequest &request) { return answer(request); });
    m_server.setUpgradeHandler([this](QTcpSocket *socket) { takeWebSocket(socket); });
}

RouteServerStandIn::~RouteServerStandIn()
{
    m_server.stop();
}

void RouteServerStandIn::start()
{
    m_server.start();
}

void RouteServerStandIn::takeWebSocket(QTcpSocket *socket)
{
    if (!m_webSockets) {
        // A child of the listening server: both go when the server thread stops.
        m_webSockets = new QWebSocketServer(QStringLiteral("route"), QWebSocketServer::NonSecureMode, socket->parent());
        QObject::connect(m_webSockets, &QWebSocketServer::newConnection, m_webSockets, [this] {
            while (QWebSocket *client = m_webSockets->nextPendingConnection()) {
                const QUrl address = client->requestUrl();
                const QString token = QUrlQuery(address).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
                const QString userId =
                    address.path() == QLatin1String("/realtime") ? m_backend.UserOfAccessToken(token) : QString();
                QObject::connect(client, &QWebSocket::disconnected, client, &QObject::deleteLater);
                if (userId.isEmpty()) {
                    client->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
                    continue;
                }
                ++m_clients;
                QObject::connect(client, &QObject::destroyed, [this] { --m_clients; });
                QObject::connect(client, &QWebSocket::textMessageReceived, client, [client](const QString &text) {
                    client->sendTextMessage(
                        QString::fromUtf8(dump({{"type", "ack"}, {"received", text.toStdString()}})));
                });
                client->sendTextMessage(QString::fromUtf8(dump({{"type", "welcome"}, {"user", userId.toStdString()}})));
            }
        });
    }
    // It reads the waiting handshake at once.
    m_webSockets->handleConnection(socket);
}

HttpResponse RouteServerStandIn::answer(const HttpRequest &request)
{
    const QByteArray &path = request.path;
    if (path == "/api/TransRoute")
        return HttpResponse::json(
            200, dump(Json::Value::array({{{"RouteName", RouteName}, {"RouteUrl", m_server.origin().toStdString()}}})));
    const QString userId = m_backend.UserOfAccessToken(bearerOf(request));
    if (path == "/api/OpenAi" || path.startsWith("/api/User/")) {
        if (request.method != "POST")
            return failure(405, QStringLiteral("method not allowed"));
        if (userId.isEmpty())
            return failure(401, QStringLiteral("not signed in or the session has expired"));
        return path == "/api/OpenAi" ? chat(request, userId) : subAccounts(request, userId);
    }
    return failure(404, QStringLiteral("no such route"));
}

HttpResponse RouteServerStandIn::chat(const HttpRequest &request, const QString &userId)
{
    (void)userId;
    Json::Value data;
    try {
        data = Json::parse(request.body);
    } catch (const std::exception &) {
        return failure(400, QStringLiteral("the request is not JSON"));
    }
    const auto model = data.find("model");
    const QString path = gatewayPath(
        model != data.end() && model->is_string() ? QString::fromStdString(model->get<std::string>()) : QString());
    data["stream"] = false;
    QUrl address = m_gateway;
    address.setPath(path);
    const Relayed relayed = post(address, dump(data));
    if (relayed.status == 0)
        return failure(502, QStringLiteral("the AI gateway cannot be reached: %1").arg(relayed.error));
    if (relayed.status < 200 || relayed.status > 299)
        return failure(502, QStringLiteral("the AI gateway answered HTTP %1: %2")
                                .arg(relayed.status)
                                .arg(QString::fromUtf8(relayed.body.left(300))));
    return HttpResponse::eventStream(events(answerText(path, relayed.body)), std::chrono::milliseconds(20));
}

HttpResponse RouteServerStandIn::subAccounts(const HttpRequest &request, const QString &userId)
{
    const QByteArray &path = request.path;
    if (path == "/api/User/CreateSubAccount") {
        Json::Value body;
        try {
            body = Json::parse(request.body);
        } catch (const std::exception &) {
            return failure(400, QStringLiteral("the request is not JSON"));
        }
        const QString login = QString::fromStdString(body.value("SubAccountName", std::string()));
        const QString password = QString::fromStdString(body.value("Password", std::string()));
        const QString suffix = QLatin1Char('@') + QString::fromLatin1(BackendStandIn::SubAccountDomain);
        static const QRegularExpression name(QStringLiteral("^[a-zA-Z0-9_]{1,64}$"));
        if (!login.endsWith(suffix) || !name.match(login.chopped(suffix.size())).hasMatch())
            return failure(400, QStringLiteral("the sub-account name is not valid"));
        if (password.size() < 6)
            return failure(400, QStringLiteral("the password is shorter than 6 characters"));
        if (!m_backend.UserId(login).isEmpty())
            return failure(409, QStringLiteral("User already registered (user_already_exists)"));
        const QString id = m_backend.AddAccount(login, password, userId);
        Json::Value profile = m_backend.Profile(id).value_or(Json::Value::object());
        profile["user_name"] = login.chopped(suffix.size()).toStdString();
        m_backend.SetProfile(profile);
        return HttpResponse::json(200, dump({{"success", true}, {"id", id.toStdString()}}));
    }
    const QString subId = request.queryItem(QStringLiteral("SubAccountId"));
    const std::optional<Json::Value> profile = m_backend.Profile(subId);
    const auto parent = profile ? profile->find("parent") : Json::Value::const_iterator();
    if (!profile || parent == profile->end() || !parent->is_string() ||
        QString::fromStdString(parent->get<std::string>()) != userId)
        return failure(404, QStringLiteral("no such sub-account of this user"));
    if (path == "/api/User/DeleteSubAccount") {
        m_backend.RemoveAccount(subId);
        return HttpResponse::json(200, dump({{"success", true}, {"id", subId.toStdString()}}));
    }
    if (path == "/api/User/ResetSubAccountPassword") {
        const QString password = request.queryItem(QStringLiteral("Password"));
        if (password.size() < 6)
            return failure(400, QStringLiteral("the password is shorter than 6 characters"));
        m_backend.SetPassword(subId, password);
        return HttpResponse::json(200, dump({{"success", true}, {"id", subId.toStdString()}}));
    }
    return failure(404, QStringLiteral("no such route"));
}

} // namespace Corvanti::Testing

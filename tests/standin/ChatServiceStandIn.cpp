#include "tests/standin/ChatServiceStandIn.h"

#include "common/Json.h"

#include <QFile>

namespace Corvanti::Testing {

namespace {

// Where each service's page is served: the first path segment is the service's host, as the
// workstation's address override makes it.
struct Service {
    const char *prefix;
    const char *family;
    const char *title;
    const char *threadPath = ""; // the address of a conversation: this followed by the contact's id
    bool followThread = false;   // opening a conversation shows its address, as the service does
    const char *hash = "";       // the page puts this into its address once loaded
};

const Service Services[] = {
    {"/web.whatsapp.com/", "WhatsApp", "WhatsApp"},
    {"/web.telegram.org/a/", "Telegram", "Telegram Web A"},
    {"/web.telegram.org/k/", "TelegramK", "Telegram Web K"},
    {"/www.facebook.com/messages/t/", "Facebook", "Facebook Messages", "/www.facebook.com/messages/t/", true},
    {"/www.messenger.com", "Messenger", "Messenger", "/www.messenger.com/t/", true},
    {"/www.instagram.com/direct/", "Instagram", "Instagram Direct", "/www.instagram.com/direct/t/"},
    {"/www.tiktok.com/messages", "Tiktok", "TikTok Messages"},
    {"/ophjlpahpchlmihnnnihgmmeilfjmjjc/", "Line", "LINE", "", false, "#/chats"},
    {"/discord.com/channels/", "Line", "Discord"},
    {"/voice.google.com/", "Line", "Google Voice"},
    {"/web.skype.com", "Line", "Skype"},
    {"/web.wechat.com/", "Line", "WeChat"},
    {"/chat.zalo.me/", "Line", "Zalo"},
};

const Service *serviceAt(const QByteArray &path)
{
    for (const Service &s : Services)
        if (path.startsWith(s.prefix))
            return &s;
    return nullptr;
}

QByteArray asset(const QString &name)
{
    QFile file(QStringLiteral(":/chat-service/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The path of a request target; a proxy in between may send it in absolute form.
QByteArray pathOf(const QByteArray &path)
{
    for (const char *scheme : {"http://", "https://"}) {
        if (!path.startsWith(scheme))
            continue;
        const qsizetype slash = path.indexOf('/', qsizetype(qstrlen(scheme)));
        return slash < 0 ? QByteArray("/") : path.mid(slash);
    }
    return path;
}

qint64 ms(std::chrono::milliseconds value)
{
    return qint64(value.count());
}

} // namespace

ChatServiceStandIn::ChatServiceStandIn() : ChatServiceStandIn(Timing{}) {}

ChatServiceStandIn::ChatServiceStandIn(Timing timing) : m_timing(timing)
{
    m_server.setHandler([this](const HttpRequest &request) { return answer(request); });
}

ChatServiceStandIn::~ChatServiceStandIn()
{
    m_server.stop();
}

void ChatServiceStandIn::start()
{
    m_server.start();
}

QString ChatServiceStandIn::FamilyOf(const QByteArray &path)
{
    const Service *s = serviceAt(path);
    return s ? QString::fromLatin1(s->family) : QString();
}

HttpResponse ChatServiceStandIn::answer(const HttpRequest &request) const
{
    if (request.method != "GET")
        return HttpResponse::text(405, "only GET");
    const QByteArray path = pathOf(request.path);
    if (path == "/_chat/chat.js")
        return HttpResponse::text(200, asset(QStringLiteral("chat.js")), "text/javascript; charset=utf-8");
    if (path == "/_chat/chat.css")
        return HttpResponse::text(200, asset(QStringLiteral("chat.css")), "text/css; charset=utf-8");
    if (path == "/_chat/worker.js")
        return HttpResponse::text(200, asset(QStringLiteral("worker.js")), "text/javascript; charset=utf-8");
    const Service *s = serviceAt(path);
    if (!s)
        return HttpResponse::text(404, "no such service here");
    const Json::Value config = {
        {"family", s->family},
        {"title", s->title},
        {"storage", s->prefix},
        {"threadPath", s->threadPath},
        {"followThread", s->followThread},
        {"hash", s->hash},
        {"customerMin", ms(m_timing.customerMin)},
        {"customerMax", ms(m_timing.customerMax)},
        {"replyMin", ms(m_timing.replyMin)},
        {"replyMax", ms(m_timing.replyMax)},
    };
    QByteArray page = asset(QStringLiteral("page.html"));
    // "</" cannot end the script early: the configuration is a plain object.
    page.replace("/*CONFIG*/", QByteArray::fromStdString(config.dump()).replace("</", "<\\/"));
    page.replace("<!--TITLE-->", s->title);
    // Like a web client, the page keeps its sign-in in a cookie as well as in its storage.
    return HttpResponse::text(200, page, "text/html; charset=utf-8")
        .header("Cache-Control", "no-store")
        .header("Set-Cookie", QByteArray("chat-session=") + s->family + "; Path=/; Max-Age=31536000");
}

} // namespace Corvanti::Testing

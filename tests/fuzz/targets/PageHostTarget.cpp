// What a hosted page's scripts send over the page bridge: the web channel's JSON messages (one a
// line) into a channel that publishes an account's host functions, as a page does, over a
// transport of our own instead of the browser's. The translating calls reach a stand-in AI gateway
// on 127.0.0.1 and the account's settings a real document store. The call that opens the
// send-confirmation window is left out: it only shows its text in a new window, which a run of
// millions would pile up.
#include "common/sqlite/Sqlite.h"
#include "core/service/OpenAiService.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/PageHost.h"
#include "tests/fuzz/targets/FuzzTargets.h"
#include "tests/shell/pages/GatewayStandIn.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

namespace {

const QString Account = QStringLiteral("1700000000001");

// The page's end of the channel: what the host answers is read back as JSON and dropped.
class PageTransport final : public QWebChannelAbstractTransport {
public:
    void sendMessage(const QJsonObject &message) override
    {
        if (QJsonDocument::fromJson(QJsonDocument(message).toJson()).isNull())
            std::abort(); // the host answers what the page can read
        ++Answers;
    }
    void deliver(const QJsonObject &message) { emit messageReceived(message, this); }
    qint64 Answers = 0;
};

struct PageHarness {
    QTemporaryDir dir;
    Corvanti::Testing::GatewayStandIn gateway;
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(dir.filePath(QStringLiteral("store.db")));
    std::unique_ptr<ViewModel::BaseAppVM> vm;
    QWebChannel channel;
    PageTransport transport;
    int runs = 0;

    PageHarness()
    {
        vm = std::make_unique<ViewModel::BaseAppVM>(
            store, nullptr,
            std::make_shared<ViewModel::OpenAiChatVM>(std::make_shared<Core::Service::OpenAiService>(store), nullptr));
        vm->setID(Account);
        channel.registerObject(QStringLiteral("host"), vm->Host());
        channel.connectTo(&transport);
    }
    ~PageHarness()
    {
        channel.disconnectFrom(&transport);
        settle();
    }
    // Lets the translations under way (on the bridge's workers, a pool of the application) finish
    // and their answers reach the page.
    void settle()
    {
        for (QThreadPool *pool : QCoreApplication::instance()->findChildren<QThreadPool *>())
            while (!pool->waitForDone(5))
                QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<PageHarness> &slot()
{
    static std::unique_ptr<PageHarness> instance;
    return instance;
}

PageHarness &harness()
{
    if (!slot())
        slot() = std::make_unique<PageHarness>();
    return *slot();
}

bool opensAWindow(const QJsonObject &message)
{
    const QJsonValue method = message.value(QLatin1String("method"));
    static const int popup = ViewModel::PageHost::staticMetaObject.indexOfMethod("SendAfterConfirmationPopup(QString)");
    return (method.isString() && method.toString().startsWith(QLatin1String("SendAfterConfirmationPopup"))) ||
           (method.isDouble() && method.toInt() == popup);
}

} // namespace

void RunPageHost(QByteArrayView data)
{
    PageHarness &h = harness();
    for (const QByteArray &line : data.toByteArray().split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject() || opensAWindow(document.object()))
            continue;
        h.transport.deliver(document.object());
    }
    h.settle();
    if (++h.runs % 50 == 0) {
        h.gateway.server.clearRequests();
        VerifyPageHost();
    }
}

void VerifyPageHost()
{
    PageHarness &h = harness();
    h.settle();
    // The settings and translations the calls stored: a sound file, every document of every
    // collection readable through the store.
    QStringList collections;
    {
        const auto connection = Sqlite::Connection::Open(h.dir.filePath(QStringLiteral("store.db")));
        auto check = connection->prepare("PRAGMA integrity_check");
        const QString verdict = check.step() ? check.text(0) : QString();
        if (verdict != u"ok") {
            std::fprintf(stderr, "store integrity: %s\n", qPrintable(verdict));
            std::abort();
        }
        auto tables = connection->prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        while (tables.step())
            collections << tables.text(0);
    }
    for (const QString &collection : std::as_const(collections))
        (void)h.store->All(collection);
}

void ReleasePageHost()
{
    slot().reset();
}

QList<QByteArray> PageHostSeeds()
{
    const QMetaObject &host = ViewModel::PageHost::staticMetaObject;
    const auto call = [&](const char *signature, const QJsonArray &args, int id) {
        const QJsonObject message{{QStringLiteral("type"), 6},
                                  {QStringLiteral("object"), QStringLiteral("host")},
                                  {QStringLiteral("method"), host.indexOfMethod(signature)},
                                  {QStringLiteral("args"), args},
                                  {QStringLiteral("id"), id}};
        return QJsonDocument(message).toJson(QJsonDocument::Compact);
    };
    const QByteArray init = R"({"type":3,"id":0})";
    const QByteArray idle = R"({"type":4})";
    return {
        init + '\n' + call("CorvantiLoadFinished()", {}, 1) + '\n' +
            call("CorvantiCurrentInfo(QString)", {QStringLiteral("Alice")}, 2) + '\n' + idle,
        call("Corvanti_GetMessageFromDB(QString,QString,bool,bool,bool,bool)",
             {QStringLiteral("hello"), QStringLiteral("Alice"), false, false, false, false}, 3),
        call("GetMessageFromDB(QString,QString,QString,bool,bool,bool,bool)",
             {QStringLiteral("m1"), QStringLiteral("你好"), QStringLiteral("group-1"), true, true, true, true}, 4),
        call("TranslateHackMessage(QString)", {QStringLiteral("how much?")}, 5) + '\n' +
            call("TranslateBack(QString)", {QStringLiteral("多少钱")}, 6),
        call("AddTmpMessage(QString,QString)", {QStringLiteral("hi"), QStringLiteral("你好")}, 7) + '\n' +
            call("Corvanti_AIReply(QString,QString)", {QStringLiteral("hi"), QStringLiteral("你好")}, 8) + '\n' +
            call("Corvanti_SendInterceptChinese()", {}, 9),
        call("UpdateSetting()", {}, 10) + '\n' + call("SaveTranslationSettingCurrentUser()", {}, 11) + '\n' +
            call("UpdateCurrentUser()", {}, 12) + '\n' +
            call("ForbidChineseInfo(QString)", {QStringLiteral("中文")}, 13) + '\n' +
            call("Corvanti_ClearInputMessage()", {}, 14),
        R"({"type":9,"object":"host","property":1,"value":"x"})" + QByteArray("\n") +
            R"({"type":7,"object":"host","signal":3})",
    };
}

} // namespace Corvanti::Fuzz

// What a hosted page's scripts send over the page bridge: the web channel's JSON messages (one a
// line), as text into the bridge's gate in front of a channel that publishes an account's host
// functions, as a page's channel does, without the browser. The translating calls reach a stand-in
// AI gateway on 127.0.0.1 and the account's settings a real document store. The send-confirmation
// pop-up is called too: the account keeps one window, replaced by each new text. Every call the
// page asks an answer for gets one.
#include "common/sqlite/Sqlite.h"
#include "core/browser/BridgeGate.h"
#include "core/service/OpenAiService.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/PageHost.h"
#include "tests/fuzz/targets/FuzzTargets.h"
#include "tests/shell/pages/GatewayStandIn.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWebChannel>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

namespace {

const QString Account = QStringLiteral("1700000000001");

struct PageHarness {
    QTemporaryDir dir;
    Corvanti::Testing::GatewayStandIn gateway;
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(dir.filePath(QStringLiteral("store.db")));
    std::unique_ptr<ViewModel::BaseAppVM> vm;
    std::unique_ptr<Core::BridgeGate> gate;
    qint64 asked = 0;    // calls that want an answer
    qint64 answered = 0; // answers to calls
    int runs = 0;

    PageHarness()
    {
        vm = std::make_unique<ViewModel::BaseAppVM>(
            store, nullptr,
            std::make_shared<ViewModel::OpenAiChatVM>(std::make_shared<Core::Service::OpenAiService>(store), nullptr));
        vm->setID(Account);
        gate = std::make_unique<Core::BridgeGate>();
        gate->Channel()->registerObject(QStringLiteral("host"), vm->Host());
        QObject::connect(gate.get(), &Core::BridgeGate::deliver, [this](const QString &message) {
            // The host answers what the page can read.
            const QJsonDocument answer = QJsonDocument::fromJson(message.toUtf8());
            if (!answer.isObject())
                std::abort();
            if (answer.object().value(QLatin1String("type")).toInt() == 10)
                ++answered;
        });
    }
    ~PageHarness()
    {
        gate.reset();
        settle();
    }
    void post(const QByteArray &line)
    {
        // A call with an id wants its answer, whatever else is wrong with it.
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject() && document.object().value(QLatin1String("type")).toInt() == 6) {
            const QJsonValue id = document.object().value(QLatin1String("id"));
            asked += !id.isUndefined() && !id.isNull();
        }
        gate->post(QString::fromUtf8(line));
    }
    // Lets the translations under way (on the bridge's workers, a pool of the application) finish
    // and their answers reach the page.
    void settle()
    {
        for (QThreadPool *pool : QCoreApplication::instance()->findChildren<QThreadPool *>())
            while (!pool->waitForDone(5))
                QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static int openWindows()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<View::SendAfterConfirmTrans *>(w) && w->isVisible();
        return n;
    }
    static void closeWindows()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<View::SendAfterConfirmTrans *>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

using Slot = HarnessSlot<PageHarness>;

} // namespace

void RunPageHost(QByteArrayView data)
{
    PageHarness &h = Slot::get();
    for (const QByteArray &line : data.toByteArray().split('\n'))
        if (!line.trimmed().isEmpty())
            h.post(line);
    h.settle();
    if (h.answered < h.asked) {
        std::fprintf(stderr, "page bridge: %lld calls, %lld answers\n", h.asked, h.answered);
        std::abort();
    }
    // One confirmation window for the account, however often it was asked for.
    if (PageHarness::openWindows() > 1) {
        std::fprintf(stderr, "page bridge: %d confirmation windows\n", PageHarness::openWindows());
        std::abort();
    }
    // Closed by the run that opened them: at the process's end no window is left for a font cache
    // that is gone.
    PageHarness::closeWindows();
    if (++h.runs % 50 == 0) {
        h.gateway.server.clearRequests();
        VerifyPageHost();
    }
}

void VerifyPageHost()
{
    PageHarness &h = Slot::get();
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
    Slot::reset();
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
        call("SendAfterConfirmationPopup(QString)", {QStringLiteral("how much is it?")}, 15) + '\n' +
            call("SendAfterConfirmationPopup(QString)", {QStringLiteral("多少钱")}, 16) + '\n' +
            call("SendAfterConfirmationPopup(QString)", {QStringLiteral("多少钱")}, 17),
        call("CorvantiCurrentInfo(QString)", {5}, 18) + '\n' + call("TranslateBack(QString)", {}, 19) + '\n' +
            call("deleteLater()", {}, 20) + '\n' +
            R"({"type":6,"object":"host","method":"UpdateSetting","args":[[[[[[]]]]]],"id":21})",
        R"({"type":9,"object":"host","property":1,"value":"x"})" + QByteArray("\n") +
            R"({"type":7,"object":"host","signal":3})",
    };
}

} // namespace Corvanti::Fuzz

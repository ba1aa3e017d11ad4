// What the host injects into a hosted page after it loaded, and the settings it pushes later, as the
// page's product world receives them. A recorder installed in that world logs every call.
#include "common/Json.h"
#include "core/service/LocalServices.h"
#include "tests/shell/pages/PageTestSupport.h"

#include <QWebEngineScriptCollection>

#include <atomic>
#include <thread>

namespace Core = Corvanti::Core;
namespace Json = Corvanti::Json;
namespace View = Corvanti::View;
namespace ViewModel = Corvanti::ViewModel;
using namespace Corvanti::Testing;
using View::BaseApp;
using ViewModel::BaseAppVM;

namespace {

const QString Account = QStringLiteral("1700000000001");

// Wraps what the product script publishes, before any of it runs.
const char *Recorder = R"JS((function () {
  window.__log = [];
  var real, start;
  function wrap(obj, name, label) {
    var f = obj[name];
    obj[name] = function () {
      var entry = [label];
      for (var i = 0; i < arguments.length; i++)
        entry.push(typeof arguments[i] === 'object' ? JSON.stringify(arguments[i]) : arguments[i]);
      window.__log.push(entry);
      return f.apply(this, arguments);
    };
  }
  Object.defineProperty(window, 'Corvanti', { configurable: true, get: function () { return real; }, set: function (v) {
    real = v;
    wrap(v.UserSettingsManager, 'setGlobalSettings', 'global');
    wrap(v.UserSettingsManager, 'setUserSetting', 'user');
    ['updateOutgoingTextColor', 'updateOutgoingTextFontSize', 'showImagesByName'].forEach(function (n) { wrap(v, n, n); });
  } });
  Object.defineProperty(window, 'startTime', { configurable: true, get: function () { return start; },
    set: function (v) { start = v; window.__log.push(['startTime', v]); } });
})();)JS";

class Injection : public HostedPageTest {
protected:
    void SetUp() override
    {
        HostedPageTest::SetUp();
        vm = std::make_unique<BaseAppVM>(store);
        page = std::make_unique<BaseApp>(Account);
        page->setWebUrl(chatUrl());
        page->setCoreJs(QStringLiteral("window.__log.push(['pair', 'core']);"));
        page->setBrevantoJs(QStringLiteral("window.__log.push(['pair', 'page']);"));
        page->setDataContext(vm.get());
    }

    // Shows the page, installs the recorder and reloads, so the recorded injection is a whole one.
    void showRecorded()
    {
        ASSERT_TRUE(showAndInject(*page));
        QWebEngineScript recorder;
        recorder.setWorldId(QWebEngineScript::ApplicationWorld);
        recorder.setInjectionPoint(QWebEngineScript::DocumentCreation);
        recorder.setSourceCode(QString::fromLatin1(Recorder));
        webPage(*page)->scripts().insert(recorder);
        vm->setFinishLoadedApp(true); // every injection starts over
        page->Refresh();
        ASSERT_TRUE(
            waitUntil([&] { return log().size() > 0 && log().back().at(0) == "startTime"; }, std::chrono::seconds(30)))
            << log().dump();
    }

    Json::Value log()
    {
        return Json::parse(product(*page, QStringLiteral("JSON.stringify(window.__log || [])")).toString().toUtf8());
    }
    void clearLog() { product(*page, QStringLiteral("window.__log.length = 0; 0")); }

    // The recorded calls after a push, once the count is reached.
    Json::Value waitForCalls(size_t n)
    {
        waitUntil([&] { return log().size() >= n; });
        QTest::qWait(100); // nothing more arrives
        return log();
    }

    std::unique_ptr<BaseAppVM> vm;
    std::unique_ptr<BaseApp> page;
};

Json::Value call(std::initializer_list<Json::Value> parts)
{
    Json::Value out = Json::Value::array();
    for (const Json::Value &part : parts)
        out.push_back(part);
    return out;
}

} // namespace

TEST_F(Injection, TheProductWorldGetsSettingsContactsPairAndSignInTimeInThatOrder)
{
    const QString tricky = QStringLiteral("O'Ne\\il\n") + QChar(0x2028);
    Core::Service::TranslateService settings(store);
    settings.AddTranslateSetting(Account, tricky);
    auto bob = settings.AddTranslateSetting(Account, QStringLiteral("Bob"));
    bob.SendInterceptChinese = true;
    bob.TranslateSend = false;
    bob.SendLangTarget = QStringLiteral("日语");
    settings.UpdateTranslateSetting(bob);

    showRecorded();
    const Json::Value calls = log();
    ASSERT_TRUE(settings.ExistingUserSetting(Account, tricky));
    // The contacts come in the order the store gives them.
    Json::Value expected = Json::Value::array();
    expected.push_back(call(
        {"global",
         R"({"fontSize":"14","color":"#67C23A","aiReply":true,"OpenAssistantTranslate":false,)"
         R"("SendInterceptChinese":false,"SendLangTarget":"英语","SendAfterConfirmation":false,"TranslateSend":true})"}));
    for (const auto &record : settings.GetUserTranslateSetting(Account)) {
        if (record.UserName.isEmpty())
            continue;
        const std::string user = record.UserName.toStdString();
        const bool isBob = record.UserName == QLatin1String("Bob");
        expected.push_back(call({"user", user, "SendInterceptChinese", isBob}));
        expected.push_back(call({"user", user, "SendLangTarget", isBob ? "日语" : "英语"}));
        expected.push_back(call({"user", user, "TranslateSend", !isBob}));
    }
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_TRUE(expected[1][1] == tricky.toStdString() || expected[4][1] == tricky.toStdString());
    expected.push_back(call({"pair", "core"}));
    expected.push_back(call({"pair", "page"}));
    expected.push_back(call({"startTime", SignInTime}));
    // A page can be injected more than once per document (address change and load end): the first
    // whole injection is the one to compare.
    ASSERT_GE(calls.size(), expected.size());
    Json::Value first = Json::Value::array();
    for (size_t i = 0; i < expected.size(); ++i)
        first.push_back(calls[i]);
    EXPECT_EQ(first, expected) << calls.dump();

    const QStringList lines = logged();
    const qsizetype init = lines.lastIndexOf(QStringLiteral("init finish"));
    ASSERT_GE(init, 0);
    EXPECT_EQ(lines.indexOf(QStringLiteral("BrevantoJs finish"), init) > init, true);
    EXPECT_FALSE(vm->FinishLoadedApp());
}

TEST_F(Injection, TheAccountRecordIsInjectedAsStored)
{
    Core::Service::TranslateService settings(store);
    auto account = settings.GetGlobelTranslateSetting(Account);
    account.FontSize = 0; // only the view model maps this to 14
    account.FontColor = QStringLiteral("#1'2\\3");
    account.SendLangTarget = QStringLiteral("日语'\n");
    account.SendInterceptChinese = true;
    account.SendAfterConfirmation = true;
    account.TranslateSend = false;
    settings.UpdateTranslateSetting(account);

    showRecorded();
    const Json::Value calls = log();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0],
              call({"global", R"({"fontSize":"0","color":"#1'2\\3","aiReply":true,"OpenAssistantTranslate":false,)"
                              R"("SendInterceptChinese":true,"SendLangTarget":"日语'\n","SendAfterConfirmation":true,)"
                              R"("TranslateSend":false})"}))
        << calls.dump();
}

TEST_F(Injection, PushedSettingsReachTheWholeAccountOrOneContact)
{
    showRecorded();
    const struct {
        std::optional<QString> user;
        QString name;
        QString value;
        Json::Value calls;
    } cases[] = {
        {std::nullopt, QStringLiteral("fontSize"), QStringLiteral("16"),
         Json::Value::array({call({"global", R"({"fontSize":"16"})"}), call({"updateOutgoingTextFontSize", "16px"}),
                             call({"user", "", "fontSize", "16"})})},
        {std::nullopt, QStringLiteral("color"), QStringLiteral("#FF0000"),
         Json::Value::array({call({"global", R"({"color":"#FF0000"})"}), call({"updateOutgoingTextColor", "#FF0000"}),
                             call({"user", "", "color", "#FF0000"})})},
        {std::nullopt, QStringLiteral("aiReply"), QStringLiteral("false"),
         Json::Value::array({call({"global", R"({"aiReply":false})"}), call({"user", "", "aiReply", false}),
                             call({"showImagesByName", false})})},
        {QStringLiteral("Bob"), QStringLiteral("TranslateSend"), QStringLiteral("false"),
         Json::Value::array({call({"user", "Bob", "TranslateSend", false})})},
        {QStringLiteral("Bob"), QStringLiteral("TranslateSend"), QStringLiteral("True"),
         Json::Value::array({call({"user", "Bob", "TranslateSend", "True"})})},
        {QStringLiteral("It's"), QStringLiteral("SendLangTarget"), QStringLiteral("a\\b'c\n"),
         Json::Value::array({call({"user", "It's", "SendLangTarget", "a\\b'c\n"})})},
    };
    for (const auto &c : cases) {
        clearLog();
        page->OnTranslationSettingsChanged(c.user, c.name, c.value);
        EXPECT_EQ(waitForCalls(c.calls.size()), c.calls) << c.name.toStdString() << "=" << c.value.toStdString();
    }
    // From another thread the push is handed to the page's thread.
    clearLog();
    std::atomic_bool pushed{false};
    std::thread worker([&] {
        page->OnTranslationSettingsChanged(QStringLiteral("Bob"), QStringLiteral("SendLangTarget"),
                                           QStringLiteral("法语"));
        pushed = true;
    });
    EXPECT_TRUE(waitUntil([&] { return pushed.load(); }));
    worker.join();
    EXPECT_EQ(waitForCalls(1), Json::Value::array({call({"user", "Bob", "SendLangTarget", "法语"})}));

    // The account settings the product script keeps.
    EXPECT_EQ(product(*page, QStringLiteral("window.Corvanti.UserSettingsManager.globalSettings.fontSize")).toString(),
              QStringLiteral("16"));
}

TEST_F(Injection, APageWithoutAnAccountViewModelIsNotInjected)
{
    QObject notAViewModel;
    page->setDataContext(&notAViewModel);
    page->resize(900, 600);
    page->show();
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &line : logged())
            if (line.startsWith(QLatin1String("JSInvoke: ")))
                return true;
        return false;
    }));
    EXPECT_EQ(count(QStringLiteral("init finish")), 0);
    EXPECT_EQ(product(*page, QStringLiteral("typeof window.Corvanti")).toString(), QStringLiteral("undefined"));
}

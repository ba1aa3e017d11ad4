// The local chat service in real account pages: each service's page, opened through the address
// override, is worked by that service's own page scripts, its view model translating through the
// AI-gateway stand-in. One account's page goes through the proxy relay and its own upstream.
#include "common/Json.h"
#include "common/http/Client.h"
#include "core/browser/ProxyRelay.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/utils/IocUtil.h"
#include "core/utils/TranslateHelper.h"
#include "shell/assistant/LumeroVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Inputs.h"
#include "shell/pages/AccountTranslation.h"
#include "shell/pages/ServicePages.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/Screenshots.h"
#include "tests/shell/pages/PageTestSupport.h"
#include "tests/support/Screenshots.h"
#include "tests/shell/pages/ScopedServiceBase.h"
#include "tests/shell/workspace/WorkspaceTestSupport.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/standin/ChatServiceStandIn.h"
#include "tests/support/LocalProxyServer.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace View = Corvanti::View;
namespace ViewModel = Corvanti::ViewModel;
using Corvanti::Core::Models::TranslateSettingModel;
using ViewModel::enumAppType;
using namespace Corvanti::Testing;
using namespace std::chrono_literals;

namespace {

const QString Seed = QStringLiteral("Hello, I found your shop online and have a question.");
const QString Typed = QStringLiteral("We can ship it tomorrow morning.");

// What the open conversation shows: per message its text and the translation line under it.
const QString Rows =
    QStringLiteral("JSON.stringify(Array.prototype.map.call(document.querySelectorAll('.cs-log > *'), function (r) {"
                   "  var l = r.querySelector('.corvanti-trans');"
                   "  return [r.firstElementChild.innerText, l && l.firstChild ? l.firstChild.textContent : null];"
                   "}))");

struct Row {
    QString text;
    QString line; // empty while there is none
};

// The engine takes its proxy once, when the first page of the run starts it: the relay becomes its
// proxy before any test, as the program's start-up makes it, whichever page test runs first.
class EngineThroughRelay : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(Corvanti::Core::ProxyRelay::UseForEngine()); }
};
[[maybe_unused]] const ::testing::Environment *const g_engineThroughRelay =
    ::testing::AddGlobalTestEnvironment(new EngineThroughRelay);

class LocalChatService : public HostedPageTest {
protected:
    void SetUp() override
    {
        HostedPageTest::SetUp();
        gateway.start();
        Corvanti::Core::Net::ServerSettings s = Corvanti::Core::Net::ServerSettings::Current();
        s.AiGatewayBaseAddress = gateway.server().origin();
        serverSettings = std::make_unique<ScopedServerSettings>(s);
    }

    void TearDown() override
    {
        for (auto &page : pages)
            page->CloseBrowser();
        pages.clear();
        HostedPageTest::TearDown();
    }

    // An account of the kind with the settings the checks read, its page not yet shown.
    View::BaseApp *makePage(enumAppType type, const QString &account)
    {
        Corvanti::Core::Service::TranslateService settings(store);
        TranslateSettingModel t = settings.GetGlobelTranslateSetting(account);
        t.SendAfterConfirmation = false;
        t.SendInterceptChinese = true; // what goes out translated must hold no Chinese
        EXPECT_TRUE(settings.UpdateTranslateSetting(t));
        auto vm = std::make_unique<ViewModel::BaseAppVM>(
            store, nullptr,
            std::make_shared<ViewModel::OpenAiChatVM>(std::make_shared<Corvanti::Core::Service::OpenAiService>(store),
                                                      nullptr));
        vm->setID(account);
        auto page = View::App::AppFactory::CreateApp(type, account);
        page->setDataContext(vm.get());
        vms.push_back(std::move(vm));
        pages.push_back(std::move(page));
        return pages.back().get();
    }

    ViewModel::BaseAppVM *vmOf(View::BaseApp *page) { return static_cast<ViewModel::BaseAppVM *>(page->DataContext()); }

    // Shows the page and waits until its scripts report the open conversation.
    bool open(View::BaseApp *page)
    {
        page->resize(1000, 700);
        page->show();
        return waitUntil([&] { return vmOf(page)->CurrentContact() == QLatin1String("Emma Clark"); }, 60s);
    }

    static QList<Row> rows(View::BaseApp *page)
    {
        QList<Row> out;
        const Corvanti::Json::Value list = Corvanti::Json::parse(evaluate(webPage(*page), Rows).toString().toUtf8());
        for (const auto &r : list)
            out.append({QString::fromStdString(r[0].get<std::string>()),
                        r[1].is_string() ? QString::fromStdString(r[1].get<std::string>()) : QString()});
        return out;
    }
    static QString lineOf(View::BaseApp *page, const QString &text)
    {
        for (const Row &r : rows(page))
            if (r.text == text)
                return r.line;
        return {};
    }
    static bool lineShown(View::BaseApp *page, const QString &text, const QString &line)
    {
        return waitUntil([&] { return lineOf(page, text) == line; }, 30s);
    }

    // Typed into the page's own input and sent with Enter, as the user does.
    static void typeAndSend(View::BaseApp *page, const QString &text)
    {
        evaluate(webPage(*page), QStringLiteral("(function () { var i = document.querySelector('.cs-input'); i.focus();"
                                                "  document.execCommand('insertText', false, '%1');"
                                                "  i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', "
                                                "bubbles: true, cancelable: true})); return 0; })()")
                                     .arg(text));
    }

    int gatewayCallsFor(const QString &text)
    {
        int n = 0;
        for (const HttpRequest &r : gateway.server().requests())
            n += QString::fromStdString(Corvanti::Json::parse(r.body).value("text", std::string())) == text;
        return n;
    }

    static QString translated(const QString &text, const char *language)
    {
        return AiGatewayStandIn::Translation(text, QString::fromUtf8(language));
    }

    AiGatewayStandIn gateway;
    std::unique_ptr<ScopedServerSettings> serverSettings;
    std::vector<std::unique_ptr<ViewModel::BaseAppVM>> vms;
    std::vector<std::unique_ptr<View::BaseApp>> pages;
};

} // namespace

// The road through one account: its page loads from the local service through the relay and the
// account's own proxy; the customer's messages get their lines from the gateway; what the user
// types goes out translated with its back-translation under it, and the customer answers; a reload
// keeps the conversation, its lines coming from the history.
TEST_F(LocalChatService, ACustomersMessageIsTranslatedAndTypedTextReachesThePageTranslated)
{
    ChatServiceStandIn chat({.customerMin = 1000ms, .customerMax = 2000ms, .replyMin = 300ms, .replyMax = 600ms});
    chat.start();
    // Loopback addresses never go through the engine's proxy: the service is named by another host,
    // which the account's upstream carries to the stand-in.
    LocalProxyServer upstream;
    upstream.requireCredentials("chat-user", "chat-secret");
    upstream.forwardAllTo(chat.port());
    upstream.start();
    const ScopedServiceBase base(QStringLiteral("http://chat.standin.test"));

    const QString account = QStringLiteral("1700000000201");
    auto proxies = std::make_shared<Corvanti::Core::Service::SystemProxyService>(store);
    auto &ioc = Corvanti::Core::Utils::IocUtil::Instance();
    ioc.Builder().AddSingleton<Corvanti::Core::Service::ISystemProxyService>(proxies);
    ioc.RegisterServices();
    Corvanti::Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = QStringLiteral("user-1");
    Corvanti::Core::Models::SystemProxyModel row;
    row.AppID = account;
    row.UserId = QStringLiteral("user-1");
    row.UseProxy = true;
    row.ProxyProtocol = QStringLiteral("HTTP");
    row.Host = QStringLiteral("127.0.0.1");
    row.Port = upstream.port();
    row.UserName = QStringLiteral("chat-user");
    row.Password = QStringLiteral("chat-secret");
    proxies->AddSystemProxy(row);
    ASSERT_TRUE(Corvanti::Core::ProxyRelay::UseForEngine());

    View::BaseApp *page = makePage(enumAppType::WhatsApp, account);
    EXPECT_EQ(page->WebUrl(), QStringLiteral("http://chat.standin.test/web.whatsapp.com/"));
    ASSERT_TRUE(open(page));
    EXPECT_TRUE(upstream.sawCredentials("chat-user", "chat-secret"));
    ASSERT_FALSE(upstream.requests().isEmpty());
    EXPECT_TRUE(upstream.requests().first().target.contains("chat.standin.test"));
    EXPECT_TRUE(waitUntil([&] { return vmOf(page)->FinishLoadedApp(); }));

    // The first message, then one the customer writes meanwhile.
    ASSERT_TRUE(lineShown(page, Seed, translated(Seed, "简体中文")));
    ASSERT_TRUE(waitUntil([&] { return rows(page).size() >= 2; }, 30s));
    const QString written = rows(page).at(1).text;
    EXPECT_NE(written, Seed);
    EXPECT_TRUE(lineShown(page, written, translated(written, "简体中文")));
    EXPECT_EQ(gatewayCallsFor(written), 1);

    // Typed and sent: the page gets the translation, the line under it translates it back.
    typeAndSend(page, Typed);
    const QString sent = translated(Typed, "英语");
    ASSERT_TRUE(lineShown(page, sent, translated(sent, "简体中文")))
        << evaluate(webPage(*page), Rows).toString().toStdString();
    EXPECT_EQ(gatewayCallsFor(Typed), 1);
    // The customer answers it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<Row> now = rows(page);
            for (qsizetype i = 0; i + 1 < now.size(); ++i)
                if (now[i].text == sent)
                    return !now[i + 1].line.isEmpty();
            return false;
        },
        30s));

    saveShot(page, QStringLiteral("account-page"));

    // A reload keeps the conversation; its lines come from the history.
    const QString seedLine = lineOf(page, Seed);
    const QString sentLine = lineOf(page, sent);
    evaluate(webPage(*page), QStringLiteral("window.beforeReload = true"));
    page->Refresh();
    ASSERT_TRUE(
        waitForScript(webPage(*page), QStringLiteral("typeof window.beforeReload"), QStringLiteral("undefined")));
    ASSERT_TRUE(lineShown(page, Seed, seedLine)) << evaluate(webPage(*page), Rows).toString().toStdString();
    ASSERT_TRUE(lineShown(page, sent, sentLine)) << evaluate(webPage(*page), Rows).toString().toStdString();
    ASSERT_TRUE(lineShown(page, written, translated(written, "简体中文")));
    const QList<Row> after = rows(page);
    ASSERT_GE(after.size(), 3);
    EXPECT_EQ(after[0].text, Seed);
    EXPECT_EQ(after[1].text, written);
    EXPECT_EQ(gatewayCallsFor(Seed), 1);
    EXPECT_EQ(gatewayCallsFor(Typed), 1);
    EXPECT_EQ(gatewayCallsFor(sent), 1);
}

// Every family of pages on its local page: the service's own scripts find the conversation, the
// unread count and the contacts, put the lines under the messages and send the translation.
TEST_F(LocalChatService, EachServicesScriptsWorkOnItsLocalPageUnchanged)
{
    ChatServiceStandIn chat({.customerMin = 600s, .customerMax = 600s, .replyMin = 200ms, .replyMax = 400ms});
    chat.start();
    const ScopedServiceBase base(chat.baseUrl());
    const struct {
        enumAppType type;
        bool telegramK;
        const char *family;
        const char *user; // what the page reports as the signed-in user
    } cases[] = {
        {enumAppType::WhatsApp, false, "WhatsApp", "447700900001"},
        {enumAppType::Telegram, false, "Telegram", "777000123"},
        {enumAppType::Telegram, true, "TelegramK", "777000123"},
        {enumAppType::Facebook, false, "Facebook", ""},
        {enumAppType::Messenger, false, "Messenger", ""},
        {enumAppType::Instagram, false, "Instagram", ""},
        {enumAppType::Tiktok, false, "Tiktok", ""},
        {enumAppType::Line, false, "Line", ""},
        {enumAppType::Discord, false, "Line", ""},
        {enumAppType::Skype, false, "Line", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString account = QStringLiteral("17000000003%1").arg(++n, 2, 10, QLatin1Char('0'));
        SCOPED_TRACE(account.toStdString() + " " + c.family);
        View::BaseApp *page = makePage(c.type, account);
        if (c.telegramK)
            page->setWebUrl(static_cast<View::App::Telegram *>(page)->WebUrlK);
        ASSERT_TRUE(page->WebUrl().startsWith(chat.baseUrl() + QLatin1Char('/')));
        EXPECT_EQ(ChatServiceStandIn::FamilyOf(QUrl(page->WebUrl()).path(QUrl::FullyEncoded).toUtf8()),
                  QString::fromLatin1(c.family));
        ASSERT_TRUE(open(page));
        ASSERT_TRUE(lineShown(page, Seed, translated(Seed, "简体中文")));

        EXPECT_EQ(Corvanti::Testing::waitFor(page->GetCurrentUserName()), QString::fromLatin1(c.user));
        Corvanti::Testing::waitFor(page->getUnreadMessageCount());
        EXPECT_EQ(page->UnreadMessageCount(), 3); // the other three conversations' first messages
        const auto contacts = Corvanti::Testing::waitFor(page->AllContacts());
        ASSERT_TRUE(contacts.has_value());
        QStringList names;
        for (const View::ContactUser &u : *contacts)
            names << u.user;
        EXPECT_EQ(names, (QStringList{QStringLiteral("Emma Clark"), QStringLiteral("Lucía Gómez"),
                                      QStringLiteral("Haruto Sato"), QStringLiteral("Noah Miller")}));

        typeAndSend(page, Typed);
        const QString sent = translated(Typed, "英语");
        EXPECT_TRUE(lineShown(page, sent, translated(sent, "简体中文")))
            << evaluate(webPage(*page), Rows).toString().toStdString();
        EXPECT_TRUE(waitUntil([&] { return rows(page).size() == 3 && !rows(page).last().line.isEmpty(); }, 30s))
            << evaluate(webPage(*page), Rows).toString().toStdString();

        // Another conversation opened from the host, as bulk sending does.
        page->addAndSendMsgToChat(QStringLiteral("Haruto Sato"), QStringLiteral("Thanks for waiting!"));
        EXPECT_TRUE(waitUntil([&] { return vmOf(page)->CurrentContact() == QLatin1String("Haruto Sato"); }, 30s));
        EXPECT_TRUE(waitUntil([&] {
            const QList<Row> now = rows(page);
            return now.size() >= 2 && now[1].text == QLatin1String("Thanks for waiting!");
        }));
        page->CloseBrowser();
    }
}

namespace {

// The workspace's composer over an account whose page is the local chat service's.
class LocalChatComposer : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        chat.start();
        gateway.start();
        Corvanti::Core::Net::ServerSettings s = Corvanti::Core::Net::ServerSettings::Current();
        s.AiGatewayBaseAddress = gateway.server().origin();
        serverSettings = std::make_unique<ScopedServerSettings>(s);
    }

    ChatServiceStandIn chat{{.customerMin = 600s, .customerMax = 600s, .replyMin = 200ms, .replyMax = 400ms}};
    AiGatewayStandIn gateway;
    std::unique_ptr<ScopedServerSettings> serverSettings;
};

QString inProduct(BaseApp *page, const QString &code)
{
    return evaluate(page->WebBrowser()->page(), code, QWebEngineScript::ApplicationWorld).toString();
}

} // namespace

// Chinese typed into the composer with sending Chinese refused: the first Enter puts the translation
// into the page's confirmation area, the second sends it, and the page shows it with the
// back-translation under it.
TEST_F(LocalChatComposer, TextTypedInTheComposerReachesThePageTranslated)
{
    const ScopedServiceBase base(chat.baseUrl());
    saveAccounts({{"1700000000401", "WhatsApp", 0, nullptr}});
    auto openAi = std::make_shared<Corvanti::Core::Service::OpenAiService>(store);
    Corvanti::Core::Models::OpenAiChatModel agent;
    agent.Name = QString::fromUtf8(ViewModel::LumeroVM::DefaultAgentName);
    agent.BuildIn = true;
    agent.Prompts = QStringLiteral("translate");
    openAi->AddOpenAiChat(agent);
    AppCenterView::ComposerServices services;
    services.openAiChat = std::make_shared<ViewModel::OpenAiChatVM>(openAi);
    services.translate = std::make_shared<Corvanti::Core::Service::TranslateService>(store);
    services.lumero = std::make_shared<ViewModel::LumeroVM>(
        std::make_shared<Corvanti::Core::Service::LumeroServices>(store), openAi, services.translate);
    // The account pages' translations go through the process's AI chat view model, as in the program.
    auto &ioc = Corvanti::Core::Utils::IocUtil::Instance();
    ioc.Builder().AddSingleton<ViewModel::OpenAiChatVM>(services.openAiChat);
    ioc.RegisterServices();
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries), AppCenterView::PageFactory{});
    w->SetComposerServices(services);
    w->resize(1400, 900);
    w->show();

    BaseApp *page = w->CurrentApp();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->WebUrl(), chat.baseUrl() + QStringLiteral("/web.whatsapp.com/"));
    ASSERT_TRUE(waitUntil([&] { return w->CurrentAppVM()->CurrentContact() == QLatin1String("Emma Clark"); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return !inProduct(page, Rows).contains(QLatin1String("null")); }, 30s));
    // Chinese is kept from being sent, so the translation must hold none.
    w->CurrentAppVM()->setSendInterceptChinese(true);
    w->CurrentAppVM()->setSendLangTarget(QStringLiteral("英语"));
    w->Lumero()->setTransRoute(QStringLiteral("GPT-5 mini"));

    const QString typed = QStringLiteral("我们明天早上可以发货。");
    auto *input = w->findChild<Corvanti::Controls::ElTextBox *>(QStringLiteral("msgInput"));
    ASSERT_NE(input, nullptr);
    input->SetText(typed);
    Corvanti::Testing::waitFor(w->TransMsg());
    const QString sent = AiGatewayStandIn::Translation(typed, QStringLiteral("英语"));
    ASSERT_FALSE(Corvanti::Core::Utils::TranslateHelper::ContainsChinese(sent)) << sent.toStdString();
    ASSERT_TRUE(w->IsSendMode());
    EXPECT_EQ(inProduct(page, QStringLiteral("window.Corvanti.ConfirmationMessage")), sent);
    EXPECT_EQ(inProduct(page, QStringLiteral("document.getElementById('corvanti-preview').textContent")), sent);
    EXPECT_EQ(inProduct(page, QStringLiteral("document.getElementById('corvanti-preview').style.display")), QString());
    EXPECT_EQ(inProduct(page, QStringLiteral("document.querySelector('.cs-input').innerText.trim()")), sent);
    // Before the second Enter the user sees it: the preview and the input are drawn inside the page's
    // view, and the composer keeps the typed text.
    const QString drawn = QStringLiteral(
        "(function (e) { var r = e.getBoundingClientRect(), s = getComputedStyle(e);"
        "  return r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 &&"
        "    r.right <= innerWidth && s.visibility !== 'hidden' && s.display !== 'none' && s.opacity !== '0' ?"
        "    e.innerText.trim() : ''; })(%1)");
    EXPECT_EQ(inProduct(page, drawn.arg(QStringLiteral("document.getElementById('corvanti-preview')"))), sent);
    EXPECT_EQ(inProduct(page, drawn.arg(QStringLiteral("document.querySelector('.cs-input')"))), sent);
    EXPECT_EQ(input->Text(), typed);
    EXPECT_EQ(w->findChild<QPushButton *>(QStringLiteral("send"))->text(), QStringLiteral("回车直接发送"));
    saveShot(w, QStringLiteral("composer-before-second-enter"));

    Corvanti::Testing::waitFor(w->TransMsg());
    const QString back = AiGatewayStandIn::Translation(sent, QStringLiteral("简体中文"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString shown = evaluate(page->WebBrowser()->page(), Rows).toString();
            return shown.contains(QStringLiteral("[\"%1\",\"%2\"]").arg(sent, back));
        },
        30s))
        << evaluate(page->WebBrowser()->page(), Rows).toString().toStdString();
    EXPECT_EQ(inProduct(page, QStringLiteral("document.querySelector('.cs-input').innerText.trim()")), QString());
}

// A page signed out of its service shows no message input: the second Enter says so, nothing is
// sent and the composer keeps the typed text and the armed translation.
TEST_F(LocalChatComposer, ASendIntoAPageThatIsNotSignedInFailsWithAMessage)
{
    const ScopedServiceBase base(chat.baseUrl());
    saveAccounts({{"1700000000402", "WhatsApp", 0, nullptr}});
    auto openAi = std::make_shared<Corvanti::Core::Service::OpenAiService>(store);
    Corvanti::Core::Models::OpenAiChatModel agent;
    agent.Name = QString::fromUtf8(ViewModel::LumeroVM::DefaultAgentName);
    agent.BuildIn = true;
    agent.Prompts = QStringLiteral("translate");
    openAi->AddOpenAiChat(agent);
    AppCenterView::ComposerServices services;
    services.openAiChat = std::make_shared<ViewModel::OpenAiChatVM>(openAi);
    services.translate = std::make_shared<Corvanti::Core::Service::TranslateService>(store);
    services.lumero = std::make_shared<ViewModel::LumeroVM>(
        std::make_shared<Corvanti::Core::Service::LumeroServices>(store), openAi, services.translate);
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries), AppCenterView::PageFactory{});
    w->SetComposerServices(services);
    w->resize(1400, 900);
    w->show();
    BaseApp *page = w->CurrentApp();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->CurrentAppVM()->CurrentContact() == QLatin1String("Emma Clark"); }, 60s));
    w->CurrentAppVM()->setSendInterceptChinese(false);
    auto *input = w->findChild<Corvanti::Controls::ElTextBox *>(QStringLiteral("msgInput"));
    ASSERT_NE(input, nullptr);
    input->SetText(Typed);
    Corvanti::Testing::waitFor(w->TransMsg());
    ASSERT_TRUE(w->IsSendMode());
    const int rowsBefore =
        int(Corvanti::Json::parse(evaluate(page->WebBrowser()->page(), Rows).toString().toUtf8()).size());

    // Signed out: the service shows its sign-in screen, without the conversation and its input.
    evaluate(page->WebBrowser()->page(), QStringLiteral("document.querySelector('.cs-input').remove(); 0"));
    // The message box, read and closed when it shows.
    auto said = std::make_shared<QString>();
    auto close = std::make_shared<std::function<void()>>();
    *close = [close, said] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) {
            QTimer::singleShot(20, *close);
            return;
        }
        for (QLabel *label : box->findChildren<QLabel *>())
            *said += label->text() + QLatin1Char('|');
        box->findChildren<QPushButton *>().first()->click();
        *close = nullptr; // ends the cycle
    };
    QTimer::singleShot(0, *close);
    Corvanti::Testing::waitFor(w->TransMsg());
    EXPECT_TRUE(said->contains(QString::fromUtf8(AppCenterView::PageOfflineText))) << said->toStdString();
    EXPECT_EQ(input->Text(), Typed);
    EXPECT_TRUE(w->IsSendMode());
    EXPECT_FALSE(w->findChild<QPushButton *>(QStringLiteral("send"))->isHidden());
    QTest::qWait(500);
    EXPECT_EQ(int(Corvanti::Json::parse(evaluate(page->WebBrowser()->page(), Rows).toString().toUtf8()).size()),
              rowsBefore);
}

namespace {

Corvanti::Http::Response fetch(QNetworkAccessManager &network, const QUrl &url)
{
    Corvanti::Http::Request request;
    request.url = url;
    request.timeout = std::chrono::seconds(20);
    return Corvanti::Testing::waitFor(Corvanti::Http::SendAsync(&network, std::move(request)));
}

} // namespace

// The service serves each service's page below its host's path, at the customer's own pace unless
// told otherwise, also to a request in a proxy's absolute form, and nothing for other paths.
TEST(ChatServiceStandInTest, ServesEachServicesPageBelowItsHostsPath)
{
    ChatServiceStandIn chat;
    chat.start();
    QNetworkAccessManager network;
    const auto whatsapp = fetch(network, QUrl(chat.baseUrl() + QStringLiteral("/web.whatsapp.com/")));
    ASSERT_EQ(whatsapp.status, 200);
    EXPECT_TRUE(whatsapp.body.contains(R"("family":"WhatsApp")"));
    EXPECT_TRUE(whatsapp.body.contains(R"("customerMin":20000)"));
    EXPECT_TRUE(whatsapp.body.contains(R"("customerMax":40000)"));
    EXPECT_TRUE(whatsapp.body.contains(R"(<script src="/_chat/chat.js">)"));
    EXPECT_TRUE(fetch(network, QUrl(chat.baseUrl() + QStringLiteral("/_chat/chat.js"))).body.contains("LAYOUTS"));
    EXPECT_EQ(fetch(network, QUrl(chat.baseUrl() + QStringLiteral("/example.com/"))).status, 404);

    // Through a proxy the target comes in absolute form, naming whatever host the page was opened on.
    QNetworkAccessManager proxied;
    proxied.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), chat.port()));
    const auto messenger = fetch(proxied, QUrl(QStringLiteral("http://chat.standin.test/www.messenger.com/t/1002")));
    ASSERT_EQ(messenger.status, 200);
    EXPECT_TRUE(messenger.body.contains(R"("family":"Messenger")"));
    EXPECT_TRUE(messenger.body.contains(R"("threadPath":"/www.messenger.com/t/")"));
}

// A translation into a foreign language holds no Chinese, whatever it was from; one into Chinese
// keeps the text as it came; a text already in the language comes back as it is.
TEST(AiGatewayStandInTest, TranslationsIntoForeignLanguagesHoldNoChineseIntoChineseKeepTheTextAndATextInItsLanguageStays)
{
    using Corvanti::Core::Utils::TranslateHelper;
    const QString chinese = QStringLiteral("您好，明天发货。");
    for (const char *language : {"英语", "日语", "西班牙语", "斯瓦希里语", "en"}) {
        const QString out = AiGatewayStandIn::Translation(chinese, QString::fromUtf8(language));
        EXPECT_FALSE(TranslateHelper::ContainsChinese(out)) << language << ": " << out.toStdString();
        EXPECT_NE(out, AiGatewayStandIn::Translation(QStringLiteral("您好"), QString::fromUtf8(language)));
    }
    EXPECT_EQ(AiGatewayStandIn::Translation(QStringLiteral("Hello."), QStringLiteral("英语")), QStringLiteral("[en] Hello."));
    EXPECT_EQ(AiGatewayStandIn::Translation(QStringLiteral("Hello"), QStringLiteral("简体中文")),
              QStringLiteral("[简体中文] Hello"));
    EXPECT_EQ(AiGatewayStandIn::Translation(chinese, QStringLiteral("繁体中文")), QStringLiteral("[繁体中文] ") + chinese);
    // A text already in the language comes back as it is; into another language it is translated.
    for (const char *language : {"英语", "简体中文"}) {
        const QString once = AiGatewayStandIn::Translation(chinese, QString::fromUtf8(language));
        EXPECT_EQ(AiGatewayStandIn::Translation(once, QString::fromUtf8(language)), once) << language;
    }
    EXPECT_EQ(AiGatewayStandIn::Translation(QStringLiteral("[en] Hello."), QStringLiteral("简体中文")),
              QStringLiteral("[简体中文] [en] Hello."));
    EXPECT_EQ(AiGatewayStandIn::Translation(QStringLiteral("[en] Hello."), QStringLiteral("日语")),
              QStringLiteral("[ja] [en] Hello."));
}

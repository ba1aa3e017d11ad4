// The page on screen in the workspace is the one the right-side tools act on: the workspace itself
// makes it the selected account (nothing here sets the holder), and an entry without accounts
// leaves none. The quick replies send into it, the proxy test answers for its account, and the
// bulk panel lists its contacts and sends to them on the local chat service's page.

#include "tests/shell/workspace/WorkspaceTestSupport.h"
#include "tests/support/ClosedPort.h"

#include "core/backend/Services.h"
#include "core/browser/MyWebBrowser.h"
#include "core/service/ContractReader.h"
#include "shell/controls/ListBox.h"
#include "shell/settings/SettingsPrompts.h"
#include "shell/settings/SystemProxyVM.h"
#include "shell/signin/SignInSettings.h"
#include "shell/tools/GroupMessageView.h"
#include "shell/tools/GroupMessageVM.h"
#include "shell/tools/QuickReplyVM.h"
#include "shell/tools/ReplyPanels.h"
#include "tests/shell/pages/ScopedServiceBase.h"
#include "tests/standin/ChatServiceStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::enumAppType;
using namespace std::chrono_literals;

namespace {

QString contactLine(QWidget *view)
{
    QString text;
    for (QLabel *label : view->findChild<QWidget *>(QStringLiteral("contactLine"))->findChildren<QLabel *>())
        text += label->text();
    return text;
}

QObject *selected()
{
    return Core::Utils::CurrentAppUtil::Instance().App();
}

// A page that notes what it is asked to send.
class SendingPage : public BaseApp {
public:
    using BaseApp::BaseApp;
    QStringList sent;
    void SendMsg(const QString &msg) override { sent << msg; }
};

AppCenterView::PageFactory sendingPages()
{
    return [](enumAppType type, const QString &id) -> std::unique_ptr<BaseApp> {
        auto page = std::make_unique<SendingPage>(id);
        page->setAppType(type);
        page->setWebUrl(QStringLiteral("about:blank"));
        return page;
    };
}

class Templates : public SupabaseClient::Service::IQuickReplyService {
public:
    QList<SupabaseClient::Models::QuickReplyModel> rows;
    QCoro::Task<QList<SupabaseClient::Models::QuickReplyModel>> GetQuickReplyList(QString, bool, QString,
                                                                                    QString) override
    {
        const auto copy = rows;
        co_return copy;
    }
    QCoro::Task<QList<SupabaseClient::Models::QuickReplyModel>> GetQuickReplyLable(QString, bool) override
    {
        const auto copy = rows;
        co_return copy;
    }
    QCoro::Task<QList<SupabaseClient::Models::QuickReplyModel>> GetQuickReplyList() override { co_return {}; }
    QCoro::Task<std::optional<SupabaseClient::Models::QuickReplyModel>> Insert(
        SupabaseClient::Models::QuickReplyModel) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<bool> UpdateQuickReply(SupabaseClient::Models::QuickReplyModel) override { co_return false; }
    QCoro::Task<bool> DeleteQuickReply(int) override { co_return false; }
};

// A port of this machine on which nothing listens, held for the whole run.
quint16 freePort()
{
    static const Corvanti::Testing::ClosedPort held;
    EXPECT_NE(held.port(), 0);
    return held.port();
}

} // namespace

TEST_F(WorkspaceTest, TheSelectedAccountIsThePageOnScreenAndNoneForAnEntryWithoutAccounts)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}, {"w2", "WhatsApp", 1, nullptr}});
    QObject entries;
    auto *whatsApp = kindEntry("WhatsApp", enumAppType::WhatsApp, &entries);
    AppCenterView *w = open(whatsApp);
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_NE(w->CurrentApp(), nullptr);
    EXPECT_EQ(selected(), w->CurrentApp());
    EXPECT_EQ(w->CurrentApp()->ID(), QStringLiteral("w1"));

    auto *list = w->findChild<Controls::ListBox *>(QStringLiteral("tabList"));
    ASSERT_EQ(list->Entries().size(), 2);
    QTest::mouseClick(list->Entries()[1], Qt::LeftButton);
    ASSERT_EQ(w->CurrentApp()->ID(), QStringLiteral("w2"));
    EXPECT_EQ(selected(), w->CurrentApp());
    w->CurrentAppVM()->setCurrentContact(QStringLiteral("Alice"));
    EXPECT_EQ(contactLine(w), QStringLiteral("当前联系人：Alice  设置：全局设置"));

    // The Telegram entry has no account: nothing of the WhatsApp page stays selected.
    mainVm->setCurrentAppType(kindEntry("Telegram", enumAppType::Telegram, &entries));
    EXPECT_EQ(selected(), nullptr);
    EXPECT_EQ(w->CurrentApp(), nullptr);
    EXPECT_EQ(w->CurrentAppVM(), nullptr);
    EXPECT_TRUE(shownPages().isEmpty());
    EXPECT_EQ(contactLine(w), QStringLiteral("当前联系人：未选中联系人  设置：全局设置"));

    mainVm->setCurrentAppType(whatsApp);
    ASSERT_NE(w->CurrentApp(), nullptr);
    EXPECT_EQ(selected(), w->CurrentApp());
    EXPECT_EQ(shownPages(), QStringList({"w1"}));
}

TEST_F(WorkspaceTest, AQuickReplyGoesIntoThePageOnScreenAndNowhereWithoutOne)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}, {"w2", "WhatsApp", 1, nullptr}});
    QObject entries;
    auto *whatsApp = kindEntry("WhatsApp", enumAppType::WhatsApp, &entries);
    AppCenterView *w = open(whatsApp, sendingPages());
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto *list = w->findChild<Controls::ListBox *>(QStringLiteral("tabList"));
    ASSERT_EQ(list->Entries().size(), 2);
    QTest::mouseClick(list->Entries()[1], Qt::LeftButton);

    auto service = std::make_shared<Templates>();
    SupabaseClient::Models::QuickReplyModel row;
    row.name = QStringLiteral("Shipping");
    row.label = QStringLiteral("orders");
    row.content = QStringLiteral("Your order ships tomorrow.");
    service->rows = {row};
    auto *vm = new Tools::QuickReplyVM(service);
    Tools::QuickReplyView panel(vm); // sends as the program's panel does
    panel.resize(220, 500);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    Testing::waitFor(vm->GetQuickReplyList());
    QCoreApplication::processEvents();
    auto *send = panel.findChild<QPushButton *>(QStringLiteral("sendButton"));
    ASSERT_NE(send, nullptr);

    send->click();
    QStringList sent[2];
    for (int i = 0; i < 2; ++i)
        sent[i] = static_cast<SendingPage *>(w->AppList()[i])->sent;
    EXPECT_TRUE(sent[0].isEmpty());
    EXPECT_EQ(sent[1], QStringList{QStringLiteral("Your order ships tomorrow.")});

    mainVm->setCurrentAppType(kindEntry("Telegram", enumAppType::Telegram, &entries));
    send->click();
    for (BaseApp *page : w->AppList())
        EXPECT_EQ(static_cast<SendingPage *>(page)->sent.size(), page->ID() == QLatin1String("w2") ? 1 : 0);
}

TEST_F(WorkspaceTest, TheProxyTestOfThePageOnScreenSaysWhyAProxyThatDoesNotListenFails)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    LocalHttpServer echo;
    echo.route("GET", "/ip", HttpResponse::text(200, "203.0.113.7\n"));
    echo.start();
    const SignIn::SignInSettings before = SignIn::SignInSettings::Current();
    SignIn::SignInSettings signIn = before;
    signIn.PublicIpUrl = echo.url(QStringLiteral("/ip")).toString();
    SignIn::SignInSettings::SetCurrent(signIn);
    QList<QStringList> shown;
    Settings::SettingsPrompts::SetHandlers(
        [&](const QString &text, const QString &caption) { shown.append({text, caption}); },
        [](const QString &, const QString &) { return false; });

    Settings::SystemProxyVM proxy(std::make_shared<Core::Service::SystemProxyService>(store));
    proxy.Init(w->CurrentAppVM());
    proxy.setProxyProtocol(QStringLiteral("HTTP"));
    proxy.setHost(QStringLiteral("127.0.0.1"));
    proxy.setPort(freePort());
    Testing::waitFor(proxy.Save());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0][0].startsWith(QStringLiteral("测试代理错误，错误消息"))) << shown[0][0].toStdString();
    EXPECT_GT(shown[0][0].size(), QStringLiteral("测试代理错误，错误消息").size()); // the failure's own message
    EXPECT_EQ(shown[0][1], QStringLiteral("错误"));
    EXPECT_EQ(echo.requestCount(), 0);
    const auto stored = std::make_shared<Core::Service::SystemProxyService>(store)->GetSystemProxy(
        QString::fromLatin1(UserId), QStringLiteral("w1"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Port, proxy.Port());

    Settings::SettingsPrompts::SetHandlers({}, {});
    SignIn::SignInSettings::SetCurrent(before);
}

// The bulk panel on the local chat service's WhatsApp page: once the page on screen has loaded,
// the panel lists that page's contacts; two chosen ones each get the message in their own chat.
TEST_F(WorkspaceTest, TheBulkPanelSendsToTwoContactsOfThePageOnScreen)
{
    ChatServiceStandIn chat;
    chat.start();
    ScopedServiceBase base(chat.baseUrl());
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries), AppCenterView::PageFactory{});
    w->resize(1200, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    Tools::GroupMessageView panel; // its view model as the program makes it
    panel.resize(420, 900);
    panel.show();
    QListWidget *existing = panel.ExistingList();
    ASSERT_TRUE(waitUntil([&] { return existing->count() == 4; }, 60s))
        << existing->count() << " contacts; loaded: "
        << Core::Utils::CurrentAppUtil::Instance().FinishLoadedAppId().toStdString();
    EXPECT_EQ(Core::Utils::CurrentAppUtil::Instance().FinishLoadedAppId(), QStringLiteral("w1"));

    const QString message = QStringLiteral("Our shop opens at nine tomorrow.");
    panel.findChild<QPlainTextEdit *>(QStringLiteral("message"))->setPlainText(message);
    for (QSpinBox *span : panel.findChildren<QSpinBox *>())
        span->setValue(1);
    QStringList chosen;
    for (int row : {1, 3}) {
        QListWidgetItem *item = existing->item(row);
        existing->scrollToItem(item);
        QTest::mouseClick(existing->viewport(), Qt::LeftButton, {}, existing->visualItemRect(item).center());
        chosen << item->text();
    }
    ASSERT_EQ(existing->selectedItems().size(), 2);
    panel.StartButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            return panel.LogList()->count() > 0 &&
                   panel.LogList()->item(panel.LogList()->count() - 1)->text() == QStringLiteral("发送完毕!");
        },
        30s));

    // Each chosen contact's chat holds the message as sent by the user; the others do not.
    QWebEnginePage *web = w->CurrentApp()->WebBrowser()->page();
    QStringList reached;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonObject chats =
                QJsonDocument::fromJson(
                    evaluate(web, QStringLiteral("localStorage.getItem('chat-service:/web.whatsapp.com/')")).toString().toUtf8())
                    .object()
                    .value(QStringLiteral("chats"))
                    .toObject();
            reached.clear();
            for (auto it = chats.begin(); it != chats.end(); ++it)
                for (const QJsonValue &m : it.value().toObject().value(QStringLiteral("messages")).toArray())
                    if (m.toObject().value(QStringLiteral("out")).toBool() &&
                        m.toObject().value(QStringLiteral("text")).toString() == message)
                        reached << it.key();
            return reached.size() >= 2;
        },
        30s))
        << reached.join(QLatin1Char(',')).toStdString();
    // The stand-in's chats are keyed by contact number; the list names each by its chat id.
    const QStringList wanted = {QStringLiteral("1002"), QStringLiteral("1004")};
    EXPECT_EQ(reached, wanted) << chosen.join(QLatin1Char(',')).toStdString();
}

#include "shell/settings/SystemProxyVM.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "shell/controls/ControlBase.h"
#include "shell/settings/ProxySettingsView.h"

#include "tests/support/Screenshots.h"
#include "tests/shell/settings/SettingsTestSupport.h"
#include "tests/support/LocalProxyServer.h"

#include <QTest>
#include <QTimer>

namespace Corvanti::Testing {
namespace {

using Core::Models::SystemProxyModel;
using Settings::SystemProxyVM;

// The page view model of one account: only its id matters here.
class PageVm : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    CORVANTI_OBSERVABLE(QString, ID)
public:
    explicit PageVm(const QString &id) { setID(id); }
};

// A page view model with the account's name, as the workspace's pages have.
class NamedPageVm : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    CORVANTI_OBSERVABLE(QString, ID)
    CORVANTI_OBSERVABLE(QString, AppName)
public:
    NamedPageVm(const QString &id, const QString &name)
    {
        setID(id);
        setAppName(name);
    }
};

// The selected account's hosted page, as the workspace sets it.
class Page : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID)
public:
    explicit Page(QString id) : m_id(std::move(id)) {}
    QString ID() const { return m_id; }

private:
    QString m_id;
};

void settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class SystemProxyVMTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("all_proxy");
    }

    void select(const QString &id)
    {
        page = std::make_unique<Page>(id);
        Core::Utils::CurrentAppUtil::Instance().setApp(page.get());
    }

    SystemProxyModel row(const QString &app, const LocalProxyServer &proxy, const QString &user,
                         const QString &password)
    {
        SystemProxyModel r;
        r.AppID = app;
        r.UserId = QString::fromLatin1(UserId);
        r.UseProxy = true;
        r.ProxyProtocol = QStringLiteral("HTTP");
        r.Host = QStringLiteral("127.0.0.1");
        r.Port = proxy.port();
        r.UserName = user;
        r.Password = password;
        return r;
    }

    std::optional<SystemProxyModel> stored(const QString &app)
    {
        return proxies->GetSystemProxy(QString::fromLatin1(UserId), app);
    }

    std::unique_ptr<Page> page;
};

// Switched off, the proxy is stored off with its fields, and the account loads off again (the next
// start's panel); the test button still probes through the entered proxy.
TEST_F(SystemProxyVMTest, SwitchedOffTheProxyIsStoredOffAndLoadsOffButTheTestStillProbes)
{
    LocalProxyServer proxy;
    proxy.start();
    select(QStringLiteral("A"));
    PageVm a(QStringLiteral("A"));
    proxies->AddSystemProxy(row(QStringLiteral("A"), proxy, {}, {}));
    SystemProxyVM vm(proxies);
    vm.Init(&a);
    ASSERT_TRUE(proxy.waitForRequests(1));
    settle();
    ASSERT_EQ(vm.ProxyIP(), QStringLiteral("203.0.113.7\n"));

    vm.setUseProxy(false);
    settle();
    EXPECT_EQ(vm.ProxyIP(), QString::fromLatin1(SystemProxyVM::ProxyOff));
    ASSERT_TRUE(stored(QStringLiteral("A")));
    EXPECT_FALSE(stored(QStringLiteral("A"))->UseProxy);
    EXPECT_EQ(stored(QStringLiteral("A"))->Port, proxy.port()); // the fields stay for the next switch-on

    proxy.clearRequests();
    SystemProxyVM again(proxies);
    again.Init(&a);
    settle();
    EXPECT_FALSE(again.UseProxy());
    EXPECT_EQ(again.ProxyIP(), QString::fromLatin1(SystemProxyVM::ProxyOff));
    EXPECT_FALSE(stored(QStringLiteral("A"))->UseProxy);
    EXPECT_TRUE(proxy.requests().isEmpty());

    Testing::waitFor(vm.Save());
    EXPECT_FALSE(stored(QStringLiteral("A"))->UseProxy);
    EXPECT_EQ(proxy.requests().size(), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().text, QStringLiteral("测试代理成功"));
}

// A test of the proxy still on its way when the proxy is switched off shows no exit address when it
// lands: the panel says the proxy is off.
TEST_F(SystemProxyVMTest, ATestStillOnItsWayWhenTheProxyIsSwitchedOffShowsNoExitAddress)
{
    LocalProxyServer proxy;
    proxy.start();
    HttpResponse slow = HttpResponse::text(200, "203.0.113.7\n");
    slow.delay = std::chrono::milliseconds(700);
    echo.route("GET", "/slow-ip", slow);
    SignIn::SignInSettings signIn;
    signIn.PublicIpUrl = echo.url(QStringLiteral("/slow-ip")).toString();
    SignIn::SignInSettings::SetCurrent(signIn);
    select(QStringLiteral("A"));
    PageVm a(QStringLiteral("A"));
    SystemProxyModel off = row(QStringLiteral("A"), proxy, {}, {});
    off.UseProxy = false;
    proxies->AddSystemProxy(off);
    SystemProxyVM vm(proxies);
    vm.Init(&a);
    ASSERT_EQ(vm.ProxyIP(), QString::fromLatin1(SystemProxyVM::ProxyOff));

    vm.setUseProxy(true);
    ASSERT_TRUE(proxy.waitForRequests(1));
    vm.setUseProxy(false);
    EXPECT_EQ(vm.ProxyIP(), QString::fromLatin1(SystemProxyVM::ProxyOff));
    settle(1500); // the answer has landed meanwhile
    EXPECT_EQ(vm.ProxyIP(), QString::fromLatin1(SystemProxyVM::ProxyOff));
}

TEST_F(SystemProxyVMTest, LoadingAnotherAccountNeverSendsTheFirstOnesCredentialsToItsProxy)
{
    LocalProxyServer proxyA, proxyB;
    proxyA.requireCredentials("alice", "secret-a");
    proxyB.requireCredentials("bob", "secret-b");
    proxyA.start();
    proxyB.start();
    proxies->AddSystemProxy(row(QStringLiteral("A"), proxyA, QStringLiteral("alice"), QStringLiteral("secret-a")));
    proxies->AddSystemProxy(row(QStringLiteral("B"), proxyB, QStringLiteral("bob"), QStringLiteral("secret-b")));
    PageVm a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C"));
    SystemProxyVM vm(proxies);

    select(QStringLiteral("A"));
    vm.Init(&a);
    settle();
    select(QStringLiteral("B"));
    vm.Init(&b);
    settle(800);
    EXPECT_FALSE(proxyB.sawCredentials("alice", "secret-a"));
    EXPECT_TRUE(proxyB.sawCredentials("bob", "secret-b"));
    // One probe once B is loaded, never with half-loaded fields (B's user without its password).
    int withCredentials = 0;
    for (const ProxyRequest &r : proxyB.requests()) {
        EXPECT_TRUE(r.proxyAuthorization.isEmpty() ||
                    r.proxyAuthorization == "Basic " + QByteArray("bob:secret-b").toBase64())
            << r.proxyAuthorization.toStdString();
        withCredentials += r.proxyAuthorization.isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(withCredentials, 1);
    EXPECT_EQ(vm.ProxyIP(), QStringLiteral("203.0.113.7\n"));
    for (const ProxyRequest &r : proxyA.requests())
        EXPECT_NE(r.proxyAuthorization, "Basic " + QByteArray("bob:secret-b").toBase64());
    EXPECT_EQ(stored(QStringLiteral("B"))->UserName, QStringLiteral("bob"));
    EXPECT_EQ(stored(QStringLiteral("A"))->Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored(QStringLiteral("A"))->Port, proxyA.port());

    // A new account starts empty instead of inheriting B's switch and credentials.
    select(QStringLiteral("C"));
    vm.Init(&c);
    settle();
    const auto fresh = stored(QStringLiteral("C"));
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->UseProxy);
    EXPECT_TRUE(fresh->UserName.isEmpty());
    EXPECT_TRUE(fresh->Password.isEmpty());
    EXPECT_EQ(vm.ProxyIP(), QString::fromLatin1(SystemProxyVM::ProxyOff));
}

TEST_F(SystemProxyVMTest, NothingHappensWithoutASelectedAccount)
{
    LocalProxyServer proxy;
    proxy.start();
    SystemProxyVM vm(proxies);
    vm.Init(nullptr);
    vm.setUseProxy(true);
    vm.setProxyProtocol(QStringLiteral("HTTP"));
    vm.setHost(QStringLiteral("127.0.0.1"));
    vm.setPort(proxy.port());
    Testing::waitFor(vm.Save());
    settle();
    EXPECT_TRUE(proxy.requests().isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

// Pressing "测试代理" with the protocol or the host empty says at once, in the interface's language,
// what is missing; nothing is stored and no request leaves.
TEST_F(SystemProxyVMTest, ATestWithEmptyFieldsSaysAtOnceWhatIsMissing)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    const QString culture = globals.GlobalCultureName();
    struct Case {
        const char *culture;
        QString protocol, host, expected, caption;
    };
    const QList<Case> cases = {
        {"zh-CN", {}, {}, QStringLiteral("代理协议不能为空"), QStringLiteral("错误")},
        {"zh-CN", QStringLiteral("HTTP"), {}, QStringLiteral("主机不能为空"), QStringLiteral("错误")},
        {"en-US",
         {},
         QStringLiteral("127.0.0.1"),
         QStringLiteral("The proxy protocol must not be empty"),
         QStringLiteral("Error")},
        {"en-US", QStringLiteral("HTTP"), {}, QStringLiteral("The host must not be empty"), QStringLiteral("Error")},
    };
    LocalProxyServer proxy;
    proxy.start();
    select(QStringLiteral("A"));
    PageVm a(QStringLiteral("A"));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.culture) + " " + c.expected.toStdString());
        globals.setGlobalCultureName(QString::fromLatin1(c.culture));
        SystemProxyVM vm(proxies);
        vm.Init(&a);
        vm.setProxyProtocol(c.protocol);
        vm.setHost(c.host);
        vm.setPort(proxy.port());
        shown.clear();
        QCoro::Task<void> test = vm.Save();
        // Said before the test returns to the event loop: no waiting on a network.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().text, c.expected);
        EXPECT_EQ(shown.first().caption, c.caption);
        Testing::waitFor(std::move(test));
        EXPECT_TRUE(proxy.requests().isEmpty());
    }
    globals.setGlobalCultureName(culture);
}

// The panel names the account as the user named it, and follows a rename or another account.
TEST_F(SystemProxyVMTest, ThePanelShowsTheAccountsName)
{
    select(QStringLiteral("179838687501"));
    NamedPageVm a(QStringLiteral("179838687501"), QStringLiteral("Sales desk"));
    Settings::ProxySettingsView view;
    view.SetDataContext(&a);
    auto *name = view.findChild<QLabel *>(QStringLiteral("accountName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Sales desk"));
    a.setAppName(QStringLiteral("Support"));
    EXPECT_EQ(name->text(), QStringLiteral("Support"));
    view.resize(200, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    saveShot(&view, QStringLiteral("proxy-panel"));

    NamedPageVm b(QStringLiteral("179838687502"), QStringLiteral("After hours"));
    view.SetDataContext(&b);
    EXPECT_EQ(name->text(), QStringLiteral("After hours"));
    // An account without a name is known by its id.
    b.setAppName(QString());
    EXPECT_EQ(name->text(), QStringLiteral("179838687502"));
}

TEST_F(SystemProxyVMTest, TheSystemProxyIsAskedOnlyAboutTheConfiguredProbeAddress)
{
    // The system's proxy, as the environment gives it on this platform.
    qputenv("http_proxy", "http://10.20.30.40:3128");
    struct Case {
        const char *probe;
        const char *host;
        int port;
    };
    for (const Case c : {Case{"http://127.0.0.1:9/", "10.20.30.40", 3128}, Case{nullptr, "", 0}, Case{"  ", "", 0}}) {
        SCOPED_TRACE(c.probe ? c.probe : "unset");
        if (c.probe)
            qputenv("CORVANTI_SYSTEM_PROXY_PROBE_URL", c.probe);
        else
            qunsetenv("CORVANTI_SYSTEM_PROXY_PROBE_URL");
        const QString id = QStringLiteral("N%1").arg(c.port) + QString::fromLatin1(c.probe ? c.probe : "");
        select(id);
        PageVm account(id);
        SystemProxyVM vm(proxies);
        vm.Init(&account);
        EXPECT_EQ(vm.Host(), QString::fromLatin1(c.host));
        EXPECT_EQ(vm.Port(), c.port);
        EXPECT_EQ(vm.ProxyProtocol(), c.port ? QStringLiteral("HTTP") : QString());
        EXPECT_EQ(SystemProxyVM::ProbeAddress(), QString::fromLatin1(c.probe ? c.probe : "").trimmed());
    }
    qunsetenv("CORVANTI_SYSTEM_PROXY_PROBE_URL");
    qunsetenv("http_proxy");
}

} // namespace
} // namespace Corvanti::Testing

#include "SystemProxyVMTest.moc"

#include "core/browser/CefHelper.h"

#include "common/Errors.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/net/ServerSettings.h"
#include "core/utils/IocUtil.h"
#include "tests/core/backend/BackendTestSupport.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/TestCertificate.h"

#include <QTest>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace Corvanti::Core;
using namespace Corvanti::Testing;
using Corvanti::SupabaseClient::BackendClient;

namespace {

class Popup : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        allowEngineAsRoot();
        site.route("GET", "/terms", HttpResponse::text(200, "<html><body>terms</body></html>", "text/html"));
        site.start();
        savedSettings = Net::ServerSettings::Current();
        auto settings = savedSettings;
        settings.WebSiteBaseAddress = QStringLiteral("https://www.brevanto.test");
        Net::ServerSettings::SetCurrent(settings);
        useBackend(client);

        store = QWebEngineProfile::defaultProfile()->cookieStore();
        store->deleteAllCookies();
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded,
                         [this](const QNetworkCookie &c) { added.append(c); });
    }

    void TearDown() override
    {
        QObject::disconnect(store, nullptr, nullptr, nullptr);
        for (QWebEngineView *view : std::as_const(opened))
            delete view;
        useBackend(nullptr);
        Net::ServerSettings::SetCurrent(savedSettings);
    }

    static void useBackend(std::shared_ptr<BackendClient> backend)
    {
        auto &ioc = Corvanti::Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<BackendClient>(std::move(backend));
        ioc.RegisterServices();
    }

    QWebEngineView *open()
    {
        QWebEngineView *view =
            CefHelper::OpenCefPopup(site.url(QStringLiteral("/terms")).toString(), QStringLiteral("CEF Popup"));
        opened.append(view);
        return view;
    }

    // Makes the secure test server the product web site, opens its terms page in a pop-up and waits
    // for it to load.
    QWebEngineView *openOnSecureSite(LocalHttpServer &secure)
    {
        auto settings = Net::ServerSettings::Current();
        settings.WebSiteBaseAddress = secure.url(QStringLiteral("/")).toString();
        Net::ServerSettings::SetCurrent(settings);
        QWebEngineView *view =
            CefHelper::OpenCefPopup(secure.url(QStringLiteral("/terms")).toString(), QStringLiteral("CEF Popup"));
        opened.append(view);
        // The test site's certificate is its own.
        QObject::connect(view->page(), &QWebEnginePage::certificateError,
                         [](QWebEngineCertificateError error) { error.acceptCertificate(); });
        bool loaded = false;
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
        EXPECT_TRUE(waitUntil([&] { return loaded; }, std::chrono::seconds(20)));
        QObject::disconnect(view->page(), &QWebEnginePage::loadFinished, nullptr, nullptr);
        return view;
    }

    QList<QNetworkCookie> sessionCookies() const
    {
        QList<QNetworkCookie> out;
        for (const auto &c : added)
            if (c.name().endsWith('_'))
                out.append(c);
        return out;
    }

    LocalHttpServer site;
    Net::ServerSettings savedSettings;
    QWebEngineCookieStore *store = nullptr;
    QList<QNetworkCookie> added;
    QList<QPointer<QWebEngineView>> opened;
};

} // namespace

TEST_F(Popup, ABlankAddressIsRefused)
{
    try {
        CefHelper::OpenCefPopup(QStringLiteral("  "), QStringLiteral("CEF Popup"));
        FAIL() << "no failure";
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.paramName(), QStringLiteral("url"));
        EXPECT_EQ(e.message(), QStringLiteral("URL 不能为空。"));
    }
    EXPECT_EQ(CefHelper::PopupClientCount(), 0);
}

TEST_F(Popup, SignedInTheSiteGetsTheSessionAsThreeSecureCookiesForADay)
{
    signIn();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QWebEngineView *view = open();
    ASSERT_TRUE(waitUntil([&] { return sessionCookies().size() == 3; })) << sessionCookies().size();
    EXPECT_TRUE(view->isWindow());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("CEF Popup"));

    const QList<QNetworkCookie> cookies = sessionCookies();
    QStringList names;
    for (const QNetworkCookie &c : cookies) {
        names.append(QString::fromLatin1(c.name()));
        EXPECT_TRUE(c.isSecure());
        EXPECT_TRUE(c.isHttpOnly());
        EXPECT_EQ(c.path(), QStringLiteral("/"));
        EXPECT_TRUE(c.domain().endsWith(QLatin1String("www.brevanto.test"))) << c.domain().toStdString();
        const qint64 lifetime = before.secsTo(c.expirationDate());
        EXPECT_GT(lifetime, 86400 - 120);
        EXPECT_LE(lifetime, 86400 + 120);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("ACCESS_TOKEN_"), QStringLiteral("USER_ID_"),
                                  QStringLiteral("REFRESH_TOKEN_")}));
    EXPECT_EQ(cookies.value(0).value(), QByteArray("tok-1"));
    EXPECT_EQ(cookies.value(1).value(), kUserId.toUtf8());
    EXPECT_EQ(cookies.value(2).value(), QByteArray("ref-1"));

    // The engine reports cookies without their same-site policy; what it was handed carries it.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    for (const QNetworkCookie &c :
         CefHelper::SessionCookies(*client->CurrentSession(), QStringLiteral("www.brevanto.test"), now)) {
        const QByteArray raw = c.toRawForm();
        EXPECT_TRUE(raw.contains("; SameSite=Lax")) << raw.toStdString();
        EXPECT_TRUE(raw.contains("; secure")) << raw.toStdString();
        EXPECT_TRUE(raw.contains("; HttpOnly")) << raw.toStdString();
        EXPECT_EQ(c.expirationDate(), now.addDays(1));
    }
}

TEST_F(Popup, SignedInTheSitesFirstRequestCarriesTheSessionWhichItsScriptsCannotRead)
{
    LocalHttpServer secure;
    secure.route("GET", "/terms", HttpResponse::text(200, "<html><body>terms</body></html>", "text/html"));
    secure.start(TestCertificate::shared());
    signIn();
    QWebEngineView *view = openOnSecureSite(secure);

    const auto requests = secure.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().path, QByteArray("/terms"));
    EXPECT_EQ(requests.first().header("Cookie"),
              "ACCESS_TOKEN_=tok-1; USER_ID_=" + kUserId.toUtf8() + "; REFRESH_TOKEN_=ref-1");
    EXPECT_EQ(evaluate(view->page(), QStringLiteral("document.cookie")).toString(), QString());
}

TEST_F(Popup, TheSessionGoesWithALinkFromAnotherSiteButNotWithAFormPostedFromIt)
{
    LocalHttpServer secure;
    for (const QByteArray path : {"/terms", "/linked"})
        secure.route("GET", path, HttpResponse::text(200, "<html><body>site</body></html>", "text/html"));
    secure.route("POST", "/posted", HttpResponse::text(200, "<html><body>posted</body></html>", "text/html"));
    secure.start(TestCertificate::shared());
    // localhost and 127.0.0.1 are two sites.
    LocalHttpServer other;
    other.route("GET", "/from",
                HttpResponse::text(200,
                                   "<html><body><a id='go' href='" + secure.url(QStringLiteral("/linked")).toEncoded() +
                                       "'>go</a><form method='post' action='" +
                                       secure.url(QStringLiteral("/posted")).toEncoded() +
                                       "'><input name='a' value='1'></form></body></html>",
                                   "text/html"));
    other.start();
    const QUrl from(QStringLiteral("http://localhost:%1/from").arg(other.port()));
    signIn();
    QWebEngineView *view = openOnSecureSite(secure);
    const auto cookieOf = [&](const QByteArray &path) -> std::optional<QByteArray> {
        for (const auto &r : secure.requests())
            if (r.path == path)
                return r.header("Cookie");
        return std::nullopt;
    };

    ASSERT_TRUE(loadAndWait(view, from));
    // The linked page must have loaded before the next load starts: its end, reported under that
    // load, would otherwise end the wait for it while the linked page is still the one shown.
    bool linkedLoaded = false;
    const auto linked = QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool ok) {
        linkedLoaded = ok && view->page()->url().path() == QLatin1String("/linked");
    });
    evaluate(view->page(), QStringLiteral("document.getElementById('go').click(); 0"));
    ASSERT_TRUE(waitUntil([&] { return linkedLoaded; }, std::chrono::seconds(20)));
    QObject::disconnect(linked);
    ASSERT_TRUE(cookieOf("/linked").has_value());
    EXPECT_TRUE(cookieOf("/linked")->contains("ACCESS_TOKEN_=tok-1")) << cookieOf("/linked")->toStdString();

    ASSERT_TRUE(loadAndWait(view, from));
    evaluate(view->page(), QStringLiteral("document.forms[0].submit(); 0"));
    ASSERT_TRUE(waitUntil([&] { return cookieOf("/posted").has_value(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(cookieOf("/posted")->contains("ACCESS_TOKEN_")) << cookieOf("/posted")->toStdString();
}

TEST_F(Popup, SignedOutItOpensWithoutCookies)
{
    QWebEngineView *view = open();
    bool loaded = false;
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }, std::chrono::seconds(20)));
    QTest::qWait(300); // cookie notices arrive after the cookies were set, well before this
    EXPECT_TRUE(sessionCookies().isEmpty());
}

TEST_F(Popup, EachOpenPopupIsRegisteredUntilItCloses)
{
    const int before = CefHelper::PopupClientCount();
    QWebEngineView *first = open();
    QWebEngineView *second = open();
    EXPECT_EQ(CefHelper::PopupClientCount(), before + 2);
    first->close(); // deletes itself
    ASSERT_TRUE(waitUntil([&] { return CefHelper::PopupClientCount() == before + 1; }));
    second->close();
    ASSERT_TRUE(waitUntil([&] { return CefHelper::PopupClientCount() == before; }));
}

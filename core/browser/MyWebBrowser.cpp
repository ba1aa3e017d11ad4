#include "core/browser/MyWebBrowser.h"

#include "common/Errors.h"
#include "common/Json.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/browser/ContextMenu.h"
#include "core/browser/ProxyRelay.h"
#include "core/browser/ScriptBridge.h"
#include "core/startup/AppBuilder.h"

#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QCoro/QCoroSignal>
#include <QMultiHash>
#include <QNetworkCookie>
#include <QTimer>
#include <QUuid>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

namespace Corvanti::Core {

namespace {

struct BrandVersion {
    const char *brand;
    const char *version;
    const char *fullVersion;
};

const BrandVersion Brands[] = {
    {"Not(A:Brand", "8", "8.0.0.0"},
    {"Chromium", "144", "144.0.0.0"},
    {"Google Chrome", "144", "144.0.0.0"},
};

Json::Value brandObject(const QString &brand, const QString &version)
{
    Json::Value b = Json::Value::object();
    b["brand"] = brand.toStdString();
    b["version"] = version.toStdString();
    return b;
}

Json::Value metadata()
{
    Json::Value brands = Json::Value::array();
    Json::Value full = Json::Value::array();
    for (const auto &b : Brands) {
        brands.push_back(brandObject(QString::fromLatin1(b.brand), QString::fromLatin1(b.version)));
        full.push_back(brandObject(QString::fromLatin1(b.brand), QString::fromLatin1(b.fullVersion)));
    }
    Json::Value m = Json::Value::object();
    m["platform"] = "Windows";
    m["platformVersion"] = "10.0.0";
    m["architecture"] = "x86";
    m["bitness"] = "64";
    m["model"] = "";
    m["mobile"] = false;
    m["wow64"] = false;
    m["brands"] = brands;
    m["fullVersionList"] = full;
    m["fullVersion"] = MyWebBrowser::ChromeFullVersion;
    return m;
}

// The engine has no user-agent metadata override, so the page's own world gets navigator.userAgentData
// (and the Windows navigator.platform) from this script, in every frame, before any page script runs.
QString identityScript()
{
    return QStringLiteral(R"JS((function () {
  var m = %1;
  function list(l) { return l.map(function (b) { return { brand: b.brand, version: b.version }; }); }
  function low() { return { brands: list(m.brands), mobile: m.mobile, platform: m.platform }; }
  var names = { architecture: 'architecture', bitness: 'bitness', model: 'model', platformVersion: 'platformVersion',
                uaFullVersion: 'fullVersion', fullVersionList: 'fullVersionList', wow64: 'wow64' };
  function UAData() {}
  Object.defineProperties(UAData.prototype, {
    brands: { get: function () { return list(m.brands); }, enumerable: true },
    mobile: { get: function () { return m.mobile; }, enumerable: true },
    platform: { get: function () { return m.platform; }, enumerable: true },
    getHighEntropyValues: { value: function (hints) {
      var out = low();
      (Array.isArray(hints) ? hints : []).forEach(function (h) {
        if (Object.prototype.hasOwnProperty.call(names, h)) {
          var v = m[names[h]];
          out[h] = Array.isArray(v) ? list(v) : v;
        }
      });
      return Promise.resolve(out);
    } },
    toJSON: { value: function () { return low(); } }
  });
  Object.defineProperty(UAData.prototype, Symbol.toStringTag, { value: 'NavigatorUAData' });
  var data = new UAData();
  try {
    Object.defineProperty(Navigator.prototype, 'userAgentData', { get: function () { return data; }, configurable: true, enumerable: true });
    Object.defineProperty(Navigator.prototype, 'platform', { get: function () { return 'Win32'; }, configurable: true, enumerable: true });
  } catch (e) {}
})();)JS")
        .arg(QString::fromStdString(metadata().dump()));
}

bool potentiallyTrustworthy(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    const QString host = url.host();
    return host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
           host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

// The client hint headers the engine would send, with the values of the identity.
class IdentityInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!potentiallyTrustworthy(info.requestUrl()))
            return;
        info.setHttpHeader("Sec-CH-UA", MyWebBrowser::SecChUa());
        info.setHttpHeader("Sec-CH-UA-Mobile", "?0");
        info.setHttpHeader("Sec-CH-UA-Platform", "\"Windows\"");
    }
};

} // namespace

// The page of the control: console messages are dropped, except the load-end notices of sub-frames,
// which only the control's own script in the application world can write (it carries a secret token).
class HostedPage : public QWebEnginePage {
public:
    HostedPage(QWebEngineProfile *profile, std::function<void(const QUrl &)> frameLoaded)
        : QWebEnginePage(profile),
          m_token(QUuid::createUuid().toString(QUuid::Id128)),
          m_frameLoaded(std::move(frameLoaded))
    {}

    QString frameScript() const
    {
        return QStringLiteral(R"JS((function () {
  if (window.top === window) return;
  var report = function () { console.debug('%1' + location.href); };
  if (document.readyState === 'complete') report(); else window.addEventListener('load', report, { once: true });
})();)JS")
            .arg(m_token);
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        if (message.startsWith(m_token) && m_frameLoaded)
            m_frameLoaded(QUrl(message.mid(m_token.size())));
    }

private:
    QString m_token;
    std::function<void(const QUrl &)> m_frameLoaded;
};

MyWebBrowser::MyWebBrowser(QWidget *parent) : QWebEngineView(parent), m_menu(new MyContextMenuLiteHandler(this))
{
    m_menu->SetWebBrowser(this);
}

namespace {
QMultiHash<QString, const MyWebBrowser *> &openProfiles()
{
    static QMultiHash<QString, const MyWebBrowser *> open;
    return open;
}
} // namespace

QSet<QString> MyWebBrowser::OpenProfileIds()
{
    const QList<QString> keys = openProfiles().uniqueKeys();
    return QSet<QString>(keys.begin(), keys.end());
}

// The last cookie change of each profile folder since the process started (UI thread).
static QHash<QString, QDateTime> &cookieChanges()
{
    static QHash<QString, QDateTime> changes;
    return changes;
}

QCoro::Task<void> MyWebBrowser::CloseAllAsync()
{
    QList<QPointer<MyWebBrowser>> open;
    for (const MyWebBrowser *browser : openProfiles())
        open.append(const_cast<MyWebBrowser *>(browser));
    auto closing = CloseAsync(std::move(open));
    co_await std::move(closing);
}

namespace {

QCoro::Task<void> pause(int ms)
{
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(ms);
    co_await NextTimeout(&tick);
}

} // namespace

QCoro::Task<void> MyWebBrowser::CloseAsync(QList<QPointer<MyWebBrowser>> browsers)
{
    // The engine hands a cookie change to the UI thread a while after the page saw it (a response's
    // Set-Cookie can be told after the page's load finished), and a change told after its profile
    // closed is never waited for. The mark's notices come after those of every change made before.
    const QNetworkCookie mark(CloseMarkName, "1");
    const QUrl markOrigin(QString::fromLatin1(CloseMarkOrigin));
    const auto live = [&browsers] {
        QList<MyWebBrowser *> out;
        for (const QPointer<MyWebBrowser> &b : std::as_const(browsers))
            if (b && b->m_profile)
                out << b.data();
        return out;
    };
    for (MyWebBrowser *b : live()) {
        b->m_markAdded = b->m_markRemoved = false;
        b->m_profile->cookieStore()->setCookie(mark, markOrigin);
    }
    QElapsedTimer waited;
    waited.start();
    const auto untilAll = [&](bool MyWebBrowser::*seen) -> QCoro::Task<void> {
        for (;;) {
            bool all = true;
            for (MyWebBrowser *b : live())
                all = all && b->*seen;
            if (all || waited.elapsed() >= CookieWriteBoundMs)
                co_return;
            auto tick = pause(5);
            co_await std::move(tick);
        }
    };
    auto added = untilAll(&MyWebBrowser::m_markAdded);
    co_await std::move(added);
    for (MyWebBrowser *b : live())
        b->m_profile->cookieStore()->deleteCookie(mark, markOrigin);
    auto removed = untilAll(&MyWebBrowser::m_markRemoved);
    co_await std::move(removed);
    for (const QPointer<MyWebBrowser> &browser : std::as_const(browsers))
        delete browser.data();
    // The engine writes a closed profile's cookies a few loop turns later, from its own threads, and
    // tells nobody; the process must not end before. Written means the cookie file changed after
    // the profile's last cookie change (the file's time is a tick coarser than the clock).
    const QHash<QString, QDateTime> changes = std::exchange(cookieChanges(), {});
    QHash<QString, QDateTime> open;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        bool stillOpen = false;
        for (const MyWebBrowser *b : openProfiles())
            stillOpen = stillOpen || ProfileFolder(b->ID()) == it.key();
        if (stillOpen)
            open.insert(it.key(), it.value());
    }
    // The changes of profiles still open are waited for when those close.
    cookieChanges() = open;
    auto allWritten = [&changes, &open] {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (open.contains(it.key()))
                continue;
            const QFileInfo cookies(QDir(it.key()).filePath(QStringLiteral("Cookies")));
            if (!cookies.exists() || cookies.lastModified() < it.value().addMSecs(-10))
                return false;
        }
        return true;
    };
    QElapsedTimer writing;
    writing.start();
    while (!allWritten() && writing.elapsed() < CookieWriteBoundMs) {
        auto tick = pause(20);
        co_await std::move(tick);
    }
    if (!allWritten())
        Log::tellUser(QStringLiteral("The browser did not write the cookies of a closed page within %1 ms.")
                         .arg(CookieWriteBoundMs));
}

MyWebBrowser::~MyWebBrowser()
{
    if (m_created)
        openProfiles().remove(m_id, this);
    // The page must go before its profile.
    if (m_page) {
        setPage(nullptr);
        delete m_page;
        m_page = nullptr;
    }
    delete m_profile;
}

void MyWebBrowser::setID(const QString &id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit IDChanged();
}

QString MyWebBrowser::ProfileFolder(const QString &id)
{
    return QDir(QDir(AppBuilder::Root()).filePath(QStringLiteral("LocalStorage"))).filePath(id);
}

void MyWebBrowser::OnCreateWebBrowserLite()
{
    if (m_created)
        return;
    if (m_id.isEmpty())
        throw ArgumentException(QStringLiteral("ID is not set"), QStringLiteral("ID"));
    const QString folder = ProfileFolder(m_id);
    QDir().mkpath(folder);

    m_profile = new QWebEngineProfile(m_id);
    m_profile->setPersistentStoragePath(folder);
    m_profile->setCachePath(folder);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    m_profile->setHttpAcceptLanguage(QString::fromLatin1(AcceptLanguage));
    m_profile->setUrlRequestInterceptor(new IdentityInterceptor(m_profile));

    m_page = new HostedPage(m_profile, [this](const QUrl &url) { emit LoadEnd(url); });
    ProxyRelay::RouteAccount(m_id);
    // The relay knows the account by the credentials its profile answers with.
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [id = m_id](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                if (std::optional<RelayCredentials> c = ProxyRelay::AnswerChallenge(id, proxyHost)) {
                    authenticator->setUser(c->user);
                    authenticator->setPassword(c->password);
                }
            });
    QWebEngineScript frames;
    frames.setName(QStringLiteral("corvanti-frame-load"));
    frames.setWorldId(ScriptBridge::World());
    frames.setInjectionPoint(QWebEngineScript::DocumentReady);
    frames.setRunsOnSubFrames(true);
    frames.setSourceCode(m_page->frameScript());
    m_page->scripts().insert(frames);
    setPage(m_page);

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) { emit LoadEnd(m_page->url()); });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) { emit AddressChange(url); });

    m_created = true;
    openProfiles().insert(m_id, this);
    const auto changed = [this, folder](const QNetworkCookie &cookie, bool added) {
        // The close's own mark is no change to wait for: the engine may drop it unwritten.
        if (cookie.name() == CloseMarkName)
            (added ? m_markAdded : m_markRemoved) = true;
        else
            cookieChanges()[folder] = QDateTime::currentDateTime();
    };
    connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            [changed](const QNetworkCookie &cookie) { changed(cookie, true); });
    connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieRemoved, this,
            [changed](const QNetworkCookie &cookie) { changed(cookie, false); });
    // Before Created: whoever reacts to it starts the first navigation, which must carry the identity.
    ApplyUserAgentOverride();
    emit Created();
}

void MyWebBrowser::ApplyUserAgentOverride()
{
    if (!m_profile || !m_page)
        return;
    try {
        m_profile->setHttpUserAgent(QString::fromLatin1(UserAgent));
        QWebEngineScript identity;
        identity.setName(QStringLiteral("corvanti-identity"));
        identity.setWorldId(QWebEngineScript::MainWorld);
        identity.setInjectionPoint(QWebEngineScript::DocumentCreation);
        identity.setRunsOnSubFrames(true);
        identity.setSourceCode(identityScript());
        m_page->scripts().insert(identity);
    } catch (...) {
        // The browser keeps the engine's own identity.
    }
}

QByteArray MyWebBrowser::UserAgentMetadata()
{
    return QByteArray::fromStdString(metadata().dump());
}

QByteArray MyWebBrowser::Brand(const QString &brand, const QString &version)
{
    return QByteArray::fromStdString(brandObject(brand, version).dump());
}

QByteArray MyWebBrowser::SecChUa()
{
    QByteArrayList parts;
    for (const auto &b : Brands)
        parts.append(QByteArray("\"") + b.brand + "\";v=\"" + b.version + "\"");
    return parts.join(", ");
}

void MyWebBrowser::showEvent(QShowEvent *event)
{
    QWebEngineView::showEvent(event);
    if (!m_created)
        OnCreateWebBrowserLite();
}

void MyWebBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (!request || !m_page)
        return;
    QMenu *menu = m_menu->BuildMenu(*request, this);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    m_openMenu = menu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu, &QMenu::aboutToHide, m_menu, &MyContextMenuLiteHandler::OnContextMenuDismissed);
    menu->popup(event->globalPos());
}

} // namespace Corvanti::Core

#include "core/browser/CefHelper.h"
#include "core/browser/ProxyRelay.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "core/backend/BackendClient.h"
#include "core/net/ServerSettings.h"
#include "core/utils/IocUtil.h"

#include <QAuthenticator>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace Corvanti::Core {

std::mutex CefHelper::s_lock;
QList<std::shared_ptr<CefHelper::CefWebClient>> CefHelper::s_clients;

void CefHelper::CefPopupLifeSpanHandler::OnAfterCreated(QWebEngineView *browser)
{
    m_client->AttachBrowser(browser);
}

void CefHelper::CefPopupLifeSpanHandler::OnBeforeClose()
{
    m_client->DetachBrowser();
    RemovePopupClient(m_client);
}

void CefHelper::AddPopupClient(std::shared_ptr<CefWebClient> client)
{
    std::lock_guard lock(s_lock);
    s_clients.append(std::move(client));
}

void CefHelper::RemovePopupClient(const CefWebClient *client)
{
    std::shared_ptr<CefWebClient> removed; // destroyed after the lock is released
    std::lock_guard lock(s_lock);
    for (qsizetype i = 0; i < s_clients.size(); ++i) {
        if (s_clients[i].get() == client) {
            removed = s_clients.takeAt(i);
            break;
        }
    }
}

int CefHelper::PopupClientCount()
{
    std::lock_guard lock(s_lock);
    return int(s_clients.size());
}

QList<QNetworkCookie> CefHelper::SessionCookies(const SupabaseClient::Session &session, const QString &host,
                                                const QDateTime &now)
{
    const QPair<const char *, QString> values[] = {
        {"ACCESS_TOKEN_", session.AccessToken},
        {"USER_ID_", session.user.Id},
        {"REFRESH_TOKEN_", session.RefreshToken},
    };
    QList<QNetworkCookie> cookies;
    for (const auto &[name, value] : values) {
        QNetworkCookie cookie(QByteArray(name), value.toUtf8());
        cookie.setDomain(host);
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(true);
        cookie.setHttpOnly(true);
        cookie.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
        cookie.setExpirationDate(now.addDays(1));
        cookies.append(cookie);
    }
    return cookies;
}

QWebEngineView *CefHelper::OpenCefPopup(const QString &url, const QString &title)
{
    if (url.trimmed().isEmpty())
        throw ArgumentException(QStringLiteral("URL 不能为空。"), QStringLiteral("url"));

    QWebEngineProfile *global = QWebEngineProfile::defaultProfile();
    auto backend = Utils::IocUtil::Instance().Resolve<SupabaseClient::BackendClient>();
    if (const auto session = backend ? backend->CurrentSession() : std::nullopt) {
        const QUrl site(Net::ServerSettings::Current().WebSiteBaseAddress);
        if (site.scheme() == QLatin1String("https") && !site.host().isEmpty()) {
            const QUrl origin(QStringLiteral("https://") + site.authority() + QLatin1Char('/'));
            for (const QNetworkCookie &cookie : SessionCookies(*session, site.host(), QDateTime::currentDateTimeUtc()))
                global->cookieStore()->setCookie(cookie, origin);
        } else {
            Log::tellUser(QStringLiteral("CORVANTI_WEB_SITE_URL is not an https address, so the pop-up opens signed out."));
        }
    }

    auto client = std::make_shared<CefWebClient>();
    AddPopupClient(client);
    try {
        auto *view = new QWebEngineView(); // top level, on the global request context
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle(title);
        view->resize(1000, 760);
        // The global request context answers the engine proxy's challenge as an account of its own.
        QObject::connect(view->page(), &QWebEnginePage::proxyAuthenticationRequired, view,
                         [](const QUrl &, QAuthenticator *authenticator, const QString &proxyHost) {
                             if (std::optional<RelayCredentials> c =
                                     ProxyRelay::AnswerChallenge(QStringLiteral("global"), proxyHost)) {
                                 authenticator->setUser(c->user);
                                 authenticator->setPassword(c->password);
                             }
                         });
        CefWebClient *raw = client.get();
        QObject::connect(view, &QObject::destroyed, [raw] { raw->GetLifeSpanHandler()->OnBeforeClose(); });
        client->GetLifeSpanHandler()->OnAfterCreated(view);
        view->setUrl(QUrl(url.trimmed()));
        view->show();
        return view;
    } catch (...) {
        RemovePopupClient(client.get());
        throw;
    }
}

} // namespace Corvanti::Core

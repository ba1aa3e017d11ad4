#pragma once
// Pop-up browser windows for pages of the product's own web site (terms of service, privacy). Before a
// pop-up opens, the signed-in user's backend session is handed to the site as three cookies on the
// global request context, so the user arrives signed in.

#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

#include <memory>
#include <mutex>

namespace Corvanti::SupabaseClient {
struct Session;
}

namespace Corvanti::Core {

class CefHelper {
public:
    class CefWebClient;

    // Sees the pop-up window open and close for its client.
    class CefPopupLifeSpanHandler {
    public:
        explicit CefPopupLifeSpanHandler(CefWebClient *client) : m_client(client) {}
        void OnAfterCreated(QWebEngineView *browser);
        // The close goes ahead.
        bool DoClose() const { return false; }
        void OnBeforeClose();

    private:
        CefWebClient *m_client;
    };

    // The client of one pop-up: registered from just before its window exists until it closes.
    class CefWebClient {
    public:
        CefWebClient() : m_lifeSpan(this) {}
        void AttachBrowser(QWebEngineView *browser) { m_browser = browser; }
        void DetachBrowser() { m_browser = nullptr; }
        QWebEngineView *Browser() const { return m_browser; }
        CefPopupLifeSpanHandler *GetLifeSpanHandler() { return &m_lifeSpan; }

    private:
        CefPopupLifeSpanHandler m_lifeSpan;
        QPointer<QWebEngineView> m_browser;
    };

    // Opens the address in a top-level pop-up with the given title (callers pass "CEF Popup"); a blank
    // address fails with ArgumentException "URL 不能为空。" for "url". Returns the window, which deletes
    // itself when closed.
    static QWebEngineView *OpenCefPopup(const QString &url, const QString &title);

    static void AddPopupClient(std::shared_ptr<CefWebClient> client);
    static void RemovePopupClient(const CefWebClient *client);
    static int PopupClientCount();

    // The three session cookies for the web site's host, expiring one day after now, in the order
    // access token, user id, refresh token.
    static QList<QNetworkCookie> SessionCookies(const SupabaseClient::Session &session, const QString &host,
                                                const QDateTime &now);

private:
    static std::mutex s_lock;
    static QList<std::shared_ptr<CefWebClient>> s_clients;
};

} // namespace Corvanti::Core

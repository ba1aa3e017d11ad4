#pragma once
// The browser control of one hosted account: its own profile folder "LocalStorage/<ID>" under the data
// root, the identity of a desktop Chrome 144 on Windows, and the shell's own context menu.
//
// The engine browser (profile, request context, page) is created when the control is first shown, or
// earlier through OnCreateWebBrowserLite. Page console messages are not shown.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

class QWebEngineProfile;

namespace Corvanti::Core {

class MyContextMenuLiteHandler;
class HostedPage;

class MyWebBrowser : public QWebEngineView {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID NOTIFY IDChanged)
public:
    static constexpr const char *ChromeMajorVersion = "144";
    static constexpr const char *ChromeFullVersion = "144.0.0.0";
    static constexpr const char *UserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/144.0.0.0 Safari/537.36";
    static constexpr const char *AcceptLanguage = "zh-CN,en-US";

    explicit MyWebBrowser(QWidget *parent = nullptr);
    ~MyWebBrowser() override;

    QString ID() const { return m_id; }
    // Must be set before the browser is created; later changes do not move the profile.
    void setID(const QString &id);

    // <data root>/LocalStorage/<id>.
    static QString ProfileFolder(const QString &id);
    // The ids whose profile a live browser control has open (UI thread).
    static QSet<QString> OpenProfileIds();
    // Closes every browser control still open, its page before its profile, and waits until the
    // engine has written what the profiles held (cookies, local storage, IndexedDB). A step of the
    // program's stop, before the windows go and again after.
    static QCoro::Task<void> CloseAllAsync();
    // The same for these controls (a sign-out's pages); the ones gone meanwhile are skipped.
    static QCoro::Task<void> CloseAsync(QList<QPointer<MyWebBrowser>> browsers);
    // How long the close waits for the engine to hand over the cookie changes under way, and then to
    // write them; a loaded machine was seen to need more than a second for the write.
    static constexpr int CookieWriteBoundMs = 5000;
    // The cookie the close sets and removes in each profile before the profile goes: its notices come
    // after those of every change made before, so that each of those is known and waited for.
    static constexpr const char *CloseMarkName = "corvanti-close-mark";
    // On a name that never resolves, so that no page is ever on it or is sent it (a local service on
    // localhost would be), and gone before the profile closes.
    static constexpr const char *CloseMarkOrigin = "http://corvanti-close-mark.invalid/";

    // Creates the profile folder, the request context and the page, applies the identity, then raises
    // Created. Once per control; ArgumentException when ID is unset.
    void OnCreateWebBrowserLite();
    bool HasBrowser() const { return m_created; }
    QWebEngineProfile *Profile() const { return m_profile; }

    // The client hints of the identity (the user-agent metadata), as JSON text.
    static QByteArray UserAgentMetadata();
    static QByteArray Brand(const QString &brand, const QString &version);
    // The low-entropy client hint header "Sec-CH-UA".
    static QByteArray SecChUa();

    MyContextMenuLiteHandler *ContextMenuHandler() const { return m_menu; }
    // The menu of the last right-click while it is open.
    QWidget *OpenContextMenu() const { return m_openMenu; }

signals:
    void IDChanged();
    void Created();
    // A frame (main or sub-frame) finished loading; the address of that frame.
    void LoadEnd(const QUrl &frameUrl);
    // The main frame's address changed.
    void AddressChange(const QUrl &url);

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ApplyUserAgentOverride();

    QString m_id;
    bool m_created = false;
    // The close's mark: set in the profile (seen added), then removed (seen removed).
    bool m_markAdded = false;
    bool m_markRemoved = false;
    QWebEngineProfile *m_profile = nullptr;
    HostedPage *m_page = nullptr;
    MyContextMenuLiteHandler *m_menu = nullptr;
    QPointer<QWidget> m_openMenu;
};

} // namespace Corvanti::Core

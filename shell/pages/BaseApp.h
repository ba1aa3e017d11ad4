#pragma once
// The hosted page of one account: one browser control with the account's own profile, the common
// base of every service page. Its data context is the account's view model; the product scripts run
// in the page's application world, where only they reach the view model's host functions.

#include "core/models/enumAppType.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <optional>

class QWebChannel;

namespace Corvanti::Core {
class MyWebBrowser;
}
namespace Corvanti::ViewModel {
class BaseAppVM;
}

namespace Corvanti::View {

// One contact of the page's contact list.
struct ContactUser {
    QString user;
    QString text;
    QString value;
    bool operator==(const ContactUser &) const = default;
};

class BaseApp : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(QString ShortName READ ShortName)
    Q_PROPERTY(QString AppImage READ AppImage)
    Q_PROPERTY(bool FinishLoadedApp READ FinishLoadedApp WRITE setFinishLoadedApp)
    Q_PROPERTY(QString CurrentUser READ CurrentUser WRITE setCurrentUser)
    Q_PROPERTY(int UnreadMessageCount READ UnreadMessageCount WRITE setUnreadMessageCount)
    Q_PROPERTY(QString ProxyIP READ ProxyIP WRITE setProxyIP)
    Q_PROPERTY(QString WebUrl READ WebUrl WRITE setWebUrl)
    Q_PROPERTY(QString CoreJs READ CoreJs WRITE setCoreJs)
    Q_PROPERTY(QString BrevantoJs READ BrevantoJs WRITE setBrevantoJs)
public:
    // The common product script, injected before the service's pair.
    static constexpr const char *ProductScript = "res://Corvanti/Resources/App/Corvanti.js";

    explicit BaseApp(const QString &id = QString(), QWidget *parent = nullptr);
    ~BaseApp() override;

    QString ID() const { return m_ID; }
    void setID(const QString &id);
    QString AppName() const { return m_AppName; }
    void setAppName(const QString &name);
    // AppName when shorter than 4 characters, else its last 3.
    QString ShortName() const;
    ViewModel::enumAppType AppType() const { return m_AppType; }
    void setAppType(ViewModel::enumAppType type);
    // Whether the workspace may put the page to sleep (replace it by a fresh one).
    virtual bool CanSleep() const { return true; }
    QString AppImage() const;
    bool FinishLoadedApp() const { return m_FinishLoadedApp; }
    void setFinishLoadedApp(bool value);
    QString CurrentUser() const { return m_CurrentUser; }
    void setCurrentUser(const QString &value);
    int UnreadMessageCount() const { return m_UnreadMessageCount; }
    void setUnreadMessageCount(int value);
    QString ProxyIP() const { return m_ProxyIP; }
    void setProxyIP(const QString &value);
    QString WebUrl() const { return m_WebUrl; }
    void setWebUrl(const QString &value);
    // Null until read: an injection then uses empty text.
    QString CoreJs() const { return m_CoreJs; }
    void setCoreJs(const QString &value);
    QString BrevantoJs() const { return m_BrevantoJs; }
    void setBrevantoJs(const QString &value);

    QObject *DataContext() const { return m_dataContext; }
    void setDataContext(QObject *context);

    // Builds the visual tree (done when first shown); nothing once the page is closed.
    void EnsureInitialized();
    // The workspace placed the page among its accounts (at its build or when the account was added);
    // a page is built when first shown, unless it must run unseen.
    virtual void OnPlacedInWorkspace() {}
    Core::MyWebBrowser *WebBrowser() const;

    // ---- what the workspace drives ----
    // Whether an address belongs to the service page (default: equal to WebUrl).
    virtual bool equalsUrl(const QString &url);
    // Injects the product scripts and starts the page tick; the caller does not wait.
    virtual void JSInvoke();
    virtual QCoro::Task<void> SendEnter();
    virtual QCoro::Task<void> ShowTransMsg(bool isshow, const QString &text);
    virtual void Refresh();
    // Asks the page for its signed-in user; returns CurrentUser.
    virtual QCoro::Task<QString> GetCurrentUserName();
    virtual void OnPlaceholderChanged();
    virtual void OnTranslationSettingsChanged(const std::optional<QString> &userName, const QString &name,
                                              const QString &value);
    // The page's contact list; nothing for the JSON value null. FormatException for no answer or bad JSON.
    virtual QCoro::Task<std::optional<QList<ContactUser>>> AllContacts();
    // Asks the page for its unread count while it shows an address of the service.
    virtual QCoro::Task<void> getUnreadMessageCount();

    // ---- putting text into the page ----
    // Enters `msg` into the page's input and sends it; the caller does not wait.
    virtual void SendMsg(const QString &msg);
    // Enters `msg` without sending it and shows it as the preview; `originalText` is what the user
    // typed when `msg` is its translation. False, with nothing entered, when the account refuses to
    // send Chinese and `msg` holds some (the blocked-Chinese pop-up tells the user).
    virtual QCoro::Task<bool> SetMessage(QString msg, QString originalText);
    // SetMessage, then the page sends; nothing is sent when SetMessage refused.
    virtual QCoro::Task<void> SendAIMsg(QString msg, QString originalText);
    // The text the page's input held when its send was held for confirmation: the next SetMessage
    // (SendAIMsg's) enters its confirmed form, so it is not kept to be put back after the send.
    void SetConfirmedInput(const QString &text) { m_confirmedInput = text; }
    // Whether the page can take a message now: it is loaded, its product script runs and, where
    // its service is known, it shows a message input (a page not signed in shows none).
    virtual QCoro::Task<bool> TakesMessages();
    // The click of a quick-reply entry (the sender's data context): its Content is sent.
    Q_INVOKABLE void OnSendMsg(QObject *obj, const QVariant &eventArgs);

    // Closes the page, built or not; it stays disposed.
    void CloseBrowser();
    // The sign-out's close: the page is disposed as CloseBrowser leaves it, and its browser (none when
    // it has none) is handed to the caller, which closes it and waits for the engine's writes.
    QPointer<Core::MyWebBrowser> TakeBrowserForClose();
    // Ends what runs the account besides its page (a client of its own) and returns once it has
    // ended; at once when there is nothing.
    virtual QCoro::Task<void> EndClientAsync();
    void addAndSendMsgToChat(const QString &to, const QString &msg);
    QCoro::Task<void> Corvantitimer();

    // The text of a script resource ("res://Corvanti/..."); null when there is none.
    static QString ReadScript(const QString &address);
    // "res://Corvanti/Resources/App/<name>.Corvanti.Core.js" and ".Corvanti.js".
    static QString CoreScriptAddress(const QString &pairName);
    static QString PageScriptAddress(const QString &pairName);

signals:
    void PropertyChanged(const QString &name);

protected:
    virtual void InitializeComponent();
    virtual void OnInitialized();
    void showEvent(QShowEvent *event) override;

    // Injection of the product script with the settings, the per-contact settings, the pair and the
    // sign-in time into the document at the accepted address.
    void JSInvokeApp(ViewModel::BaseAppVM *vm, const QString &address);
    QCoro::Task<void> FocusWebInput();
    // Runs a snippet in the product scripts' world without waiting for it; nothing without a browser.
    void RunInFrame(const QString &code);
    // Runs a snippet there and returns its value (invalid for none); InvalidOperationException
    // without a browser.
    QCoro::Task<QVariant> Evaluate(QString code);
    QCoro::Task<void> EvaluateIgnoringResult(QString code);
    bool HasBrowser() const;
    bool IsDisposed() const { return m_disposed; }

    template <typename F>
    void OnUiThread(F work);

private:
    void notify(const char *name) { emit PropertyChanged(QString::fromLatin1(name)); }
    void SaveTranslationSettings();
    void attachBridge();
    QCoro::Task<void> injectAsync();
    QCoro::Task<void> sendMsgAsync(QString msg);
    QCoro::Task<bool> setMessageAsync(QString msg, QString originalText, QString confirmedInput);
    // Puts the text into the page's input through the product script; an editor that does not take
    // it gets it pasted. What the input held is kept unless it is `msg` or one of `sentAs` (texts
    // that this entry sends in another form). False when the page has no browser.
    QCoro::Task<bool> EnterText(QString msg, QStringList sentAs = {});
    QCoro::Task<void> pasteAsync(QString msg);

    QString m_ID;
    QString m_AppName;
    ViewModel::enumAppType m_AppType = ViewModel::enumAppType::AI;
    bool m_FinishLoadedApp = false;
    QString m_CurrentUser;
    int m_UnreadMessageCount = 0;
    QString m_ProxyIP;
    QString m_WebUrl;
    QString m_CoreJs;
    QString m_BrevantoJs;

    QPointer<QObject> m_dataContext;
    QPointer<Core::MyWebBrowser> webBrowser;
    QPointer<QWebChannel> m_channel;
    bool m_initialized = false;
    bool m_disposed = false;
    QString m_entered; // what the host last put into the page's input
    QString m_kept;    // what the user had there before, put back after the host's send
    QString m_confirmedInput; // see SetConfirmedInput
};

} // namespace Corvanti::View

// Works the program from inside its own process for the stop tests (program corvanti-stop-driver:
// app/main.cpp with this driver), chosen by CORVANTI_STOP_DRIVER:
// - "page": opens the one WhatsApp account and reports what its page holds: a line
//   "page: <message ids>" whenever they change and "cookie: <cookies>" whenever the cookies change;
//   once, the page sets the cookie "corvanti-kept" when it has none.
// - "login-close": closes the sign-in window by its close button once it has opened.
// - "tray-exit": the tray menu's exit once the sign-in window has opened.
// - "signout-close": signs out of the main window, then closes the sign-in window.
// Every mode says "driver: login shown" and "driver: main window" when those first show.
#include "shell/controls/ListBox.h"
#include "shell/signin/Login.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

namespace {

// Empty when the variable is unset, which startDriving takes as no driving at all.
QString mode()
{
    return qEnvironmentVariable("CORVANTI_STOP_DRIVER");
}

// Flushed line by line because stdout into a pipe is block-buffered: without the flush, a test
// waiting for a line would not see it until the buffer filled or the process ended.
void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The class name without its namespaces: "Corvanti::SignIn::Login" gives "Login". Without a colon
// lastIndexOf returns -1, so the cut starts at 0 and keeps the whole name.
QString shortClass(const QObject *o)
{
    const QString name = QString::fromLatin1(o->metaObject()->className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

// Null counts as not shown, so the result of a failed lookup can be passed straight in.
bool shown(const QWidget *w)
{
    return w && w->isVisible() && w->window()->isVisible();
}

QWidget *topLevel(const QString &className)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && shortClass(w) == className)
            return w;
    return nullptr;
}

// Searches all descendants by object name. A null parent gives null, which lets calls be chained
// with entry, shown and click.
QWidget *named(QWidget *in, const QString &name)
{
    return in ? in->findChild<QWidget *>(name) : nullptr;
}

// Does nothing for a null or hidden widget. The point is in the widget's own coordinates: a 200 by
// 40 widget is clicked at (100, 30).
void click(QWidget *w)
{
    if (shown(w))
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() * 3 / 4));
}

// A state machine driven by a 100 ms timer. Each tick looks the windows up afresh, so no window
// pointer is kept between ticks, and the flags below record which steps are done.
class Driver : public QObject {
public:
    Driver() : m_mode(mode()), m_chatBase(qEnvironmentVariable("CORVANTI_SERVICE_BASE_URL"))
    {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, &Driver::poll);
        m_timer.start();
    }

private:
    // The base URL must not end in a slash, because one is added before the host name. Null means
    // the account's page is not open yet.
    QWebEngineView *chatPage(QWidget *main) const
    {
        for (QWebEngineView *view : main->findChildren<QWebEngineView *>())
            if (view->url().toString().startsWith(m_chatBase + QStringLiteral("/web.whatsapp.com/")))
                return view;
        return nullptr;
    }

    // The first shown item that passes the test, or null when there is none or the list itself is
    // missing.
    QWidget *entry(QWidget *in, const std::function<bool(Corvanti::Controls::ListBoxItem *)> &fits) const
    {
        for (auto *item : in ? in->findChildren<Corvanti::Controls::ListBoxItem *>()
                             : QList<Corvanti::Controls::ListBoxItem *>())
            if (shown(item) && fits(item))
                return item;
        return nullptr;
    }

    void poll()
    {
        auto *login = qobject_cast<Corvanti::SignIn::Login *>(topLevel(QStringLiteral("Login")));
        QWidget *main = topLevel(QStringLiteral("MainWindow"));
        // The window can be visible before it is initialised, so the step waits for both.
        // m_loginSeen then keeps later ticks from repeating it for the same window.
        if (login && login->IsInitialized() && !m_loginSeen) {
            m_loginSeen = true;
            say(QStringLiteral("driver: login shown"));
            // In signout-close a sign-in window that shows before the sign-out is only reported;
            // the close waits for m_signedOut.
            if (m_mode == QLatin1String("login-close") || (m_mode == QLatin1String("signout-close") && m_signedOut)) {
                click(named(login, QStringLiteral("close")));
            } else if (m_mode == QLatin1String("tray-exit")) {
                for (QAction *action : login->TrayMenu()->actions())
                    if (action->objectName() == QLatin1String("trayExit"))
                        action->trigger();
            }
        }
        // m_mainSeen is never cleared, so this runs once. Clearing m_loginSeen here lets the
        // sign-in window that follows a sign-out be reported and handled as a new one.
        if (main && !m_mainSeen) {
            m_mainSeen = true;
            m_loginSeen = false;
            say(QStringLiteral("driver: main window"));
        }
        if (!main)
            return;
        if (m_mode == QLatin1String("signout-close") && !m_signedOut) {
            // While the button is missing or hidden nothing is recorded, so the next tick tries
            // again.
            if (QWidget *out = named(main, QStringLiteral("logOut")); shown(out)) {
                // Set before the click because mouseClick delivers its events before it returns; a
                // tick running inside the click must not sign out twice.
                m_signedOut = true;
                click(out);
            }
            return;
        }
        if (m_mode == QLatin1String("page"))
            watchPage(main);
    }

    // Makes at most one click per tick until the chat page exists, and after that asks the page
    // for its state. The lists are tried from the innermost outwards, so the WhatsApp entry is
    // clicked only while neither tab list shows an item.
    void watchPage(QWidget *main)
    {
        QWebEngineView *view = chatPage(main);
        if (!view) {
            // The WhatsApp entry, then the one account below it.
            if (QWidget *account = entry(named(main, QStringLiteral("tabList")), [](auto *) { return true; }))
                click(account);
            else if (QWidget *account = entry(named(main, QStringLiteral("tabListTop")), [](auto *) { return true; }))
                click(account);
            else
                click(entry(named(main, QStringLiteral("entryList")), [](Corvanti::Controls::ListBoxItem *item) {
                    return item->Item() && item->Item()->property("AppName").toString() == QLatin1String("WhatsApp");
                }));
            return;
        }
        // The script answers asynchronously, so one question may still be open when the next tick
        // comes; only one is allowed at a time.
        if (m_asking)
            return;
        m_asking = true;
        // Becomes null if the driver is destroyed before the answer arrives.
        QPointer<Driver> self(this);
        // Returns an empty string until the document is complete and holds the pane. Ids are
        // joined as chat key, slash, message id: message 7 of chat c1 becomes "c1/7". The window
        // flag limits the cookie to one attempt per document, even if the browser refuses it. With
        // max-age it is a persistent cookie, not a session one.
        view->page()->runJavaScript(
            QStringLiteral("(function () {"
                           "  if (document.readyState !== 'complete' || !document.getElementById('pane-side')) return '';"
                           "  var s = JSON.parse(localStorage.getItem('chat-service:/web.whatsapp.com/') || 'null');"
                           "  var ids = [];"
                           "  if (s && s.chats) for (var k in s.chats)"
                           "    (s.chats[k].messages || []).forEach(function (m) { ids.push(k + '/' + m.id); });"
                           "  if (document.cookie.indexOf('corvanti-kept=') < 0 && !window.corvantiKept) {"
                           "    window.corvantiKept = true;"
                           "    document.cookie = 'corvanti-kept=' + Date.now() + '; max-age=86400; path=/';"
                           "  }"
                           "  return JSON.stringify({ids: ids, cookie: document.cookie});"
                           "})()"),
            [self](const QVariant &v) {
                if (!self)
                    return;
                // Cleared before the early return below; otherwise one empty answer would stop all
                // further questions.
                self->m_asking = false;
                if (v.toString().isEmpty()) // not the chat page's own document yet
                    return;
                const QJsonObject state = QJsonDocument::fromJson(v.toString().toUtf8()).object();
                QStringList ids;
                for (const QJsonValue &id : state.value(QStringLiteral("ids")).toArray())
                    ids << id.toString();
                const QString page = ids.join(QLatin1Char(' '));
                // m_page starts empty, so without m_pageSaid a page with no messages would never
                // be reported. With it, the first answer prints a "page: " line in any case.
                if (page != self->m_page || !self->m_pageSaid) {
                    self->m_page = page;
                    self->m_pageSaid = true;
                    say(QStringLiteral("page: ") + page);
                }
                const QString cookie = state.value(QStringLiteral("cookie")).toString();
                // There is no such flag here: an empty cookie string at the start prints nothing.
                if (cookie != self->m_cookie) {
                    self->m_cookie = cookie;
                    say(QStringLiteral("cookie: ") + cookie);
                }
            });
    }

    QString m_mode;
    QString m_chatBase;
    QTimer m_timer;
    bool m_loginSeen = false;
    bool m_mainSeen = false;
    bool m_signedOut = false;
    bool m_asking = false;
    bool m_pageSaid = false;
    QString m_page;
    QString m_cookie;
};

// The zero timer puts the driver off until the event loop runs. Nothing here deletes the driver,
// so it polls until the process ends.
void startDriving()
{
    if (mode().isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QTimer::singleShot(0, qApp, [] { new Driver; });
}

} // namespace

// Registers the function before main runs and has Qt call it as the application object is set up,
// so main.cpp needs no call to the driver.
Q_COREAPP_STARTUP_FUNCTION(startDriving)

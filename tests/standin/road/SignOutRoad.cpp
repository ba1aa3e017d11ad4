// The sign-out road (CORVANTI_ROAD=signout): with eleven accounts (nine WhatsApp accounts and two
// Rovozi accounts registered on the stand-in's Rovozi service), sign out and in again, ten rounds.
// Each round signs in, finds every account's page, opens four pages (a Rovozi account's client, which
// shows its chat screen without registering again, and three WhatsApp pages), sees a customer's
// message arrive on the page on screen, types into that page as a user does (a click into its input,
// then keys), and signs out from the user centre; the round ends once the main window has gone, not
// only hidden. After the last round the sign-in window's close ends the program.
// CORVANTI_ROAD_ROUNDS changes the number of rounds (10).
#include "tests/standin/road/RoadDriver.h"

#include "client/ui/views/RovoziAppView.h"
#include "shell/pages/BaseApp.h"

namespace Corvanti::Road {

Corvanti::Controls::ListBoxItem *rovoziEntry(QWidget *workspace, int account);

namespace {

constexpr int WhatsAppAccounts = 9;
constexpr int OpenedWhatsAppPages = 3;

QString whatsAppRemark(int i)
{
    return QStringLiteral("WA%1").arg(i + 1);
}

int rounds()
{
    bool ok = false;
    const int n = env("CORVANTI_ROAD_ROUNDS").toInt(&ok);
    return ok && n > 0 ? n : 10;
}

} // namespace

// What the road reads of the page on screen, asked again at every poll.
struct SignOutRoadState {
    QPointer<QWebEngineView> asked; // the page the last answer is of
    bool asking = false;
    QString answer;
    QStringList seenIds; // the page's messages when it first showed its conversation
    QString typed;
    QString clickedAt;
};

// The shown page of a WhatsApp account.
QWebEngineView *Driver::shownChatPage() const
{
    QWidget *main = mainWindow();
    for (QWebEngineView *view : main ? main->findChildren<QWebEngineView *>() : QList<QWebEngineView *>())
        if (shown(view) && view->url().toString().startsWith(m_chatBase + QStringLiteral("/web.whatsapp.com/")))
            return view;
    return nullptr;
}

// The shown page's message ids and its input's text, as the page itself tells them.
QJsonObject Driver::shownPageState()
{
    auto state = m_signOut;
    QWebEngineView *view = shownChatPage();
    if (view != state->asked.data()) {
        state->asked = view;
        state->answer.clear();
    }
    if (view && !state->asking) {
        state->asking = true;
        QPointer<QWebEngineView> of(view);
        view->page()->runJavaScript(
            QStringLiteral("(function () {"
                           "  var s = JSON.parse(localStorage.getItem('chat-service:/web.whatsapp.com/') || 'null');"
                           "  var ids = [];"
                           "  if (s && s.chats) for (var k in s.chats)"
                           "    (s.chats[k].messages || []).forEach(function (m) { ids.push(k + '/' + m.id); });"
                           "  var i = document.querySelector('#main .cs-input');"
                           "  var r = i ? i.getBoundingClientRect() : null;"
                           "  return JSON.stringify({ids: ids, rows: document.querySelectorAll('#pane-side > *').length,"
                           "    input: i ? i.innerText.trim() : null, x: r ? r.left + r.width / 2 : -1,"
                           "    y: r ? r.top + r.height / 2 : -1, focused: document.hasFocus(),"
                           "    active: document.activeElement ? document.activeElement.className : ''});"
                           "})()"),
            [state, of](const QVariant &v) {
                state->asking = false;
                if (of == state->asked.data())
                    state->answer = v.toString();
            });
    }
    return QJsonDocument::fromJson(state->answer.toUtf8()).object();
}

static QStringList idsOf(const QJsonObject &state)
{
    QStringList ids;
    for (const QJsonValue &id : state.value(QStringLiteral("ids")).toArray())
        ids << id.toString();
    return ids;
}

// The entry of the account with this remark in the workspace's account list.
QWidget *Driver::accountEntryNamed(const QString &remark) const
{
    QWidget *w = workspace();
    for (const char *name : {"tabList", "tabListTop"})
        if (QWidget *list = child(w, QString::fromLatin1(name)); shown(list))
            for (auto *item : list->findChildren<Corvanti::Controls::ListBoxItem *>())
                if (shown(item) && item->Item() && item->Item()->property("AppName").toString() == remark)
                    return item;
    return nullptr;
}

void Driver::signOutSteps()
{
    m_signOut = std::make_shared<SignOutRoadState>();
    auto state = m_signOut;
    signInSteps();
    // The eleven accounts: two Rovozi accounts registered on the stand-in, then nine WhatsApp accounts.
    rovoziRegisterBoth();
    whatsAppEntryStep();
    for (int i = 0; i < WhatsAppAccounts; ++i)
        addAccountSteps(QStringLiteral("WhatsApp"), whatsAppRemark(i), QStringLiteral("-") + whatsAppRemark(i));

    const int total = rounds();
    for (int round = 1; round <= total; ++round) {
        const QString r = QStringLiteral("-r%1").arg(round);
        if (round > 1) {
            const qsizetype first = m_steps.size();
            signInSteps();
            for (qsizetype i = first; i < m_steps.size(); ++i)
                m_steps[i].name += r;
        }
        m_steps << Step{QStringLiteral("every-account") + r, {},
                        [this] {
                            QWidget *main = mainWindow();
                            const auto pages = main ? main->findChildren<View::BaseApp *>() : QList<View::BaseApp *>();
                            m_note = QStringLiteral("%1 account pages").arg(pages.size());
                            return pages.size() == WhatsAppAccounts + 2;
                        },
                        [this] { return mainWindow(); }, 60s};
        // The Rovozi account's client, started again over its folder, shows its chat screen.
        m_steps << Step{QStringLiteral("rovozi-entry") + r,
                        [this] { clickLater(kindEntry(QStringLiteral("Rovozi"))); },
                        [this] { return rovoziEntry(workspace(), 0) != nullptr; }, [this] { return mainWindow(); },
                        60s, true};
        m_steps << Step{QStringLiteral("rovozi-open") + r,
                        [this] {
                            if (QWidget *e = rovoziEntry(workspace(), 0))
                                clickLater(e, QPoint(e->width() / 2, e->height() * 3 / 4));
                        },
                        [this] {
                            QWidget *main = mainWindow();
                            for (auto *view : main ? main->findChildren<Quelvan::Controls::RovoziAppView *>()
                                                   : QList<Quelvan::Controls::RovoziAppView *>())
                                if (shown(view) && shown(view->ChatScreen()))
                                    return true;
                            m_note = QStringLiteral("no Rovozi chat screen shows");
                            return false;
                        },
                        [this] { return mainWindow(); }, 90s, true};
        whatsAppEntryStep();
        m_steps.last().name += r;
        for (int i = 0; i < OpenedWhatsAppPages; ++i) {
            const QString remark = whatsAppRemark(i);
            m_steps << Step{QStringLiteral("page-") + remark + r,
                            [this, remark] {
                                if (QWidget *e = accountEntryNamed(remark))
                                    clickLater(e, QPoint(e->width() / 2, e->height() * 3 / 4));
                                else
                                    m_note = QStringLiteral("no entry ") + remark;
                            },
                            [this, state] {
                                const QJsonObject page = shownPageState();
                                const QStringList ids = idsOf(page);
                                if (page.value(QStringLiteral("rows")).toInt() < 3 || ids.isEmpty())
                                    return false;
                                state->seenIds = ids;
                                return true;
                            },
                            [this] { return mainWindow(); }, 120s, true};
        }
        m_steps << Step{QStringLiteral("message-arrived") + r, {},
                        [this, state] {
                            for (const QString &id : idsOf(shownPageState()))
                                if (!state->seenIds.contains(id))
                                    return true;
                            return false;
                        },
                        [this] { return mainWindow(); }, 60s};
        // The road's display has no window manager: the main window is made the active one, as a
        // window manager makes it when the user clicks it, so that the keys follow the focus.
        m_steps << Step{QStringLiteral("window-active") + r, [this] { mainWindow()->activateWindow(); },
                        [this] { return mainWindow()->isActiveWindow(); }, [this] { return mainWindow(); }, 30s, true};
        // A click into the page's input, then keys, as a user types into the page.
        m_steps << Step{QStringLiteral("typed-into-page") + r,
                        [this, state, round] {
                            state->typed = QStringLiteral("round %1 ok").arg(round);
                            const QJsonObject page = shownPageState();
                            QWebEngineView *view = shownChatPage();
                            QWidget *surface = view ? view->focusProxy() : nullptr;
                            const QPoint at(int(page.value(QStringLiteral("x")).toDouble()),
                                            int(page.value(QStringLiteral("y")).toDouble()));
                            if (!surface || at.x() < 0) {
                                m_note = QStringLiteral("no input on the page");
                                return;
                            }
                            state->clickedAt = QStringLiteral("%1,%2 of %3x%4")
                                                   .arg(at.x()).arg(at.y()).arg(surface->width()).arg(surface->height());
                            clickNow(surface, at);
                            surface->setFocus(Qt::MouseFocusReason);
                            // Keys: the engine's window hands each to its own item, past the
                            // program's event filters.
                            QTest::keyClicks(surface, state->typed);
                        },
                        [this, state] {
                            const QJsonObject page = shownPageState();
                            const QString input = page.value(QStringLiteral("input")).toString();
                            m_note = QStringLiteral("the page's input: ") + input +
                                     QStringLiteral("; focused: %1, active element: %2, clicked at %3")
                                         .arg(page.value(QStringLiteral("focused")).toBool())
                                         .arg(page.value(QStringLiteral("active")).toString(), state->clickedAt);
                            return input.contains(state->typed);
                        },
                        [this] { return mainWindow(); }, 60s};
        userCentreStep();
        m_steps.last().name += r;
        // Signed out once the sign-in window shows and the main window is gone (deleted, not hidden).
        m_steps << Step{QStringLiteral("signed-out") + r,
                        [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("退出登录"))); },
                        [this] {
                            if (!shown(child(login(), QStringLiteral("signInButton"))))
                                return false;
                            for (QWidget *w : QApplication::topLevelWidgets())
                                if (shortClass(w) == QLatin1String("MainWindow")) {
                                    m_note = QStringLiteral("the main window is still there");
                                    return false;
                                }
                            return true;
                        },
                        [this] { return login(); }, 90s};
    }
    m_afterDone = [this] { clickLater(child(login(), QStringLiteral("close"))); };
}

} // namespace Corvanti::Road

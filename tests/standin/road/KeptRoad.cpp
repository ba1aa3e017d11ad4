// The kept road (CORVANTI_ROAD=kept, CORVANTI_ROAD_PHASE 1 or 2): what the user set stays set, and
// a key typed later never presses a button of the window's chrome.
// - First start: sign in with "自动登录" ticked, add a WhatsApp account and open it; press the account
//   tab's pencil, leave "编辑应用" and type a space: no "编辑应用" opens again, and no button of the
//   title bar, the left bar, the tab rows or the right strip is in the Tab chain. In the proxy panel
//   enter a proxy, switch it on and off again; back home and into the account again, the panel shows
//   it off. Sign out (the sign-in window shows "自动登录" unticked) and close the sign-in window: the
//   program ends.
// - Second start on the same data: the sign-in window shows and stays (no automatic sign-in), its box
//   unticked; signed in, the account's proxy panel shows the proxy entered, switched off.
#include "tests/standin/road/RoadDriver.h"

#include "core/service/LocalServices.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/utils/IocUtil.h"
#include "shell/signin/Login.h"

#include <QComboBox>
#include <QSpinBox>

namespace Corvanti::Road {

namespace {

const QString ProxyHost = QStringLiteral("127.0.0.1");
const int ProxyPort = 1; // nothing listens there: the proxy is entered, never used

template <typename T = QWidget>
T *shownNamed(QWidget *in, const QString &name)
{
    for (T *w : in ? in->findChildren<T *>(name) : QList<T *>())
        if (shown(w))
            return w;
    return nullptr;
}

QAbstractButton *proxyStripButton(QWidget *main)
{
    for (auto *b : main ? main->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
        if (b->objectName().startsWith(QLatin1String("strip_")) && b->text().contains(QStringLiteral("代理")) && shown(b))
            return b;
    return nullptr;
}

// The buttons of the window's chrome that the Tab key reaches: the title bar, the left bar, the
// workspace's tab rows and the right-hand strip.
QStringList chromeButtonsInTabChain(QWidget *main)
{
    static const QStringList chrome = {QStringLiteral("titleBar"), QStringLiteral("leftColumn"),
                                       QStringLiteral("AccountColumn"), QStringLiteral("AccountBar"),
                                       QStringLiteral("buttonStrip"), QStringLiteral("rightPanel")};
    QStringList found;
    if (!main)
        return {QStringLiteral("no main window")};
    QWidget *w = main;
    int guard = 0;
    do {
        w = w->nextInFocusChain();
        auto *button = qobject_cast<QAbstractButton *>(w);
        // The layout not in use counts too: its buttons come back with it.
        if (!button || !(button->focusPolicy() & Qt::TabFocus))
            continue;
        for (QWidget *p = button->parentWidget(); p && p != main; p = p->parentWidget())
            if (chrome.contains(p->objectName())) {
                // The right panel's own forms are worked with the keyboard; only its header is chrome.
                if (p->objectName() == QLatin1String("rightPanel") &&
                    button->objectName() != QLatin1String("rightPanelClose"))
                    break;
                found << p->objectName() + QLatin1Char('/') + describe(button);
                break;
            }
    } while (w != main && ++guard < 5000);
    return found;
}

// What the next load of the open account's proxy finds in the program's store: "on"/"off" with the
// host and port, or why there is nothing to read.
QString storedProxy()
{
    QObject *app = Core::Utils::CurrentAppUtil::Instance().App();
    const auto proxies = Core::Utils::IocUtil::Instance().Resolve<Core::Service::ISystemProxyService>();
    if (!app || !proxies)
        return QStringLiteral("no open account or no proxy store");
    const auto row = proxies->GetSystemProxy(Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId,
                                            app->property("ID").toString());
    if (!row)
        return QStringLiteral("nothing stored");
    return QStringLiteral("%1 %2:%3").arg(row->UseProxy ? QStringLiteral("on") : QStringLiteral("off"), row->Host).arg(row->Port);
}

} // namespace

void Driver::keptSteps()
{
    const auto panel = [this] { return shownNamed(mainWindow(), QStringLiteral("ProxySettingsView")); };
    const auto proxySwitch = [panel] { return shownNamed<QAbstractButton>(panel(), QStringLiteral("useProxy")); };
    const auto autoLoginBox = [this] { return child<QCheckBox>(login(), QStringLiteral("autoLogin")); };
    const auto editWindow = [this] { return modal(QStringLiteral("EditChatWindow")); };
    const auto openAccount = [this](const QString &suffix) {
        m_steps << Step{QStringLiteral("account-opened") + suffix,
                        [this] {
                            if (QWidget *entry = accountEntry())
                                clickLater(entry, QPoint(entry->width() / 2, entry->height() * 3 / 4));
                        },
                        [this] { return chatPage() && shown(chatPage()); }, [this] { return mainWindow(); }, 60s,
                        true};
    };
    const auto openProxyPanel = [this, panel](const QString &suffix) {
        m_steps << Step{QStringLiteral("proxy-panel") + suffix,
                        [this] { clickLater(proxyStripButton(mainWindow())); },
                        [panel] { return shownNamed(panel(), QStringLiteral("proxyHost")) != nullptr; },
                        [this] { return mainWindow(); }, 30s};
    };
    // The panel shows the proxy entered on the first start, switched off.
    const auto proxyShownOff = [panel, proxySwitch, this] {
        auto *host = shownNamed<QPlainTextEdit>(panel(), QStringLiteral("proxyHost"));
        auto *port = shownNamed<QSpinBox>(panel(), QStringLiteral("proxyPort"));
        QAbstractButton *toggle = proxySwitch();
        m_note = QStringLiteral("switch %1, host %2, port %3")
                     .arg(toggle ? (toggle->isChecked() ? QStringLiteral("on") : QStringLiteral("off")) : QStringLiteral("?"),
                          host ? host->toPlainText() : QStringLiteral("?"))
                     .arg(port ? port->value() : -1);
        return toggle && !toggle->isChecked() && host && host->toPlainText() == ProxyHost && port &&
               port->value() == ProxyPort;
    };

    if (m_phase == 2) {
        // The user signed out last time: the window waits for the password, whatever the saved login held.
        m_steps << Step{QStringLiteral("sign-in-window-stays"), {},
                        [this, autoLoginBox] {
                            auto *window = qobject_cast<SignIn::Login *>(login());
                            return window && window->IsInitialized() && shown(child(window, QStringLiteral("signInButton"))) &&
                                   autoLoginBox() && !autoLoginBox()->isChecked() && !mainWindow();
                        },
                        [this] { return login(); }, 60s, false,
                        [this] { return mainWindow() ? QStringLiteral("signed in by itself") : QString(); }};
        signInSteps();
        whatsAppEntryStep();
        openAccount(QString());
        openProxyPanel(QString());
        m_steps << Step{QStringLiteral("proxy-still-off"), {}, proxyShownOff, [this] { return mainWindow(); }, 30s};
        return;
    }

    signInSteps();
    m_steps.insert(m_steps.size() - 1,
                   Step{QStringLiteral("auto-login-ticked"),
                        [this, autoLoginBox] {
                            if (QCheckBox *box = autoLoginBox(); box && !box->isChecked())
                                clickNow(box, QPoint(6, box->height() / 2));
                        },
                        [this, autoLoginBox] {
                            auto *remember = child<QCheckBox>(login(), QStringLiteral("rememberPassword"));
                            return autoLoginBox() && autoLoginBox()->isChecked() && remember && remember->isChecked();
                        },
                        [this] { return login(); }, 30s});
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();

    // The pencil pressed with the pointer, its window left; a space typed afterwards goes where the
    // keyboard is and presses nothing of the tab.
    m_steps << Step{QStringLiteral("edit-window"),
                    [this] {
                        QWidget *entry = accountEntry();
                        clickLater(shownNamed(entry, QStringLiteral("editButton")));
                    },
                    [editWindow] { return editWindow() != nullptr; }, [editWindow] { return editWindow(); }, 30s};
    m_steps << Step{QStringLiteral("edit-window-left"),
                    [editWindow] {
                        if (QWidget *dialog = editWindow())
                            pressLater(dialog, Qt::Key_Escape);
                    },
                    [editWindow] { return !editWindow(); }, [this] { return mainWindow(); }, 30s};
    auto spaceTyped = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("space-typed"),
                    [this, spaceTyped] {
                        QWidget *main = mainWindow();
                        QWidget *target = QApplication::focusWidget();
                        if (!target || target->window() != main)
                            target = main->focusWidget() ? main->focusWidget() : main;
                        m_note = QStringLiteral("typed into ") + describe(target);
                        // From the event loop, where the keyboard delivers it, so that what it opens
                        // modally does not stop the driver.
                        QPointer<QWidget> into(target);
                        QTimer::singleShot(0, qApp, [into] {
                            if (into)
                                QTest::keyClick(into, Qt::Key_Space);
                        });
                        spaceTyped->start();
                    },
                    [spaceTyped] { return spaceTyped->isValid() && spaceTyped->elapsed() > 1500; },
                    [this] { return mainWindow(); }, 30s, false,
                    [this, editWindow] {
                        return editWindow() ? QStringLiteral("the space pressed the pencil (%1)").arg(m_note) : QString();
                    }};
    m_steps << Step{QStringLiteral("tab-chain"), {},
                    [this] {
                        const QStringList found = chromeButtonsInTabChain(mainWindow());
                        m_note = QStringLiteral("in the Tab chain: ") + found.join(QStringLiteral(" | "));
                        return found.isEmpty();
                    },
                    [this] { return mainWindow(); }, 10s};

    openProxyPanel(QString());
    m_steps << Step{QStringLiteral("proxy-typed"),
                    [this, panel] {
                        auto *protocol = shownNamed<QComboBox>(panel(), QStringLiteral("proxyProtocol"));
                        if (protocol && protocol->lineEdit())
                            type(protocol->lineEdit(), QStringLiteral("HTTP"));
                        type(shownNamed(panel(), QStringLiteral("proxyHost")), ProxyHost);
                        type(shownNamed(panel(), QStringLiteral("proxyPort")), QString::number(ProxyPort));
                    },
                    [panel] {
                        auto *protocol = shownNamed<QComboBox>(panel(), QStringLiteral("proxyProtocol"));
                        auto *host = shownNamed<QPlainTextEdit>(panel(), QStringLiteral("proxyHost"));
                        auto *port = shownNamed<QSpinBox>(panel(), QStringLiteral("proxyPort"));
                        return protocol && protocol->currentText() == QLatin1String("HTTP") && host &&
                               host->toPlainText() == ProxyHost && port && port->value() == ProxyPort;
                    },
                    [this] { return mainWindow(); }, 30s};
    // Each switch is what the program keeps, not only what the switch shows: the store that the next
    // load reads holds the proxy on, then off, with what was entered.
    const QString entered = QStringLiteral("%1:%2").arg(ProxyHost).arg(ProxyPort);
    m_steps << Step{QStringLiteral("proxy-on"), [this, proxySwitch] { clickLater(proxySwitch()); },
                    [this, proxySwitch, entered] {
                        m_note = QStringLiteral("stored: ") + storedProxy();
                        return proxySwitch() && proxySwitch()->isChecked() && storedProxy() == QStringLiteral("on ") + entered;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("proxy-off"), [this, proxySwitch] { clickLater(proxySwitch()); },
                    [this, proxySwitch, panel, entered] {
                        auto *exit = shownNamed<QLabel>(panel(), QStringLiteral("proxyIP"));
                        m_note = QStringLiteral("stored: ") + storedProxy();
                        return proxySwitch() && !proxySwitch()->isChecked() && exit &&
                               exit->text() == QLatin1String("-.-.-.-") && storedProxy() == QStringLiteral("off ") + entered;
                    },
                    [this] { return mainWindow(); }, 30s};
    // Back home and into the account again: the panel loads the account's proxy anew.
    m_steps << Step{QStringLiteral("home-again"), [this] { clickLater(child(mainWindow(), QStringLiteral("homeEntry"))); },
                    [this, panel] { return !shown(workspace()) && !panel(); }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("whatsapp-entry-again"),
                    [this] { clickLater(kindEntry(QStringLiteral("WhatsApp"))); }, [this] { return shown(workspace()); },
                    [this] { return mainWindow(); }, 30s, true};
    openAccount(QStringLiteral("-again"));
    openProxyPanel(QStringLiteral("-again"));
    m_steps << Step{QStringLiteral("proxy-off-again"), {}, proxyShownOff, [this] { return mainWindow(); }, 30s};

    userCentreStep();
    m_steps << Step{QStringLiteral("signed-out"),
                    [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("退出登录"))); },
                    [this, autoLoginBox] {
                        return shown(child(login(), QStringLiteral("signInButton"))) && !mainWindow() &&
                               autoLoginBox() && !autoLoginBox()->isChecked();
                    },
                    [this] { return login(); }, 60s};
    m_afterDone = [this] { clickLater(child(login(), QStringLiteral("close"))); };
}

} // namespace Corvanti::Road

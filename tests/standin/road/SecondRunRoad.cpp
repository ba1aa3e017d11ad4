// The second-run road (CORVANTI_ROAD=secondrun, CORVANTI_ROAD_PHASE 1 or 2), walked in a program that
// ./scripts/run started, on a desktop with a tray.
// - First start: sign in, add a WhatsApp account, open its page and send a message to the customer
//   from the composer (its text goes to CORVANTI_ROAD_STATE.sent, the ids of the page's messages to
//   CORVANTI_ROAD_STATE); the main window's × hides the window. The test then runs ./scripts/run a
//   second time, as the README says to get the window back; the window shows again, with the page
//   still open.
// - Next start (the first one stopped): signed in again, the account's page keeps every message of
//   the first start and shows the one sent.
// Where the window is hidden the whole screen is grabbed as well, so that the shot shows what the
// user sees.
#include "tests/standin/road/RoadDriver.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

namespace Corvanti::Road {

namespace {

// The main window whether it shows or not (hidden by ×, it is still there).
QWidget *mainWindowEvenHidden()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (shortClass(w) == QLatin1String("MainWindow"))
            return w;
    return nullptr;
}

} // namespace

void Driver::secondRunSteps()
{
    signInSteps();
    whatsAppEntryStep();
    if (m_phase == 1)
        addAccountSteps();
    openAccountSteps();
    const QString sentFile = env("CORVANTI_ROAD_STATE") + QStringLiteral(".sent");
    if (m_phase != 1) {
        m_steps << Step{QStringLiteral("sent-message-shown"), {},
                        [this, sentFile] {
                            QFile file(sentFile);
                            const QString sent = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
                            m_note = QStringLiteral("sent on the first start: ") + sent;
                            for (const PageMessage &m : pageMessages(pageState()))
                                if (m.outgoing && !sent.isEmpty() && m.text == sent)
                                    return true;
                            return false;
                        },
                        [this] { return mainWindow(); }, 60s};
        return;
    }
    // A message of this start, typed in the composer and sent as its translation.
    const QString typed = QStringLiteral("您好，外套明天发货。");
    m_steps << Step{QStringLiteral("composer-typed"),
                    [this, typed] {
                        if (QPlainTextEdit *box = composer())
                            type(box, typed);
                    },
                    [this, typed] { return composer() && composer()->toPlainText() == typed; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("translation-shown"), [this] { pressLater(composer(), Qt::Key_Return); },
                    [this, typed] {
                        m_translation = visibleTranslation(typed);
                        return !m_translation.isEmpty();
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("sent"), [this] { pressLater(composer(), Qt::Key_Return); },
                    [this, sentFile] {
                        for (const PageMessage &m : pageMessages(pageState()))
                            if (m.outgoing && m.text == m_translation) {
                                QFile file(sentFile);
                                return file.open(QIODevice::WriteOnly) && file.write(m.text.toUtf8()) > 0;
                            }
                        m_note = QStringLiteral("sent text expected: ") + m_translation;
                        return false;
                    },
                    [this] { return mainWindow(); }, 90s};
    // What the next start must find: the messages the page keeps now.
    m_steps << Step{QStringLiteral("page-history-noted"), {},
                    [this] {
                        const QStringList ids = messageIds(pageState());
                        QFile file(env("CORVANTI_ROAD_STATE"));
                        return ids.size() > 4 && file.open(QIODevice::WriteOnly) &&
                               file.write(ids.join(QLatin1Char('\n')).toUtf8()) > 0;
                    },
                    [this] { return mainWindow(); }, 60s};
    const auto screenShot = [this](const QString &name) {
        if (QScreen *screen = QGuiApplication::primaryScreen(); screen && !m_shots.isEmpty())
            screen->grabWindow(0).save(QStringLiteral("%1/secondrun%2-%3-%4-screen.png")
                                           .arg(m_shots)
                                           .arg(m_phase)
                                           .arg(m_current + 1, 2, 10, QLatin1Char('0'))
                                           .arg(name));
    };
    // With a tray on the desktop the × hides the window (without one it would only be minimised).
    m_steps << Step{QStringLiteral("window-hidden"),
                    [this] {
                        m_note = QSystemTrayIcon::isSystemTrayAvailable() ? QString()
                                                                          : QStringLiteral("no tray on this desktop");
                        clickLater(child(child(mainWindow(), QStringLiteral("titleBar")), QStringLiteral("close")));
                    },
                    [screenShot] {
                        QWidget *main = mainWindowEvenHidden();
                        if (!main || main->isVisible())
                            return false;
                        screenShot(QStringLiteral("window-hidden"));
                        return true;
                    },
                    [] { return nullptr; }, 30s};
    // The test runs ./scripts/run again now; the window comes back as it was, the page in it. The
    // screen is grabbed once the window, shown again, has been exposed and then drawn.
    auto exposed = std::make_shared<bool>(false);
    m_steps << Step{QStringLiteral("window-back"), {},
                    [this, screenShot, exposed] {
                        QWidget *main = mainWindowEvenHidden();
                        if (!main || !main->isVisible() || main->isMinimized() || !main->windowHandle() ||
                            !main->windowHandle()->isExposed() || !chatPage() || !shown(chatPage()))
                            return false;
                        if (!*exposed) {
                            *exposed = true;
                            main->repaint();
                            return false;
                        }
                        screenShot(QStringLiteral("window-back"));
                        return true;
                    },
                    [this] { return mainWindow(); }, 180s};
}

} // namespace Corvanti::Road

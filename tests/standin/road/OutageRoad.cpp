// The outage road: the local backend goes away under a running program and comes back.
// Sign in, add a WhatsApp account whose page is the local chat and open it; the title bar shows the
// link up. Then the test stops the stand-ins (the driver asks through the file CORVANTI_ROAD_OUTAGE:
// it writes "stop" or "start", the test answers "stopped" or "started" there): the link shows down,
// a text typed into the page and sent with Enter stays in the page's input with the notice that the
// translation failed and nothing was sent; a real click into the workspace composer closes the
// notice and gives the composer the keyboard, and the composer, asked to translate, keeps its text
// with the same notice. The test starts the stand-ins again on the same data folder: the link comes
// back, the composer's text goes out translated and the page's input holds its kept text again,
// and the same Enter in the page sends that text's translation, with its Chinese line under it,
// without the program being started again.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RoadKeys.h"

#include "shell/controls/popups/ErrorPopup.h"
#include "shell/pages/BaseAppVM.h"

#include <QPainter>

namespace Corvanti::Road {

namespace {

QString outageAnswer()
{
    QFile file(env("CORVANTI_ROAD_OUTAGE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

void askForOutage(const QString &what)
{
    QFile file(env("CORVANTI_ROAD_OUTAGE"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(what.toUtf8());
}

// The failure notice on screen (the pop-up window holding the card), if it shows this text.
QWidget *noticeShowing(const QString &text)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("ErrorPopupWindow"))
            if (auto *label = w->findChild<QLabel *>(QStringLiteral("text")); label && label->text() == text)
                return w;
    return nullptr;
}

bool anyNotice()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("ErrorPopupWindow"))
            return true;
    return false;
}

// What the road keeps between its steps.
struct OutageState {
    QRect input;          // the page's message input, in the page's own coordinates
    bool done = false;    // the step's clicks and keys were made
};

} // namespace

void Driver::outageSteps()
{
    const QString typed = QStringLiteral("你好，请问这件外套还有货吗？");
    const QString sendFailed = QString::fromUtf8(ViewModel::BaseAppVM::SendFailedText);
    auto state = std::make_shared<OutageState>();
    const auto linkText = [this] {
        auto *label = child<QLabel>(mainWindow(), QStringLiteral("linkText"));
        return label ? label->text() : QString();
    };
    // The main window with the pop-ups over it, as the screen shows them.
    const auto screenShot = [this](const QString &name) {
        QWidget *main = mainWindow();
        if (!main || m_shots.isEmpty())
            return;
        QImage shot = main->grab().toImage();
        QPainter painter(&shot);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != main && w->isVisible() && (w->windowType() == Qt::Popup || w->windowType() == Qt::Tool))
                painter.drawPixmap(w->mapToGlobal(QPoint()) - main->mapToGlobal(QPoint()), w->grab());
        painter.end();
        shot.save(QStringLiteral("%1/outage-%2-%3.png").arg(m_shots).arg(m_current + 1, 2, 10, QLatin1Char('0')).arg(name));
    };
    // Where the page shows its input, asked of the page (the answer comes later).
    const auto measureInput = [this, state] {
        if (QWebEngineView *view = chatPage())
            view->page()->runJavaScript(
                QStringLiteral("(function () { var r = document.querySelector('#main .cs-input').getBoundingClientRect();"
                               " return [r.left, r.top, r.width, r.height]; })()"),
                [state](const QVariant &v) {
                    const QVariantList r = v.toList();
                    if (r.size() == 4)
                        state->input = QRect(int(r[0].toDouble()), int(r[1].toDouble()), int(r[2].toDouble()),
                                             int(r[3].toDouble()));
                });
    };
    // A key the user presses in the page, which has the keyboard focus after the click into its input.
    const auto pressInPage = [this](Qt::Key key) {
        QWebEngineView *view = chatPage();
        QWidget *target = view ? view->focusProxy() : nullptr;
        if (!target)
            return;
        target->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(target, key);
    };

    signInSteps();
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();
    m_steps << Step{QStringLiteral("link-up"), {},
                    [linkText] { return linkText().contains(QStringLiteral("连接成功")); },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("backend-stopped"), [] { askForOutage(QStringLiteral("stop")); },
                    [linkText, this] {
                        m_note = QStringLiteral("link: ") + linkText() + QStringLiteral("; test: ") + outageAnswer();
                        return outageAnswer() == QLatin1String("stopped") &&
                               linkText().contains(QStringLiteral("连接中"));
                    },
                    [this] { return mainWindow(); }, 60s};
    // Clicked into the page's input and typed there, as a user types.
    m_steps << Step{QStringLiteral("typed-in-page"),
                    [this, state, measureInput] {
                        state->input = QRect();
                        state->done = false;
                        measureInput();
                    },
                    [this, state, typed] {
                        QWebEngineView *view = chatPage();
                        if (!view || !view->focusProxy() || state->input.isEmpty())
                            return false;
                        if (!state->done) {
                            state->done = true;
                            QWidget *target = view->focusProxy();
                            clickNow(target, state->input.center());
                            target->setFocus(Qt::MouseFocusReason);
                            for (const QChar c : typed) {
                                QInputMethodEvent commit;
                                commit.setCommitString(QString(c));
                                QApplication::sendEvent(target, &commit);
                            }
                        }
                        m_note = QStringLiteral("input: ") + pageText(pageState(), "input");
                        return pageText(pageState(), "input") == typed;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("page-send-refused"),
                    [this, pressInPage] {
                        m_seen.clear();
                        for (const PageMessage &m : pageMessages(pageState()))
                            m_seen << m.id;
                        pressInPage(Qt::Key_Return);
                    },
                    [this, typed, sendFailed, screenShot] {
                        const QString page = pageState();
                        if (!noticeShowing(sendFailed) || pageText(page, "input") != typed)
                            return false;
                        screenShot(QStringLiteral("page-send-refused"));
                        return true;
                    },
                    [] { return nullptr; }, 60s, false,
                    [this] {
                        for (const PageMessage &m : pageMessages(pageState()))
                            if (m.outgoing && !m_seen.contains(m.id))
                                return QStringLiteral("a message went out while the backend was stopped: ") + m.text;
                        return QString();
                    }};
    // With the notice still showing, the user clicks into the workspace composer (a real click,
    // through the X server): the notice goes and the keyboard is the composer's.
    m_steps << Step{QStringLiteral("notice-closed-by-composer-click"),
                    [this] {
                        QPlainTextEdit *box = composer();
                        if (!box || !realClick(box->mapToGlobal(box->rect().center())))
                            refuse(QStringLiteral("the X server took no click"));
                    },
                    [this] {
                        QWidget *focus = QApplication::focusWidget();
                        m_note = QStringLiteral("keyboard at: ") + (focus ? describe(focus) : QStringLiteral("none"));
                        return !anyNotice() && focus == composer();
                    },
                    [this] { return mainWindow(); }, 30s};
    // Typed at once where the keyboard is: the composer, and nothing of it in the page's input.
    m_steps << Step{QStringLiteral("composer-typed"),
                    [this] {
                        if (const QString why = keysAtFocus(QStringLiteral("谢谢，我明天再来。")); !why.isEmpty())
                            refuse(why);
                    },
                    [this, typed] {
                        m_note = QStringLiteral("page input: ") + pageText(pageState(), "input");
                        return composer() && composer()->toPlainText() == QStringLiteral("谢谢，我明天再来。") &&
                               pageText(pageState(), "input") == typed;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("composer-refused"), [this] { pressLater(composer(), Qt::Key_Return); },
                    [this, typed, sendFailed, screenShot] {
                        if (!noticeShowing(sendFailed) || !composer() ||
                            composer()->toPlainText() != QStringLiteral("谢谢，我明天再来。") ||
                            pageText(pageState(), "input") != typed)
                            return false;
                        screenShot(QStringLiteral("composer-refused"));
                        return true;
                    },
                    [] { return nullptr; }, 60s};
    m_steps << Step{QStringLiteral("composer-notice-closed"),
                    [sendFailed] {
                        if (QWidget *notice = noticeShowing(sendFailed))
                            pressLater(notice, Qt::Key_Escape);
                    },
                    [] { return !anyNotice(); }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("backend-started"), [] { askForOutage(QStringLiteral("start")); },
                    [linkText, this] {
                        m_note = QStringLiteral("link: ") + linkText() + QStringLiteral("; test: ") + outageAnswer();
                        return outageAnswer() == QLatin1String("started") &&
                               linkText().contains(QStringLiteral("连接成功"));
                    },
                    [this] { return mainWindow(); }, 90s};
    // The composer's text goes out with the backend back (Enter translates, Enter sends): the text
    // the page kept in its input is there again afterwards, never overwritten.
    m_steps << Step{QStringLiteral("composer-translated-after-restart"),
                    [this] { pressLater(composer(), Qt::Key_Return); },
                    [this] {
                        m_translation = visibleTranslation(QStringLiteral("谢谢，我明天再来。"));
                        m_note = QStringLiteral("page: ") + pageState().right(600);
                        return !m_translation.isEmpty();
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("composer-sent-page-text-kept"),
                    [this] { pressLater(composer(), Qt::Key_Return); },
                    [this, typed] {
                        const QString page = pageState();
                        m_note = QStringLiteral("expected sent: %1; page: %2").arg(m_translation, page.right(600));
                        for (const PageMessage &m : pageMessages(page))
                            if (m.outgoing && !m_seen.contains(m.id) && m.text == m_translation)
                                return pageText(page, "input") == typed;
                        return false;
                    },
                    [this] { return mainWindow(); }, 90s};
    m_steps << Step{QStringLiteral("composer-send-seen"), {},
                    [this] {
                        for (const PageMessage &m : pageMessages(pageState()))
                            if (m.outgoing && !m_seen.contains(m.id))
                                m_seen << m.id;
                        return true;
                    },
                    [this] { return mainWindow(); }, 10s};
    // The same send as before: the text still in the page's input, Enter in the page.
    m_steps << Step{QStringLiteral("page-sent-after-restart"),
                    [state, measureInput] {
                        state->input = QRect();
                        state->done = false;
                        measureInput();
                    },
                    [this, state, pressInPage] {
                        QWebEngineView *view = chatPage();
                        if (!state->done) {
                            if (!view || !view->focusProxy() || state->input.isEmpty())
                                return false;
                            state->done = true;
                            clickNow(view->focusProxy(), state->input.center());
                            pressInPage(Qt::Key_Return);
                            return false;
                        }
                        // The translation went out, with the user's Chinese in the line under it.
                        const QString page = pageState();
                        for (const PageMessage &m : pageMessages(page))
                            if (m.outgoing && !m_seen.contains(m.id) && !m.text.isEmpty() && !holdsChinese(m.text) &&
                                holdsChinese(m.line))
                                return pageText(page, "input").isEmpty();
                        m_note = QStringLiteral("page: ") + page.right(600);
                        return false;
                    },
                    [this] { return mainWindow(); }, 90s};
}

} // namespace Corvanti::Road

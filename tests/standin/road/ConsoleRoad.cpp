// The console road (CORVANTI_ROAD=console): the program used a little while the AI gateway is down
// (the test points it at an address where nothing listens), for the test to read what its console
// said. Sign in, add a WhatsApp account whose page is the local chat and open it; a customer's
// message arrives and is not translated; a text typed into the page and sent with Enter stays in
// the page's input with the notice that the translation failed, and so does one typed into the
// workspace composer; "检查更新" in the settings centre says this copy cannot update itself.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RoadKeys.h"

#include "common/Logging.h"
#include "shell/pages/BaseAppVM.h"

#include <QMutex>

namespace Corvanti::Road {

namespace {

QWidget *failureNotice(const QString &text)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("ErrorPopupWindow"))
            if (auto *label = w->findChild<QLabel *>(QStringLiteral("text")); label && label->text() == text)
                return w;
    return nullptr;
}

bool anyFailureNotice()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("ErrorPopupWindow"))
            return true;
    return false;
}

// Every line the program logged, whatever reached its console: what the steps wait for.
struct Logged {
    QMutex mutex;
    QStringList lines;
    int sink = 0;
    bool holds(const QString &part)
    {
        QMutexLocker lock(&mutex);
        for (const QString &l : std::as_const(lines))
            if (l.contains(part))
                return true;
        return false;
    }
};

struct ConsoleState {
    QRect input; // the page's message input, in the page's own coordinates
    bool typed = false;
    QStringList before; // the page's messages before the customer wrote
};

} // namespace

void Driver::consoleSteps()
{
    const QString typed = QStringLiteral("你好，请问这件外套还有货吗？");
    const QString composed = QStringLiteral("谢谢，我明天再来。");
    const QString sendFailed = QString::fromUtf8(ViewModel::BaseAppVM::SendFailedText);
    auto logged = std::make_shared<Logged>();
    logged->sink = Log::addSink(std::make_shared<Log::FunctionSink>([logged](Log::Level, const QString &line) {
        QMutexLocker lock(&logged->mutex);
        logged->lines << line;
    }));
    auto state = std::make_shared<ConsoleState>();
    const auto settingsCentre = [this]() -> QWidget * {
        for (QWidget *w : mainWindow() ? mainWindow()->findChildren<QWidget *>(QStringLiteral("SystemSettingCenter"))
                                       : QList<QWidget *>())
            if (shown(w))
                return w;
        return nullptr;
    };

    signInSteps();
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();
    // The customer writes; with the gateway down the message shows without its translation, which
    // the program tried to make.
    m_steps << Step{QStringLiteral("received-not-translated"),
                    [this, state] {
                        for (const PageMessage &m : pageMessages(pageState()))
                            state->before << m.id;
                    },
                    [this, state, logged] {
                        if (!logged->holds(QStringLiteral("GetMessageFromDB: ")))
                            return false;
                        for (const PageMessage &m : pageMessages(pageState()))
                            if (!m.outgoing && !state->before.contains(m.id) && !holdsChinese(m.line))
                                return true;
                        return false;
                    },
                    [this] { return mainWindow(); }, 120s};
    // Clicked into the page's input and typed there, then Enter: nothing is sent.
    m_steps << Step{QStringLiteral("typed-in-page"),
                    [this, state] {
                        state->input = QRect();
                        state->typed = false;
                        if (QWebEngineView *view = chatPage())
                            view->page()->runJavaScript(
                                QStringLiteral("(function () { var r = document.querySelector('#main .cs-input')"
                                               ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()"),
                                [state](const QVariant &v) {
                                    const QVariantList r = v.toList();
                                    if (r.size() == 4)
                                        state->input = QRect(int(r[0].toDouble()), int(r[1].toDouble()),
                                                             int(r[2].toDouble()), int(r[3].toDouble()));
                                });
                    },
                    [this, state, typed] {
                        QWebEngineView *view = chatPage();
                        if (!view || !view->focusProxy() || state->input.isEmpty())
                            return false;
                        if (!state->typed) {
                            state->typed = true;
                            QWidget *target = view->focusProxy();
                            clickNow(target, state->input.center());
                            target->setFocus(Qt::MouseFocusReason);
                            for (const QChar c : typed) {
                                QInputMethodEvent commit;
                                commit.setCommitString(QString(c));
                                QApplication::sendEvent(target, &commit);
                            }
                        }
                        return pageText(pageState(), "input") == typed;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("page-send-refused"),
                    [this] {
                        QWebEngineView *view = chatPage();
                        if (QWidget *target = view ? view->focusProxy() : nullptr) {
                            target->setFocus(Qt::OtherFocusReason);
                            QTest::keyClick(target, Qt::Key_Return);
                        }
                    },
                    [this, typed, sendFailed] {
                        return failureNotice(sendFailed) && pageText(pageState(), "input") == typed;
                    },
                    [this] { return mainWindow(); }, 60s};
    // A real click into the workspace composer closes the notice; typed there and asked to translate.
    m_steps << Step{QStringLiteral("composer-clicked"),
                    [this] {
                        QPlainTextEdit *box = composer();
                        if (!box || !realClick(box->mapToGlobal(box->rect().center())))
                            refuse(QStringLiteral("the X server took no click"));
                    },
                    [this] { return !anyFailureNotice() && QApplication::focusWidget() == composer(); },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("composer-typed"),
                    [this, composed] {
                        if (const QString why = keysAtFocus(composed); !why.isEmpty())
                            refuse(why);
                    },
                    [this, composed] { return composer() && composer()->toPlainText() == composed; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("composer-refused"), [this] { pressLater(composer(), Qt::Key_Return); },
                    [this, composed, sendFailed] {
                        return failureNotice(sendFailed) && composer() && composer()->toPlainText() == composed;
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("composer-notice-closed"),
                    [sendFailed] {
                        if (QWidget *notice = failureNotice(sendFailed))
                            pressLater(notice, Qt::Key_Escape);
                    },
                    [] { return !anyFailureNotice(); }, [this] { return mainWindow(); }, 30s};
    // The update check of the settings centre, on a copy that was not installed.
    m_steps << Step{QStringLiteral("settings-centre"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                    [settingsCentre] { return settingsCentre() != nullptr; }, [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("update-checked"),
                    [this, settingsCentre] {
                        m_promptsBefore = m_prompts.size();
                        clickLater(wheeledIntoView(child(settingsCentre(), QStringLiteral("checkUpdate"))));
                    },
                    [this] {
                        return prompted(QStringLiteral("当前程序不是通过安装包安装，无法自动升级。"), m_promptsBefore) &&
                               !QApplication::activeModalWidget();
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("settings-closed"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                    [settingsCentre] { return settingsCentre() == nullptr; }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("logged-off"), [logged] { Log::removeSink(logged->sink); }, [] { return true; },
                    [this] { return mainWindow(); }, 10s};
}

} // namespace Corvanti::Road

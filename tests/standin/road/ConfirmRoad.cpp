// The confirmation road (CORVANTI_ROAD=confirm): an account set to confirm its sends translates them
// in the window "翻译确认". Sign in, add a WhatsApp account on the local chat page and open it; in the
// translation settings turn "发送消息自动翻译" off and "确认后发送" on. A text typed into the page and
// sent with Enter stays in the input and opens the window with the text and no result (the opening
// translates nothing); keys typed at once, clicking nothing, land after the window's text (never in
// its language box); its "翻译" fills the results, and a result's "发送" puts that result into the
// chat, which shows it sent, and leaves the input empty: Enter again sends nothing and opens no
// window, and the next text typed opens the window for itself alone. Then two Rovozi accounts, A
// writing to B: with "确认后发送" on and
// automatic translation on, A's text goes translated and no window opens; with automatic translation
// turned off, the send opens the window, whose result "发送" sends into A's chat.
#include "tests/standin/road/RoadDriver.h"
#include "tests/standin/road/RovoziRoadSupport.h"
#include "tests/standin/road/RoadKeys.h"

#include <QComboBox>

namespace Corvanti::Road {

namespace {

QWidget *confirmationWindow()
{
    return topLevel(QStringLiteral("SendAfterConfirmTrans"));
}

QString boxText(QWidget *in, const QString &name)
{
    auto *box = in ? in->findChild<QPlainTextEdit *>(name) : nullptr;
    return box ? box->toPlainText() : QString();
}

const QStringList &resultBoxes()
{
    static const QStringList names = {QStringLiteral("YoudaoText"), QStringLiteral("DeepLText"),
                                      QStringLiteral("GoogleText"), QStringLiteral("Gpt5MiniText"),
                                      QStringLiteral("GeminiText")};
    return names;
}

// The results the window shows, "" for an empty one.
QStringList shownResults()
{
    QStringList out;
    for (const QString &name : resultBoxes())
        out << boxText(confirmationWindow(), name).trimmed();
    return out;
}

bool noResult()
{
    for (const QString &r : shownResults())
        if (!r.isEmpty())
            return false;
    return true;
}

// What the road keeps between its steps.
struct ConfirmState {
    QRect input;       // the page's message input, in the page's own coordinates
    bool typed = false; // the page's typing was done
    qint64 seenAt = -1; // when the step's state was first seen, on the step's clock; -1 not yet
    QString result;    // the result the user sends
    QString firstRovozi; // what A's first text went out as
    int askedAt = 0;     // the page states asked for when the step began
};

} // namespace

void Driver::confirmSteps()
{
    const QString typed = QStringLiteral("你好，这双鞋有四十码吗？");
    const QString rovoziFirst = QStringLiteral("你好，明天见。");
    const QString rovoziSecond = QStringLiteral("谢谢，我们下周再谈。");
    auto state = std::make_shared<ConfirmState>();
    // Whether the step's state, seen now, has held this long (a switch's slide, a window's quiet).
    const auto heldFor = [this, state](qint64 ms) {
        if (state->seenAt < 0)
            state->seenAt = m_clock.elapsed();
        return m_clock.elapsed() - state->seenAt >= ms;
    };
    // A step's action that starts its wait afresh.
    const auto fresh = [state](std::function<void()> act) -> std::function<void()> {
        return [state, act] {
            state->seenAt = -1;
            act();
        };
    };

    const auto accountSwitch = [this](const char *name) -> QAbstractButton * {
        QWidget *column = child(translationSettings(), QStringLiteral("accountColumn"));
        return shown(column) ? child<QAbstractButton>(column, QString::fromLatin1(name)) : nullptr;
    };
    const auto confirmSwitch = [this]() -> QAbstractButton * {
        auto *toggle = child<QAbstractButton>(translationSettings(), QStringLiteral("SendAfterConfirmation"));
        return shown(toggle) ? toggle : nullptr;
    };
    // The switches as the panel shows them, translate-send and confirmation, once their slide is over.
    const auto switchesAre = [state, heldFor, accountSwitch, confirmSwitch](bool translate, bool confirm) {
        QAbstractButton *t = accountSwitch("TranslateSend");
        QAbstractButton *c = confirmSwitch();
        if (!(t && c && t->isChecked() == translate && c->isChecked() == confirm)) {
            state->seenAt = -1;
            return false;
        }
        return heldFor(500);
    };
    const auto switchLine = [accountSwitch, confirmSwitch] {
        QAbstractButton *t = accountSwitch("TranslateSend");
        QAbstractButton *c = confirmSwitch();
        const auto said = [](QAbstractButton *b) {
            return QLatin1String(!b ? "not shown" : b->isChecked() ? "on" : "off");
        };
        return QStringLiteral("发送消息自动翻译 %1, 确认后发送 %2").arg(said(t), said(c));
    };
    const auto confirmationShot = [this]() -> QWidget * {
        return confirmationWindow() ? confirmationWindow() : mainWindow();
    };
    // The window's "翻译" pressed: every result filled, each the text's translation, and the button back.
    const auto translatedStep = [this, state, confirmationShot](const QString &name, const QString &text) {
        m_steps << Step{name,
                        [this] { clickLater(child(confirmationWindow(), QStringLiteral("translate"))); },
                        [this, state, text] {
                            const QStringList results = shownResults();
                            m_note = QStringLiteral("results: ") + results.join(QStringLiteral(" | "));
                            for (const QString &r : results)
                                if (r.isEmpty() || r == text || holdsChinese(r))
                                    return false;
                            if (!shown(child(confirmationWindow(), QStringLiteral("translate"))))
                                return false;
                            state->result = results.first();
                            return boxText(confirmationWindow(), QStringLiteral("Text")) == text;
                        },
                        confirmationShot, 90s};
    };
    // The window opened by the send: the text, no result, and none comes by itself.
    const auto windowStep = [this, state, heldFor, confirmationShot](const QString &name, const QString &text,
                                                            std::function<void()> send,
                                                            std::function<QString()> sentAnyway) {
        m_steps << Step{name,
                        [state, send] {
                            state->seenAt = -1;
                            send();
                        },
                        [this, heldFor, text] {
                            QWidget *window = confirmationWindow();
                            if (!window)
                                return false;
                            m_note = QStringLiteral("title \"%1\", text \"%2\"")
                                         .arg(window->windowTitle(), boxText(window, QStringLiteral("Text")));
                            if (window->windowTitle() != QStringLiteral("翻译确认") ||
                                boxText(window, QStringLiteral("Text")) != text || !noResult())
                                return false;
                            // Given the time a translation would take to show, none shows.
                            return heldFor(1500);
                        },
                        confirmationShot, 60s, false,
                        [sentAnyway] {
                            if (confirmationWindow() && !noResult())
                                return QStringLiteral("the window translated by itself: ") +
                                       shownResults().join(QStringLiteral(" | "));
                            return sentAnyway();
                        }};
    };
    const auto clickSwitch = [this](QAbstractButton *toggle) {
        clickLater(wheeledIntoView(toggle));
    };

    // ---- the hosted page ----
    signInSteps();
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();
    m_steps << Step{QStringLiteral("translation-settings"), fresh([this] { clickLater(stripButton(mainWindow(), QStringLiteral("翻译"), QStringLiteral("设置"))); }),
                    [this, switchesAre, switchLine] {
                        m_note = switchLine();
                        return switchesAre(true, false);
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("auto-translation-off"),
                    fresh([accountSwitch, clickSwitch] { clickSwitch(accountSwitch("TranslateSend")); }),
                    [this, switchesAre, switchLine] {
                        m_note = switchLine();
                        return switchesAre(false, false);
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("confirmation-on"), fresh([confirmSwitch, clickSwitch] { clickSwitch(confirmSwitch()); }),
                    [this, switchesAre, switchLine] {
                        m_note = switchLine();
                        return switchesAre(false, true);
                    },
                    [this] { return mainWindow(); }, 30s};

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
    // Clicked into the page's input and typed there, as a user types.
    m_steps << Step{QStringLiteral("typed-in-page"), [measureInput] { measureInput(); },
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
                        m_note = QStringLiteral("input: ") + pageText(pageState(), "input");
                        return pageText(pageState(), "input") == typed;
                    },
                    [this] { return mainWindow(); }, 30s};
    const auto pageSent = [this](const QString &text) {
        for (const PageMessage &m : pageMessages(pageState()))
            if (m.outgoing && !m_seen.contains(m.id) && (text.isEmpty() || m.text == text))
                return true;
        return false;
    };
    windowStep(
        QStringLiteral("page-confirmation-window"), typed,
        [this] {
            m_seen.clear();
            for (const PageMessage &m : pageMessages(pageState()))
                m_seen << m.id;
            QWebEngineView *view = chatPage();
            if (QWidget *target = view ? view->focusProxy() : nullptr) {
                target->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(target, Qt::Key_Return);
            }
        },
        [this, pageSent, typed] {
            if (pageSent(QString()))
                return QStringLiteral("the page sent without the window");
            const QString input = pageText(pageState(), "input");
            return input.isEmpty() || input == typed ? QString() : QStringLiteral("the input changed: ") + input;
        });
    // The user types at once, clicking nothing: the keys land in the window's text, after it.
    const QString added = QStringLiteral(" ok");
    m_steps << Step{QStringLiteral("page-confirmation-typed-at-once"),
                    [this, added] {
                        if (!realKeys(added))
                            refuse(QStringLiteral("the X server took no keys"));
                    },
                    [this, typed, added] {
                        QWidget *window = confirmationWindow();
                        auto *lang = window ? window->findChild<QComboBox *>(QStringLiteral("lang")) : nullptr;
                        m_note = QStringLiteral("text \"%1\", language box \"%2\"")
                                     .arg(boxText(window, QStringLiteral("Text")),
                                          lang ? lang->currentText() : QStringLiteral("?"));
                        return boxText(window, QStringLiteral("Text")) == typed + added;
                    },
                    confirmationShot, 30s, false,
                    [] {
                        auto *lang = confirmationWindow()
                                         ? confirmationWindow()->findChild<QComboBox *>(QStringLiteral("lang"))
                                         : nullptr;
                        return lang && lang->currentText().contains(QStringLiteral("ok"))
                                   ? QStringLiteral("the keys went into the language box: ") + lang->currentText()
                                   : QString();
                    }};
    translatedStep(QStringLiteral("page-confirmation-translated"), typed + added);
    m_steps << Step{QStringLiteral("page-result-sent"),
                    [this] { clickLater(child(confirmationWindow(), QStringLiteral("YoudaoTextSend"))); },
                    [this, state] {
                        m_note = QStringLiteral("result: ") + state->result;
                        if (confirmationWindow())
                            return false;
                        // Sent as the user's own, its line under it (the back-translation into Chinese).
                        for (const PageMessage &m : pageMessages(pageState()))
                            if (m.outgoing && !m_seen.contains(m.id) && m.text == state->result) {
                                m_note += QStringLiteral("; its line: ") + m.line;
                                if (!m.manual && holdsChinese(m.line))
                                    return true;
                            }
                        return false;
                    },
                    [this] { return mainWindow(); }, 60s};
    // The page's state as it stands since the step began (an answer asked for before may be older).
    const auto sinceStep = [this, state](std::function<void()> act) -> std::function<void()> {
        return [this, state, act] {
            state->seenAt = -1;
            state->askedAt = m_stateAsked;
            act();
        };
    };
    const auto current = [this, state] {
        const QString page = pageState();
        return m_stateOf > state->askedAt ? std::optional<QString>(page) : std::nullopt;
    };
    // The outgoing messages since the window's send was held: the result alone.
    const auto sentOnce = [this](const QString &page) {
        int sent = 0;
        for (const PageMessage &m : pageMessages(page))
            if (m.outgoing && !m_seen.contains(m.id))
                ++sent;
        return sent == 1;
    };
    const auto inputBack = [current] {
        const std::optional<QString> page = current();
        const QString input = page ? pageText(*page, "input") : QString();
        return input.isEmpty() ? QString() : QStringLiteral("the input holds again: ") + input;
    };
    // The send took the input's text with it: nothing comes back into the input once the host's
    // send is over (it would go to the customer a second time), given the time a put-back takes.
    m_steps << Step{QStringLiteral("page-input-empty-after-send"), sinceStep([] {}),
                    [this, state, heldFor, current, sentOnce] {
                        const std::optional<QString> page = current();
                        if (!page)
                            return false;
                        m_note = QStringLiteral("input: \"%1\"").arg(pageText(*page, "input"));
                        if (!pageText(*page, "input").isEmpty() || !sentOnce(*page) || confirmationWindow()) {
                            state->seenAt = -1;
                            return false;
                        }
                        return heldFor(1500);
                    },
                    [this] { return mainWindow(); }, 30s, false, inputBack};
    // The user clicks into the input and presses Enter again: the empty input sends nothing and
    // opens no window.
    m_steps << Step{QStringLiteral("page-enter-again-sends-nothing"),
                    sinceStep([this, state] {
                        QWebEngineView *view = chatPage();
                        if (QWidget *target = view ? view->focusProxy() : nullptr) {
                            clickNow(target, state->input.center());
                            target->setFocus(Qt::MouseFocusReason);
                            QTest::keyClick(target, Qt::Key_Return);
                        }
                    }),
                    [this, state, heldFor, current, sentOnce] {
                        const std::optional<QString> page = current();
                        if (!page)
                            return false;
                        m_note = QStringLiteral("input: \"%1\"").arg(pageText(*page, "input"));
                        if (!sentOnce(*page) || confirmationWindow()) {
                            state->seenAt = -1;
                            return false;
                        }
                        return heldFor(1500);
                    },
                    [this] { return mainWindow(); }, 30s, false,
                    [current, sentOnce, inputBack] {
                        if (QWidget *window = confirmationWindow())
                            return QStringLiteral("the window opened again for: ") + boxText(window, QStringLiteral("Text"));
                        const std::optional<QString> page = current();
                        if (page && !sentOnce(*page))
                            return QStringLiteral("the page sent again");
                        return inputBack();
                    }};
    // The next text the user types is the input's only text: the window opens for it alone.
    const QString next = QStringLiteral("请问有黑色的吗？");
    m_steps << Step{QStringLiteral("page-next-text-typed"),
                    sinceStep([this, state, next] {
                        QWebEngineView *view = chatPage();
                        QWidget *target = view ? view->focusProxy() : nullptr;
                        if (!target)
                            return;
                        clickNow(target, state->input.center());
                        target->setFocus(Qt::MouseFocusReason);
                        for (const QChar c : next) {
                            QInputMethodEvent commit;
                            commit.setCommitString(QString(c));
                            QApplication::sendEvent(target, &commit);
                        }
                    }),
                    [this, current, next] {
                        const std::optional<QString> page = current();
                        m_note = QStringLiteral("input: ") + (page ? pageText(*page, "input") : QString());
                        return page && pageText(*page, "input") == next;
                    },
                    [this] { return mainWindow(); }, 30s};
    windowStep(
        QStringLiteral("page-next-text-confirmation-window"), next,
        [this] {
            m_seen.clear();
            for (const PageMessage &m : pageMessages(pageState()))
                m_seen << m.id;
            QWebEngineView *view = chatPage();
            if (QWidget *target = view ? view->focusProxy() : nullptr) {
                target->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(target, Qt::Key_Return);
            }
        },
        [pageSent] { return pageSent(QString()) ? QStringLiteral("the page sent without the window") : QString(); });
    // Closed with its frame's close button, as the window manager closes it: nothing is sent.
    m_steps << Step{QStringLiteral("page-next-text-window-closed"),
                    [] {
                        if (QWidget *window = confirmationWindow())
                            QTimer::singleShot(0, window, [window] { window->close(); });
                    },
                    [] { return !confirmationWindow(); }, [this] { return mainWindow(); }, 30s, false,
                    [pageSent] { return pageSent(QString()) ? QStringLiteral("the page sent it") : QString(); }};

    // ---- the Rovozi page ----
    rovoziTwoAccountsAndAChat();
    const auto A = [this] { return rovoziView(0); };
    // The panel follows the account on screen: the fresh account translates its sends and does not
    // confirm them.
    m_steps << Step{QStringLiteral("rovozi-translation-settings"),
                    fresh([this, confirmSwitch] {
                        if (!confirmSwitch())
                            clickLater(stripButton(mainWindow(), QStringLiteral("翻译"), QStringLiteral("设置")));
                    }),
                    [this, switchesAre, switchLine] {
                        m_note = switchLine();
                        return switchesAre(true, false);
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("rovozi-confirmation-on"),
                    fresh([confirmSwitch, clickSwitch] { clickSwitch(confirmSwitch()); }),
                    [this, switchesAre, switchLine] {
                        m_note = switchLine();
                        return switchesAre(true, true);
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("rovozi-typed"), [this, A, rovoziFirst] { type(A()->ComposeTextBox(), rovoziFirst); },
                    [A, rovoziFirst] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        return box && box->toPlainText() == rovoziFirst;
                    },
                    [this] { return mainWindow(); }, 30s};
    // Both switches on: the text goes translated, without the window.
    m_steps << Step{QStringLiteral("rovozi-translated-without-window"),
                    [A, state] {
                        state->seenAt = -1;
                        pressLater(A()->ComposeTextBox(), Qt::Key_Return);
                    },
                    [this, A, state, heldFor, rovoziFirst] {
                        const auto m = newestText(A(), true);
                        m_note = m ? QStringLiteral("sent: ") + m->row->Body() : QStringLiteral("nothing sent shows");
                        if (!m || m->row->Body() == rovoziFirst || holdsChinese(m->row->Body()))
                            return false;
                        state->firstRovozi = m->row->Body();
                        // Given the time the window would take to open (80 ms), none opens.
                        return heldFor(1000);
                    },
                    [this] { return mainWindow(); }, 90s, false,
                    [] {
                        return confirmationWindow() ? QStringLiteral("the confirmation window opened") : QString();
                    }};
    m_steps << Step{QStringLiteral("rovozi-auto-translation-off"),
                    fresh([accountSwitch, clickSwitch] { clickSwitch(accountSwitch("TranslateSend")); }),
                    [this, switchesAre, switchLine] {
                        m_note = switchLine();
                        return switchesAre(false, true);
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("rovozi-typed-again"),
                    [this, A, rovoziSecond] { type(A()->ComposeTextBox(), rovoziSecond); },
                    [A, rovoziSecond] {
                        auto *box = qobject_cast<QPlainTextEdit *>(A()->ComposeTextBox());
                        return box && box->toPlainText() == rovoziSecond;
                    },
                    [this] { return mainWindow(); }, 30s};
    // Confirmation alone: the send is held and the window opens with the text.
    windowStep(
        QStringLiteral("rovozi-confirmation-window"), rovoziSecond,
        [A] { pressLater(A()->ComposeTextBox(), Qt::Key_Return); },
        [A, state] {
            const auto m = newestText(A(), true);
            return m && m->row->Body() != state->firstRovozi
                       ? QStringLiteral("sent without the window: ") + m->row->Body()
                       : QString();
        });
    translatedStep(QStringLiteral("rovozi-confirmation-translated"), rovoziSecond);
    m_steps << Step{QStringLiteral("rovozi-result-sent"),
                    [this] { clickLater(child(confirmationWindow(), QStringLiteral("YoudaoTextSend"))); },
                    [this, A, state] {
                        const auto m = newestText(A(), true);
                        m_note = QStringLiteral("result: %1; newest sent: %2")
                                     .arg(state->result, m ? m->row->Body() : QStringLiteral("none"));
                        return !confirmationWindow() && m && m->row->Body() == state->result;
                    },
                    [this] { return mainWindow(); }, 60s};
}

} // namespace Corvanti::Road

// Works the program's windows as a user does, inside the program's own process: it starts with the
// application object and then only finds widgets, types, clicks and reads what they show; it clicks
// only a control a user could click (shown, of some size, not cut off or covered). Three roads:
// - CORVANTI_ROAD_PHASE says which half of the restart road this start walks: 1 signs in, adds a
//   WhatsApp account and saves a quick reply; 2 signs in again and finds all of it.
// - CORVANTI_ROAD=translation signs in, adds a WhatsApp account, sees a received message translated,
//   sends Chinese typed in the composer as its translation and sees its back-translation, turns
//   incoming translation off and sees the next message offer a manual translation, switches to night
//   mode (every text and glyph of the window reads against what lies behind it) and signs out.
// - CORVANTI_ROAD=rovozi with CORVANTI_ROAD_PHASE 1 or 2: two Rovozi accounts of one workstation
//   (RovoziRoad.cpp), before and after the program is stopped and started again.
// Each step ends with a screenshot in CORVANTI_ROAD_SHOTS and a line "road ok: <step>" on the standard
// output; the end is "road done", a failure "road failed: <step>: <why>" and exit status 3.
#pragma once
#include "shell/controls/ListBox.h"
#include "tests/shell/controls/ContrastCheck.h"

#include <QScrollArea>
#include <QWheelEvent>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Controls {
class RovoziAppView;
}

namespace Corvanti::Road {

using namespace std::chrono_literals;

inline QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

inline QString shortClass(const QObject *o)
{
    const QString name = QString::fromLatin1(o->metaObject()->className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

inline bool shown(const QWidget *w)
{
    return w && w->isVisible() && w->window()->isVisible();
}

inline QWidget *topLevel(const QString &className)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && shortClass(w) == className)
            return w;
    return nullptr;
}

template <typename T = QWidget>
T *child(QWidget *in, const QString &name)
{
    return in ? in->findChild<T *>(name) : nullptr;
}

template <typename T = QAbstractButton>
T *buttonWithText(QWidget *in, const QString &text)
{
    if (!in)
        return nullptr;
    for (T *b : in->findChildren<T *>())
        if (shown(b) && b->text().remove(QLatin1Char(' ')) == QString(text).remove(QLatin1Char(' ')))
            return b;
    return nullptr;
}

// The text box of one of the sign-in form's fields.
inline QLineEdit *fieldBox(QWidget *form, const QString &field)
{
    QWidget *w = child(form, field);
    return w ? w->findChild<QLineEdit *>() : nullptr;
}

inline QString describe(const QWidget *w)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    else if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    return QStringLiteral("%1#%2 \"%3\"").arg(shortClass(w), w->objectName(), text.left(30));
}

// Why a user could not click the control at this point of it: it is not there, hidden, of no
// size, outside what its parents show (scrolled away, cut off), under another widget of its
// window, or behind a modal window. Empty when a click lands on it.
inline QString whyNotClickable(const QWidget *w, QPoint at)
{
    if (!w)
        return QStringLiteral("no such control");
    if (!w->isVisible() || !w->window()->isVisible())
        return QStringLiteral("hidden");
    if (w->width() <= 0 || w->height() <= 0)
        return QStringLiteral("of no size");
    if (!w->rect().contains(at))
        return QStringLiteral("the point lies outside it");
    for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget())
        if (!p->parentWidget()->rect().contains(w->mapTo(p->parentWidget(), at)))
            return QStringLiteral("outside what %1 shows").arg(describe(p->parentWidget()));
    QWidget *window = w->window();
    const QWidget *top = window->childAt(w->mapTo(window, at));
    if (top && top != w && !w->isAncestorOf(top))
        return QStringLiteral("covered by %1").arg(describe(top));
    const QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != window && !modal->isAncestorOf(window))
        return QStringLiteral("behind the modal %1").arg(describe(modal));
    return {};
}

// A click a user makes where a control shows; a control a user could not click is refused with
// the reason.
inline QString clickChecked(QWidget *w, std::optional<QPoint> at = std::nullopt)
{
    const QPoint point = at.value_or(w ? w->rect().center() : QPoint());
    if (QString why = whyNotClickable(w, point); !why.isEmpty())
        return (w ? describe(w) : QStringLiteral("control")) + QStringLiteral(": ") + why;
    QTest::mouseClick(w, Qt::LeftButton, {}, point);
    return {};
}

// Typed as a user types: plain keys for ASCII, the input method's committed text for the rest
// (Chinese). The field is clicked first; what refuses the click is answered.
inline QString typeInto(QWidget *w, const QString &text)
{
    if (QString why = clickChecked(w); !why.isEmpty())
        return why;
    w->setFocus(Qt::MouseFocusReason);
    // What the field already holds (the last sign-in's name) is replaced.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QString ascii;
    const auto flushAscii = [&] {
        if (!ascii.isEmpty())
            QTest::keyClicks(w, ascii);
        ascii.clear();
    };
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            ascii += c;
            continue;
        }
        flushAscii();
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(w, &commit);
    }
    flushAscii();
    return {};
}

// A key a user presses, later, as clickLater clicks.
inline void pressLater(QWidget *w, Qt::Key key)
{
    QPointer<QWidget> target(w);
    QTimer::singleShot(0, qApp, [target, key] {
        if (!target)
            return;
        target->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(target, key);
    });
}

// A file dialog that shows its folder: the user types a name once the dialog has listed what it
// holds (a name typed while it still loads the folder can be lost to that load).
inline bool fileDialogShowsItsFolder(QWidget *modal)
{
    auto *view = modal ? modal->findChild<QAbstractItemView *>(QStringLiteral("treeView")) : nullptr;
    return view && view->model() && view->isVisible() && view->model()->rowCount(view->rootIndex()) > 0;
}

inline bool holdsChinese(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// Where a scrolling page hides the control, the user turns the wheel over the page until it shows.
inline QWidget *wheeledIntoView(QWidget *control)
{
    for (QWidget *p = control ? control->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            QWidget *port = scroll->viewport();
            for (int turn = 0; turn < 30; ++turn) {
                const QRect at(control->mapTo(port, QPoint()), control->size());
                if (port->rect().contains(at))
                    break;
                const QPointF centre = port->rect().center();
                QWheelEvent wheel(centre, port->mapToGlobal(centre), {}, QPoint(0, at.top() > 0 ? -120 : 120),
                                  Qt::NoButton, {}, Qt::NoScrollPhase, false);
                QApplication::sendEvent(port, &wheel);
            }
        }
    return control;
}

// The main window's strip button whose caption holds both words (captions wrap onto two lines).
inline QAbstractButton *stripButton(QWidget *main, const QString &first, const QString &second)
{
    for (auto *b : main ? main->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
        if (b->objectName().startsWith(QLatin1String("strip_")) && b->text().contains(first) &&
            b->text().contains(second) && shown(b))
            return b;
    return nullptr;
}

struct Step {
    QString name;
    std::function<void()> act;   // once, when the step begins
    std::function<bool()> until; // polled until it holds
    std::function<QWidget *()> shot;
    std::chrono::seconds timeout = 120s;
    bool again = false; // the action is repeated now and then while the step waits (a click lost to layout)
    std::function<QString()> wrong = {}; // what already shows the step cannot come (it fails at once)
};

// One message of the open conversation as the page shows it, with the line the program puts under it.
struct PageMessage {
    QString id;
    bool outgoing = false;
    QString text;
    bool hasLine = false;
    QString line;        // the line's own text (a translation or back-translation)
    bool manual = false; // the line offers a translation on demand
};

class Driver : public QObject {
public:
    Driver()
        : m_phase(env("CORVANTI_ROAD_PHASE").toInt()), m_translationRoad(env("CORVANTI_ROAD") == QLatin1String("translation")),
          m_rovoziRoad(env("CORVANTI_ROAD") == QLatin1String("rovozi")),
          m_shots(env("CORVANTI_ROAD_SHOTS"))
    {
        const QStringList login = env("CORVANTI_ROAD_LOGIN").split(QStringLiteral(" / "));
        m_email = login.value(0).trimmed();
        m_password = login.value(1).trimmed();
        m_chatBase = env("CORVANTI_SERVICE_BASE_URL");
        QDir().mkpath(m_shots);
        buildSteps();
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, &Driver::poll);
        m_timer.start();
    }

private:
    // ---- how the user works it ----
    // A click later, from the event loop, so that a window it opens modally does not stop the
    // driver; a control the user could not click ends the road.
    void clickLater(QWidget *w, std::optional<QPoint> at = std::nullopt)
    {
        QPointer<QWidget> target(w);
        const bool given = w != nullptr;
        QPointer<Driver> self(this);
        QTimer::singleShot(0, qApp, [self, target, given, at] {
            if (!self)
                return;
            if (given && !target) // gone meanwhile (a prompt answered twice)
                return;
            if (const QString why = clickChecked(target, at); !why.isEmpty())
                self->refuse(why);
        });
    }
    void clickNow(QWidget *w, std::optional<QPoint> at = std::nullopt)
    {
        if (const QString why = clickChecked(w, at); !why.isEmpty())
            refuse(why);
    }
    void type(QWidget *w, const QString &text)
    {
        if (const QString why = typeInto(w, text); !why.isEmpty())
            refuse(why);
    }
    // Puts `file` in the folder the open file dialog shows and picks it there by a name of this run's
    // own, as a user picks a file of the folder in view: a whole path typed in the name field now and
    // then left the dialog on "/" with its name empty (other roads' dialogs may show the same folder).
    // The copy's path, for the step to remove once the file went.
    QString pickInFileDialog(const QString &file)
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        const QString own = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(QFileInfo(file).fileName());
        QString copy;
        if (dialog) {
            copy = dialog->directory().filePath(own);
            QFile::remove(copy);
            if (!QFile::copy(file, copy))
                refuse(QStringLiteral("the file could not be put in ") + dialog->directory().path());
        }
        type(name, own);
        pressLater(name, Qt::Key_Return);
        return copy;
    }
    // A step that tries again now and then only notes it (the control may still be moving into
    // place); any other ends the road.
    void refuse(const QString &why)
    {
        m_note = QStringLiteral("cannot click ") + why;
        if (m_current < m_steps.size() && !m_steps[m_current].again) {
            const QString reason = m_note;
            m_note.clear();
            fail(m_steps[m_current], reason);
        }
    }

    // ---- what the program shows ----
    QWidget *login() const { return topLevel(QStringLiteral("Login")); }
    QWidget *mainWindow() const { return topLevel(QStringLiteral("MainWindow")); }
    QWidget *workspace() const
    {
        QWidget *main = mainWindow();
        if (!main)
            return nullptr;
        for (QWidget *w : main->findChildren<QWidget *>())
            if (shortClass(w) == QLatin1String("AppCenterView") && shown(w))
                return w;
        return nullptr;
    }
    QWidget *modal(const QString &name) const
    {
        QWidget *m = QApplication::activeModalWidget();
        return m && m->isVisible() && (m->objectName() == name || m->windowTitle() == name) ? m : nullptr;
    }
    QWebEngineView *chatPage() const
    {
        QWidget *main = mainWindow();
        if (!main)
            return nullptr;
        for (QWebEngineView *view : main->findChildren<QWebEngineView *>())
            if (view->url().toString().startsWith(m_chatBase + QStringLiteral("/web.whatsapp.com/")))
                return view;
        return nullptr;
    }
    QWidget *userCentre() const
    {
        QWidget *main = mainWindow();
        if (!main)
            return nullptr;
        for (QWidget *w : main->findChildren<QWidget *>())
            if (shortClass(w) == QLatin1String("UserCenter") && shown(w))
                return w;
        return nullptr;
    }
    QTableWidget *quickReplyTable() const
    {
        QWidget *centre = userCentre();
        auto *tabs = centre ? centre->findChild<QTabWidget *>() : nullptr;
        if (!tabs || tabs->currentIndex() < 0)
            return nullptr;
        return tabs->currentWidget()->findChild<QTableWidget *>();
    }
    bool tableHolds(const QString &text) const
    {
        QTableWidget *table = quickReplyTable();
        if (!table)
            return false;
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (table->item(r, c) && table->item(r, c)->text() == text)
                    return true;
        return false;
    }

    // The page's state, read from its own script world; refreshed by every poll that asks.
    QString pageState()
    {
        QWebEngineView *view = chatPage();
        if (view && !m_asking) {
            m_asking = true;
            const int asked = ++m_stateAsked;
            QPointer<Driver> self(this);
            view->page()->runJavaScript(
                QStringLiteral(
                    "JSON.stringify({rows: document.querySelectorAll('#pane-side > *').length,"
                    " state: JSON.parse(localStorage.getItem('chat-service:/web.whatsapp.com/') || 'null'),"
                    " messages: Array.prototype.map.call(document.querySelectorAll('#main .cs-msg'), function (m) {"
                    "   var t = m.querySelector('span.selectable-text'), l = m.querySelector('.corvanti-trans');"
                    "   var own = l && l.firstChild && l.firstChild.nodeType === 3 ? l.firstChild.nodeValue : '';"
                    "   return {id: m.getAttribute('data-id'), out: m.classList.contains('message-out'),"
                    "           text: t ? t.innerText.trim() : '', hasLine: !!l, line: own.trim(),"
                    "           manual: !!(l && l.querySelector('.corvanti-manual'))}; }),"
                    " preview: (function () { var p = document.getElementById('corvanti-preview');"
                    "   return p && p.offsetParent !== null ? p.textContent.trim() : ''; })(),"
                    " input: (function () { var i = document.querySelector('#main .cs-input');"
                    "   return i ? i.innerText.trim() : ''; })()})"),
                [self, asked](const QVariant &v) {
                    if (!self)
                        return;
                    self->m_asking = false;
                    self->m_pageState = v.toString();
                    self->m_stateOf = asked;
                });
        }
        return m_pageState;
    }
    // The ids of every message the page keeps, by conversation.
    static QStringList messageIds(const QString &state)
    {
        QStringList ids;
        const QJsonObject chats =
            QJsonDocument::fromJson(state.toUtf8()).object().value(QStringLiteral("state")).toObject().value(
                QStringLiteral("chats")).toObject();
        for (auto it = chats.begin(); it != chats.end(); ++it)
            for (const QJsonValue &m : it.value().toObject().value(QStringLiteral("messages")).toArray())
                ids << it.key() + QLatin1Char('/') + m.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }
    static int pageRows(const QString &state)
    {
        return QJsonDocument::fromJson(state.toUtf8()).object().value(QStringLiteral("rows")).toInt();
    }
    static QString pageText(const QString &state, const char *part)
    {
        return QJsonDocument::fromJson(state.toUtf8()).object().value(QLatin1String(part)).toString();
    }
    static QList<PageMessage> pageMessages(const QString &state)
    {
        QList<PageMessage> messages;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(state.toUtf8()).object().value(QStringLiteral("messages")).toArray()) {
            const QJsonObject o = v.toObject();
            messages << PageMessage{o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("out")).toBool(),
                                    o.value(QStringLiteral("text")).toString(), o.value(QStringLiteral("hasLine")).toBool(),
                                    o.value(QStringLiteral("line")).toString(), o.value(QStringLiteral("manual")).toBool()};
        }
        return messages;
    }

    // Message boxes are read and answered as they come.
    void answerPrompts()
    {
        QWidget *m = QApplication::activeModalWidget();
        if (!m || !m->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(m)) {
            m_prompts << box->text();
            saveShot(box, QStringLiteral("prompt"));
            // Its button is clicked, as a user answers it.
            QAbstractButton *answer = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton())
                                                           : box->buttons().value(0);
            if (answer)
                clickLater(answer);
        } else if (auto *ok = child<QAbstractButton>(m, QStringLiteral("ButtonOK")); ok && shown(ok)) {
            auto *text = child<QLabel>(m, QStringLiteral("Message"));
            m_prompts << (text ? text->text() : QString());
            saveShot(m, QStringLiteral("prompt"));
            clickLater(ok);
        }
    }
    // Whether a prompt (after the first `from` of them) said the text.
    bool prompted(const QString &text, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < m_prompts.size(); ++i)
            if (m_prompts[i].contains(text))
                return true;
        return false;
    }

    // ---- the road ----
    void signInSteps()
    {
        m_steps << Step{QStringLiteral("sign-in-window"), {}, [this] {
                            return shown(child(login(), QStringLiteral("signInButton")));
                        },
                        [this] { return login(); }};
        m_steps << Step{QStringLiteral("sign-in-details"),
                        [this] {
                            QWidget *w = login();
                            auto *user = fieldBox(w, QStringLiteral("userNameField"));
                            auto *password = fieldBox(w, QStringLiteral("passwordField"));
                            if (user)
                                type(user, m_email);
                            if (password)
                                type(password, m_password);
                            auto *agree = child<QRadioButton>(w, QStringLiteral("agreeRadio"));
                            if (agree && !agree->isChecked())
                                clickNow(agree, QPoint(6, agree->height() / 2));
                        },
                        [this] {
                            QWidget *w = login();
                            auto *user = fieldBox(w, QStringLiteral("userNameField"));
                            auto *password = fieldBox(w, QStringLiteral("passwordField"));
                            auto *agree = child<QRadioButton>(w, QStringLiteral("agreeRadio"));
                            return user && password && agree && user->text() == m_email &&
                                   password->text() == m_password && agree->isChecked();
                        },
                        [this] { return login(); }, 30s};
        m_steps << Step{QStringLiteral("signed-in"),
                        [this] { clickLater(child(login(), QStringLiteral("signInButton"))); },
                        [this] { return shown(mainWindow()); }, [this] { return mainWindow(); }, 180s};
    }

    void whatsAppEntryStep(const QString &kind = QStringLiteral("WhatsApp"))
    {
        m_steps << Step{kind.toLower() + QStringLiteral("-entry"), [this, kind] { clickLater(kindEntry(kind)); },
                        [this] { return shown(workspace()); }, [this] { return mainWindow(); }, 60s, true};
    }

    // The left column's entry of a kind (the entries show logos; their data names the kind).
    QWidget *kindEntry(const QString &kind) const
    {
        QWidget *entries = child(mainWindow(), QStringLiteral("entryList"));
        for (auto *item : entries ? entries->findChildren<Corvanti::Controls::ListBoxItem *>()
                                  : QList<Corvanti::Controls::ListBoxItem *>())
            if (shown(item) && item->Item() && item->Item()->property("AppName").toString() == kind)
                return item;
        return nullptr;
    }

    // The one account's entry in the workspace's account list.
    QWidget *accountEntry() const
    {
        QWidget *w = workspace();
        for (const char *name : {"tabList", "tabListTop"})
            if (QWidget *list = child(w, QString::fromLatin1(name)); shown(list)) {
                const auto items = list->findChildren<Corvanti::Controls::ListBoxItem *>();
                int count = 0;
                QWidget *found = nullptr;
                for (auto *item : items)
                    if (shown(item)) {
                        ++count;
                        found = item;
                    }
                return count == 1 ? found : nullptr;
            }
        return nullptr;
    }

    // The single account entry shows its page online (its state, in any language).
    bool entryOnline() const
    {
        QWidget *entry = accountEntry();
        if (!entry)
            return false;
        for (QWidget *w : entry->findChildren<QWidget *>())
            if (w->dynamicPropertyNames().contains("online") && w->property("online").toBool() && shown(w))
                return true;
        return false;
    }

    QWidget *visibleAddButton() const
    {
        QWidget *w = workspace();
        for (const char *name : {"addButton", "addButtonTop"})
            if (QWidget *b = child(w, QString::fromLatin1(name)); shown(b))
                return b;
        return nullptr;
    }

    void userCentreStep()
    {
        m_steps << Step{QStringLiteral("user-centre"),
                        [this] { clickLater(child(mainWindow(), QStringLiteral("tool_用户中心"))); },
                        [this] { return shown(userCentre()); }, [this] { return mainWindow(); }, 60s};
    }

    void openQuickRepliesSteps()
    {
        userCentreStep();
        m_steps << Step{QStringLiteral("quick-reply-tab"),
                        [this] {
                            auto *tabs = userCentre()->findChild<QTabWidget *>();
                            QTabBar *bar = tabs->tabBar();
                            m_note.clear();
                            for (int i = 0; i < bar->count(); ++i)
                                m_note += QStringLiteral("[%1]").arg(bar->tabText(i));
                            for (int i = 0; i < bar->count(); ++i)
                                if (bar->tabText(i).contains(QStringLiteral("快捷回复"))) {
                                    m_note += QStringLiteral("tab %1 of %2 at %3,%4 current %5")
                                                 .arg(i)
                                                 .arg(bar->count())
                                                 .arg(bar->tabRect(i).center().x())
                                                 .arg(bar->tabRect(i).center().y())
                                                 .arg(tabs->currentIndex());
                                    clickNow(bar, bar->tabRect(i).center());
                                }
                        },
                        [this] {
                            auto *tabs = userCentre()->findChild<QTabWidget *>();
                            return tabs && tabs->tabText(tabs->currentIndex()).contains(QStringLiteral("快捷回复"));
                        },
                        [this] { return mainWindow(); }, 30s, true};
    }

    // The add-account window opened from the workspace's add button, an account of the kind added
    // (named as the remark says, where one is given) and the window left. The steps' names end in the
    // suffix.
    void addAccountSteps(const QString &kind = QStringLiteral("WhatsApp"), const QString &remark = {},
                         const QString &suffix = {})
    {
            m_steps << Step{QStringLiteral("add-account-window") + suffix, [this] { clickLater(visibleAddButton()); },
                            [this] { return modal(QStringLiteral("AddChatWindow")) != nullptr; },
                            [this] { return modal(QStringLiteral("AddChatWindow")); }, 60s};
            if (!remark.isEmpty())
                m_steps << Step{QStringLiteral("account-named") + suffix,
                                [this, remark] {
                                    type(child(modal(QStringLiteral("AddChatWindow")), QStringLiteral("remark")), remark);
                                },
                                [this, remark] {
                                    auto *box = child<QPlainTextEdit>(modal(QStringLiteral("AddChatWindow")), QStringLiteral("remark"));
                                    return box && box->toPlainText() == remark;
                                },
                                [this] { return modal(QStringLiteral("AddChatWindow")); }, 30s};
            m_steps << Step{QStringLiteral("account-added") + suffix,
                            [this, kind] {
                                m_promptsBefore = m_prompts.size();
                                QWidget *dialog = modal(QStringLiteral("AddChatWindow"));
                                QWidget *add = child(dialog, QStringLiteral("addButton"));
                                if (add && add->property("Tag").toString() != kind)
                                    for (QWidget *b : dialog->findChildren<QWidget *>(QStringLiteral("addButton")))
                                        if (b->property("Tag").toString() == kind)
                                            add = b;
                                clickLater(add);
                            },
                            [this] { return prompted(QStringLiteral("添加成功"), m_promptsBefore); },
                            [this] { return mainWindow(); }, 60s};
            m_steps << Step{QStringLiteral("add-account-window-closed") + suffix,
                            [this] {
                                // Escape, as a user leaves a dialog that has no close button of its own.
                                if (QWidget *dialog = modal(QStringLiteral("AddChatWindow")))
                                    pressLater(dialog, Qt::Key_Escape);
                            },
                            [this] { return !modal(QStringLiteral("AddChatWindow")); },
                            [this] { return mainWindow(); }, 30s};
    }

    void openAccountSteps()
    {
        m_steps << Step{QStringLiteral("account-opened"),
                        [this] {
                            // On the entry's name, away from its buttons.
                            if (QWidget *entry = accountEntry())
                                clickLater(entry, QPoint(entry->width() / 2, entry->height() * 3 / 4));
                            else
                                m_note = QStringLiteral("no single account entry yet");
                        },
                        [this] { return chatPage() != nullptr; }, [this] { return mainWindow(); }, 60s, true};
        // The page shown with its chats, and its entry reading online: before the page has loaded
        // whole, the program takes no message from it and says the page is offline.
        m_steps << Step{QStringLiteral("local-chat-page"), {},
                        [this] {
                            const QString state = pageState();
                            if (!chatPage() || pageRows(state) < 3 || messageIds(state).isEmpty() ||
                                (m_phase == 2 && !hasFirstPhaseMessages(state)))
                                return false;
                            m_note = QStringLiteral("the chats show; the account's entry does not read online");
                            return entryOnline();
                        },
                        [this] { return mainWindow(); }, 180s};
    }

    void buildSteps()
    {
        if (env("CORVANTI_ROAD") == QLatin1String("tools")) { toolsSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("outage")) { outageSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("ai")) { aiSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("groups")) { groupsSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("language")) { languageSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("everylanguage")) { everyLanguageSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("confirm")) { confirmSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("housekeeping")) { housekeepingSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("console")) { consoleSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("kept")) { keptSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("signout")) { signOutSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("windows")) { windowsSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("rovozilook")) { rovoziLookSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("rovoziplayer")) { rovoziPlayerSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("rovozikept")) { rovoziKeptSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("rovozistories")) { rovoziStoriesSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("rovozidetail")) { rovoziDetailSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("comeback")) { comebackSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("launcher")) { launcherSteps(); return; }
        if (env("CORVANTI_ROAD") == QLatin1String("secondrun")) { secondRunSteps(); return; }
        if (m_translationRoad) {
            translationSteps();
            return;
        }
        if (m_rovoziRoad) {
            rovoziSteps();
            return;
        }
        const QString replyName = QStringLiteral("开场白");
        const QString replyText = QStringLiteral("您好，欢迎光临！");
        signInSteps();
        whatsAppEntryStep();
        if (m_phase == 1)
            addAccountSteps();
        openAccountSteps();
        openQuickRepliesSteps();
        if (m_phase == 1) {
            m_steps << Step{QStringLiteral("quick-reply-editor"),
                            [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("新增"))); },
                            [this] { return modal(QStringLiteral("快捷回复")) != nullptr; },
                            [this] { return modal(QStringLiteral("快捷回复")); }, 30s};
            m_steps << Step{QStringLiteral("quick-reply-typed"),
                            [this, replyName, replyText] {
                                QWidget *dialog = modal(QStringLiteral("快捷回复"));
                                const QList<QLineEdit *> lines = dialog->findChildren<QLineEdit *>();
                                if (lines.size() >= 2) {
                                    type(lines[0], replyName);
                                    type(lines[1], QStringLiteral("常用"));
                                }
                                if (auto *content = dialog->findChild<QPlainTextEdit *>())
                                    type(content, replyText);
                            },
                            [this, replyName, replyText] {
                                QWidget *dialog = modal(QStringLiteral("快捷回复"));
                                auto *content = dialog ? dialog->findChild<QPlainTextEdit *>() : nullptr;
                                return content && content->toPlainText() == replyText &&
                                       dialog->findChildren<QLineEdit *>().value(0)->text() == replyName;
                            },
                            [this] { return modal(QStringLiteral("快捷回复")); }, 30s};
            m_steps << Step{QStringLiteral("quick-reply-saved"),
                            [this] {
                                clickLater(
                                    buttonWithText<QPushButton>(modal(QStringLiteral("快捷回复")), QStringLiteral("确定")));
                            },
                            [this, replyName] {
                                return prompted(QStringLiteral("快捷回复保存成功。")) && !modal(QStringLiteral("快捷回复")) &&
                                       tableHolds(replyName);
                            },
                            [this] { return mainWindow(); }, 60s};
            // The page's storage is written to disk a few seconds after a change: give it the time
            // a user would before the program is stopped.
            m_steps << Step{QStringLiteral("page-history-kept"), [this] { m_since.start(); },
                            [this] {
                                const QString state = pageState();
                                if (m_since.elapsed() < 10000 || messageIds(state).isEmpty())
                                    return false;
                                QFile file(env("CORVANTI_ROAD_STATE"));
                                return file.open(QIODevice::WriteOnly) &&
                                       file.write(messageIds(state).join(QLatin1Char('\n')).toUtf8()) > 0;
                            },
                            [this] { return mainWindow(); }, 60s};
        } else {
            m_steps << Step{QStringLiteral("quick-reply-listed"),
                            [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("查询"))); },
                            [this, replyName] { return tableHolds(replyName); }, [this] { return mainWindow(); },
                            60s};
        }
    }

    QPlainTextEdit *composer() const { return child<QPlainTextEdit>(workspace(), QStringLiteral("msgInput")); }

    // The composer as the user sees it when it takes the next Enter: its send button back and no
    // waiting mark (an Enter while it still puts the translation in does nothing).
    bool composerReady() const
    {
        QWidget *w = workspace();
        return shown(child(w, QStringLiteral("send"))) && !shown(child(w, QStringLiteral("waiting")));
    }
    // Where the user sees what the composer's text becomes before it is sent, once the composer is
    // ready again: the program's composer, the page's confirmation area above its input, or the page's
    // input itself. The text the user typed does not count, nor anything that still holds Chinese.
    QString visibleTranslation(const QString &typed)
    {
        if (!composerReady())
            return {};
        const QString state = pageState();
        QPlainTextEdit *box = composer();
        const QStringList places = {shown(box) ? box->toPlainText().trimmed() : QString(), pageText(state, "preview"),
                                    pageText(state, "input")};
        for (const QString &text : places)
            if (!text.isEmpty() && text != typed && !holdsChinese(text))
                return text;
        return {};
    }

    QWidget *translationSettings() const
    {
        QWidget *main = mainWindow();
        for (QWidget *w : main ? main->findChildren<QWidget *>(QStringLiteral("TranslationSettingsView"))
                               : QList<QWidget *>())
            if (shown(w))
                return w;
        return nullptr;
    }
    // The account-wide switch for translating what is received.
    QAbstractButton *receiveSwitch() const
    {
        QWidget *column = child(translationSettings(), QStringLiteral("accountColumn"));
        return shown(column) ? child<QAbstractButton>(column, QStringLiteral("AutoTranslateReceive")) : nullptr;
    }

    // What of the main window does not stand out from what lies behind it: its texts, buttons and
    // the drawn glyphs of its window controls.
    QStringList nightFaults() const
    {
        QWidget *main = mainWindow();
        if (!main)
            return {QStringLiteral("no main window")};
        QList<Corvanti::Testing::Glyph> glyphs;
        for (QWidget *w : main->findChildren<QWidget *>())
            if (w->inherits("Corvanti::View::WindowControl") && w->isVisibleTo(main))
                glyphs.append({w, w->palette().color(QPalette::WindowText)});
        QStringList faults = Corvanti::Testing::ContrastFaults(main, glyphs);
        // The translation settings' colour choices are shown in their own colours.
        faults.removeIf([](const QString &f) { return f.contains(QLatin1String("#FontColor")); });
        return faults;
    }

    QWidget *titleBar() const { return child(mainWindow(), QStringLiteral("titleBar")); }
    bool darkTitleBar() const
    {
        QWidget *bar = titleBar();
        return bar && bar->palette().color(bar->backgroundRole()).lightness() < 100;
    }

    void translationSteps()
    {
        const QString typed = QStringLiteral("你好，这件外套还有货。");
        signInSteps();
        m_steps << Step{QStringLiteral("home"), {},
                        [this] {
                            QWidget *main = mainWindow();
                            for (QWidget *w : main ? main->findChildren<QWidget *>() : QList<QWidget *>())
                                if (shortClass(w) == QLatin1String("HomeView") && shown(w))
                                    return true;
                            return false;
                        },
                        [this] { return mainWindow(); }, 60s};
        whatsAppEntryStep();
        addAccountSteps();
        openAccountSteps();
        // The customer writes in English, Spanish or Japanese; the line under it holds the Chinese.
        m_steps << Step{QStringLiteral("received-translated"), {},
                        [this] {
                            for (const PageMessage &m : pageMessages(pageState()))
                                if (!m.outgoing && !m.manual && holdsChinese(m.line) && !holdsChinese(m.text))
                                    return true;
                            return false;
                        },
                        [this] { return mainWindow(); }, 150s};
        m_steps << Step{QStringLiteral("composer-typed"), [this, typed] {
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
        m_steps << Step{QStringLiteral("sent-with-back-translation"),
                        [this] { pressLater(composer(), Qt::Key_Return); },
                        [this, typed] {
                            for (const PageMessage &m : pageMessages(pageState()))
                                if (m.outgoing && m.text == m_translation && !m.manual && holdsChinese(m.line) &&
                                    m.line != m_translation)
                                    return true;
                            m_note = QStringLiteral("sent text expected: ") + m_translation;
                            return false;
                        },
                        [this] { return mainWindow(); }, 90s};
        m_steps << Step{QStringLiteral("translation-settings"),
                        [this] {
                            QWidget *main = mainWindow();
                            for (auto *b : main->findChildren<QAbstractButton *>())
                                if (b->objectName().startsWith(QLatin1String("strip_")) &&
                                    b->text().contains(QStringLiteral("翻译")) && b->text().contains(QStringLiteral("设置")))
                                    clickLater(b);
                        },
                        [this] { return receiveSwitch() && receiveSwitch()->isChecked(); },
                        [this] { return mainWindow(); }, 60s};
        m_steps << Step{QStringLiteral("incoming-translation-off"),
                        [this] {
                            QAbstractButton *toggle = receiveSwitch();
                            // Where the panel hides it, the user scrolls down to it with the wheel.
                            for (QWidget *p = toggle->parentWidget(); p; p = p->parentWidget())
                                if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
                                    QWidget *port = scroll->viewport();
                                    for (int turn = 0; turn < 30; ++turn) {
                                        const QRect at(toggle->mapTo(port, QPoint()), toggle->size());
                                        if (port->rect().contains(at))
                                            break;
                                        const QPointF centre = port->rect().center();
                                        QWheelEvent wheel(centre, port->mapToGlobal(centre), {}, QPoint(0, -120),
                                                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
                                        QApplication::sendEvent(port, &wheel);
                                    }
                                    break;
                                }
                            clickLater(toggle);
                        },
                        [this] {
                            const QString state = pageState();
                            if (!receiveSwitch() || receiveSwitch()->isChecked())
                                return false;
                            // The messages the page showed once the switch was off (a state asked for
                            // after that) are not where the next received message is looked for.
                            if (m_offAt < 0)
                                m_offAt = m_stateAsked;
                            if (m_stateOf <= m_offAt)
                                return false;
                            m_seen.clear();
                            for (const PageMessage &m : pageMessages(state))
                                m_seen << m.id;
                            return true;
                        },
                        [this] { return mainWindow(); }, 30s};
        const auto nextReceived = [this]() -> std::optional<PageMessage> {
            for (const PageMessage &m : pageMessages(pageState()))
                if (!m.outgoing && !m_seen.contains(m.id) && m.hasLine)
                    return m;
            return std::nullopt;
        };
        m_steps << Step{QStringLiteral("received-manual-translation"), {},
                        [nextReceived] {
                            const auto m = nextReceived();
                            return m && m.value().manual;
                        },
                        [this] { return mainWindow(); }, 150s, false,
                        [nextReceived] {
                            const auto m = nextReceived();
                            return m && !m.value().manual
                                       ? QStringLiteral("the next received message was translated: ") + m.value().line
                                       : QString();
                        }};
        m_steps << Step{QStringLiteral("night-mode"),
                        [this] {
                            m_wasLight = titleBar() && !darkTitleBar();
                            clickLater(child(mainWindow(), QStringLiteral("dayNight")));
                        },
                        [this] {
                            if (!m_wasLight || !darkTitleBar())
                                return false;
                            // The whole window as it shows now: every text and glyph reads.
                            const QStringList faults = nightFaults();
                            m_note = faults.join(QStringLiteral(" | "));
                            return faults.isEmpty();
                        },
                        [this] { return mainWindow(); }, 30s};
        userCentreStep();
        m_steps << Step{QStringLiteral("signed-out"),
                        [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("退出登录"))); },
                        [this] { return shown(child(login(), QStringLiteral("signInButton"))) && !mainWindow(); },
                        [this] { return login(); }, 60s};
    }

    void aiSteps(); // the AI panel's road (AiRoad.cpp)
    void groupsSteps(); // GroupsRoad.cpp
    void languageSteps(); // LanguageRoad.cpp
    void everyLanguageSteps(); // LanguageRoad.cpp: four starts, every view in each language and each switch
    void confirmSteps(); // ConfirmRoad.cpp
    void housekeepingSteps(); // HousekeepingRoad.cpp
    void launcherSteps(); // HousekeepingRoad.cpp: started from the launcher the housekeeping road made
    void consoleSteps(); // ConsoleRoad.cpp
    void keptSteps(); // KeptRoad.cpp
    void windowsSteps(); // WindowsRoad.cpp: every window once, three rounds
    void comebackSteps(); // ComebackRoad.cpp: the look, the language and no badge of another user
    void secondRunSteps(); // SecondRunRoad.cpp: a second ./scripts/run brings the hidden window back
    void languageAfterRestartSteps();
    // ---- the sign-out road (SignOutRoad.cpp) ----
    void signOutSteps();
    QWebEngineView *shownChatPage() const;
    QJsonObject shownPageState();
    QWidget *accountEntryNamed(const QString &remark) const;
    std::shared_ptr<struct SignOutRoadState> m_signOut;
    // Adds the two Rovozi accounts and registers each on the stand-in (RovoziRoad.cpp).
    void rovoziRegisterBoth();
    // Adds the first of them and registers it.
    void rovoziRegisterOne();

    // ---- the Rovozi road (RovoziRoad.cpp) ----
    void rovoziSteps();
    void rovoziFirstStart();
    void rovoziSecondStart();
    void rovoziOpenAccount(int account, const QString &suffix = {});
    void rovoziRegister(int account);
    void rovoziOpenChat(int account, const QString &name, std::function<bool()> until);
    void rovoziStartChatWithB();
    void rovoziTwoAccountsAndAChat(); // registered, A's chat with B open
    QString unreadShown(QWidget *view) const;
    void rovoziSignOutAndClose();
    void rovoziHoverGlyph(Quelvan::Controls::RovoziAppView *view, const QString &body, const QString &glyph);
    Quelvan::Controls::RovoziAppView *rovoziView(int account) const;
    // Typed text lands where the user works, and nothing typed or received is lost without a word.
    void rovoziUiSteps();
    void rovoziLinkSteps(); // RovoziLinkRoad.cpp
    std::shared_ptr<struct RovoziRoadState> m_rovozi;
    void toolsSteps(); // ToolsRoad.cpp
    void outageSteps(); // OutageRoad.cpp
    // What the other Rovozi road files read through this road's helpers (RovoziRoad.cpp).
    QString rovoziAci(int account) const;
    static QWidget *rovoziShown(QWidget *in, const QString &name);
    static QAbstractButton *rovoziGlyphButton(QWidget *in, const QString &glyph);
    static QWidget *rovoziNavButton(QWidget *view, const QString &glyph);
    // A shown message whose text holds this one (the sending translation may have added to it).
    static bool rovoziShowsMessage(QWidget *view, const QString &text);
    static QString rovoziChatPreview(QWidget *view, const QString &id);
    static QStringList rovoziShownTexts(QWidget *in);
    // A call nobody answers and a disappearing message (RovoziVanishAndMissRoad.cpp).
    void rovoziVanishAndMissSteps();
    // Links in a text, scroll bars, the one theme of every account, the dark menus (RovoziLookRoad.cpp).
    void rovoziLookSteps();
    // A tall video and GIF in the player at two sizes and zooms, the video call card at 1280 x 800
    // (RovoziPlayerRoad.cpp).
    void rovoziPlayerSteps();
    // A first story's reply typed slowly, a timer across a restart, the accounts while the service is
    // down (RovoziKeptRoad.cpp).
    void rovoziKeptSteps();
    void rovoziKeptFirstStart();
    void rovoziKeptSecondStart();
    // B answers A's stories at a user's pace through the X server (RovoziStoriesRoad.cpp).
    void rovoziStoriesSteps();
    void windowActiveStep(const QString &name);
    void rovoziPostTextStory(const QString &text, const QString &suffix, bool first);
    void rovoziPostPictureStory(const QColor &colour, const QString &suffix);
    // `when`, when given, is handed the row's click and makes it at the moment it chooses; `spot`,
    // when given, is where B clicks to begin typing (the window's coordinates), else the box's centre.
    void rovoziAnswerStoryAtOnce(const QString &rowText, const QString &reply, const QString &suffix,
                                 std::function<void(std::function<void()>)> when = {}, QPoint spot = {});
    void rovoziLearnThePlayersReplyBox();
    void rovoziRowClickedAsThePictureEnds(const QString &text, const QString &reply);
    void rovoziReplyArrived(const QString &reply, const QString &storyPreview, const QString &suffix);
    // The picker's keys, a 90 s timer, the header's number, the three counts, settings pages and
    // the entries after an outage (RovoziDetailRoad.cpp).
    void rovoziDetailSteps();
    // The accounts' ids known from an earlier start; their views are learned as they are opened.
    void rovoziKnownAccounts(const QString &aciA, const QString &aciB);

    bool hasFirstPhaseMessages(const QString &state)
    {
        QFile file(env("CORVANTI_ROAD_STATE"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QStringList before = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList now = messageIds(state);
        for (const QString &id : before)
            if (!now.contains(id)) {
                m_note = QStringLiteral("message %1 of the first start is missing").arg(id);
                return false;
            }
        return !before.isEmpty();
    }

    void saveShot(QWidget *w, const QString &name)
    {
        if (w && !m_shots.isEmpty())
            w->grab().save(QStringLiteral("%1/%2-%3-%4.png")
                               .arg(m_shots)
                               .arg(m_translationRoad ? QStringLiteral("translation")
                                    : m_rovoziRoad    ? QStringLiteral("rovozi%1").arg(m_phase)
                                    : !env("CORVANTI_ROAD").isEmpty()
                                        ? env("CORVANTI_ROAD") + (m_phase ? QString::number(m_phase) : QString())
                                                      : QStringLiteral("phase%1").arg(m_phase))
                               .arg(m_current + 1, 2, 10, QLatin1Char('0'))
                               .arg(name));
    }

    void say(const QString &line)
    {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }

    void poll()
    {
        if (m_current >= m_steps.size())
            return;
        answerPrompts();
        Step &step = m_steps[m_current];
        if (!m_started) {
            m_started = true;
            m_note.clear();
            m_clock.start();
            m_lastAct = 0;
            if (step.act)
                step.act();
            return;
        }
        if (step.again && step.act && m_clock.elapsed() - m_lastAct > 3000) {
            m_lastAct = m_clock.elapsed();
            step.act();
            return;
        }
        if (const QString why = step.wrong ? step.wrong() : QString(); !why.isEmpty()) {
            fail(step, why);
            return;
        }
        if (step.until()) {
            saveShot(step.shot ? step.shot() : nullptr, step.name);
            say(QStringLiteral("road ok: ") + step.name);
            ++m_current;
            m_started = false;
            if (m_current == m_steps.size()) {
                say(QStringLiteral("road done"));
                if (m_afterDone)
                    m_afterDone();
            }
            return;
        }
        if (m_clock.elapsed() > std::chrono::milliseconds(step.timeout).count())
            fail(step, QStringLiteral("no change within %1 s").arg(step.timeout.count()));
    }

    [[noreturn]] void fail(const Step &step, const QString &why)
    {
        QWidget *window = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : mainWindow();
        saveShot(window ? window : login(), step.name + QStringLiteral("-failed"));
        say(QStringLiteral("road failed: %1: %2; %5; prompts: %3; page: %4")
                .arg(step.name, why, m_prompts.join(QStringLiteral(" | ")), m_pageState.right(1500), m_note));
        std::_Exit(3);
    }

    int m_phase;
    bool m_translationRoad;
    bool m_rovoziRoad;
    QString m_shots;
    QString m_email;
    QString m_password;
    QString m_chatBase;
    QList<Step> m_steps;
    int m_current = 0;
    bool m_started = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    qint64 m_lastAct = 0;
    QString m_note; // what the failure line adds
    QString m_translation;  // what the composer's text became before it was sent
    QStringList m_seen;     // the page's messages when incoming translation was turned off
    bool m_wasLight = false;
    int m_stateAsked = 0; // page states asked for
    int m_stateOf = 0;    // which of them m_pageState answers
    int m_offAt = -1;     // page states asked for when incoming translation was seen off
    QTimer m_timer;
    QStringList m_prompts;
    std::function<void()> m_afterDone; // what the user does once the road is walked (closes the program)
    qsizetype m_promptsBefore = 0; // prompts seen when the step's action ran
    QString m_pageState;
    bool m_asking = false;
};

} // namespace Corvanti::Road

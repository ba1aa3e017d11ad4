// The come-back road (CORVANTI_ROAD=comeback), over two starts on one data folder, on a machine
// whose system speaks English. The first (CORVANTI_ROAD_PHASE 1): the sign-in window is in English;
// sign in, choose 简体中文 and "夜间模式" in the settings centre; add a WhatsApp account and open it
// until the left column's WhatsApp entry shows its unread badge; open the user centre and leave it
// by that entry; create a sub-account in "新建子账户" by Enter in its password field; sign out and
// sign in as the sub-account, whose left column shows no badge of the main account; sign out. The
// second (phase 2): the sign-in window comes up in Chinese and at night; signed in, the main window
// is at night and the settings centre shows "夜间模式" and 简体中文.
#include "shell/controls/ControlBase.h"
#include "tests/standin/road/RoadDriver.h"

#include <QComboBox>
#include <QElapsedTimer>

#include <memory>

namespace Corvanti::Road {

namespace {

// Typed into the creation form and again into the sign-in window; both steps compare the fields
// with these constants, so the account signed in is the one made here.
const QString SubAccount = QStringLiteral("roadsub1");
const QString SubPassword = QStringLiteral("sub123456");

// Null for a null main, and when no widget of that name is showing. A hidden centre thus counts as
// closed, which is what "settings-closed" waits for.
QWidget *settingsCentre(QWidget *main)
{
    for (QWidget *w : main ? main->findChildren<QWidget *>(QStringLiteral("SystemSettingCenter")) : QList<QWidget *>())
        if (shown(w))
            return w;
    return nullptr;
}

// A select that exists but is hidden gives null, so the steps take a non-null result as the sign
// that the settings centre is open.
QComboBox *languageSelect(QWidget *main)
{
    auto *select = child<QComboBox>(settingsCentre(main), QStringLiteral("language"));
    return shown(select) ? select : nullptr;
}

// Takes labels first, then buttons; a null window gives an empty list. Callers use contains(),
// which compares whole strings: "系统语言" does not match a label that holds more than that.
QStringList windowTexts(QWidget *window)
{
    QStringList texts;
    for (QLabel *l : window ? window->findChildren<QLabel *>() : QList<QLabel *>())
        if (shown(l) && !l->text().isEmpty())
            texts << l->text();
    for (QAbstractButton *b : window ? window->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
        if (shown(b) && !b->text().isEmpty())
            texts << b->text();
    return texts;
}

// The lightness (0 black .. 255 white) of the window's background, as it shows near its bottom-left
// corner.
int backgroundLightness(QWidget *window)
{
    // A null window gives a null image, and so -1. In an image 600 pixels high the pixel looked at
    // is (20, 580), counted in image pixels.
    const QImage image = window ? window->grab().toImage() : QImage();
    return image.isNull() ? -1 : image.pixelColor(20, image.height() - 20).lightness();
}

struct ComebackState {
    QElapsedTimer held; // how long the step's state has held
};

} // namespace

// Only queues steps; nothing is clicked yet. The lambdas run after this call has returned, so they
// find their widgets anew each time and hold the state they share by shared pointer. Phase 2
// queues its own short list and returns; any other phase gets the first start's steps.
void Driver::comebackSteps()
{
    auto state = std::make_shared<ComebackState>();
    // Judges the window by three signs: its data context's LightOrDark, the background's lightness
    // and the language of one text. The note is written before the verdict, so it tells of the
    // last look even when that fails. With no data context the note says "night", though the check
    // is then false.
    const auto signInWindowIs = [this](bool chinese, bool night) {
        QWidget *w = login();
        ObservableObject *vm = w ? Controls::DataContextOf(w) : nullptr;
        const QStringList texts = windowTexts(w);
        const int light = backgroundLightness(w);
        m_note = QStringLiteral("look: %1, lightness %2; texts: %3")
                     .arg(vm && vm->property("LightOrDark").toBool() ? QStringLiteral("day") : QStringLiteral("night"))
                     .arg(light)
                     .arg(texts.join(QStringLiteral(" | ")));
        // LightOrDark true means day, hence the comparison with !night. The gap between the bounds
        // lets no middling look pass: lightness 30 is night, 220 is day, 120 is neither. A failed
        // grab's -1 is also below 100, so the other conditions have to rule that case out.
        return shown(child(w, QStringLiteral("signInButton"))) && vm &&
               vm->property("LightOrDark").toBool() == !night && (night ? light < 100 : light > 150) &&
               texts.contains(chinese ? QStringLiteral("账号密码登录") : QStringLiteral("Password sign-in"));
    };
    const auto settingsSteps = [this](const QString &suffix) {
        m_steps << Step{QStringLiteral("settings-centre") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                        [this] { return languageSelect(mainWindow()) != nullptr; }, [this] { return mainWindow(); },
                        60s};
    };
    // Queues two steps, the opening of the user centre and the click on its sign-out button.
    // Signed out means that the sign-in button shows and the main window is gone as well.
    const auto signOutStep = [this](const QString &name) {
        userCentreStep();
        // userCentreStep() is used more than once in a start, so its step is told apart by what it
        // leads to, as in "-main-signed-out". This must directly follow that call, because last()
        // is whatever was queued last.
        m_steps.last().name += QStringLiteral("-") + name;
        m_steps << Step{name,
                        [this] {
                            clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("退出登录")));
                        },
                        [this] { return shown(child(login(), QStringLiteral("signInButton"))) && !mainWindow(); },
                        [this] { return login(); }, 60s};
    };

    // Nothing in this branch chooses a language or a look: both must come from what the first
    // start left in the data folder.
    if (m_phase == 2) {
        m_steps << Step{QStringLiteral("sign-in-window-chinese-at-night"), {},
                        [signInWindowIs] { return signInWindowIs(true, true); }, [this] { return login(); }, 60s};
        signInSteps();
        m_steps << Step{QStringLiteral("main-window-at-night"), {}, [this] { return shown(mainWindow()) && darkTitleBar(); },
                        [this] { return mainWindow(); }, 60s};
        settingsSteps(QString());
        m_steps << Step{QStringLiteral("settings-show-night-and-chinese"), {},
                        [this] {
                            QWidget *centre = settingsCentre(mainWindow());
                            auto *night = child<QAbstractButton>(centre, QStringLiteral("nightMode"));
                            QComboBox *select = languageSelect(mainWindow());
                            m_note = QStringLiteral("night %1, language %2")
                                         .arg(night && night->isChecked())
                                         .arg(select ? select->currentData().toString() : QStringLiteral("?"));
                            // The language is compared by the item's data, not by its shown text,
                            // so the wording of the list does not matter.
                            return night && night->isChecked() && select &&
                                   select->currentData().toString() == QLatin1String("zh-CN") && darkTitleBar();
                        },
                        [this] { return mainWindow(); }, 30s};
        return;
    }

    // ---- the first start ----
    m_steps << Step{QStringLiteral("sign-in-window-in-english"), {},
                    [signInWindowIs] { return signInWindowIs(false, false); }, [this] { return login(); }, 60s};
    signInSteps();
    settingsSteps(QString());
    // The user reads the list before choosing (a release right after it opened only closes it).
    auto listShown = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("language-list"), [this] { clickLater(languageSelect(mainWindow())); },
                    [this, listShown] {
                        QComboBox *select = languageSelect(mainWindow());
                        if (!select || !select->view()->isVisible())
                            return false;
                        // Started by the first check that finds the list open, and not again by
                        // later ones. With a double-click interval of 400 ms, the step passes once
                        // more than 700 ms have gone by.
                        if (!listShown->isValid())
                            listShown->start();
                        return listShown->elapsed() > QApplication::doubleClickInterval() + 300;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("chinese-chosen"),
                    [this] {
                        // Relies on the step before, which passes only with the select shown and
                        // its list open; the two must stay in this order.
                        QComboBox *select = languageSelect(mainWindow());
                        const int row = select->findData(QStringLiteral("zh-CN"));
                        // findData() gives -1 for a value the list lacks, and there would be no
                        // row to click.
                        if (row < 0) {
                            refuse(QStringLiteral("the language list offers no zh-CN"));
                            return;
                        }
                        QAbstractItemView *list = select->view();
                        // visualRect() is in the viewport's coordinates, so the click goes to the
                        // viewport, not to the list widget around it.
                        clickLater(list->viewport(),
                                   list->visualRect(list->model()->index(row, select->modelColumn())).center());
                    },
                    [this] {
                        // A closed list alone could mean a click that chose nothing, so a text of
                        // the running main window must have turned Chinese too.
                        QComboBox *select = languageSelect(mainWindow());
                        return select && !select->view()->isVisible() &&
                               windowTexts(mainWindow()).contains(QStringLiteral("系统语言"));
                    },
                    [this] { return mainWindow(); }, 30s};
    // Passes on the dark title bar, the effect of the switch, rather than on the switch being
    // checked.
    m_steps << Step{QStringLiteral("night-chosen"),
                    [this] {
                        clickLater(wheeledIntoView(
                            child<QAbstractButton>(settingsCentre(mainWindow()), QStringLiteral("nightMode"))));
                    },
                    [this] { return darkTitleBar(); }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("settings-closed"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                    [this] { return !settingsCentre(mainWindow()); }, [this] { return mainWindow(); }, 30s};

    // The main account's WhatsApp page, until its entry shows the page's unread count.
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();
    // Empty when the entry, its mark or its count is missing, or the mark is hidden; callers
    // cannot tell these apart. isVisibleTo(entry) asks whether the mark would show if the entry
    // did, so a hidden entry does not by itself make the badge read as absent.
    const auto badge = [this]() -> QString {
        QWidget *entry = kindEntry(QStringLiteral("WhatsApp"));
        QWidget *mark = child(entry, QStringLiteral("unreadBadge"));
        auto *count = child<QLabel>(entry, QStringLiteral("unreadText"));
        return mark && mark->isVisibleTo(entry) && count ? count->text() : QString();
    };
    m_steps << Step{QStringLiteral("whatsapp-badge"), {},
                    [this, badge] {
                        m_note = QStringLiteral("badge: ") + badge();
                        // toInt() gives 0 for text that is not a plain number: "3" passes, while
                        // "" and "99+" do not.
                        return badge().toInt() > 0;
                    },
                    [this] { return mainWindow(); }, 120s};

    // The user centre opened over the workspace is left by the entry the workspace already shows.
    userCentreStep();
    m_steps << Step{QStringLiteral("user-centre-left-by-entry"),
                    [this] { clickLater(kindEntry(QStringLiteral("WhatsApp"))); },
                    [this] { return !userCentre() && shown(workspace()) && chatPage() && shown(chatPage()); },
                    [this] { return mainWindow(); }, 30s};

    // A sub-account made in "新建子账户", confirmed by Enter in its password field.
    userCentreStep();
    m_steps.last().name = QStringLiteral("user-centre-again");
    m_steps << Step{QStringLiteral("sub-account-tab"),
                    [this] {
                        // The tab is found by its caption, so the order of the tabs is free.
                        // tabRect() is in the bar's coordinates, hence the click on the bar.
                        auto *tabs = userCentre()->findChild<QTabWidget *>();
                        QTabBar *bar = tabs->tabBar();
                        for (int i = 0; i < bar->count(); ++i)
                            if (bar->tabText(i) == QStringLiteral("子账户"))
                                clickNow(bar, bar->tabRect(i).center());
                    },
                    [this] {
                        auto *tabs = userCentre() ? userCentre()->findChild<QTabWidget *>() : nullptr;
                        return tabs && tabs->tabText(tabs->currentIndex()) == QStringLiteral("子账户") &&
                               buttonWithText<QPushButton>(userCentre(), QStringLiteral("新建子账号"));
                    },
                    [this] { return mainWindow(); }, 30s, true};
    // The button's caption ends in 号 and the form's title in 户; the two strings are not
    // interchangeable.
    m_steps << Step{QStringLiteral("sub-account-form"),
                    [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("新建子账号"))); },
                    [this] { return modal(QStringLiteral("新建子账户")) != nullptr; },
                    [this] { return modal(QStringLiteral("新建子账户")); }, 30s};
    m_steps << Step{QStringLiteral("sub-account-typed"),
                    [this] {
                        const QList<QLineEdit *> fields = modal(QStringLiteral("新建子账户"))->findChildren<QLineEdit *>();
                        // The form's fields are told apart only by order, name first and password
                        // second. With any other number of fields nothing is typed, and the check
                        // below cannot pass.
                        if (fields.size() == 2) {
                            type(fields[0], SubAccount);
                            type(fields[1], SubPassword);
                        }
                    },
                    [this] {
                        QWidget *form = modal(QStringLiteral("新建子账户"));
                        const QList<QLineEdit *> fields = form ? form->findChildren<QLineEdit *>() : QList<QLineEdit *>();
                        return fields.size() == 2 && fields[0]->text() == SubAccount && fields[1]->text() == SubPassword;
                    },
                    [this] { return modal(QStringLiteral("新建子账户")); }, 30s};
    m_steps << Step{QStringLiteral("sub-account-created-by-enter"),
                    [this] {
                        // Counted before Enter is pressed, so that an earlier message is not taken
                        // for this one. The step's last function uses the same count: 4 prompts
                        // before and still 4, with the form closed and no modal window up, means
                        // nothing was created.
                        m_promptsBefore = m_prompts.size();
                        const QList<QLineEdit *> fields = modal(QStringLiteral("新建子账户"))->findChildren<QLineEdit *>();
                        pressLater(fields.value(1), Qt::Key_Return);
                    },
                    [this] {
                        return prompted(QStringLiteral("子账户创建成功"), m_promptsBefore) &&
                               !modal(QStringLiteral("新建子账户"));
                    },
                    [this] { return mainWindow(); }, 60s, false,
                    [this] {
                        // Enter that cancels closes the form and says nothing.
                        return !modal(QStringLiteral("新建子账户")) && m_prompts.size() == m_promptsBefore &&
                                       !QApplication::activeModalWidget()
                                   ? QStringLiteral("the form closed without creating the sub-account")
                                   : QString();
                    }};
    m_steps << Step{QStringLiteral("user-centre-closed"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                    [this] { return !userCentre(); }, [this] { return mainWindow(); }, 30s};
    signOutStep(QStringLiteral("main-signed-out"));

    // The sub-account on the same sign-in window: nothing of the main account's counts.
    m_steps << Step{QStringLiteral("sub-account-details"),
                    [this] {
                        QWidget *w = login();
                        type(fieldBox(w, QStringLiteral("userNameField")), SubAccount);
                        type(fieldBox(w, QStringLiteral("passwordField")), SubPassword);
                        auto *agree = child<QRadioButton>(w, QStringLiteral("agreeRadio"));
                        // Clicked near the left edge, at x = 6 and half the height, and only when
                        // not yet chosen; the check below needs it chosen.
                        if (agree && !agree->isChecked())
                            clickNow(agree, QPoint(6, agree->height() / 2));
                    },
                    [this] {
                        QWidget *w = login();
                        auto *user = fieldBox(w, QStringLiteral("userNameField"));
                        auto *password = fieldBox(w, QStringLiteral("passwordField"));
                        auto *agree = child<QRadioButton>(w, QStringLiteral("agreeRadio"));
                        return user && password && agree && user->text() == SubAccount &&
                               password->text() == SubPassword && agree->isChecked();
                    },
                    [this] { return login(); }, 30s};
    m_steps << Step{QStringLiteral("sub-account-signed-in"),
                    [this] { clickLater(child(login(), QStringLiteral("signInButton"))); },
                    [this] { return shown(mainWindow()) && kindEntry(QStringLiteral("WhatsApp")); },
                    [this] { return mainWindow(); }, 180s};
    // Several passes of the workspace's loop (3 s each) go by, and no badge comes.
    m_steps << Step{QStringLiteral("sub-account-shows-no-badge"), [state] { state->held.start(); },
                    [state] { return state->held.elapsed() > 8000; }, [this] { return mainWindow(); }, 30s, false,
                    [badge] {
                        // The check above only lets 8 s go by, time for at least two loops of 3 s.
                        // The badge itself is tested here, where a non-empty string says what went
                        // wrong.
                        return badge().isEmpty() ? QString()
                                                 : QStringLiteral("the WhatsApp entry shows a badge of ") + badge();
                    }};
    signOutStep(QStringLiteral("sub-account-signed-out"));
}

} // namespace Corvanti::Road

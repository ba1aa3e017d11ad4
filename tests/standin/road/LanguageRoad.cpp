// The language road (CORVANTI_ROAD=language), over two starts on one data folder. The first
// (CORVANTI_ROAD_PHASE 1): sign in without "记住密码", choose English in the settings centre, sign
// out from the user centre, and find the sign-in window in English with the password field empty.
// The second (phase 2): sign in again and find the main window and the settings centre in English,
// with no interface text left in Chinese, and English the chosen language.
#include "tests/shell/controls/ChineseTextCheck.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/standin/road/RoadDriver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>

#include <memory>

namespace Corvanti::Road {

namespace {

QComboBox *languageSelect(QWidget *main)
{
    for (QWidget *w : main ? main->findChildren<QWidget *>(QStringLiteral("SystemSettingCenter")) : QList<QWidget *>())
        if (shown(w))
            if (auto *select = child<QComboBox>(w, QStringLiteral("language")); shown(select))
                return select;
    return nullptr;
}

// The shown texts of a window: labels, buttons and what its text fields show as placeholders.
QStringList shownTexts(QWidget *window)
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

} // namespace

void Driver::languageSteps()
{
    if (m_phase == 2) {
        languageAfterRestartSteps();
        return;
    }
    signInSteps();
    m_steps << Step{QStringLiteral("settings-centre"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                    [this] { return languageSelect(mainWindow()) != nullptr; }, [this] { return mainWindow(); }, 60s};
    // The user reads the list before choosing (a release right after it opened only closes it).
    auto listShown = std::make_shared<QElapsedTimer>();
    m_steps << Step{QStringLiteral("language-list"), [this] { clickLater(languageSelect(mainWindow())); },
                    [this, listShown] {
                        QComboBox *select = languageSelect(mainWindow());
                        if (!select || !select->view()->isVisible())
                            return false;
                        if (!listShown->isValid())
                            listShown->start();
                        return listShown->elapsed() > QApplication::doubleClickInterval() + 300;
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("english-chosen"),
                    [this] {
                        QComboBox *select = languageSelect(mainWindow());
                        QAbstractItemView *list = select->view();
                        const int row = select->findText(QStringLiteral("英语"));
                        if (row < 0) {
                            refuse(QStringLiteral("the language list offers no 英语"));
                            return;
                        }
                        const QModelIndex item = list->model()->index(row, select->modelColumn());
                        clickLater(list->viewport(), list->visualRect(item).center());
                    },
                    [this] {
                        // The open windows speak English: the settings centre's headings, the main
                        // window's tool tips.
                        QComboBox *select = languageSelect(mainWindow());
                        QWidget *tool = child(mainWindow(), QStringLiteral("tool_AI角色"));
                        const QStringList texts = shownTexts(mainWindow());
                        m_note = texts.join(QStringLiteral(" | "));
                        return select && !select->view()->isVisible() &&
                               texts.contains(QStringLiteral("Display settings")) && tool &&
                               tool->toolTip() == QLatin1String("AI agents");
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("settings-closed"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                    [this] { return !languageSelect(mainWindow()); }, [this] { return mainWindow(); }, 30s};
    userCentreStep();
    m_steps << Step{QStringLiteral("signed-out-in-english"),
                    [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("Sign out"))); },
                    [this] {
                        QWidget *w = login();
                        auto *password = fieldBox(w, QStringLiteral("passwordField"));
                        auto *remember = child<QAbstractButton>(w, QStringLiteral("rememberPassword"));
                        const QStringList texts = shownTexts(w);
                        // In English: nothing left in Chinese (the title is the product's name), nothing
                        // cut or lying over another control (the "WELCOME" watermark runs past the edge
                        // by design).
                        const QStringList faults =
                            w ? Corvanti::Testing::ChineseTexts(w, {QStringLiteral("科文迪翻译")}) +
                                    Corvanti::Testing::LayoutFaults(w, {QStringLiteral("watermark")})
                              : QStringList();
                        m_note = QStringLiteral("sign-in window shows: ") + texts.join(QStringLiteral(" | ")) +
                                 QStringLiteral("; password: ") + (password ? password->text() : QStringLiteral("?")) +
                                 QStringLiteral("; faults: ") + faults.join(QStringLiteral(" | "));
                        return !mainWindow() && shown(child(w, QStringLiteral("signInButton"))) && password &&
                               remember && !remember->isChecked() && password->text().isEmpty() &&
                               texts.contains(QStringLiteral("Password sign-in")) &&
                               texts.contains(QStringLiteral("Remember password")) &&
                               !texts.contains(QStringLiteral("账号密码登录")) && faults.isEmpty();
                    },
                    [this] { return login(); }, 60s};
}

void Driver::languageAfterRestartSteps()
{
    signInSteps();
    m_steps << Step{QStringLiteral("main-window-in-english"),
                    {},
                    [this] {
                        QWidget *main = mainWindow();
                        QWidget *tool = child(main, QStringLiteral("tool_AI角色"));
                        const QStringList chinese = main ? Corvanti::Testing::ChineseTexts(main) : QStringList();
                        m_note = (tool ? tool->toolTip() : QStringLiteral("no AI tool")) + QStringLiteral("; ") +
                                 chinese.join(QStringLiteral(" | "));
                        return shown(main) && tool && tool->toolTip() == QLatin1String("AI agents") &&
                               chinese.isEmpty();
                    },
                    [this] { return mainWindow(); },
                    60s};
    m_steps << Step{QStringLiteral("settings-centre-in-english"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                    [this] {
                        QComboBox *select = languageSelect(mainWindow());
                        const QStringList texts = shownTexts(mainWindow());
                        const QStringList chinese = Corvanti::Testing::ChineseTexts(mainWindow());
                        m_note = (select ? select->currentText() : QStringLiteral("no language list")) +
                                 QStringLiteral("; ") + chinese.join(QStringLiteral(" | "));
                        return select && select->currentData().toString() == QLatin1String("en-US") &&
                               select->currentText() == QLatin1String("English") &&
                               texts.contains(QStringLiteral("Interface language")) && chinese.isEmpty();
                    },
                    [this] { return mainWindow(); }, 60s};
}

} // namespace Corvanti::Road

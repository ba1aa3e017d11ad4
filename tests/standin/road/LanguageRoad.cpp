// The language road (CORVANTI_ROAD=language), over two starts on one data folder. The first
// (CORVANTI_ROAD_PHASE 1): sign in without "记住密码", choose English in the settings centre, sign
// out from the user centre, and find the sign-in window in English with the password field empty.
// The second (phase 2): sign in again and find the main window and the settings centre in English,
// with no interface text left in Chinese, and English the chosen language.
#include "tests/shell/controls/ChineseTextCheck.h"
#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/shell/controls/ShownTexts.h"
#include "tests/standin/road/RoadDriver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QTableWidget>
#include <QTextBrowser>

#include <memory>
#include <optional>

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


// ---- every language, started and switched to (CORVANTI_ROAD=everylanguage) ----
// Four starts on one data folder, each in the language the one before chose last: Chinese, then
// Japanese, English and Spanish (CORVANTI_ROAD_PHASE 1 to 4). Each start walks the views of the
// tester's report as a user reaches them, reading each as drawn (nothing cut, covered or in pieces),
// by day and at night: the account's card with its unread badge and state pill, the left column's
// badge, the AI panel with a contact and an answer, the translation settings' offer for the
// contact, the local history, the account list on the left, the group tiles. It keeps the texts the
// main window shows (CORVANTI_ROAD_TEXTS/started-<language>.json) and, once the next language is
// chosen in 系统设置 > 界面语言, what it shows then (switched-<language>.json): a start in a language
// reads exactly as the switch to it did. The last start goes on through more switches, each held
// against the start in that language.
namespace {

const char *const RoadLanguages[] = {"zh-CN", "ja-JP", "en-US", "es-ES"};
// After the last start, one switch after the other.
const char *const SwitchChain[] = {"zh-CN", "en-US", "ja-JP", "es-ES"};
const QString GroupTileName = QStringLiteral("Empty1");

QWidget *shownClass(QWidget *in, const char *name)
{
    for (QWidget *w : in ? in->findChildren<QWidget *>() : QList<QWidget *>())
        if (shortClass(w) == QLatin1String(name) && shown(w))
            return w;
    return nullptr;
}

// What the main window's views read, by where: the AI panel, the home page, the workspace, the
// title bar, the left column and the right side's strip.
QJsonObject mainWindowTexts(QWidget *main)
{
    QJsonObject texts;
    QList<QPair<QString, QWidget *>> roots;
    for (QWidget *w : main ? main->findChildren<QWidget *>() : QList<QWidget *>()) {
        const QString name = shortClass(w);
        if (name == QLatin1String("LumeroView") || name == QLatin1String("HomeView") ||
            name == QLatin1String("AppCenterView"))
            roots << qMakePair(name, w);
    }
    for (const char *name : {"titleBar", "leftColumn", "buttonStripHost"})
        if (QWidget *w = child(main, QString::fromLatin1(name)))
            roots << qMakePair(QString::fromLatin1(name), w);
    for (const auto &[name, root] : roots) {
        const QMap<QString, QString> shownTexts = Corvanti::Testing::ShownTexts(root);
        for (auto it = shownTexts.cbegin(); it != shownTexts.cend(); ++it)
            texts.insert(name + QLatin1Char('/') + it.key(), it.value());
    }
    return texts;
}

QString textsFile(const QString &kind, const QString &culture)
{
    return env("CORVANTI_ROAD_TEXTS") + QStringLiteral("/%1-%2.json").arg(kind, culture);
}

bool keep(const QString &path, const QJsonObject &texts)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(texts).toJson()) > 0;
}

std::optional<QJsonObject> kept(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Where what a switch left differs from what a start shows; places only one of them has are not
// compared (a view opened in one and not yet in the other).
QStringList differences(const QJsonObject &switched, const QJsonObject &started)
{
    QStringList out;
    for (auto it = switched.begin(); it != switched.end(); ++it)
        if (started.contains(it.key()) && started.value(it.key()) != it.value())
            out << QStringLiteral("%1: \"%2\", a start shows \"%3\"")
                       .arg(it.key(), it.value().toString().left(160), started.value(it.key()).toString().left(160));
    return out;
}

} // namespace

void Driver::everyLanguageSteps()
{
    const int phase = qBound(1, m_phase, 4);
    const QString culture = QString::fromLatin1(RoadLanguages[phase - 1]);
    const auto aiPanel = [this] { return shownClass(mainWindow(), "LumeroView"); };
    const auto l = [](const char *category, const char *text) {
        return Core::Utils::T::L(QString::fromLatin1(category), QString::fromUtf8(text));
    };
    // The main window as drawn now: nothing cut, covered or in pieces.
    const auto whole = [this](QStringList *faults = nullptr) {
        QWidget *main = mainWindow();
        const QStringList found = main ? Corvanti::Testing::LayoutFaults(main) : QStringList{QStringLiteral("no main window")};
        m_note = found.join(QStringLiteral(" | "));
        if (faults)
            *faults = found;
        return found.isEmpty();
    };

    signInSteps();
    m_steps << Step{QStringLiteral("started-in-") + culture, {},
                    [culture] { return Core::Utils::Globals::Instance().GlobalCultureName() == culture; },
                    [this] { return mainWindow(); }, 30s};
    whatsAppEntryStep();
    if (phase == 1)
        addAccountSteps();
    m_steps << Step{QStringLiteral("account-opened"),
                    [this] {
                        // On the entry's name, away from its buttons.
                        if (QWidget *entry = accountEntry())
                            clickLater(entry, QPoint(entry->width() / 2, entry->height() * 3 / 4));
                    },
                    [this] { return chatPage() != nullptr; }, [this] { return mainWindow(); }, 60s, true};
    m_steps << Step{QStringLiteral("local-chat-page"), {},
                    [this] {
                        const QString state = pageState();
                        return chatPage() && pageRows(state) >= 3 && !messageIds(state).isEmpty();
                    },
                    [this] { return mainWindow(); }, 180s};
    // The account's card and the left column's entry show their unread badges (the page's
    // customers have written).
    m_steps << Step{QStringLiteral("unread-badges"), {},
                    [this, whole] {
                        QWidget *card = accountEntry();
                        QWidget *entry = kindEntry(QStringLiteral("WhatsApp"));
                        return shown(child(card, QStringLiteral("unreadBadge"))) &&
                               shown(child(entry, QStringLiteral("unreadBadge"))) &&
                               shown(child(card, QStringLiteral("stateBadge"))) &&
                               child<QLabel>(card, QStringLiteral("stateBadge"))->text() ==
                                   Core::Utils::T::L(QStringLiteral("Globals"), QStringLiteral("在线")) &&
                               whole();
                    },
                    [this] { return mainWindow(); }, 120s};
    // The AI panel beside the open chat, with an answer shown (asked once, kept for the contact).
    m_steps << Step{QStringLiteral("ai-panel"), [this] { clickLater(child(mainWindow(), QStringLiteral("strip_8"))); },
                    [this, aiPanel] {
                        auto *contact = child<QLabel>(aiPanel(), QStringLiteral("contactName"));
                        return shown(child(aiPanel(), QStringLiteral("msgInput"))) && contact && !contact->text().isEmpty();
                    },
                    [this] { return mainWindow(); }, 60s};
    if (phase == 1) {
        m_steps << Step{QStringLiteral("ai-question-typed"),
                        [this, aiPanel] { type(child(aiPanel(), QStringLiteral("msgInput")), QStringLiteral("你好，这件外套还有货")); },
                        [this, aiPanel] {
                            auto *box = child<QPlainTextEdit>(aiPanel(), QStringLiteral("msgInput"));
                            return box && !box->toPlainText().isEmpty();
                        },
                        [this] { return mainWindow(); }, 30s};
        m_steps << Step{QStringLiteral("ai-question-sent"),
                        [this, aiPanel] { clickLater(child(aiPanel(), QStringLiteral("send"))); },
                        [aiPanel] {
                            auto *box = child<QTextBrowser>(aiPanel(), QStringLiteral("chatContent"));
                            return box && box->toPlainText().contains(QStringLiteral("直接发送"));
                        },
                        [this] { return mainWindow(); }, 90s};
        // The answer goes on arriving after its buttons show: it is whole once it is handed to
        // the page's input, and only then is it what a later start shows.
        m_steps << Step{QStringLiteral("ai-answer-in-page-input"), {},
                        [this] { return !pageText(pageState(), "input").isEmpty(); },
                        [this] { return mainWindow(); }, 60s};
    }
    m_steps << Step{QStringLiteral("ai-answer-shown"), {},
                    [aiPanel, l, whole] {
                        auto *box = child<QTextBrowser>(aiPanel(), QStringLiteral("chatContent"));
                        return box && box->toPlainText().contains(l("LumeroView", "直接发送")) && whole();
                    },
                    [this] { return mainWindow(); }, 60s};
    // What a start in this language reads, kept; and held against what the switch to it read.
    m_steps << Step{QStringLiteral("texts-of-the-start"), {},
                    [this, culture] {
                        const QJsonObject texts = mainWindowTexts(mainWindow());
                        if (!keep(textsFile(QStringLiteral("started"), culture), texts))
                            return false;
                        if (const auto switched = kept(textsFile(QStringLiteral("switched"), culture))) {
                            const QStringList left = differences(*switched, texts);
                            if (!left.isEmpty())
                                fail(m_steps[m_current], QStringLiteral("%1 texts differ from the switch to %2: %3")
                                                             .arg(left.size())
                                                             .arg(culture, left.join(QStringLiteral(" | "))));
                        }
                        return texts.size() > 100;
                    },
                    [this] { return mainWindow(); }, 30s};
    // At night the same.
    m_steps << Step{QStringLiteral("ai-panel-at-night"), [this] { clickLater(child(mainWindow(), QStringLiteral("dayNight"))); },
                    [this, whole] {
                        return darkTitleBar() && whole();
                    },
                    [this] { return mainWindow(); }, 30s};
    // The translation settings' offer for the contact, at night and by day.
    m_steps << Step{QStringLiteral("translation-offer-at-night"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("strip_2"))); },
                    [this] { return shown(translationSettings()); }, [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("translation-offer-shown"),
                    [this] {
                        QWidget *current = child(translationSettings(), QStringLiteral("current"));
                        clickLater(current, QPoint(5, current ? current->height() / 2 : 0));
                    },
                    [this, whole] { return shown(child(translationSettings(), QStringLiteral("offer"))) && whole(); },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("translation-offer-by-day"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("dayNight"))); },
                    [this, whole] {
                        return titleBar() && !darkTitleBar() &&
                               shown(child(translationSettings(), QStringLiteral("offer"))) && whole();
                    },
                    [this] { return mainWindow(); }, 30s};
    // The local history of the translations made, by day and at night.
    userCentreStep();
    m_steps << Step{QStringLiteral("local-history"), {},
                    [this, whole] {
                        QTableWidget *grid = nullptr;
                        for (auto *table : userCentre() ? userCentre()->findChildren<QTableWidget *>() : QList<QTableWidget *>())
                            if (shown(table))
                                grid = table;
                        return grid && grid->rowCount() > 0 && whole();
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("local-history-at-night"), [this] { clickLater(child(mainWindow(), QStringLiteral("dayNight"))); },
                    [this, whole] {
                        return darkTitleBar() && whole();
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("user-centre-left"), [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                    [this] { return !userCentre() && shown(workspace()); }, [this] { return mainWindow(); }, 30s};
    // The account list on the left, at night and by day.
    m_steps << Step{QStringLiteral("list-on-the-left-at-night"),
                    [this] { clickLater(child(workspace(), QStringLiteral("switchToLeft"))); },
                    [this, whole] { return shown(child(workspace(), QStringLiteral("tabList"))) && accountEntry() && whole(); },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("list-on-the-left-by-day"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("dayNight"))); },
                    [this, whole] {
                        return titleBar() && !darkTitleBar() && whole();
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("list-on-top-again"), [this] { clickLater(child(workspace(), QStringLiteral("switchToTop"))); },
                    [this] { return shown(child(workspace(), QStringLiteral("tabListTop"))) && accountEntry(); },
                    [this] { return mainWindow(); }, 30s};
    // The left column's group tiles (the ungrouped accounts' tile with its badge).
    const auto editor = [this] { return modal(QStringLiteral("EditGroupWindow")); };
    m_steps << Step{QStringLiteral("groups-editor"), [this] { clickLater(child(mainWindow(), QStringLiteral("editGroups"))); },
                    [editor] { return editor() != nullptr; }, [editor] { return editor(); }, 30s};
    if (phase == 1) {
        m_steps << Step{QStringLiteral("group-named"),
                        [this, editor] { type(child(editor(), QStringLiteral("groupName")), GroupTileName); },
                        [editor] {
                            auto *box = child<QPlainTextEdit>(editor(), QStringLiteral("groupName"));
                            return box && box->toPlainText() == GroupTileName;
                        },
                        [editor] { return editor(); }, 30s};
        m_steps << Step{QStringLiteral("group-made"), [this, editor] { clickLater(child(editor(), QStringLiteral("addGroup"))); },
                        [editor] {
                            auto *groups = child<QListWidget>(editor(), QStringLiteral("groupList"));
                            return groups && groups->count() == 1;
                        },
                        [editor] { return editor(); }, 30s};
    }
    m_steps << Step{QStringLiteral("groups-on"),
                    [this, editor] { clickLater(child(editor(), QStringLiteral("groupViewSwitch"))); },
                    [editor] {
                        auto *toggle = child<QAbstractButton>(editor(), QStringLiteral("groupViewSwitch"));
                        return toggle && toggle->isChecked();
                    },
                    [editor] { return editor(); }, 30s};
    m_steps << Step{QStringLiteral("group-tiles"),
                    [this, editor] {
                        if (QWidget *dialog = editor())
                            pressLater(dialog, Qt::Key_Escape);
                    },
                    [this, editor, whole] {
                        QWidget *tile = kindEntry(GroupTileName);
                        return !editor() && shown(child(tile, QStringLiteral("groupTile"))) && whole();
                    },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("groups-editor-again"), [this] { clickLater(child(mainWindow(), QStringLiteral("editGroups"))); },
                    [editor] { return editor() != nullptr; }, [editor] { return editor(); }, 30s};
    m_steps << Step{QStringLiteral("groups-off"),
                    [this, editor] { clickLater(child(editor(), QStringLiteral("groupViewSwitch"))); },
                    [editor] {
                        auto *toggle = child<QAbstractButton>(editor(), QStringLiteral("groupViewSwitch"));
                        return toggle && !toggle->isChecked();
                    },
                    [editor] { return editor(); }, 30s};
    m_steps << Step{QStringLiteral("groups-editor-closed"),
                    [this, editor] {
                        if (QWidget *dialog = editor())
                            pressLater(dialog, Qt::Key_Escape);
                    },
                    [this, editor] { return !editor() && kindEntry(QStringLiteral("WhatsApp")); },
                    [this] { return mainWindow(); }, 30s};
    // Back at the chat with the AI panel, as the start showed it.
    m_steps << Step{QStringLiteral("whatsapp-again"), [this] { clickLater(kindEntry(QStringLiteral("WhatsApp"))); },
                    [this] { return shown(workspace()) && accountEntry(); }, [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("chat-again"),
                    [this] {
                        if (QWidget *entry = accountEntry())
                            clickLater(entry, QPoint(entry->width() / 2, entry->height() * 3 / 4));
                    },
                    [this] { return chatPage() && shown(chatPage()); }, [this] { return mainWindow(); }, 30s, true};
    m_steps << Step{QStringLiteral("ai-panel-again"), [this] { clickLater(child(mainWindow(), QStringLiteral("strip_8"))); },
                    [aiPanel, l] {
                        auto *box = child<QTextBrowser>(aiPanel(), QStringLiteral("chatContent"));
                        return box && box->toPlainText().contains(l("LumeroView", "直接发送"));
                    },
                    [this] { return mainWindow(); }, 30s};

    // 系统设置 > 界面语言, the language chosen from the list, the settings centre closed.
    const auto switchTo = [this](const QString &to, const QString &suffix) {
        m_steps << Step{QStringLiteral("settings-centre") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                        [this] { return languageSelect(mainWindow()) != nullptr; }, [this] { return mainWindow(); }, 60s};
        auto listShown = std::make_shared<QElapsedTimer>();
        m_steps << Step{QStringLiteral("language-list") + suffix, [this] { clickLater(languageSelect(mainWindow())); },
                        [this, listShown] {
                            QComboBox *select = languageSelect(mainWindow());
                            if (!select || !select->view()->isVisible())
                                return false;
                            // The user reads the list before choosing.
                            if (!listShown->isValid())
                                listShown->start();
                            return listShown->elapsed() > QApplication::doubleClickInterval() + 300;
                        },
                        [this] { return mainWindow(); }, 30s};
        m_steps << Step{QStringLiteral("language-chosen") + suffix,
                        [this, to] {
                            QComboBox *select = languageSelect(mainWindow());
                            QAbstractItemView *list = select->view();
                            const QModelIndex item = list->model()->index(select->findData(to), select->modelColumn());
                            clickLater(list->viewport(), list->visualRect(item).center());
                        },
                        [this, to] {
                            QComboBox *select = languageSelect(mainWindow());
                            return select && !select->view()->isVisible() &&
                                   Core::Utils::Globals::Instance().GlobalCultureName() == to;
                        },
                        [this] { return mainWindow(); }, 30s};
        m_steps << Step{QStringLiteral("settings-closed") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                        [this] { return !languageSelect(mainWindow()) && shown(workspace()); },
                        [this] { return mainWindow(); }, 30s};
    };
    if (phase < 4) {
        const QString next = QString::fromLatin1(RoadLanguages[phase]);
        switchTo(next, QStringLiteral("-") + next);
        // What the switch left on screen, for the next start to hold against itself; whole too.
        m_steps << Step{QStringLiteral("texts-after-the-switch-to-") + next, {},
                        [this, next, aiPanel, whole] {
                            auto *box = child<QTextBrowser>(aiPanel(), QStringLiteral("chatContent"));
                            return box && whole() && keep(textsFile(QStringLiteral("switched"), next), mainWindowTexts(mainWindow()));
                        },
                        [this] { return mainWindow(); }, 30s};
        return;
    }
    for (const char *language : SwitchChain) {
        const QString to = QString::fromLatin1(language);
        switchTo(to, QStringLiteral("-") + to);
        m_steps << Step{QStringLiteral("as-a-start-in-") + to, {},
                        [this, to, whole] {
                            const auto started = kept(textsFile(QStringLiteral("started"), to));
                            if (!started)
                                return false;
                            const QStringList left = differences(mainWindowTexts(mainWindow()), *started);
                            if (!left.isEmpty()) {
                                m_note = left.join(QStringLiteral(" | "));
                                return false;
                            }
                            return whole();
                        },
                        [this] { return mainWindow(); }, 30s};
    }
}

} // namespace Corvanti::Road

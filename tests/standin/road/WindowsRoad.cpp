// The every-window road (CORVANTI_ROAD=windows): sign in; ten times open the home page's
// announcement, confirm it, go to the workspace and back home (the home page loads its announcements
// anew each time while the list still has the old one selected); then add a WhatsApp account and,
// three rounds, open each window once the way a user does, use it a little, close it and go home:
// every announcement, the user centre's tabs, the customer centre's tabs with its statistics, every
// section of the settings centre with its update check, each panel of the right-hand strip (AI
// translation with a question typed, quick replies, translation settings, remarks, proxy), the
// agents window, the groups editor and the wake-all window; and in a registered Rovozi account the
// client's tabs (chats, calls, stories) and every page of its settings. Run under the sanitizers, any
// use of what a closed window or a reloaded list let go ends the road with the sanitizer's report.
#include "tests/standin/road/RoadDriver.h"

#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/views/RovoziAppView.h"

#include <QTabWidget>

namespace Corvanti::Road {

namespace {

QWidget *shownNamed(QWidget *in, const QString &name)
{
    for (QWidget *w : in ? in->findChildren<QWidget *>(name) : QList<QWidget *>())
        if (shown(w))
            return w;
    return nullptr;
}

QWidget *shownOfClass(QWidget *in, const QString &className)
{
    for (QWidget *w : in ? in->findChildren<QWidget *>() : QList<QWidget *>())
        if (shortClass(w) == className && shown(w))
            return w;
    return nullptr;
}

QList<Controls::ListBoxItem *> announcementEntries(QWidget *main)
{
    QList<Controls::ListBoxItem *> out;
    auto *list = child<Controls::ListBox>(main, QStringLiteral("announcementList"));
    for (Controls::ListBoxItem *entry : list ? list->Entries() : QList<Controls::ListBoxItem *>())
        if (shown(entry) && entry->Item())
            out << entry;
    return out;
}

// Where a scroll area hides the control, the user turns the wheel over it until it shows.
QWidget *scrolledInto(QWidget *w)
{
    return wheeledIntoView(w);
}

} // namespace

void Driver::windowsSteps()
{
    signInSteps();
    const auto home = [this] { return shownOfClass(mainWindow(), QStringLiteral("HomeView")); };
    const auto announcementList = [this] {
        return child<Controls::ListBox>(mainWindow(), QStringLiteral("announcementList"));
    };
    m_steps << Step{QStringLiteral("home"), {},
                    [this, home] { return home() && !announcementEntries(mainWindow()).isEmpty(); },
                    [this] { return mainWindow(); }, 60s};

    // The entries the list showed before the last trip home: a reload replaces every one of them.
    auto before = std::make_shared<QList<QPointer<Controls::ListBoxItem>>>();
    const auto noticeWindow = [this] { return modal(QStringLiteral("公告")); };
    const auto announcementSteps = [=, this](const QString &suffix, int which) {
        // A reload still on its way from the last trip home may replace the entry under the click (a
        // loaded machine answers late); the user then clicks the entry that took its place. An entry
        // that stays and opens nothing still fails the step.
        auto clicked = std::make_shared<QPointer<Controls::ListBoxItem>>();
        const auto clickEntry = [this, which, clicked] {
            const auto entries = announcementEntries(mainWindow());
            if (which < entries.size()) {
                *clicked = entries[which];
                clickLater(child(entries[which], QStringLiteral("title")));
            }
        };
        m_steps << Step{QStringLiteral("announcement-open") + suffix, clickEntry,
                        [noticeWindow, clicked, clickEntry] {
                            if (noticeWindow())
                                return true;
                            if (!*clicked || !shown(*clicked))
                                clickEntry();
                            return false;
                        },
                        [noticeWindow] { return noticeWindow(); }, 60s};
        m_steps << Step{QStringLiteral("announcement-confirmed") + suffix,
                        [this, noticeWindow] { clickLater(child(noticeWindow(), QStringLiteral("confirm"))); },
                        [noticeWindow, announcementList, which] {
                            // The press that opened it selects the entry once the window is closed.
                            return !noticeWindow() && announcementList() &&
                                   announcementList()->SelectedIndex() == which;
                        },
                        [this] { return mainWindow(); }, 30s};
    };
    const auto homeAgain = [=, this](const QString &suffix) {
        m_steps << Step{QStringLiteral("home-again") + suffix,
                        [this, before] {
                            before->clear();
                            for (Controls::ListBoxItem *entry : announcementEntries(mainWindow()))
                                before->append(entry);
                            clickLater(child(mainWindow(), QStringLiteral("homeEntry")));
                        },
                        [this, home, before] {
                            // Home, with the announcements loaded anew (none of the old entries left).
                            for (const QPointer<Controls::ListBoxItem> &old : std::as_const(*before))
                                if (old && shown(old))
                                    return false;
                            return home() && !announcementEntries(mainWindow()).isEmpty();
                        },
                        [this] { return mainWindow(); }, 60s};
    };

    for (int round = 1; round <= 10; ++round) {
        const QString suffix = QStringLiteral("-r%1").arg(round);
        announcementSteps(suffix, 0);
        m_steps << Step{QStringLiteral("workspace") + suffix, [this] { clickLater(kindEntry(QStringLiteral("WhatsApp"))); },
                        [this] { return shown(workspace()); }, [this] { return mainWindow(); }, 60s, true};
        homeAgain(suffix);
    }

    // An account, so that the workspace shows its page and the strip's panels have one to work on;
    // and two Rovozi accounts registered on the stand-in, the first of them worked below.
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();
    rovoziRegisterBoth();
    const auto rovozi = [this]() -> QWidget * { return rovoziView(0); };
    // The client's own windows: each tab and each page of its settings.
    const auto rovoziSteps = [=, this](const QString &suffix) {
        m_steps << Step{QStringLiteral("rovozi-entry") + suffix, [this] { clickLater(kindEntry(QStringLiteral("Rovozi"))); },
                        [this] { return shown(workspace()); }, [this] { return mainWindow(); }, 60s, true};
        rovoziOpenAccount(0, QStringLiteral("-windows") + suffix);
        const std::pair<const char *, const char *> tabs[] = {
            {"📞", "IsCallsNavSelected"}, {"◫", "IsStoriesNavSelected"}, {"💬", "IsChatsNavSelected"}};
        for (const auto &tab : tabs) {
            const char *glyph = tab.first;
            const char *selected = tab.second;
            m_steps << Step{QStringLiteral("rovozi-tab-%1").arg(QLatin1String(selected)) + suffix,
                            [this, rovozi, glyph] { clickLater(rovoziNavButton(rovozi(), QString::fromUtf8(glyph))); },
                            [this, selected] {
                                // The client shows the tab chosen.
                                Quelvan::Controls::RovoziAppView *view = rovoziView(0);
                                return view && view->ViewModel() && view->ViewModel()->property(selected).toBool();
                            },
                            [this] { return mainWindow(); }, 30s, true};
        }
        m_steps << Step{QStringLiteral("rovozi-settings") + suffix,
                        [this, rovozi] { clickLater(rovoziNavButton(rovozi(), QStringLiteral("⚙"))); },
                        [rovozi] { return rovoziShown(rovozi(), QStringLiteral("SettingsPanel")) != nullptr; },
                        [this] { return mainWindow(); }, 30s};
        // Each page of the settings, chosen from its list: the client shows that page chosen.
        const QStringList pages = {QStringLiteral("IsSettingsGeneral"), QStringLiteral("IsSettingsAppearance"),
                                   QStringLiteral("IsSettingsChats"), QStringLiteral("IsSettingsNotifications"),
                                   QStringLiteral("IsSettingsPrivacy"), QStringLiteral("IsSettingsDataUsage")};
        for (int page = 0; page < pages.size(); ++page)
            m_steps << Step{QStringLiteral("rovozi-settings-page%1").arg(page) + suffix,
                            [this, rovozi, page] {
                                QList<QWidget *> items;
                                for (QWidget *w : rovozi()->findChildren<QWidget *>(QStringLiteral("SettingsNavItem")))
                                    if (shown(w))
                                        items << w;
                                if (page < items.size())
                                    clickLater(wheeledIntoView(items[page]));
                            },
                            [this, pages, page] {
                                Quelvan::Controls::RovoziAppView *view = rovoziView(0);
                                return view && view->ViewModel() &&
                                       view->ViewModel()->property(pages[page].toLatin1().constData()).toBool();
                            },
                            [this] { return mainWindow(); }, 30s, true};
        m_steps << Step{QStringLiteral("rovozi-settings-closed") + suffix,
                        [this, rovozi] { clickLater(rovoziNavButton(rovozi(), QStringLiteral("⚙"))); },
                        [rovozi] { return !rovoziShown(rovozi(), QStringLiteral("SettingsPanel")); },
                        [this] { return mainWindow(); }, 30s};
    };

    const auto overlayTabs = [this](const QString &className) -> QTabWidget * {
        QWidget *page = shownOfClass(mainWindow(), className);
        return page ? page->findChild<QTabWidget *>() : nullptr;
    };
    // Opens an overlay page from its title-bar tool, clicks each of its tabs, and closes it.
    const auto overlayWithTabs = [=, this](const QString &suffix, const QString &tool, const QString &className) {
        const QString name = className.toLower();
        m_steps << Step{name + QStringLiteral("-open") + suffix,
                        [this, tool] { clickLater(child(mainWindow(), QStringLiteral("tool_") + tool)); },
                        [overlayTabs, className] { return overlayTabs(className) != nullptr; },
                        [this] { return mainWindow(); }, 60s};
        auto tabs = std::make_shared<int>(0);
        m_steps << Step{name + QStringLiteral("-tabs") + suffix,
                        [tabs] { *tabs = 0; },
                        [this, overlayTabs, className, tabs] {
                            QTabWidget *widget = overlayTabs(className);
                            if (!widget)
                                return false;
                            QTabBar *bar = widget->tabBar();
                            if (*tabs >= bar->count())
                                return true;
                            // One tab a poll: clicked, then seen current before the next.
                            if (widget->currentIndex() == *tabs && bar->isVisible()) {
                                saveShot(mainWindow(), QStringLiteral("%1-tab%2").arg(className).arg(*tabs));
                                ++*tabs;
                                if (*tabs < bar->count())
                                    clickNow(bar, bar->tabRect(*tabs).center());
                            } else {
                                clickNow(bar, bar->tabRect(*tabs).center());
                            }
                            m_note = QStringLiteral("tab %1 of %2").arg(*tabs).arg(bar->count());
                            return false;
                        },
                        [this] { return mainWindow(); }, 90s};
        m_steps << Step{name + QStringLiteral("-closed") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                        [overlayTabs, className] { return !overlayTabs(className); },
                        [this] { return mainWindow(); }, 30s};
    };

    const auto settingsCentre = [this] { return shownNamed(mainWindow(), QStringLiteral("SystemSettingCenter")); };
    const auto settingsSteps = [=, this](const QString &suffix) {
        m_steps << Step{QStringLiteral("settings-open") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("tool_系统设置"))); },
                        [settingsCentre] { return settingsCentre() != nullptr; }, [this] { return mainWindow(); }, 60s};
        auto section = std::make_shared<int>(0);
        m_steps << Step{QStringLiteral("settings-sections") + suffix, [section] { *section = 0; },
                        [this, settingsCentre, section] {
                            QWidget *centre = settingsCentre();
                            const QList<QWidget *> cards =
                                centre ? centre->findChildren<QWidget *>(QStringLiteral("settingCard")) : QList<QWidget *>();
                            if (cards.isEmpty())
                                return false;
                            if (*section >= cards.size())
                                return true;
                            // Each section wheeled into view and seen there.
                            QWidget *card = scrolledInto(cards[*section]);
                            if (whyNotClickable(card, QPoint(card->width() / 2, 10)).isEmpty()) {
                                saveShot(mainWindow(), QStringLiteral("settings-section%1").arg(*section));
                                ++*section;
                            }
                            m_note = QStringLiteral("section %1 of %2").arg(*section).arg(cards.size());
                            return false;
                        },
                        [this] { return mainWindow(); }, 60s};
        m_steps << Step{QStringLiteral("update-checked") + suffix,
                        [this, settingsCentre] {
                            m_promptsBefore = m_prompts.size();
                            clickLater(scrolledInto(child(settingsCentre(), QStringLiteral("checkUpdate"))));
                        },
                        // Whatever the check finds, the user is told (the prompt is answered).
                        [this] { return m_prompts.size() > m_promptsBefore && !QApplication::activeModalWidget(); },
                        [this] { return mainWindow(); }, 90s};
        m_steps << Step{QStringLiteral("settings-closed") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("overlayClose"))); },
                        [settingsCentre] { return !settingsCentre(); }, [this] { return mainWindow(); }, 30s};
    };

    // The right-hand strip's panels: each opened by its button, used where it asks for input, and
    // closed by the panel's own close.
    const auto rightPanel = [this] { return shownNamed(mainWindow(), QStringLiteral("rightPanel")); };
    const auto stripSteps = [=, this](const QString &suffix, const QString &first, const QString &second,
                                      const QString &shows) {
        const QString name = QStringLiteral("panel-") + shows.toLower();
        m_steps << Step{name + suffix, [this, first, second] { clickLater(stripButton(mainWindow(), first, second)); },
                        [rightPanel, shows] { return shownOfClass(rightPanel(), shows) != nullptr; },
                        [this] { return mainWindow(); }, 60s};
        if (shows == QLatin1String("LumeroView"))
            m_steps << Step{QStringLiteral("panel-question-typed") + suffix,
                            [this, rightPanel] {
                                type(child<QPlainTextEdit>(rightPanel(), QStringLiteral("msgInput")),
                                     QStringLiteral("这件外套还有货吗？"));
                            },
                            [rightPanel] {
                                auto *input = child<QPlainTextEdit>(rightPanel(), QStringLiteral("msgInput"));
                                return input && input->toPlainText() == QStringLiteral("这件外套还有货吗？");
                            },
                            [this] { return mainWindow(); }, 30s};
        m_steps << Step{name + QStringLiteral("-closed") + suffix,
                        [this, rightPanel] { clickLater(child(rightPanel(), QStringLiteral("rightPanelClose"))); },
                        [rightPanel] { return !rightPanel(); }, [this] { return mainWindow(); }, 30s};
    };

    // A dialog opened from a button of the main window, left with Escape as a user leaves it.
    const auto dialogSteps = [=, this](const QString &suffix, const QString &button, const QString &dialog) {
        const QString name = dialog.toLower();
        m_steps << Step{name + suffix, [this, button] { clickLater(child(mainWindow(), button)); },
                        [this, dialog] { return modal(dialog) != nullptr; }, [this, dialog] { return modal(dialog); },
                        60s};
        m_steps << Step{name + QStringLiteral("-closed") + suffix,
                        [this, dialog] {
                            if (QWidget *window = modal(dialog))
                                pressLater(window, Qt::Key_Escape);
                        },
                        [this, dialog] { return !modal(dialog); }, [this] { return mainWindow(); }, 30s};
    };

    const auto agents = [] { return topLevel(QStringLiteral("OpenAiChat")); };
    for (int round = 1; round <= 3; ++round) {
        const QString suffix = QStringLiteral("-w%1").arg(round);
        // Home, its announcements loaded anew before one is clicked.
        homeAgain(suffix + QStringLiteral("-start"));
        // Every announcement the home page lists.
        const int count = 1; // the stand-in publishes one; the step below fails on more
        m_steps << Step{QStringLiteral("announcements-counted") + suffix, {},
                        [this, count] {
                            m_note = QStringLiteral("%1 announcements").arg(announcementEntries(mainWindow()).size());
                            return announcementEntries(mainWindow()).size() == count;
                        },
                        [this] { return mainWindow(); }, 30s};
        for (int which = 0; which < count; ++which)
            announcementSteps(suffix + QStringLiteral("-a%1").arg(which), which);
        overlayWithTabs(suffix, QStringLiteral("用户中心"), QStringLiteral("UserCenter"));
        overlayWithTabs(suffix, QStringLiteral("客户中心"), QStringLiteral("CustomerCenter"));
        settingsSteps(suffix);
        m_steps << Step{QStringLiteral("agents-window") + suffix,
                        [this] { clickLater(child(mainWindow(), QStringLiteral("tool_AI角色"))); },
                        [agents] { return agents() != nullptr; }, [agents] { return agents(); }, 60s};
        // The window manager's close, as the window's title bar does it.
        m_steps << Step{QStringLiteral("agents-window-closed") + suffix,
                        [agents] {
                            if (QWidget *window = agents())
                                QTimer::singleShot(0, window, [window] { window->close(); });
                        },
                        [agents] { return !agents(); }, [this] { return mainWindow(); }, 30s};
        dialogSteps(suffix, QStringLiteral("editGroups"), QStringLiteral("EditGroupWindow"));
        dialogSteps(suffix, QStringLiteral("tool_一键唤醒"), QStringLiteral("AppWakeWindow"));
        // The strip belongs to the workspace: the account's page first.
        m_steps << Step{QStringLiteral("workspace-for-panels") + suffix,
                        [this] { clickLater(kindEntry(QStringLiteral("WhatsApp"))); },
                        [this] { return shown(workspace()) && accountEntry(); }, [this] { return mainWindow(); }, 60s,
                        true};
        stripSteps(suffix, QStringLiteral("AI"), QStringLiteral("翻译"), QStringLiteral("LumeroView"));
        stripSteps(suffix, QStringLiteral("快捷"), QStringLiteral("回复"), QStringLiteral("QuickReplyView"));
        stripSteps(suffix, QStringLiteral("翻译"), QStringLiteral("设置"), QStringLiteral("TranslationSettingsView"));
        stripSteps(suffix, QStringLiteral("粉丝"), QStringLiteral("备注"), QStringLiteral("FanRemarkView"));
        stripSteps(suffix, QStringLiteral("代理"), QStringLiteral("设置"), QStringLiteral("ProxySettingsView"));
        rovoziSteps(suffix);
    }
    homeAgain(QStringLiteral("-end"));
}

} // namespace Corvanti::Road

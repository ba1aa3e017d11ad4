#include "shell/controls/AppListItem.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"

#include "shell/controls/Buttons.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/support/Screenshots.h"

#include <QDropEvent>
#include <QFontInfo>
#include <QMenu>
#include <QMimeData>

#include <QTest>

#include <gtest/gtest.h>

using namespace Corvanti::Controls;
using Corvanti::Testing::AppCenterView;
using Corvanti::Testing::FakePage;
using Corvanti::Testing::StyledHost;

namespace {

// A workspace holding a list of account entries, one per page.
struct Workspace {
    explicit Workspace(QList<FakePage *> pages, bool top = false)
    {
        host.add(view);
        auto *layout = new QVBoxLayout(view);
        list = new ListBox(view);
        if (top)
            list->SetItemTemplate([] { return new AppListItemTop; });
        else
            list->SetItemTemplate([] { return new AppListItem; });
        QList<QObject *> items(pages.begin(), pages.end());
        list->SetItemsSource(QVariant::fromValue(items));
        layout->addWidget(list);
        host.show();
    }
    AccountEntry *entry(int i) const { return static_cast<AccountEntry *>(list->Entries().value(i)); }

    StyledHost host{{300, 400}};
    AppCenterView *view = new AppCenterView;
    ListBox *list = nullptr;
};

void drop(QWidget *target, QMimeData *data)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent dropEvent(at, Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &dropEvent);
}

QLabel *label(QWidget *entry, const char *layout, const char *name)
{
    return entry->findChild<QWidget *>(QString::fromLatin1(layout))->findChild<QLabel *>(QString::fromLatin1(name));
}

} // namespace

TEST(AppListItemTest, NarrowEntriesShowTheIconLayout)
{
    FakePage a(QStringLiteral("1001"));
    Workspace w({&a});
    auto *entry = static_cast<AppListItem *>(w.entry(0));
    // Narrowing the column narrows the entries; the window's margins stand around the list.
    const int margins = w.host.window.width() - entry->width();
    for (auto [width, narrow] :
         {std::pair{200, false}, std::pair{61, false}, std::pair{60, true}, std::pair{120, false}}) {
        w.host.window.resize(width + margins, 400);
        // A shown window takes its new size when the display confirms it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.host.window.width() == width + margins; }, 5000))
            << "the display never gave the window its width " << width + margins;
        QApplication::processEvents();
        ASSERT_EQ(entry->width(), width);
        EXPECT_EQ(entry->IsNarrowLayout(), narrow) << width;
        EXPECT_EQ(entry->findChild<QWidget *>(QStringLiteral("narrowLayout"))->isVisibleTo(entry), narrow) << width;
        EXPECT_EQ(entry->findChild<QWidget *>(QStringLiteral("wideLayout"))->isVisibleTo(entry), !narrow) << width;
    }
}

TEST(AppListItemTest, DroppingAnEntryOnAnotherExchangesThem)
{
    FakePage a(QStringLiteral("1001")), b(QStringLiteral("1002"));
    Workspace w({&a, &b});
    auto *entryA = static_cast<AppListItem *>(w.entry(0));
    auto *entryB = static_cast<AppListItem *>(w.entry(1));
    drop(entryB, entryA->CreateDragData());
    drop(entryA, entryA->CreateDragData()); // onto itself
    EXPECT_EQ(w.view->calls, QStringList{QStringLiteral("DropExchange(1002,1001)")});
}

TEST(AppListItemTest, UnreadBadgeShowsOnlyAPositiveCount)
{
    FakePage a(QStringLiteral("1001"));
    Workspace w({&a});
    QWidget *badge = w.entry(0)
                         ->findChild<QWidget *>(QStringLiteral("wideLayout"))
                         ->findChild<QWidget *>(QStringLiteral("unreadBadge"));
    EXPECT_FALSE(badge->isVisible());
    a.setUnreadMessageCount(1);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->findChild<QLabel *>()->text(), QStringLiteral("1"));
    a.setUnreadMessageCount(0);
    EXPECT_FALSE(badge->isVisible());
}

TEST(AppListItemTest, RefreshShowsOfflineAtOnceAndLoadingShowsOnline)
{
    FakePage a(QStringLiteral("1001"));
    a.setFinishLoadedApp(true);
    Workspace w({&a});
    QLabel *state = label(w.entry(0), "wideLayout", "stateBadge");
    EXPECT_EQ(state->text(), QStringLiteral("在线"));
    EXPECT_EQ(Corvanti::Testing::pixelAt(state, {1, state->height() / 2}), QColor("#67C23A"));

    QTest::mouseClick(w.entry(0)->findChild<FaButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
    EXPECT_EQ(a.refreshes, 1);
    EXPECT_FALSE(a.FinishLoadedApp());
    EXPECT_EQ(state->text(), QStringLiteral("离线"));
    EXPECT_EQ(Corvanti::Testing::pixelAt(state, {1, state->height() / 2}), QColor("#909399"));

    a.setFinishLoadedApp(true);
    EXPECT_EQ(state->text(), QStringLiteral("在线"));
    Corvanti::Testing::saveShot(&w.host.window, QStringLiteral("account-list"));
}

TEST(AppListItemTest, ButtonsAndMenuCallTheWorkspaceWithTheAccountId)
{
    FakePage a(QStringLiteral("1001"));
    Workspace w({&a});
    AccountEntry *entry = w.entry(0);
    EXPECT_EQ(entry->GetAppCenterView(), w.view);
    QTest::mouseClick(entry->findChild<FaButton *>(QStringLiteral("editButton")), Qt::LeftButton);
    QTest::mouseClick(entry->findChild<FaButton *>(QStringLiteral("deleteButton")), Qt::LeftButton);
    QStringList texts;
    for (QAction *action : entry->ContextMenu()->actions()) {
        texts << action->text();
        action->trigger();
    }
    EXPECT_EQ(texts, (QStringList{"上移", "下移", "休眠"}));
    EXPECT_EQ(w.view->calls,
              (QStringList{"EditChat(1001)", "DeleteChat(1001)", "MoveUp(1001)", "MoveDown(1001)", "Sleep(1001)"}));
}

TEST(AppListItemTest, TopCardOffersLeftAndRightMovesAndTheSameState)
{
    FakePage a(QStringLiteral("2001"));
    a.setUnreadMessageCount(3);
    a.setCurrentUser(QStringLiteral("alice"));
    Workspace w({&a}, true);
    AccountEntry *card = w.entry(0);
    QStringList texts;
    for (QAction *action : card->ContextMenu()->actions()) {
        texts << action->text();
        action->trigger();
    }
    EXPECT_EQ(texts, (QStringList{"左移", "右移"}));
    EXPECT_EQ(w.view->calls, (QStringList{"MoveUp(2001)", "MoveDown(2001)"}));
    EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("stateBadge"))->text(), QStringLiteral("离线"));
    EXPECT_TRUE(card->findChild<QWidget *>(QStringLiteral("unreadBadge"))->isVisible());
    auto *user = card->findChild<QLabel *>(QStringLiteral("currentUser"));
    EXPECT_EQ(user->text(), QStringLiteral("alice"));
    EXPECT_EQ(user->toolTip(), QStringLiteral("alice"));
    EXPECT_FALSE(card->acceptDrops());
}

// The card keeps its size, and its user and account name show whole in it: no letter cut at the
// row's lower edge ("p", "g"), in Latin and Chinese names alike, in the Latin desktop face and in
// the taller CJK face a Chinese desktop uses.
TEST(AppListItemTest, TopCardShowsItsUserAndNameWholeInItsSize)
{
    struct Case {
        const char *user;
        const char *name;
    };
    const Case cases[] = {{"", "RovoziA"}, {"alice", "Shop account"}, {"+8613800000000", "店铺账号 gq"}};
    const QFont desktop = QApplication::font();
    QFont cjk = desktop;
    cjk.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    for (const QFont &face : {desktop, cjk})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + QFontInfo(face).family().toStdString());
        QApplication::setFont(face);
        FakePage page(QStringLiteral("2001"));
        page.setCurrentUser(QString::fromUtf8(c.user));
        page.setAppName(QString::fromUtf8(c.name));
        Workspace w({&page}, true);
        AccountEntry *card = w.entry(0);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->size(), QSize(136 + 14, 48));
        EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("appName"))->text(), QString::fromUtf8(c.name));
        const QStringList faults = Corvanti::Testing::LayoutFaults(card);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
    QApplication::setFont(desktop);
}

// The unread badge stands beside the state pill, never over it, and the pill holds its text whole
// (a longer translation widens it), in each interface language, for a count of one or two digits,
// offline and online, in the list's entry and the strip's card, in the Latin desktop face and in
// the CJK face of a Chinese desktop: read from what the entries draw.
TEST(AppListItemTest, TheUnreadBadgeStandsBesideTheStatePillInEveryLanguage)
{
    Corvanti::Core::Utils::T::LoadAllLanguages();
    auto &globals = Corvanti::Core::Utils::Globals::Instance();
    const QString culture = globals.GlobalCultureName();
    const QFont desktop = QApplication::font();
    QFont cjk = desktop;
    cjk.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QStringList faults;
    for (const char *language : {"zh-CN", "en-US", "es-ES", "ja-JP"})
        for (const QFont &face : {desktop, cjk})
            for (const bool top : {false, true})
                for (const bool online : {false, true})
                    for (const int unread : {3, 12}) {
                        globals.setGlobalCultureName(QString::fromLatin1(language));
                        QApplication::setFont(face);
                        FakePage page(QStringLiteral("3001"));
                        page.setAppName(QStringLiteral("WhatsApp"));
                        page.setCurrentUser(QStringLiteral("447700900001"));
                        page.setFinishLoadedApp(online);
                        page.setUnreadMessageCount(unread);
                        Workspace w({&page}, top);
                        AccountEntry *entry = w.entry(0);
                        const QString where = QStringLiteral("%1 %2 %3 %4 %5: ")
                                                  .arg(QString::fromLatin1(language), QFontInfo(face).family(),
                                                       top ? QStringLiteral("card") : QStringLiteral("entry"),
                                                       online ? QStringLiteral("online") : QStringLiteral("offline"))
                                                  .arg(unread);
                        for (const QString &fault : Corvanti::Testing::LayoutFaults(&w.host.window))
                            faults << where + fault;
                        // The card's buttons keep the room they have in Chinese beside a longer
                        // state: the card widens instead of pressing them together.
                        if (top) {
                            QList<QRect> buttons;
                            for (const char *name : {"editButton", "refreshButton", "deleteButton"})
                                buttons << entry->findChild<QWidget *>(QString::fromLatin1(name))->geometry();
                            for (int i = 1; i < buttons.size(); ++i)
                                if (buttons[i].left() - buttons[i - 1].right() - 1 < 4)
                                    faults << where + QStringLiteral("buttons %1 and %2 pressed together (%3 apart)")
                                                          .arg(i - 1)
                                                          .arg(i)
                                                          .arg(buttons[i].left() - buttons[i - 1].right() - 1);
                        }
                        Corvanti::Testing::saveShot(&w.host.window,
                                                    QStringLiteral("account-badge-%1-%2-%3-%4")
                                                        .arg(QString::fromLatin1(language), top ? "card" : "entry",
                                                             online ? "online" : "offline")
                                                        .arg(face == cjk ? "cjk" : "latin"));
                        (void)entry;
                    }
    QApplication::setFont(desktop);
    globals.setGlobalCultureName(culture);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
}

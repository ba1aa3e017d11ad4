/*
 * Shows ListBox with its two entry templates in a host window and checks what a user would see:
 * which parts are visible, their texts and their pixels. Small observable objects stand in for the
 * real items; listOf puts them in a list, and a test then changes an item or a shared setting and
 * reads the entry's child widgets, found by object name. The group view flag, the window factory
 * and the application font outlive a single test, so a test that switches one of them puts it back
 * at its end. Items belong to a local owner object, not to the list.
 */
#include "shell/controls/ListEntries.h"

#include "core/state/CurrentUserUtil.h"
#include "shell/controls/Styles.h"
#include "tests/shell/controls/ControlTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/support/Screenshots.h"

#include <QDialog>
#include <QFontInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Corvanti::Controls;
using Corvanti::ObservableObject;
using Corvanti::Core::Utils::CurrentUserUtil;
using Corvanti::Testing::StyledHost;

namespace {

// An item for IconListBoxItemTemplate. The constructor leaves UnreadAppCount alone, and the badge
// tests count on that meaning no unread. Tests change IsUsed and UnreadAppCount after the entry
// exists and expect it to follow without a new items source.
class KindEntry : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString AppImage READ AppImage WRITE setAppImage)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(int UnreadAppCount READ UnreadAppCount WRITE setUnreadAppCount)
    Q_PROPERTY(bool IsUsed READ IsUsed WRITE setIsUsed)
    CORVANTI_OBSERVABLE(QString, AppImage)
    CORVANTI_OBSERVABLE(QString, AppName)
    CORVANTI_OBSERVABLE(int, UnreadAppCount)
    CORVANTI_OBSERVABLE(bool, IsUsed)
public:
    KindEntry(const QString &name, bool used, QObject *parent) : ObservableObject(parent)
    {
        setAppName(name);
        setIsUsed(used);
    }
};

// An item for HomeListBoxTemplate. PromotionNotice is the text the window factory receives when
// the title is clicked, so the test can tell from it which announcement was opened.
class Announcement : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id WRITE setid)
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString PromotionNotice READ PromotionNotice WRITE setPromotionNotice)
    CORVANTI_OBSERVABLE(QString, id)
    CORVANTI_OBSERVABLE(QString, Title)
    CORVANTI_OBSERVABLE(QString, PromotionNotice)
public:
    using ObservableObject::ObservableObject;
};

// Sets the template first, then the items, then shows the host, so the first entries are made
// while the list is still hidden. Tests about entries made on screen must therefore set a second
// items source themselves. The caller keeps ownership of the items.
ListBox *listOf(StyledHost &host, QList<ObservableObject *> items, ListBox::ItemTemplate itemTemplate)
{
    auto *list = host.add(new ListBox);
    list->SetItemTemplate(std::move(itemTemplate));
    // A QVariant remembers the exact list type, and a list of ObservableObject pointers is a
    // different type from a list of QObject pointers. The copy gives the list the same type that
    // the tests calling SetItemsSource directly hand over.
    QList<QObject *> objects(items.begin(), items.end());
    list->SetItemsSource(QVariant::fromValue(objects));
    host.show();
    return list;
}

} // namespace

TEST(ListEntriesTest, GroupViewReplacesTheLogoByTheGroupTileWithoutRebuilding)
{
    auto &user = CurrentUserUtil::Instance();
    // The flag lives in a singleton shared with the other tests of the process, so the starting
    // state is set here and not assumed.
    user.setIsGroupView(false);
    StyledHost host({100, 300});
    // Declared after the host and so destroyed before it: the items go while the list still
    // exists. The other tests here use the same order.
    QObject owner;
    auto *kind = new KindEntry(QStringLiteral("客户"), true, &owner);
    ListBox *list = listOf(host, {kind}, [] { return new IconListBoxItemTemplate; });
    ListBoxItem *entry = list->Entries().value(0);
    QWidget *logo = entry->findChild<QWidget *>(QStringLiteral("logo"));
    QWidget *tile = entry->findChild<QWidget *>(QStringLiteral("groupTile"));
    EXPECT_TRUE(logo->isVisible());
    EXPECT_FALSE(tile->isVisible());
    user.setIsGroupView(true);
    // The same pointer shows the entry was changed in place; logo and tile, looked up before the
    // switch, are still its children.
    EXPECT_EQ(list->Entries().value(0), entry);
    EXPECT_FALSE(logo->isVisible());
    EXPECT_TRUE(tile->isVisible());
    EXPECT_EQ(entry->findChild<QLabel *>(QStringLiteral("groupName"))->text(), QStringLiteral("客户"));
    // The same point is read before and after selecting, so the only difference expected is the
    // tile's fill: grey when unselected, the accent when selected.
    EXPECT_EQ(Corvanti::Testing::pixelAt(tile, {24, 4}), QColor("#DFE5E7"));
    list->SetSelectedIndex(0);
    EXPECT_EQ(Corvanti::Testing::pixelAt(tile, {24, 4}), QColor("#11998E"));
    user.setIsGroupView(false);
}

TEST(ListEntriesTest, UnusedKindsTakeNoRoomAndZeroUnreadHidesTheBadge)
{
    StyledHost host({100, 300});
    QObject owner;
    auto *used = new KindEntry(QStringLiteral("WhatsApp"), true, &owner);
    auto *unused = new KindEntry(QStringLiteral("Line"), false, &owner);
    ListBox *list = listOf(host, {used, unused}, [] { return new IconListBoxItemTemplate; });
    EXPECT_TRUE(list->Entries()[0]->isVisible());
    EXPECT_FALSE(list->Entries()[1]->isVisible());
    // Only the item changes here; the list gets no new source, so the entry has to appear through
    // its binding. It also shows that an unused item still has an entry, merely a hidden one.
    unused->setIsUsed(true);
    EXPECT_TRUE(list->Entries()[1]->isVisible());
    // Nothing has set an unread count on this item yet, so the badge starts hidden; the 4 below
    // has to both show it and become its text.
    QWidget *badge = list->Entries()[0]->findChild<QWidget *>(QStringLiteral("unreadBadge"));
    EXPECT_FALSE(badge->isVisible());
    used->setUnreadAppCount(4);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->findChild<QLabel *>()->text(), QStringLiteral("4"));
}

// The left column is rebuilt on screen when custom groups are switched on or off: the new entries
// keep what their bindings hide, as the first ones did.
TEST(ListEntriesTest, EntriesMadeWhileTheListIsShownHideWhatTheirBindingsHide)
{
    auto &user = CurrentUserUtil::Instance();
    user.setIsGroupView(false);
    StyledHost host({100, 300});
    QObject owner;
    ListBox *list = listOf(host, {new KindEntry(QStringLiteral("WhatsApp"), true, &owner)},
                           [] { return new IconListBoxItemTemplate; });
    // The premise of the test. In Qt a child made under a visible parent stays hidden until it is
    // shown itself, while children already there appear with the parent. The second source below
    // therefore takes a different path from the one in listOf, and showing the new entries must
    // not reveal the parts their bindings hide.
    ASSERT_TRUE(list->isVisible());
    auto *used = new KindEntry(QStringLiteral("Telegram"), true, &owner);
    auto *unused = new KindEntry(QStringLiteral("Zalo"), false, &owner);
    list->SetItemsSource(QVariant::fromValue(QList<QObject *>{used, unused}));
    // Lets work the list may have posted run before the entries are counted and read.
    QCoreApplication::processEvents();
    ASSERT_EQ(list->Entries().size(), 2);
    ListBoxItem *shownEntry = list->Entries()[0];
    EXPECT_TRUE(shownEntry->isVisible());
    EXPECT_FALSE(list->Entries()[1]->isVisible());
    EXPECT_TRUE(shownEntry->findChild<QWidget *>(QStringLiteral("logo"))->isVisible());
    EXPECT_FALSE(shownEntry->findChild<QWidget *>(QStringLiteral("groupTile"))->isVisible());
    EXPECT_FALSE(shownEntry->findChild<QWidget *>(QStringLiteral("unreadBadge"))->isVisible());
}

TEST(ListEntriesTest, OnlyTheTitleOfAnAnnouncementOpensItsWindow)
{
    QStringList opened;
    // Takes the place of the real announcement window and notes each notice it is asked to open.
    // The lambda holds a reference to the local opened, so the factory must be cleared before the
    // test returns.
    HomeListBoxTemplate::SetWindowFactory([&opened](const QString &notice) {
        opened << notice;
        auto *window = new QDialog;
        // Accepts the dialog as soon as an event loop runs. If the click runs the dialog modally,
        // this ends it from inside that loop; without it the click would never return.
        QTimer::singleShot(0, window, &QDialog::accept);
        return window;
    });
    StyledHost host({400, 300});
    QObject owner;
    auto *notice = new Announcement(&owner);
    notice->setTitle(QStringLiteral("新版本"));
    notice->setPromotionNotice(QStringLiteral("# 更新"));
    ListBox *list = listOf(host, {notice}, [] { return new HomeListBoxTemplate; });
    ListBoxItem *entry = list->Entries()[0];
    QWidget *title = entry->findChild<QWidget *>(QStringLiteral("title"));
    // A point near the bottom right corner, inside the entry but off the title: the entry takes
    // the click and no window may open.
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(entry->width() - 5, entry->height() - 3));
    EXPECT_TRUE(opened.isEmpty());
    QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(15, 10));
    // Comparing the whole list also catches a window opened twice for one click.
    EXPECT_EQ(opened, QStringList{QStringLiteral("# 更新")});
    HomeListBoxTemplate::SetWindowFactory({});
}

// The home page's reload: its owner deletes the announcements the list shows, one of them selected,
// before (or without) handing over new ones. The list never reads a deleted one: its selection is
// gone, said once, and the entries are the new ones (or the ones left).
TEST(ListEntriesTest, AnnouncementsDeletedUnderTheListWithOneSelectedLeaveNoTraceOfTheOldOnes)
{
    // The selected entry has index 1, so deleting the first two or all three always takes it. With
    // two deleted, the third announcement remains and one entry is left; with three deleted, what
    // is left is the two new ones or nothing.
    struct Case {
        const char *name;
        bool handOver;   // new entries are handed over right after the old ones are deleted
        int deleted;     // the first this many of three go (the selected one is the second)
        int entriesLeft; // what the list shows afterwards
    } cases[] = {
        {"all deleted, then new ones handed over", true, 3, 2},
        {"all deleted, nothing handed over", false, 3, 0},
        {"two deleted, the selected among them", false, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StyledHost host({400, 300});
        QObject owner;
        QList<ObservableObject *> old;
        for (const char *title : {"一", "二", "三"}) {
            auto *notice = new Announcement(&owner);
            notice->setTitle(QString::fromUtf8(title));
            old << notice;
        }
        ListBox *list = listOf(host, old, [] { return new HomeListBoxTemplate; });
        list->SetSelectedIndex(1);
        int selectionChanges = 0;
        // Connected after the selection is made, so picking the entry is not counted and the
        // single change expected below is the loss of the selection.
        QObject::connect(list, &ListBox::SelectionChanged, list, [&] { ++selectionChanges; });
        // Deleting a child takes it out of its owner's child list, so the owner does not delete it
        // again at the end of the round.
        for (int i = 0; i < c.deleted; ++i)
            delete old[i];
        QList<QObject *> fresh;
        if (c.handOver) {
            for (const char *title : {"四", "五"}) {
                auto *notice = new Announcement(&owner);
                notice->setTitle(QString::fromUtf8(title));
                fresh << notice;
            }
            // No event is processed between the deletions and this call, so the list gets its new
            // source before any posted clean-up could run.
            list->SetItemsSource(QVariant::fromValue(fresh));
        }
        QCoreApplication::processEvents();
        // processEvents leaves deferred deletions alone, so they are sent explicitly; entries
        // dropped with deleteLater are then really gone before the list is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(list->SelectedIndex(), -1);
        EXPECT_EQ(list->SelectedItem(), nullptr);
        EXPECT_EQ(selectionChanges, 1);
        ASSERT_EQ(list->Entries().size(), c.entriesLeft);
        EXPECT_EQ(list->Items().size(), c.entriesLeft);
        for (ListBoxItem *entry : list->Entries())
            EXPECT_NE(entry->Item(), nullptr);
        // The second entry must carry the second new item, which shows the order was kept as well
        // as the number.
        if (c.handOver)
            EXPECT_EQ(list->Entries()[1]->Item(), fresh[1]);
    }
}

#include "ListEntriesTest.moc"

// In the left column as wide as the main window's, each entry's unread badge is drawn whole beside
// its logo or group tile (it stood cut at the entry's edge), and a group's name reads whole in its
// round tile ("Empty1" read "mpty1" in the CJK face), smaller where it must be and ending in "…"
// where it cannot fit: read from what the column draws, in the Latin face and the CJK face of a
// Chinese desktop, by day and at night.
TEST(ListEntriesTest, TheBadgeAndAGroupsNameShowWholeInTheLeftColumn)
{
    auto &user = CurrentUserUtil::Instance();
    const QFont desktop = QApplication::font();
    QFont cjk = desktop;
    cjk.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    const QStringList names = {QStringLiteral("Empty1"), QStringLiteral("未分组(系统)"), QStringLiteral("Ventas Madrid"),
                               QStringLiteral("Supercalifragilistic"), QStringLiteral("Grupo de ventas del norte de España"),
                               QStringLiteral("销售一组")};
    QStringList faults;
    // Two faces, two views and two themes make eight rounds, each with a fresh host and list.
    for (const QFont &face : {desktop, cjk})
        for (const bool groups : {false, true})
            for (const bool light : {true, false}) {
                // Set before the host is built, so its widgets are made with the face under test.
                QApplication::setFont(face);
                user.setIsGroupView(groups);
                StyledHost host({77, 520});
                Corvanti::Controls::Styles::SetSheets(&host.window, Corvanti::Controls::Styles::ThemeSheets(light));
                // Without margins the list gets the whole width of the 77 pixel column; any margin
                // would make the entries narrower than the ones being checked.
                host.layout->setContentsMargins(0, 0, 0, 0);
                QObject owner;
                QList<ObservableObject *> entries;
                for (int i = 0; i < names.size(); ++i) {
                    auto *entry = new KindEntry(groups ? names[i] : QStringLiteral("WhatsApp"), true, &owner);
                    // Alternates badges of one and two digits: entries 0, 2 and 4 show 1, entries
                    // 1, 3 and 5 show 12. Both widths have to fit beside the logo or the tile.
                    entry->setUnreadAppCount(i % 2 ? 12 : 1);
                    entries << entry;
                }
                ListBox *list = listOf(host, entries, [] { return new IconListBoxItemTemplate; });
                // Selects one entry so that its selected look is measured along with the plain
                // ones.
                list->SetSelectedIndex(0);
                QApplication::processEvents();
                // QFontInfo names the family really in use, which differs from the one asked for
                // when that font is not installed, so a fault names the face it was seen in.
                const QString where = QStringLiteral("%1 %2 %3: ").arg(QFontInfo(face).family(),
                                                                       groups ? QStringLiteral("groups") : QStringLiteral("kinds"),
                                                                       light ? QStringLiteral("day") : QStringLiteral("night"));
                // Faults are gathered over all rounds and judged once at the end, so one failing
                // combination does not hide the others.
                for (const QString &fault : Corvanti::Testing::LayoutFaults(&host.window))
                    faults << where + fault;
                Corvanti::Testing::saveShot(&host.window, QStringLiteral("left-column-%1-%2-%3")
                                                              .arg(face == cjk ? "cjk" : "latin", groups ? "groups" : "kinds",
                                                                   light ? "day" : "night"));
            }
    // The font belongs to the whole application and would otherwise change the measurements of
    // later tests.
    QApplication::setFont(desktop);
    user.setIsGroupView(false);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
}

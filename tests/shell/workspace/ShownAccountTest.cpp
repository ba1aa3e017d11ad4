// The account entry that looks chosen and the account page on screen always agree: a click on an
// entry through the X server, as a user clicks, shows that entry's page, also when the click first
// closes a pop-up the other account's page or the workspace had open (X11 hands such a press to no
// one but the pop-up).

#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "shell/controls/AppListItem.h"
#include "shell/controls/ListBox.h"
#include "tests/support/RealClick.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::enumAppType;
using namespace std::chrono_literals;

namespace {

QPoint centre(QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

// Where a user clicks an entry: on its name, away from its buttons.
QPoint onTheName(QWidget *entry)
{
    return entry->mapToGlobal(QPoint(entry->width() / 2, entry->height() * 3 / 4));
}

// The account's entry in the list.
Controls::ListBoxItem *entryOf(Controls::ListBox *list, const char *id)
{
    for (Controls::ListBoxItem *entry : list->Entries())
        if (entry->Item() && entry->Item()->property("ID").toString() == QLatin1String(id))
            return entry;
    return nullptr;
}

bool chosen(Controls::ListBox *list, const char *id)
{
    Controls::ListBoxItem *entry = entryOf(list, id);
    return entry && entry->IsSelected() && list->SelectedItem() == entry->Item();
}

} // namespace

TEST_F(WorkspaceTest, AClickOnAnAccountEntryShowsItsPageAlsoWhenItClosesAPopupFirst)
{
    struct Case {
        const char *name;
        bool column; // the account column on the left, else the strip on top
        // Opens the pop-up through the X server on the workspace showing A; none: no pop-up.
        std::function<void(AppCenterView *, Controls::ListBoxItem *a)> open;
    };
    const auto entryMenu = [](AppCenterView *, Controls::ListBoxItem *a) { realClick(onTheName(a), 3); };
    // A text box of A's page, as the client's composer: its own menu of copy and paste.
    const auto textMenu = [](AppCenterView *w, Controls::ListBoxItem *) {
        auto *box = new QPlainTextEdit(QStringLiteral("Still typing this"), w->CurrentApp());
        box->setGeometry(40, 40, 300, 80);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        realClick(centre(box), 3);
    };
    const auto languageList = [](AppCenterView *w, Controls::ListBoxItem *) {
        realClick(centre(w->findChild<QWidget *>(QStringLiteral("sendLangTarget"))));
    };
    const Case cases[] = {
        {"no pop-up, column", true, {}},
        {"no pop-up, strip", false, {}},
        {"A's entry menu, column", true, entryMenu},
        {"A's entry menu, strip", false, entryMenu},
        {"a text box's menu on A's page, column", true, textMenu},
        {"a text box's menu on A's page, strip", false, textMenu},
        {"the language list, column", true, languageList},
        {"the language list, strip", false, languageList},
    };
    saveAccounts({{"a", "Rovozi", 0, nullptr}, {"b", "Rovozi", 1, nullptr}});
    QObject entries;
    auto *kind = kindEntry("Rovozi", enumAppType::Rovozi, &entries);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Core::Utils::CurrentUserUtil::Instance().setLandscapeMode(c.column);
        AppCenterView *w = open(kind);
        w->setGeometry(100, 100, 1000, 700);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return w->isActiveWindow(); }, 5s));
        auto *list = w->findChild<Controls::ListBox *>(QLatin1String(c.column ? "tabList" : "tabListTop"));
        ASSERT_TRUE(list && list->isVisible());
        ASSERT_EQ(list->Entries().size(), 2);
        Controls::ListBoxItem *a = entryOf(list, "a");
        Controls::ListBoxItem *b = entryOf(list, "b");
        ASSERT_TRUE(a && b);
        ASSERT_EQ(w->CurrentApp()->ID(), QStringLiteral("a"));
        ASSERT_TRUE(chosen(list, "a"));
        if (c.open) {
            c.open(w, a);
            ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5s));
            // The click lands outside the pop-up.
            ASSERT_FALSE(QApplication::activePopupWidget()->geometry().contains(onTheName(b)));
        }

        ASSERT_TRUE(realClick(onTheName(b)));
        const auto showsB = [&] {
            // The other list of the workspace follows too, for a switch of the layout.
            auto *other = w->findChild<Controls::ListBox *>(QLatin1String(c.column ? "tabListTop" : "tabList"));
            return !QApplication::activePopupWidget() && w->CurrentApp() && w->CurrentApp()->ID() == QLatin1String("b") &&
                   shownPages() == QStringList{QStringLiteral("b")} && chosen(list, "b") && !chosen(list, "a") &&
                   chosen(other, "b");
        };
        EXPECT_TRUE(waitUntil(showsB, 3s)) << "shown: " << shownPages().join(u',').toStdString()
                                            << ", chosen entry " << list->SelectedIndex();
        QTest::qWait(1000);
        EXPECT_TRUE(showsB()) << "a second later";
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        view.reset();
        QApplication::processEvents();
    }
}

// A press that the entry's own buttons would take chooses no entry, also where it closes a pop-up;
// the same press on the entry's name does (the pop-up's press is seen at all).
TEST_F(WorkspaceTest, APressOnAnEntrysButtonThatClosesAPopupChoosesNoEntry)
{
    saveAccounts({{"a", "Rovozi", 0, nullptr}, {"b", "Rovozi", 1, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("Rovozi", enumAppType::Rovozi, &entries));
    w->setGeometry(100, 100, 1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto *list = w->findChild<Controls::ListBox *>(QStringLiteral("tabList"));
    ASSERT_EQ(list->Entries().size(), 2);
    ASSERT_EQ(w->CurrentApp()->ID(), QStringLiteral("a"));
    // The language list below the composer, away from the entries.
    realClick(centre(w->findChild<QWidget *>(QStringLiteral("sendLangTarget"))));
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5s));
    auto *refresh = entryOf(list, "b")->findChild<QWidget *>(QStringLiteral("refreshButton"));
    ASSERT_TRUE(refresh && refresh->isVisible());
    ASSERT_FALSE(QApplication::activePopupWidget()->geometry().contains(centre(refresh)));
    ASSERT_TRUE(realClick(centre(refresh)));
    ASSERT_TRUE(waitUntil([] { return !QApplication::activePopupWidget(); }, 5s));
    QTest::qWait(500);
    EXPECT_EQ(w->CurrentApp()->ID(), QStringLiteral("a"));
    EXPECT_TRUE(chosen(list, "a"));
    EXPECT_FALSE(chosen(list, "b"));

    // The language list again, and a press on the name of the same entry: it is chosen, so the
    // press on its button was seen and left alone, not lost to the pop-up.
    realClick(centre(w->findChild<QWidget *>(QStringLiteral("sendLangTarget"))));
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5s));
    Controls::ListBoxItem *b = entryOf(list, "b");
    ASSERT_FALSE(QApplication::activePopupWidget()->geometry().contains(onTheName(b)));
    ASSERT_TRUE(realClick(onTheName(b)));
    EXPECT_TRUE(waitUntil(
        [&] { return !QApplication::activePopupWidget() && w->CurrentApp()->ID() == QLatin1String("b") && chosen(list, "b"); },
        3s))
        << "the press that closed the pop-up chose no entry: current " << w->CurrentApp()->ID().toStdString();
}

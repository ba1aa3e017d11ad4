// The contact row of the view's contact lists over the real view model's contact rows: where its
// parts stand with and without a username line, the copy on the username line that chooses
// nothing, and a list that acts on a click or Enter only, never on the arrow keys.

#include "client/ui/overlays/ContactPickListItem.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "tests/client/ui/views/ViewFixture.h"

#include <QListView>
#include <QListWidget>
#include <QTest>

using namespace Quelvan::Testing;
using Quelvan::Controls::ChatList::ViewModelRowList;
using Quelvan::Controls::Overlays::ContactPickListItem;
using Quelvan::Controls::Overlays::OnRowChosen;
using Quelvan::Core::Models::ContactInfo;

namespace {

ContactInfo Person(const QString &id, const QString &name, const QString &username = QString())
{
    ContactInfo c;
    c.ServiceId = id;
    c.ProfileName = name;
    if (!username.isEmpty())
        c.Username = username;
    return c;
}

// A list of the view model's FilteredContacts with the row, shown; every choice is recorded.
struct ContactList : ViewFixture {
    QListView view;
    ViewModelRowList *model = nullptr;
    ContactPickListItem *row = nullptr;
    QStringList Chosen;

    ContactList()
    {
        Client->AnswerValue(QStringLiteral("ListContactsAsync"),
                            QList<ContactInfo>{Person(QStringLiteral("aci-ann"), QStringLiteral("Ann"), QStringLiteral("ann.01")),
                                               Person(QStringLiteral("aci-bob"), QStringLiteral("Bob")),
                                               Person(QStringLiteral("aci-cy"), QStringLiteral("Cy"))});
        Corvanti::Testing::waitFor(ViewModel->RefreshContactsAsync());
        model = new ViewModelRowList(
            ViewModel.get(), QStringLiteral("FilteredContacts"),
            [vm = ViewModel.get()] {
                QList<std::shared_ptr<QObject>> out;
                for (const auto &c : vm->FilteredContacts())
                    out.append(c);
                return out;
            },
            QStringLiteral("DisplayName"), &view);
        view.setModel(model);
        row = new ContactPickListItem(nullptr, &view);
        view.setItemDelegate(row);
        OnRowChosen(&view, [this](const QModelIndex &index) {
            Chosen << ContactPickListItem::RowOf(index).DisplayName;
        });
        view.resize(360, 340);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QRect RectOf(int r) const { return view.visualRect(model->index(r)); }
    void Click(const QPoint &at)
    {
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, {}, view.viewport()->mapTo(&view, at));
    }
};

} // namespace

TEST(ContactPickRow, NameMovesDownWithoutAUsernameLine)
{
    ContactList f;
    ASSERT_EQ(f.model->rowCount(), 3);
    struct Case {
        int row;
        QString name;
        bool line;
        int nameTop;
    };
    for (const Case &c : {Case{0, QStringLiteral("Ann"), true, 10}, Case{1, QStringLiteral("Bob"), false, 18}}) {
        const QRect item = f.RectOf(c.row);
        EXPECT_EQ(item.height(), 56) << c.row;
        const auto data = ContactPickListItem::RowOf(f.model->index(c.row));
        EXPECT_EQ(data.DisplayName, c.name);
        EXPECT_EQ(data.HasUsernameLine, c.line);
        const auto g = f.row->Layout(item, data);
        EXPECT_EQ(g.Row.left() - item.left(), 8);
        EXPECT_EQ(item.right() - g.Row.right(), 8);
        EXPECT_EQ(g.Avatar, QRect(item.left() + 16, item.top() + 8, 40, 40));
        EXPECT_EQ(g.Name.left() - g.Row.left(), 60);
        EXPECT_EQ(g.Name.top() - item.top(), c.nameTop) << c.row;
        EXPECT_EQ(g.UsernameLine.isNull(), !c.line) << c.row;
        if (c.line) {
            EXPECT_EQ(g.UsernameLine.top() - item.top(), 32);
        }
    }
    // The painted row: the grey circle, and the blue line only where there is one.
    const QImage shot = f.view.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(f.RectOf(0).topLeft() + QPoint(16 + 20, 8 + 3)), QColor(0xC5, 0xC8, 0xCE));
    const auto blueIn = [&](const QRect &area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (p.blue() > 200 && p.red() < 120)
                    return true;
            }
        return false;
    };
    const auto lineArea = [&](int r) {
        return QRect(f.RectOf(r).left() + 68, f.RectOf(r).top() + 32, 60, 14);
    };
    EXPECT_TRUE(blueIn(lineArea(0)));
    EXPECT_FALSE(blueIn(lineArea(1)));
}

TEST(ContactPickRow, AUsernameLinePressCopiesAndChoosesNothing)
{
    ContactList f;
    const auto g = f.row->Layout(f.RectOf(0), ContactPickListItem::RowOf(f.model->index(0)));
    ASSERT_FALSE(g.UsernameLine.isEmpty());
    f.Click(g.UsernameLine.center());
    EXPECT_EQ(f.ViewModel->StatusText(), QStringLiteral("已复制"));
    EXPECT_TRUE(f.Chosen.isEmpty());
    EXPECT_TRUE(f.view.selectionModel()->selectedIndexes().isEmpty());
    // The name of the same row is a choice.
    f.Click(g.Name.center());
    EXPECT_EQ(f.Chosen, QStringList{QStringLiteral("Ann")});
}

TEST(ContactPickRow, ArrowKeysChooseNothingAndEnterOrAClickChoosesOnce)
{
    ContactList f;
    f.view.setFocus();
    f.view.setCurrentIndex(f.model->index(0));
    QTest::keyClick(&f.view, Qt::Key_Down);
    QTest::keyClick(&f.view, Qt::Key_Down);
    QTest::keyClick(&f.view, Qt::Key_Up);
    EXPECT_EQ(f.view.currentIndex().row(), 1);
    EXPECT_TRUE(f.Chosen.isEmpty());
    QTest::keyClick(&f.view, Qt::Key_Return);
    EXPECT_EQ(f.Chosen, QStringList{QStringLiteral("Bob")});
    f.Chosen.clear();
    QTest::mouseDClick(f.view.windowHandle(), Qt::LeftButton, {}, f.view.viewport()->mapTo(&f.view, f.RectOf(2).center()));
    EXPECT_EQ(f.Chosen, QStringList{QStringLiteral("Cy")});
}

TEST(ContactPickRow, PlainTextsShowAsNamesAndTheThemeIsTakenWhenMade)
{
    const bool wasDark = Quelvan::Controls::Rendering::AppTheme::IsDark();
    Quelvan::Controls::Rendering::AppTheme::SetIsDark(true);
    QListWidget list;
    list.addItems({QStringLiteral("Dora"), QStringLiteral("  ")});
    auto *row = new ContactPickListItem(nullptr, &list);
    list.setItemDelegate(row);
    const QColor dark = row->NameColour();
    Quelvan::Controls::Rendering::AppTheme::SetIsDark(false);
    EXPECT_EQ(dark, QColor(QStringLiteral("#F2F2F4")));
    EXPECT_EQ(row->NameColour(), dark);
    Quelvan::Controls::Rendering::AppTheme::SetIsDark(wasDark);
    const auto dora = ContactPickListItem::RowOf(list.model()->index(0, 0));
    EXPECT_EQ(dora.DisplayName, QStringLiteral("Dora"));
    EXPECT_EQ(dora.Initial, QStringLiteral("D"));
    EXPECT_FALSE(dora.HasUsernameLine);
    EXPECT_TRUE(ContactPickListItem::RowOf(list.model()->index(1, 0)).Initial.isEmpty());
}

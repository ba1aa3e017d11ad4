// The contact row of the view's contact lists over the real view model's contact rows: where its
// parts stand with and without a username line, the copy on the username line that chooses
// nothing, and a list that acts on a click or Enter only, never on the arrow keys.

#include "client/ui/overlays/pickers/ContactPickListItem.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/views/chatlist/ChatListModels.h"
#include "client/ui/views/chatlist/ConversationListItem.h"
#include "tests/client/ui/views/ViewFixture.h"

#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QTest>

#include <cmath>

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
        Client->AnswerValue(
            QStringLiteral("ListContactsAsync"),
            QList<ContactInfo>{Person(QStringLiteral("aci-ann"), QStringLiteral("Ann"), QStringLiteral("ann.01")),
                               Person(QStringLiteral("aci-bob"), QStringLiteral("Bob")),
                               Person(QStringLiteral("aci-cy"), QStringLiteral("Cy"))});
        Corvanti::Testing::waitFor(ViewModel->RefreshContactsAsync());
        model = ViewModelRowList::FilteredContacts(ViewModel.get(), &view);
        view.setModel(model);
        row = new ContactPickListItem(nullptr, &view);
        view.setItemDelegate(row);
        OnRowChosen(&view,
                    [this](const QModelIndex &index) { Chosen << ContactPickListItem::RowOf(index).DisplayName; });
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
    const auto lineArea = [&](int r) { return QRect(f.RectOf(r).left() + 68, f.RectOf(r).top() + 32, 60, 14); };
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
    QTest::mouseDClick(f.view.windowHandle(), Qt::LeftButton, {},
                       f.view.viewport()->mapTo(&f.view, f.RectOf(2).center()));
    EXPECT_EQ(f.Chosen, QStringList{QStringLiteral("Cy")});
}

TEST(ContactPickRow, PlainTextsShowAsNames)
{
    QListWidget list;
    list.addItems({QStringLiteral("Dora"), QStringLiteral("  ")});
    list.setItemDelegate(new ContactPickListItem(nullptr, &list));
    const auto dora = ContactPickListItem::RowOf(list.model()->index(0, 0));
    EXPECT_EQ(dora.DisplayName, QStringLiteral("Dora"));
    EXPECT_EQ(dora.Initial, QStringLiteral("D"));
    EXPECT_FALSE(dora.HasUsernameLine);
    EXPECT_TRUE(ContactPickListItem::RowOf(list.model()->index(1, 0)).Initial.isEmpty());
}

// The name, hover and selection colours come from one palette at paint: the theme in force, or the
// light one for a list on a surface that is light in either theme (a list made in one theme and
// painted after a switch, a selected name in an always-light card).
TEST(ContactPickRow, ItsColoursAreOnePalettesAtPaint)
{
    using Quelvan::Controls::Rendering::AppTheme;
    const bool wasDark = AppTheme::IsDark();
    struct Case {
        ContactPickListItem::Palette palette;
        bool madeDark;
        bool paintedDark;
        bool light; // the light palette's colours expected
    };
    using P = ContactPickListItem::Palette;
    for (const Case &c :
         {Case{P::Theme, true, true, false}, Case{P::Theme, true, false, true}, Case{P::Theme, false, true, false},
          Case{P::Light, true, true, true}, Case{P::Light, false, true, true}}) {
        AppTheme::SetIsDark(c.madeDark);
        QListWidget list;
        auto *row = new ContactPickListItem(nullptr, &list, c.palette);
        AppTheme::SetIsDark(c.paintedDark);
        const QString what =
            QStringLiteral("palette %1 made %2 painted %3").arg(int(c.palette)).arg(c.madeDark).arg(c.paintedDark);
        EXPECT_EQ(row->NameColour(), QColor(c.light ? "#1B1B1F" : "#F2F2F4")) << what.toStdString();
        EXPECT_EQ(row->HoverColour(), QColor(c.light ? "#F3F3F5" : "#24252B")) << what.toStdString();
        EXPECT_EQ(row->SelectedColour(), QColor(c.light ? "#E9E9EC" : "#2E2F36")) << what.toStdString();
    }

    // Painted: a selected row of a light list in the dark theme, a dark name on the light fill.
    AppTheme::SetIsDark(true);
    QListWidget list;
    list.setStyleSheet(QStringLiteral("QListWidget { background: #FFFFFF; }"));
    list.addItems({QStringLiteral("Ann"), QStringLiteral("Bob")});
    list.setItemDelegate(new ContactPickListItem(nullptr, &list, P::Light));
    list.resize(360, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setCurrentRow(0);
    const QImage shot = list.viewport()->grab().toImage();
    AppTheme::SetIsDark(wasDark);
    const QRect item = list.visualItemRect(list.item(0));
    EXPECT_EQ(shot.pixelColor(item.right() - 16, item.top() + 28), QColor("#E9E9EC"));
    // The name stands out darker than the fill.
    const int fill = shot.pixelColor(item.right() - 16, item.top() + 28).lightness();
    int darker = 0;
    for (int y = item.top() + 18; y < item.top() + 38; ++y)
        for (int x = item.left() + 68; x < item.left() + 110; ++x)
            darker += shot.pixelColor(x, y).lightness() < fill - 120;
    EXPECT_GT(darker, 10);
}

// A username line whose measure is a fraction of a pixel wider than its room is shown whole; one
// clearly too long is cut.
TEST(ContactPickRow, AUsernameThatFitsIsNotCut)
{
    const QFont font = Quelvan::Controls::ChatList::RowFont(nullptr, 12, false);
    const QString name = QStringLiteral("@ann.11");
    const QFontMetricsF metrics(font);
    const int tight = int(std::ceil(metrics.horizontalAdvance(name))) - 1;
    struct Case {
        int width;
        bool whole;
    };
    for (const Case &c : {Case{tight + 20, true}, Case{tight + 1, true}, Case{tight, true}, Case{tight - 8, false}}) {
        const QString shown = ContactPickListItem::FittedText(metrics, name, c.width);
        EXPECT_EQ(shown == name, c.whole) << c.width << " " << shown.toStdString();
        if (!c.whole) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        }
    }

    // Painted in a row whose text room is that tight: the line is the one a wide row shows.
    ContactList f;
    ASSERT_EQ(ContactPickListItem::RowOf(f.model->index(0)).UsernameLine, QStringLiteral("@ann.01"));
    const QImage device(1, 1, QImage::Format_ARGB32);
    const int tightRoom = int(std::ceil(QFontMetricsF(font, &device).horizontalAdvance(QStringLiteral("@ann.01")))) - 1;
    const auto lineIn = [&](int textRoom) {
        const auto data = ContactPickListItem::RowOf(f.model->index(0));
        QRect item(0, 0, 400, 56);
        while (item.width() > 0 && f.row->Layout(item, data).Name.width() > textRoom)
            item.setWidth(item.width() - 1);
        EXPECT_EQ(f.row->Layout(item, data).Name.width(), textRoom);
        QImage image(item.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = item;
        f.row->paint(&painter, option, f.model->index(0));
        painter.end();
        return image.copy(QRect(8 + 60, 30, tightRoom + 3, 22));
    };
    const QImage wide = lineIn(200);
    int blue = 0;
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            blue += wide.pixelColor(x, y).blue() > 200 && wide.pixelColor(x, y).red() < 150;
    EXPECT_GT(blue, 20);
    EXPECT_EQ(lineIn(tightRoom), wide);
}

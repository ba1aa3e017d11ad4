/*
 * Checks the drop list of saved logins inside a popup of its own, with a small login model behind
 * it. Picking an entry writes its name to the model and closes the popup; clicking an entry's
 * delete icon calls the model's RemoveUserItem, whose new list comes back to the entries through
 * the property. Between the two stands one rule tested from both sides: having no selection, at
 * the start or after a removal, never empties the user name. The remaining tests measure the hover
 * colour and the height limit.
 */
#include "shell/controls/PopList.h"

#include "tests/shell/controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <QEnterEvent>

#include <cstdlib>

using namespace Corvanti::Controls;
using Corvanti::ObservableObject;

namespace {

// One row of the list. The time is the same for all of them, so rows differ by name only.
class SavedLogin : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    Q_PROPERTY(QString LastUpdateTime READ LastUpdateTime WRITE setLastUpdateTime)
    CORVANTI_OBSERVABLE(QString, UserName)
    CORVANTI_OBSERVABLE(QString, LastUpdateTime)
public:
    SavedLogin(const QString &name, QObject *parent) : ObservableObject(parent)
    {
        setUserName(name);
        setLastUpdateTime(QStringLiteral("2026-12-01 10:00"));
    }
};

// The login view model as the drop list sees it.
class LoginModel : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject *> UserNameList READ UserNameList WRITE setUserNameList)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName)
    CORVANTI_OBSERVABLE(QList<QObject *>, UserNameList)
    CORVANTI_OBSERVABLE(QString, UserName)
public:
    // Invokable, so it can be called by name through Qt's meta-object. The sender is expected to
    // be the clicked icon, and its data context tells which login is meant; a sender that is no
    // TextBlock is ignored and leaves no trace in removed.
    Q_INVOKABLE void RemoveUserItem(QObject *sender, QVariant)
    {
        if (!qobject_cast<TextBlock *>(sender))
            return;
        // Changes a copy and sets it back, so the removal goes through the property's setter. Only
        // the pointer leaves the list; the login object itself stays alive under the model, and
        // its name can still be read below.
        QList<QObject *> list = UserNameList();
        list.removeAll(DataContextOf(sender));
        removed << DataContextOf(sender)->GetValue(QStringLiteral("UserName")).toString();
        setUserNameList(list);
    }
    QStringList removed;
};

// Builds the model, then the popup with its contexts, then the list, and returns once the popup is
// on screen. The model is declared before the popup and so outlives it.
struct DropList {
    explicit DropList(const QStringList &names)
    {
        QList<QObject *> logins;
        for (const QString &n : names)
            logins << new SavedLogin(n, &model);
        model.setUserNameList(logins);
        // A name that belongs to no saved login, so a test can tell an untouched user name from an
        // emptied or overwritten one.
        model.setUserName(QStringLiteral("typed"));
        Styles::SetSheets(&popup, Styles::ThemeSheets(true));
        popup.setWindowFlag(Qt::Tool);
        SetDataContext(&popup, &model);
        SetCommandContext(&popup, &model);
        auto *layout = new QVBoxLayout(&popup);
        list = new PopList;
        layout->addWidget(list);
        popup.resize(300, 400);
        popup.show();
        (void)QTest::qWaitForWindowExposed(&popup);
        QApplication::processEvents();
    }
    // Asked anew each time, because removing a login changes the entries.
    QList<ListBoxItem *> entries() const { return list->List()->Entries(); }

    LoginModel model;
    QWidget popup;
    PopList *list = nullptr;
};

} // namespace

TEST(PopListTest, PickingASavedLoginFillsTheUserNameAndCloses)
{
    DropList d({QStringLiteral("alice"), QStringLiteral("bob")});
    ASSERT_EQ(d.entries().size(), 2);
    EXPECT_EQ(d.model.UserName(), QStringLiteral("typed")); // no selection never empties it
    QTest::mouseClick(d.entries()[1], Qt::LeftButton, {}, QPoint(30, 25));
    EXPECT_EQ(d.model.UserName(), QStringLiteral("bob"));
    EXPECT_FALSE(d.popup.isVisible());
    EXPECT_EQ(d.entries()[1]->findChild<QLabel *>(QStringLiteral("TextBlock1"))->text(), QStringLiteral("bob"));
}

TEST(PopListTest, DeleteIconRemovesTheLoginAndLeavesTheListOpen)
{
    DropList d({QStringLiteral("alice"), QStringLiteral("bob")});
    Corvanti::Testing::saveShot(&d.popup, QStringLiteral("pop-list"));
    // Pick alice first: losing the selection to the removal must not empty the user name.
    QTest::mouseClick(d.entries()[0], Qt::LeftButton, {}, QPoint(30, 25));
    ASSERT_EQ(d.model.UserName(), QStringLiteral("alice"));
    // Picking alice closed the popup; it has to be open again to click the icon and to see that
    // deleting does not close it.
    d.popup.show();
    auto *remove = d.entries()[0]->findChild<TextBlock *>(QStringLiteral("deleteIcon"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QString(QChar(0xE6D7)));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("删除账号信息"));
    QTest::mouseClick(remove, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(d.model.removed, QStringList{QStringLiteral("alice")});
    EXPECT_TRUE(d.popup.isVisible());
    ASSERT_EQ(d.entries().size(), 1);
    // The removed login was the selected one. The selection is gone, and bob is not selected in
    // its place, yet the model keeps alice as its user name.
    EXPECT_EQ(d.list->List()->SelectedIndex(), -1);
    EXPECT_EQ(d.model.UserName(), QStringLiteral("alice"));
}

// A translucent colour as it shows over another.
QColor over(const QColor &top, const QColor &below)
{
    // Weighs each channel by the top colour's alpha. Grey 100 with alpha 100 (about 0.39) over
    // white gives 100 * 0.39 + 255 * 0.61, about 194; laid on a second time it would give about
    // 157.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

TEST(PopListTest, TheEntryUnderThePointerLaysItsTranslucentGreyOnce)
{
    DropList d({QStringLiteral("alice"), QStringLiteral("bob")});
    ListBoxItem *entry = d.entries()[0];
    QWidget *list = d.list->List();
    // What the list shows where no entry lies.
    const QPoint below(list->width() / 2, d.entries()[1]->mapTo(list, QPoint(0, d.entries()[1]->height() + 20)).y());
    ASSERT_TRUE(list->rect().contains(below));
    const QColor behind = Corvanti::Testing::pixelAt(list, below);
    // Sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), entry->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(entry, &enter);
    QApplication::processEvents();
    ASSERT_TRUE(entry->IsMouseOver());
    // A point of the entry that no avatar, name, date or icon covers.
    const QColor shown = Corvanti::Testing::pixelAt(list, entry->mapTo(list, QPoint(entry->width() - 60, entry->height() - 3)));
    const QColor expected = over(QColor(100, 100, 100, 100), behind);
    // Adds up the differences of the three channels and allows 6 for rounding; a grey laid twice
    // would be off by far more on a light background.
    EXPECT_LE(std::abs(shown.red() - expected.red()) + std::abs(shown.green() - expected.green()) +
                  std::abs(shown.blue() - expected.blue()),
              6)
        << shown.name().toStdString() << " over " << behind.name().toStdString();
}

TEST(PopListTest, ListIsEmptyWithoutLoginsAndNeverTallerThan300)
{
    // An empty list of logins must still build and show without entries.
    DropList none({});
    EXPECT_TRUE(none.entries().isEmpty());
    QStringList many;
    for (int i = 0; i < 20; ++i)
        many << QStringLiteral("user%1").arg(i);
    DropList d(many);
    EXPECT_EQ(d.entries().size(), 20);
    // All twenty entries exist, yet the list's height stays within the limit the control itself
    // declares.
    EXPECT_LE(d.list->List()->height(), PopList::ListMaxHeight);
}

#include "PopListTest.moc"

/*
 * Runs the remarks panel as a real widget, between a stub page that names the messenger and
 * contact and the fixture's service that holds the records. A change of contact on the page
 * reaches the view, which has its view model load the record, and the result shows in the labels,
 * radio buttons, drop-downs and remark list. Loads end some time after the change, so the tests
 * wait for the record's id before they look at the widgets. The wheel test also needs an exposed,
 * active window, because it depends on real input and keyboard focus.
 */
#include "tests/shell/tools/ToolsTestSupport.h"

#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/tools/FanRemarkView.h"
#include "tests/support/RealWheel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using namespace Corvanti::Tools;

namespace {

// What the panel reads of the current account's page view model.
class PageStub : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(Corvanti::ViewModel::enumAppType AppType READ AppType WRITE setAppType)
    Q_PROPERTY(QString CurrentContact READ CurrentContact WRITE setCurrentContact)
    CORVANTI_OBSERVABLE(Corvanti::ViewModel::enumAppType, AppType)
    CORVANTI_OBSERVABLE(QString, CurrentContact)
};

} // namespace

// A hidden panel makes no calls when the contact changes; showing it loads whichever contact is
// current by then. The test goes through this twice, before the first show and after a later hide.
TEST_F(ToolsTest, RemarksPanelFollowsTheContactOnlyWhileVisible)
{
    CustomerModel stored = customer(21, QStringLiteral("Mei"));
    stored.application = QStringLiteral("Telegram");
    stored.gender = 2;
    stored.grade = QStringLiteral("重要");
    stored.remakeDatas =
        QList<SupabaseClient::Models::RemakeItem>{{QStringLiteral("likes tea"), QDateTime::currentDateTime()}};
    service->rows = {stored};
    auto vm = std::make_shared<FanRemarkVM>(service);
    PageStub page;
    page.setAppType(ViewModel::enumAppType::Telegram);
    FanRemarkView view(vm);
    view.SetAppViewModel(&page);
    page.setCurrentContact(QStringLiteral("Mei"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->calls.isEmpty()); // hidden: nothing loads

    view.resize(320, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return vm->Id() == 21; }));
    EXPECT_EQ(service->calls, QStringList{"GetCustomerModelByName(Mei,Telegram)"});
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("contactName"))->text(), QStringLiteral("Mei"));
    QRadioButton *woman = nullptr;
    for (auto *r : view.findChildren<QRadioButton *>())
        if (r->text() == QStringLiteral("女"))
            woman = r;
    // The button is found by its text, so a changed label ends the test here and not in a null
    // pointer below.
    ASSERT_TRUE(woman);
    EXPECT_TRUE(woman->isChecked());
    QStringList selected;
    for (auto *c : view.findChildren<QComboBox *>())
        selected << c->currentText();
    // Only the grade is stored for this customer, so the other three drop-downs must be blank and
    // not stand on their first choice.
    EXPECT_EQ(selected, (QStringList{"重要", "", "", ""}));
    ASSERT_TRUE(waitUntil([&] { return view.RemarkList()->Items().size() == 1; }));
    // Filling the widgets from the record must not come back through their change signals as
    // edits.
    EXPECT_TRUE(service->updates.isEmpty());

    // A typed field is written back; the contact change loads the next record.
    view.findChildren<Controls::ElTextBox *>().value(0)->SetText(QStringLiteral("Mei Lin"));
    ASSERT_TRUE(waitUntil([&] { return !vm->IsWriting() && service->updates.size() == 1; }));
    EXPECT_EQ(service->updates[0].Notes, QStringLiteral("Mei Lin"));
    service->calls.clear();
    page.setCurrentContact(QStringLiteral("Ning"));
    // "Ning" has no row, so two calls are due: the lookup and then the insert.
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 2; }));
    EXPECT_EQ(service->calls, (QStringList{"GetCustomerModelByName(Ning,Telegram)", "Insert(Ning)"}));
    // The new record has no gender, so Mei's choice has to go. Qt refuses to uncheck the checked
    // button of an exclusive group with a plain setChecked(false), which makes this easy to break.
    EXPECT_FALSE(woman->isChecked());

    view.hide();
    service->calls.clear();
    page.setCurrentContact(QStringLiteral("Mei"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->calls.isEmpty());
    view.show();
    // The id was that of Ning's record, so its return to 21 proves a fresh load on show.
    ASSERT_TRUE(waitUntil([&] { return vm->Id() == 21; }));
}

// A drop-down without focus leaves the wheel to the panel, so scrolling past it cannot change a
// customer's grade unnoticed. Once it has the focus, the wheel changes its choice and the panel
// stays still.
TEST_F(ToolsTest, AWheelTurnOverADropDownScrollsTheRemarksPanelUnlessTheDropDownHasTheFocus)
{
    CustomerModel stored = customer(21, QStringLiteral("Mei"));
    stored.application = QStringLiteral("Telegram");
    stored.grade = QStringLiteral("重要");
    service->rows = {stored};
    auto vm = std::make_shared<FanRemarkVM>(service);
    PageStub page;
    page.setAppType(ViewModel::enumAppType::Telegram);
    FanRemarkView view(vm);
    view.SetAppViewModel(&page);
    page.setCurrentContact(QStringLiteral("Mei"));
    view.setGeometry(100, 100, 320, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Clicked into, as a window manager would make it, the panel's window is the active one.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The grade box is picked out below by the text it shows, so the record must be in place
    // first.
    ASSERT_TRUE(waitUntil([&] { return vm->Id() == 21; }));
    QScrollBar *bar = view.findChild<QScrollArea *>()->verticalScrollBar();
    // The window is kept low so that the content overflows; without a scroll range the wheel could
    // not move the panel.
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    QComboBox *grade = nullptr;
    for (auto *c : view.findChildren<QComboBox *>())
        if (c->currentText() == QStringLiteral("重要"))
            grade = c;
    ASSERT_TRUE(grade);
    // Worked out afresh at each call, because scrolling the panel moves the box under a fixed
    // screen position.
    const auto centre = [&] { return grade->mapToGlobal(grade->rect().center()); };
    ASSERT_TRUE(view.rect().contains(view.mapFromGlobal(centre()))) << "the drop-down is not in sight";
    // The first half holds only if the box starts without the focus.
    ASSERT_NE(QApplication::focusWidget(), grade);

    // Turned over the drop-down that has not the focus: the panel scrolls, the grade stays.
    ASSERT_TRUE(realWheel(centre(), 1));
    ASSERT_TRUE(waitUntil([&] { return bar->value() > 0; }));
    QTest::qWait(200); // the turns still queued, were there any
    EXPECT_EQ(grade->currentText(), QStringLiteral("重要"));
    EXPECT_EQ(vm->Grade(), QStringLiteral("重要"));
    EXPECT_TRUE(service->updates.isEmpty());

    // Chosen by a click (its list closed again with Escape), it takes the wheel itself.
    QTest::mouseClick(grade, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return grade->view()->isVisible(); }));
    QTest::keyClick(grade->view(), Qt::Key_Escape);
    // The focus is awaited too, since the wheel is meant for the box only once it has the focus
    // back from its closed list.
    ASSERT_TRUE(waitUntil([&] { return !grade->view()->isVisible() && grade->hasFocus(); }));
    const int scrolled = bar->value();
    // The first turn moved the panel, so the box must still lie inside the window for the next
    // turn to hit it.
    ASSERT_TRUE(view.rect().contains(view.mapFromGlobal(centre()))) << "the drop-down scrolled away";
    ASSERT_TRUE(realWheel(centre(), 1));
    ASSERT_TRUE(waitUntil([&] { return grade->currentText() != QStringLiteral("重要"); }));
    // The turn changed the grade and was used up there; had it also been passed on, the panel
    // would have moved from the noted position.
    EXPECT_EQ(bar->value(), scrolled);
}

#include "FanRemarkViewTest.moc"

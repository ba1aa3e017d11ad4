/*
 * Opens the customer centre with its edit and remark forms over the fixture's recording service,
 * and works them as a user would, by switching tabs and clicking buttons. A click starts work that
 * finishes later, so a test clears the recorded calls or notices, clicks, waits for the expected
 * change and then compares. Confirmations and notices are normally caught by the fixture: answerOk
 * decides the answer, while questions and notices keep the texts. The last test removes those
 * handlers to reach the real message box. Service answers must be set before the action that loads
 * them.
 */
#include "tests/shell/tools/ToolsTestSupport.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/PageControl.h"
#include "shell/tools/ChartView.h"
#include "shell/tools/CustomerCenter.h"
#include "shell/tools/FanRemarkVM.h"
#include "shell/tools/Prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace Corvanti;
using namespace Corvanti::Testing;
using namespace Corvanti::Tools;

namespace {

// Finds the first button below root whose text matches exactly, radio buttons included, or null.
// The text is the one on display, so a test that changes the language has to search for the
// translated caption.
QAbstractButton *buttonIn(QWidget *root, const QString &text)
{
    for (auto *b : root->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Switches the interface language for one scope. The language is global to the process, so the
// destructor puts it back even when a failed ASSERT leaves the test early. Declare it before the
// widgets: they are then destroyed first and don't see the language change back.
class CultureGuard {
public:
    // The old name is saved in the initialiser list, before the body overwrites it.
    explicit CultureGuard(const QString &culture) : m_old(Core::Utils::Globals::Instance().GlobalCultureName())
    {
        Core::Utils::T::LoadAllLanguages();
        Core::Utils::Globals::Instance().setGlobalCultureName(culture);
    }
    ~CultureGuard() { Core::Utils::Globals::Instance().setGlobalCultureName(m_old); }

private:
    QString m_old;
};

class CentreTest : public ToolsTest {
protected:
    std::unique_ptr<CustomerCenter> open()
    {
        auto vm = std::make_shared<CustomerCenterVM>(service);
        auto centre = std::make_unique<CustomerCenter>(vm);
        centre->resize(1100, 700);
        centre->show();
        // Opening loads the statistics and the first page, seven calls in all. This has to be
        // EXPECT, because ASSERT returns without a value and so can't be used in a function that
        // returns one.
        EXPECT_TRUE(waitUntil([&] { return service->calls.size() >= 7; }));
        // The seventh call being recorded doesn't mean its answer has reached the widgets. The
        // extra rounds of events let grids, pagers and charts fill before a test reads them.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return centre;
    }
};

} // namespace

TEST_F(CentreTest, TabsGridsPagersAndCharts)
{
    CustomerCenterVM::SetColourSeed(11);
    for (int i = 0; i < 20; ++i)
        service->rows.append(customer(50 - i, QStringLiteral("客户%1").arg(i)));
    service->count = 20;
    service->groups = {groupRow("WhatsApp", 3, 9), groupRow("Telegram", 5, 10)};
    service->users = {groupRow("", 8, 10)};
    auto centre = open();
    QTabWidget *tabs = centre->Tabs();
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs->tabText(i), CustomerCenter::TabHeaders[i]);
    EXPECT_EQ(CustomerCenter::TabHeaders,
              (QStringList{"我的联系人管理", "子账户联系人", "共享联系人管理", "联系人统计", "子账户联系人统计"}));

    ASSERT_EQ(centre->Grids().size(), 3);
    // The action column's width differs by grid, in the order own, sub-account and shared
    // contacts, as do the buttons compared further down.
    const int actionWidths[] = {135, 100, 120};
    for (int g = 0; g < 3; ++g) {
        QTableWidget *grid = centre->Grids()[g];
        QStringList headers;
        for (int c = 0; c < grid->columnCount(); ++c)
            headers << grid->horizontalHeaderItem(c)->text();
        EXPECT_EQ(headers, (QStringList{"ID", "客户姓名", "电话", "邮箱", "创建时间", "操作"}));
        // Twenty customers are available, but one page holds 13. All three grids show the same
        // page, whichever tab is in front.
        EXPECT_EQ(grid->rowCount(), 13);
        EXPECT_EQ(grid->horizontalHeader()->sectionSize(5), actionWidths[g]);
        EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("50"));
    }
    QStringList own, sub, shared;
    for (auto *b : centre->Grids()[0]->cellWidget(0, 5)->findChildren<QAbstractButton *>())
        own << b->text();
    for (auto *b : centre->Grids()[1]->cellWidget(0, 5)->findChildren<QAbstractButton *>())
        sub << b->text();
    for (auto *b : centre->Grids()[2]->cellWidget(0, 5)->findChildren<QAbstractButton *>())
        shared << b->text();
    EXPECT_EQ(own, (QStringList{"编辑", "共享", "删除"}));
    EXPECT_EQ(sub, (QStringList{"编辑", "删除"}));
    EXPECT_EQ(shared, (QStringList{"添加备注", "解除"}));

    ASSERT_EQ(centre->Pagers().size(), 3);
    for (auto *pager : centre->Pagers()) {
        EXPECT_EQ(pager->TotalItems(), 20);
        EXPECT_EQ(pager->PageSize(), 13);
        QStringList pagerButtons;
        for (auto *b : pager->findChildren<QAbstractButton *>())
            pagerButtons << b->text();
        // 20 rows at 13 a page give two pages, so two number buttons stand between the previous
        // and next buttons.
        EXPECT_EQ(pagerButtons, (QStringList{"上一页", "1", "2", "下一页"}));
    }
    service->calls.clear();
    centre->Pagers()[0]->GoToPage(2);
    // The second page holds the remaining 20 - 13 = 7 rows. Waiting for the grid rather than the
    // calls makes sure the answer is on screen.
    ASSERT_TRUE(waitUntil([&] { return centre->Grids()[0]->rowCount() == 7; }));
    EXPECT_EQ(service->calls[0], "GetCustomerList(0," + kOwner + ",13,25)");

    service->calls.clear();
    buttonIn(tabs->widget(1), QStringLiteral("查询"))->click();
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 2; }));
    // The button sits on the second tab, but the tab was never switched, so the list is still
    // asked for with kind 0. A search goes back to the first page and leaves the statistics alone.
    EXPECT_EQ(service->calls[0], "GetCustomerList(0," + kOwner + ",0,12)");
    EXPECT_EQ(centre->Pagers()[0]->CurrentPage(), 2); // the pager keeps its own page

    ASSERT_EQ(centre->Charts().size(), 5);
    ChartView *apps = centre->Charts()[0];
    EXPECT_EQ(apps->Series().size(), 2);
    EXPECT_EQ(apps->Labels().size(), 23);
    EXPECT_EQ(centre->Charts()[4]->ChartKind(), ChartView::Kind::Bar);

    // The pictures are for looking at. The result of save() is not checked, so a temp folder that
    // can't be written doesn't fail the test.
    centre->grab().save(QDir::temp().filePath(QStringLiteral("customer-centre-list.png")));
    tabs->setCurrentIndex(3);
    QCoreApplication::processEvents();

    // The period buttons reload their own tab's charts, one call after the other.
    service->calls.clear();
    static_cast<QRadioButton *>(buttonIn(tabs->widget(3), QStringLiteral("本周")))->click();
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 2; }));
    EXPECT_EQ(service->calls,
              (QStringList{"application1(this_week," + kOwner + ")", "user5(this_week," + kOwner + ")"}));
    // The calls run one after the other, so once the second is recorded the first has been
    // answered and its chart already has the week's seven labels.
    EXPECT_EQ(apps->Labels().size(), 7);
    service->calls.clear();
    static_cast<QRadioButton *>(buttonIn(tabs->widget(4), QStringLiteral("本月")))->click();
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 3; }));
    // The month button sends "this_year" as its period, and the labels are then the days of the
    // current month.
    EXPECT_EQ(service->calls,
              (QStringList{"application_sub2(this_year," + kOwner + ")", "user_sub1(this_year," + kOwner + ")",
                           "usersubcount(this_year," + kOwner + ")"}));
    EXPECT_EQ(centre->Charts()[2]->Labels(), CustomerCenterVM::GetDaysOfCurrentMonth());
    EXPECT_EQ(apps->Labels().size(), 7); // the other tab keeps its period
    service->groups = {groupRow("WhatsApp", 3, 9)}; // the service's answer is taken once
    static_cast<QRadioButton *>(buttonIn(tabs->widget(3), QStringLiteral("今日")))->click();
    // The labels go from 7 back to 23, which marks the new answer as drawn. Waiting for the calls
    // alone could be too early for the series read below.
    ASSERT_TRUE(waitUntil([&] { return apps->Labels().size() == 23; }));
    // The day's axis runs from 1:00 to 23:00; the hour-9 row stands over "9:00".
    EXPECT_EQ(apps->Labels().first(), QStringLiteral("1:00"));
    EXPECT_EQ(apps->Labels().last(), QStringLiteral("23:00"));
    EXPECT_EQ(apps->Series()[0].Values[8], 3);
    const QImage shot = apps->grab().toImage();
    shot.save(QDir::temp().filePath(QStringLiteral("customer-centre-statistics.png")));
    centre->grab().save(QDir::temp().filePath(QStringLiteral("customer-centre.png")));
    // The axes: the bottom-left corner of the plot area is drawn in the axis colour.
    int axisPixels = 0;
    // Looks down the pixel column at x = 40 and asks for the exact axis colour in more than half
    // of the picture's height. Tick marks or label text crossing the column could not reach that,
    // so the vertical axis itself has to be there.
    for (int y = 0; y < shot.height(); ++y)
        if (shot.pixelColor(40, y) == QColor("#6A6A6A"))
            ++axisPixels;
    EXPECT_GT(axisPixels, shot.height() / 2);
}

TEST_F(CentreTest, TranslatedHeadersStillSelectTheirLists)
{
    CultureGuard culture(QStringLiteral("en-US"));
    auto centre = open();
    QTabWidget *tabs = centre->Tabs();
    // Tab texts may be translated some time after the window opens. The wait also proves that the
    // captions really differ from the headers used for the choice.
    ASSERT_TRUE(waitUntil([&] { return tabs->tabText(0) != CustomerCenter::TabHeaders[0]; }));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("My contacts"));
    struct Case {
        int tab;
        int kind;
        int calls;
    };
    // Starts with tab 1, because choosing tab 0 while it is current would signal no change. Tabs 3
    // and 4 both give kind 3 and load nothing, and tab 0 comes last to show the way back.
    for (const Case &c : {Case{1, 1, 7}, Case{2, 2, 7}, Case{3, 3, 0}, Case{4, 3, 0}, Case{0, 0, 7}}) {
        service->calls.clear();
        tabs->setCurrentIndex(c.tab);
        if (c.calls) {
            ASSERT_TRUE(waitUntil([&] { return service->calls.size() == c.calls; }));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(centre->ViewModel()->ConcatType(), c.kind) << c.tab;
        EXPECT_EQ(service->calls.size(), c.calls) << c.tab;
        if (c.calls) {
            // Index 5 is the first call after the five statistics calls, the page itself.
            EXPECT_EQ(service->calls[5], QStringLiteral("GetCustomerList(%1,%2,0,12)").arg(c.kind).arg(kOwner));
        }
    }
}

TEST_F(CentreTest, ShareUnshareAndDeleteReportTheRealOutcome)
{
    // The first phone number passes the check made on saving and the second does not, which gives
    // one row that can be shared and one that can't.
    service->rows = {customer(31, QStringLiteral("Gao"), QStringLiteral("+86 138 0000 0000")),
                     customer(30, QStringLiteral("Hu"), QStringLiteral("call me"))};
    service->count = 2;
    auto centre = open();
    // These cell pointers are good just for the declined round, where nothing reloads. A reload
    // can replace the row widgets, so later code fetches the cell again for every click.
    auto *ownCell = centre->Grids()[0]->cellWidget(0, 5);
    auto *sharedCell = centre->Grids()[2]->cellWidget(0, 5);

    answerOk = false;
    service->calls.clear();
    buttonIn(ownCell, QStringLiteral("共享"))->click();
    buttonIn(ownCell, QStringLiteral("删除"))->click();
    buttonIn(sharedCell, QStringLiteral("解除"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(questions,
              (QStringList{"设置共享联系人|你确认要设置为共享联系人吗？", "删除联系人|你确认要删除当前联系人吗？",
                           "解除共享联系人|你确认要解除当前共享联系人吗？"}));
    // Declining has to stop everything: no call reaches the service and no message is shown.
    EXPECT_TRUE(service->calls.isEmpty());
    EXPECT_TRUE(notices.isEmpty());

    answerOk = true;
    struct Case {
        int grid, row;
        const char *button;
        bool backend;
        const char *notice;
        bool sent;
        int isShare;
    };
    // Columns are grid, row, button, service answer, notice, whether an update is sent and its
    // isShare. The third case has a willing service but an invalid phone number, so it reports
    // failure without sending anything.
    const QList<Case> cases = {
        {0, 0, "共享", true, "设置成功", true, 1},  {0, 0, "共享", false, "设置失败", true, 1},
        {0, 1, "共享", true, "设置失败", false, 0}, {2, 0, "解除", true, "解除成功", true, 0},
        {2, 0, "解除", false, "解除失败", true, 0},
    };
    for (const Case &c : cases) {
        service->updateAnswer = c.backend;
        notices.clear();
        service->updates.clear();
        QWidget *cell = centre->Grids()[c.grid]->cellWidget(c.row, 5);
        buttonIn(cell, QString::fromUtf8(c.button))->click();
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); })) << c.button;
        EXPECT_EQ(notices, QStringList{QString::fromUtf8(c.notice)}) << c.button << c.backend;
        ASSERT_EQ(service->updates.size(), c.sent ? 1 : 0) << c.button;
        if (c.sent) {
            EXPECT_EQ(service->updates[0].isShare, c.isShare);
        }
        // The notice can come before the grid is filled again, so the next case waits until its
        // row has a cell.
        ASSERT_TRUE(waitUntil([&] { return centre->Grids()[c.grid]->cellWidget(c.row, 5) != nullptr; }));
        QCoreApplication::processEvents();
    }

    notices.clear();
    service->calls.clear();
    buttonIn(centre->Grids()[0]->cellWidget(1, 5), QStringLiteral("删除"))->click();
    // Row 1 is customer 30, the one with the invalid phone number: deleting does not check it. One
    // deletion and seven reload calls make eight.
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 8; }));
    EXPECT_EQ(service->calls.mid(0, 6),
              (QStringList{"DeleteCus(30)", "application1(today," + kOwner + ")", "user5(today," + kOwner + ")",
                           "application_sub2(today," + kOwner + ")", "user_sub1(today," + kOwner + ")",
                           "usersubcount(today," + kOwner + ")"}));
    EXPECT_EQ(service->calls[6], "GetCustomerList(0," + kOwner + ",0,12)");
    EXPECT_TRUE(notices.isEmpty());

    // A refused deletion reloads too and shows nothing.
    service->deleteAnswer = false;
    service->calls.clear();
    // Lets the previous reload finish, so the click below goes to a button of the present rows.
    QCoreApplication::processEvents();
    buttonIn(centre->Grids()[0]->cellWidget(0, 5), QStringLiteral("删除"))->click();
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 8; }));
    // A late notice would come through the event loop, so it gets a chance to appear before the
    // list is found empty.
    QCoreApplication::processEvents();
    EXPECT_EQ(service->calls[0], QStringLiteral("DeleteCus(31)"));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(CentreTest, EditFormLayoutAndFailedSave)
{
    CultureGuard culture(QStringLiteral("en-US"));
    auto vm = std::make_shared<CustomerCenterVM>(service);
    // "phone?" fails the number check, so the first save below is bound to be refused.
    auto row = CusTomerModelVM::FromModel(customer(12, QStringLiteral("Jin"), QStringLiteral("phone?")));
    EditCusTomer form(vm);
    form.setcustomerModel(row);
    form.show();
    QCoreApplication::processEvents();
    const QRect screen = form.screen()->availableGeometry();
    EXPECT_NEAR(form.width(), screen.width() / 2, 2);
    EXPECT_NEAR(form.height(), screen.height() / 2, 2);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit details"));
    form.grab().save(QDir::temp().filePath(QStringLiteral("customer-edit-form.png")));

    // Three columns as wide as their English labels make them, the remark under the rows.
    const QList<std::tuple<QString, int, int>> positions = {
        {"客户姓名", 19, 19},  {"备注名", 280, 19},      {"电话号码", 536, 19}, {"国家", 19, 57},
        {"性别", 280, 57},     {"客户等级", 19, 95},     {"订单阶段", 280, 95}, {"销售阶段", 536, 95},
        {"媒体来源", 19, 133}, {"自定义标签", 280, 133}, {"公司", 19, 171},     {"职位", 280, 171},
        {"备注", 19, 245}};
    // Groups are found by a property holding the untranslated label, so the keys stay Chinese
    // while the form is shown in English. Two groups with the same label would fall together and
    // miss the count of 13.
    QMap<QString, QWidget *> groups;
    for (auto *w : form.findChildren<QWidget *>())
        if (w->property("groupLabel").isValid())
            groups[w->property("groupLabel").toString()] = w;
    EXPECT_EQ(groups.size(), 13);
    for (const auto &[label, left, top] : positions) {
        ASSERT_TRUE(groups.contains(label)) << label.toStdString();
        EXPECT_EQ(groups[label]->pos(), QPoint(left, top)) << label.toStdString();
    }
    // Every group stays inside the window, no two overlap, and the buttons stand below the remark.
    const auto inForm = [&form](QWidget *w) { return QRect(w->mapTo(&form, QPoint(0, 0)), w->size()); };
    for (auto a = groups.cbegin(); a != groups.cend(); ++a) {
        EXPECT_TRUE(form.rect().contains(inForm(a.value()))) << a.key().toStdString();
        // Starting behind a compares each pair once and no group with itself: 13 groups make 13 *
        // 12 / 2 = 78 pairs.
        for (auto b = std::next(a); b != groups.cend(); ++b)
            EXPECT_FALSE(inForm(a.value()).intersects(inForm(b.value())))
                << a.key().toStdString() << " / " << b.key().toStdString();
    }
    const QRect remarkBox = inForm(groups.value("备注"));
    for (const char *caption : {"Save", "Close"}) {
        auto *pressed = buttonIn(&form, QString::fromLatin1(caption));
        ASSERT_TRUE(pressed) << caption;
        const QRect place = inForm(pressed);
        // QRect::bottom() is the last row inside the box, so a button starting right on the next
        // row already passes.
        EXPECT_GT(place.top(), remarkBox.bottom()) << caption;
        EXPECT_TRUE(form.rect().contains(place)) << caption;
    }
    // The choices are expected in Chinese although the form is in English: they are not
    // translated. Four combo boxes and four keys mean that none goes unchecked.
    const QMap<QString, QStringList> choices = {
        {"客户等级", {"一般", "重要", "核心"}},
        {"订单阶段", {"已预约", "已下单", "已付款", "已发货"}},
        {"销售阶段", {"初始接触", "沟通中", "已决定", "签合同"}},
        {"媒体来源", {"FaceBook", "WhatsApp Group", "LinkedIn", "Instagram", "Google", "Youtube"}}};
    EXPECT_EQ(form.findChildren<QComboBox *>().size(), 4);
    for (auto it = choices.begin(); it != choices.end(); ++it) {
        auto *combo = groups[it.key()]->findChild<QComboBox *>();
        ASSERT_TRUE(combo) << it.key().toStdString();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, it.value());
    }

    // Edits go to a copy: the grid row changes only with a successful save.
    auto *name = groups["客户姓名"]->findChild<Controls::ElTextBox *>();
    name->SetText(QStringLiteral("Jin Yu"));
    // The second radio button is the woman. value(1) gives null instead of failing when there are
    // fewer than two, and the assertion then reports it.
    auto *woman = groups["性别"]->findChildren<QRadioButton *>().value(1);
    ASSERT_TRUE(woman);
    woman->click();
    EXPECT_EQ(row->Name(), QStringLiteral("Jin"));
    buttonIn(&form, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{"Please check that the phone number is correct!"});
    EXPECT_TRUE(form.isVisible());
    // The phone check refuses before anything is sent. The form stays open with its input, so
    // correcting the number is enough for the second try.
    EXPECT_TRUE(service->updates.isEmpty());

    notices.clear();
    auto *phone = groups["电话号码"]->findChild<Controls::ElTextBox *>();
    phone->SetText(QStringLiteral("+81 90 1234 5678"));
    buttonIn(&form, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{"Saved"});
    EXPECT_FALSE(form.isVisible());
    // One update in total shows that the refused try sent none. The row takes over name and gender
    // now, after the service has accepted them.
    ASSERT_EQ(service->updates.size(), 1);
    EXPECT_EQ(service->updates[0].Name, QStringLiteral("Jin Yu"));
    EXPECT_EQ(service->updates[0].gender, 2);
    EXPECT_EQ(row->Name(), QStringLiteral("Jin Yu"));
    EXPECT_TRUE(row->IsChecked());
}

TEST_F(CentreTest, RemarkFormStaysSilentOnFailureAndSpeaksTheInterfaceLanguage)
{
    CultureGuard culture(QStringLiteral("en-US"));
    auto vm = std::make_shared<CustomerCenterVM>(service);
    auto row = CusTomerModelVM::FromModel(customer(13, QStringLiteral("Kong"), QString()));
    EditCusTomerRemake form(vm);
    form.setcustomerModel(row);
    form.show();
    QCoreApplication::processEvents();
    const QRect screen = form.screen()->availableGeometry();
    EXPECT_NEAR(form.width(), screen.width() * 0.2, 2);
    EXPECT_NEAR(form.height(), screen.height() * 0.3, 2);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Add remark"));
    ASSERT_TRUE(buttonIn(&form, QStringLiteral("Save")));
    ASSERT_TRUE(buttonIn(&form, QStringLiteral("Close")));

    service->updateAnswer = false;
    form.findChild<Controls::ElTextBox *>()->SetText(QStringLiteral("prefers e-mail"));
    buttonIn(&form, QStringLiteral("Save"))->click();
    // One update and the seven calls of the reload; the outcome is known to the form after that.
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() >= 8; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(form.isVisible());
    // The text stays in the form, while the row keeps its old, empty remark after a refusal.
    EXPECT_TRUE(row->remake().isEmpty());

    // A customer without a phone number gets the remark saved.
    service->updateAnswer = true;
    // The box is not filled again: the second save sends the text typed before the failure.
    buttonIn(&form, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{"Saved"});
    EXPECT_EQ(service->updates.last().remake, QStringLiteral("prefers e-mail"));
    EXPECT_EQ(row->remake(), QStringLiteral("prefers e-mail"));
    EXPECT_FALSE(form.isVisible());
}

// Without the test's handlers the row buttons ask through the shell's own message box.
TEST_F(CentreTest, ConfirmationsUseTheShellsMessageBox)
{
    // Empty handlers send the question to the real box instead of the fixture.
    Prompts::SetHandlers({}, {});
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QString caption;
    bool cancelShown = false;
    // Confirm blocks until the box is closed, so the box has to be answered from a timer that runs
    // in its event loop. While no visible modal window exists, the function sets itself up again
    // in 20 ms.
    std::function<void()> poll = [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) {
            QTimer::singleShot(20, poll);
            return;
        }
        // Title and button are read before the click, because the click closes the box.
        caption = box->windowTitle();
        auto *cancel = box->findChild<QAbstractButton *>(QStringLiteral("ButtonCancel"));
        cancelShown = cancel && cancel->isVisible();
        if (cancel)
            cancel->click();
    };
    // Must be scheduled before Confirm is called; nothing after that line runs until the box is
    // gone.
    QTimer::singleShot(0, poll);
    EXPECT_FALSE(Prompts::Confirm(QStringLiteral("你确认要删除当前联系人吗？"), QStringLiteral("删除联系人"), &owner));
    EXPECT_EQ(caption, QStringLiteral("删除联系人"));
    EXPECT_TRUE(cancelShown);
}

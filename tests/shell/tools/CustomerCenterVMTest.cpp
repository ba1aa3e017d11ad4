#include "tests/shell/tools/ToolsTestSupport.h"

#include "core/backend/ServiceCollectionExtensions.h"
#include "core/backend/impl/ServiceImpl.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/LocalHttpServer.h"

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::Tools::CustomerCenterVM;
using Corvanti::Tools::CusTomerModelVM;

namespace {

// The order matters, since the tests compare whole call lists: own account first, then the three
// sub-account queries, each for today.
const QStringList kInitCalls = {
    "application1(today," + kOwner + ")",     "user5(today," + kOwner + ")",
    "application_sub2(today," + kOwner + ")", "user_sub1(today," + kOwner + ")",
    "usersubcount(today," + kOwner + ")",
};

// Five statistics calls plus list and count make the seven calls the tests wait for. The row range
// counts from zero and includes both ends, so page one of 13 rows is 0 to 12.
QStringList initThenPage(int kind)
{
    return kInitCalls + QStringList{QStringLiteral("GetCustomerList(%1,%2,0,12)").arg(kind).arg(kOwner),
                                    QStringLiteral("GetCustomerCount(%1,%2)").arg(kind).arg(kOwner)};
}

} // namespace

TEST_F(ToolsTest, PageThreeOfThirteenAsksForRows26To38AndTakesTheCount)
{
    for (int i = 0; i < 40; ++i)
        service->rows.append(customer(100 - i, QStringLiteral("c%1").arg(i)));
    service->count = 40;
    CustomerCenterVM vm(service);
    vm.setName(QStringLiteral("li"));
    vm.setCountry(QStringLiteral("中国"));
    Testing::waitFor(vm.getCustomeList(3, 13));
    // Page 3 of 13 starts at (3 - 1) * 13 = 26 and ends at 26 + 13 - 1 = 38. Loading a page by
    // itself asks for no statistics.
    EXPECT_EQ(service->calls,
              (QStringList{"GetCustomerList(0," + kOwner + ",26,38)", "GetCustomerCount(0," + kOwner + ")"}));
    EXPECT_EQ(service->listCalls[0].filter.Name, QStringLiteral("li"));
    EXPECT_EQ(service->listCalls[0].filter.country, QStringLiteral("中国"));
    EXPECT_EQ(vm.TotalItems(), 40);
    ASSERT_EQ(vm.CustomerModels().size(), 13);
    // Ids fall from 100 as the row number rises, so row 26 carries 100 - 26 = 74. A range off by
    // one would show here.
    EXPECT_EQ(vm.CustomerModels().first()->Id(), 74);
}

// The same path through the real customer service and an HTTP server standing in for the backend.
TEST_F(ToolsTest, PagingAndSavingOverTheRealCustomerService)
{
    LocalHttpServer server;
    server.start();
    server.route("GET", "/rest/v1/Customers", HttpResponse::json(200, R"([{"id":7,"name":"Li","gender":2}])"));
    // The total is the part after the slash, 27, and comes from the HEAD answer; the list itself
    // holds a single row.
    server.route("HEAD", "/rest/v1/Customers", HttpResponse::json(200, "").header("Content-Range", "26-26/27"));
    server.route("POST", "/rest/v1/Customers", HttpResponse::json(201, R"([{"id":7}])"));
    // Nothing here looks at the statistics, but the reload after a save calls these procedures, so
    // they need an answer. An empty array is a valid one.
    for (const char *procedure :
         {"get_customer_count_by_application1", "get_customer_count_by_user5", "get_customer_count_by_application_sub2",
          "get_customer_count_by_user_sub1", "usersubcount"})
        server.route("POST", QByteArray("/rest/v1/rpc/") + procedure, HttpResponse::json(200, "[]"));
    SupabaseClient::BackendSettings settings;
    settings.BaseAddress = server.url(QStringLiteral("/"));
    settings.PublishableKey = QStringLiteral("sb_publishable_test");
    auto real =
        std::make_shared<SupabaseClient::Service::impl::CusTomerService>(SupabaseClient::CreateBackendClient(settings));
    CustomerCenterVM vm(real);
    Testing::waitFor(vm.getCustomeList(3, 13));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("Range"), "26-38");
    EXPECT_EQ(vm.TotalItems(), 27);
    ASSERT_EQ(vm.CustomerModels().size(), 1);
    // Gender 2 in the JSON sets the woman flag, which is the one named IsChecked.
    EXPECT_TRUE(vm.CustomerModels()[0]->IsChecked());

    // With the paging requests cleared, the first request recorded below is the save and not part
    // of the reload that follows it.
    server.clearRequests();
    vm.setSelectedValue(vm.CustomerModels()[0]);
    EXPECT_TRUE(Testing::waitFor(vm.editCustomer(QStringLiteral("1"))));
    const HttpRequest save = server.requests().first();
    EXPECT_EQ(save.method, "POST");
    EXPECT_EQ(save.path, "/rest/v1/Customers");
    const Json::Value body = Json::parse(save.body);
    // The key must be absent altogether, not merely null. The gender has to survive the way from
    // JSON through the row's flags and back.
    EXPECT_FALSE(body.contains("remake_datas")) << save.body.toStdString();
    EXPECT_EQ(body["gender"], 2);
    EXPECT_FALSE(body["updated_at"].is_null());
}

TEST_F(ToolsTest, TabsMapTheirUntranslatedHeaders)
{
    CustomerCenterVM vm(service);
    struct Case {
        QString header;
        int kind;
        bool reloads;
    };
    // The headers are matched in their untranslated form. A text that matches none of them, such
    // as "Contacts", ends as kind 3 and loads nothing, just like the two statistics tabs. The
    // list's own tab comes last, so kind 0 has to be set again after a 3 and can't pass as a
    // starting value.
    const QList<Case> cases = {{"子账户联系人", 1, true}, {"共享联系人管理", 2, true},
                               {"联系人统计", 3, false},  {"子账户联系人统计", 3, false},
                               {"Contacts", 3, false},    {"我的联系人管理", 0, true}};
    for (const Case &c : cases) {
        service->calls.clear();
        vm.SelectTab(c.header);
        EXPECT_EQ(vm.ConcatType(), c.kind) << c.header.toStdString();
        if (c.reloads) {
            // SelectTab hands back nothing to wait on, so the test polls for the seventh call.
            EXPECT_TRUE(waitUntil([&] { return service->calls.size() == 7; })) << c.header.toStdString();
        }
        // Gives queued work a chance to run, so that a call too many, or a reload where none
        // belongs, shows up in the comparison.
        QCoreApplication::processEvents();
        EXPECT_EQ(service->calls, c.reloads ? initThenPage(c.kind) : QStringList()) << c.header.toStdString();
    }
}

TEST_F(ToolsTest, TodayRunsFromOneToTwentyThreeAndTheFirstRowOfEachHourCounts)
{
    // The arguments are messenger, count and hour. An hour h goes to slot h - 1, so hour 1 lands
    // in slot 0 and hour 23 in slot 22. The second WhatsApp row for hour 23, with 99, must neither
    // replace the 9 nor be added to it.
    service->groups = {groupRow("WhatsApp", 5, 0), groupRow("WhatsApp", 9, 23), groupRow("WhatsApp", 99, 23),
                       groupRow("Telegram", 2, 12), groupRow("WhatsApp", 1, 24), groupRow("WhatsApp", 6, 1)};
    service->users = {groupRow("Telegram", 4, 23), groupRow("WhatsApp", 8, 23), groupRow("WhatsApp", 3, 0)};
    CustomerCenterVM vm(service);
    Testing::waitFor(vm.groupCount(QStringLiteral("today")));
    Testing::waitFor(vm.UserCount(QStringLiteral("today")));
    ASSERT_EQ(vm.month().size(), 23);
    EXPECT_EQ(vm.month().first(), QStringLiteral("1:00"));
    EXPECT_EQ(vm.month()[17], QStringLiteral("18:00"));
    EXPECT_EQ(vm.month().last(), QStringLiteral("23:00"));
    ASSERT_EQ(vm.Data().size(), 2);
    // Series built from rows carry one trailing space in their names; the placeholders for an
    // empty answer are padded differently.
    EXPECT_EQ(vm.Data()[0].Name, QStringLiteral("WhatsApp "));
    EXPECT_EQ(vm.Data()[1].Name, QStringLiteral("Telegram "));
    // Hour 0 (and 24) has no place: only hours 1 and 23 show.
    QList<double> whatsApp(23, 0.0);
    whatsApp[0] = 6;
    whatsApp[22] = 9; // the first row of the hour, never a sum
    EXPECT_EQ(vm.Data()[0].Values, whatsApp);
    ASSERT_EQ(vm.Data()[1].Values.size(), 23);
    EXPECT_EQ(vm.Data()[1].Values[11], 2);
    EXPECT_EQ(vm.Data()[1].Values[22], 0);
    // The user chart has one series for all messengers. Both Telegram 4 and WhatsApp 8 fall on
    // hour 23, and the first of them, 4, is kept.
    ASSERT_EQ(vm.UserData().size(), 1);
    EXPECT_EQ(vm.UserData()[0].Name, QStringLiteral("用户数据"));
    QList<double> users(23, 0.0);
    users[22] = 4; // whatever its messenger
    EXPECT_EQ(vm.UserData()[0].Values, users);
    EXPECT_EQ(vm.UserData()[0].Color.red(), 0);
    EXPECT_EQ(vm.UserData()[0].Color.green(), 0);
}

TEST_F(ToolsTest, WeekRunsMondayToSundayAndDropsDaySeven)
{
    // The last argument is the weekday, with 0 for Sunday. Monday's 1 goes to slot 0 and Sunday's
    // 7 to slot 6, while weekday 7 has no slot, so its 70 appears nowhere.
    service->subGroups = {groupRow("WhatsApp", 7, 0, 0), groupRow("WhatsApp", 1, 0, 1), groupRow("WhatsApp", 70, 0, 7)};
    CustomerCenterVM vm(service);
    Testing::waitFor(vm.subgroupCount(QStringLiteral("this_week")));
    EXPECT_EQ(vm.submonth(), (QStringList{"周一", "周二", "周三", "周四", "周五", "周六", "周日"}));
    ASSERT_EQ(vm.subData().size(), 1);
    EXPECT_EQ(vm.subData()[0].Values, (QList<double>{1, 0, 0, 0, 0, 0, 7}));
}

TEST_F(ToolsTest, MonthHasOneLabelPerDayAndRowsGoByTheirOwnDay)
{
    // The number of labels follows the clock's month and year: February has 29 days in 2028 and
    // 2024 but 28 in 2023.
    CustomerCenterVM::SetClock([] { return QDate(2028, 2, 10); });
    const QStringList days = CustomerCenterVM::GetDaysOfCurrentMonth();
    ASSERT_EQ(days.size(), 29);
    EXPECT_EQ(days.first(), QStringLiteral("1日"));
    EXPECT_EQ(days.last(), QStringLiteral("29日"));
    CustomerCenterVM::SetClock([] { return QDate(2024, 2, 1); });
    EXPECT_EQ(CustomerCenterVM::GetDaysOfCurrentMonth().last(), QStringLiteral("29日"));
    CustomerCenterVM::SetClock([] { return QDate(2023, 2, 1); });
    EXPECT_EQ(CustomerCenterVM::GetDaysOfCurrentMonth().size(), 28);

    CustomerCenterVM::SetClock([] { return QDate(2028, 2, 10); });
    auto at = [](int count, QDate day, int month) {
        GroupModel g = groupRow("WhatsApp", count);
        g.time_point = QDateTime(day, QTime(12, 0));
        g.month_of_year = month;
        return g;
    };
    // month_of_year names a month, not a day: only the row's own date places it.
    service->groups = {at(6, QDate(2028, 2, 29), 2), at(3, QDate(2028, 2, 2), 2), at(50, QDate(2028, 1, 2), 1)};
    CustomerCenterVM vm(service);
    // The month's chart is asked for with the period "this_year"; its labels are nevertheless the
    // days of the current month.
    Testing::waitFor(vm.groupCount(QStringLiteral("this_year")));
    ASSERT_EQ(vm.month().size(), 29);
    ASSERT_EQ(vm.Data().size(), 1);
    // Day d goes to slot d - 1, so the 29th fills slot 28 and the 2nd slot 1. Placing rows by
    // month_of_year would put the January row's 50 into slot 0, which has to stay empty, and the 6
    // into slot 1. The 50 from 2 January must not reach slot 1 either.
    EXPECT_EQ(vm.Data()[0].Values[28], 6);
    EXPECT_EQ(vm.Data()[0].Values[1], 3);
    EXPECT_EQ(vm.Data()[0].Values[0], 0);
}

// A customer made at 18:40 on a Tuesday, as the backend stand-in counts it for the real customer
// service: the day's chart shows it at "18:00", the week's on "周二" and the month's on its own day.
TEST_F(ToolsTest, ACustomerMadeAtTwentyToSevenOnATuesdayShowsAtItsHourItsWeekdayAndItsDay)
{
    const QDateTime now(QDate(2027, 3, 16), QTime(20, 0)); // a Tuesday, by the local clock
    BackendStandIn backend;
    // Backend and view model get the same day. With different days the row could fall outside
    // "today", or the month's labels could belong to another month.
    backend.SetClock([now] { return now; });
    backend.start();
    // The time is stored in UTC, so its hour differs from 18 wherever local time is not UTC. The
    // expected slot is still that of the local hour.
    backend.InsertRow(QStringLiteral("Customers"),
                      {{"user_id", kOwner.toStdString()},
                       {"application", "WhatsApp"},
                       {"created_at", QDateTime(now.date(), QTime(18, 40)).toUTC().toString(Qt::ISODate).toStdString()}});
    CustomerCenterVM::SetClock([now] { return now.date(); });
    SupabaseClient::BackendSettings settings;
    settings.BaseAddress = backend.url();
    settings.PublishableKey = QString::fromLatin1(BackendStandIn::PublishableKey);
    CustomerCenterVM vm(
        std::make_shared<SupabaseClient::Service::impl::CusTomerService>(SupabaseClient::CreateBackendClient(settings)));
    // Builds a series of zeros with a single 1, so comparing with it also proves that the customer
    // is counted nowhere else.
    const auto only = [](int size, int at) {
        QList<double> values(size, 0.0);
        values[at] = 1;
        return values;
    };

    Testing::waitFor(vm.groupCount(QStringLiteral("today")));
    Testing::waitFor(vm.UserCount(QStringLiteral("today")));
    ASSERT_EQ(vm.month().size(), 23);
    EXPECT_EQ(vm.month()[17], QStringLiteral("18:00"));
    ASSERT_EQ(vm.Data().size(), 1);
    EXPECT_EQ(vm.Data()[0].Name, QStringLiteral("WhatsApp "));
    // 18:40 belongs to hour 18, which is slot 17. The minutes are cut off, not rounded up to
    // 19:00.
    EXPECT_EQ(vm.Data()[0].Values, only(23, 17));
    EXPECT_EQ(vm.UserData()[0].Values, only(23, 17));

    Testing::waitFor(vm.groupCount(QStringLiteral("this_week")));
    EXPECT_EQ(vm.month()[1], QStringLiteral("周二"));
    EXPECT_EQ(vm.Data()[0].Values, only(7, 1));

    // Just the user count is loaded for this period, yet month() changes to 31 days: both charts
    // of the own account share these labels. The 16th is slot 15.
    Testing::waitFor(vm.UserCount(QStringLiteral("this_year")));
    ASSERT_EQ(vm.month().size(), 31);
    EXPECT_EQ(vm.month()[15], QStringLiteral("16日"));
    EXPECT_EQ(vm.UserData()[0].Values, only(31, 15));
}

TEST_F(ToolsTest, NoRowsGiveThreeFlatSeriesAndNoSubAccountBars)
{
    CustomerCenterVM::SetColourSeed(7);
    CustomerCenterVM vm(service);
    Testing::waitFor(vm.groupCount(QStringLiteral("today")));
    Testing::waitFor(vm.UserSubCustomerCount(QStringLiteral("today")));
    ASSERT_EQ(vm.Data().size(), 3);
    // An empty answer gives flat placeholder series, with padded names that differ from those of
    // real rows. The sub-account bars get no placeholder, but their labels are set all the same.
    EXPECT_EQ(vm.Data()[0].Name, QStringLiteral("WhatsApp   "));
    EXPECT_EQ(vm.Data()[1].Name, QStringLiteral("Telegram   "));
    EXPECT_EQ(vm.Data()[2].Name, QStringLiteral("Facebook"));
    for (const auto &s : vm.Data())
        EXPECT_EQ(s.Values, QList<double>(23, 0.0));
    EXPECT_TRUE(vm.UserSubCount().isEmpty());
    EXPECT_EQ(vm.submonth().size(), 23);

    // A fixed seed repeats the colours; the series still differ from each other.
    CustomerCenterVM again(service);
    Testing::waitFor(again.groupCount(QStringLiteral("today")));
    // The seed was set once, before both view models, so the second one has to start from it again
    // rather than go on where the first stopped.
    EXPECT_EQ(again.Data()[0].Color, vm.Data()[0].Color);
    EXPECT_NE(vm.Data()[0].Color, vm.Data()[1].Color);

    UserSubCountModel a;
    a.user_name = QStringLiteral("sub1");
    a.customer_count = 4;
    a.hour_of_day = 3;
    UserSubCountModel b = a;
    b.user_name = QStringLiteral("Sub1");
    b.customer_count = 6;
    // Names are compared with case, so "sub1" and "Sub1" are two series, while the repeated row
    // adds no third. They stand in the order in which they first appear.
    service->perSub = {a, b, a};
    Testing::waitFor(vm.UserSubCustomerCount(QStringLiteral("today")));
    ASSERT_EQ(vm.UserSubCount().size(), 2);
    EXPECT_EQ(vm.UserSubCount()[0].Name, QStringLiteral("sub1"));
    EXPECT_EQ(vm.UserSubCount()[1].Values[2], 6); // hour 3
}

TEST_F(ToolsTest, EditCustomerChecksThePhoneThenSavesByMode)
{
    CustomerCenterVM vm(service);
    auto row = CusTomerModelVM::FromModel(customer(5, QStringLiteral("Li")));
    row->setisShare(1);
    // The view model works on this very row, not on a copy, so later changes to it take effect at
    // the next save without selecting it again.
    vm.setSelectedValue(row);

    struct PhoneCase {
        QString phone;
        bool accepted;
    };
    // Accepted are an empty field, or digits with an optional leading plus and single spaces or
    // dashes between digits. Hence "12  3" fails for its double space, "138-" for its trailing
    // dash, and full-width digits are not taken as digits.
    const QList<PhoneCase> phones = {
        {"123", true},      {"", true},       {"+86 138-0000-0000", true},
        {"138 0000", true}, {"+86123", true}, {"abc", false},
        {"+", false},       {"12 3x", false}, {"++86", false},
        {"1+2", false},     {"12  3", false}, {"１２３", false},
        {"138-", false},
    };
    for (const PhoneCase &c : phones) {
        service->calls.clear();
        row->setPhoneNumber(c.phone);
        EXPECT_EQ(Testing::waitFor(vm.editCustomer(QStringLiteral("1"))), c.accepted) << c.phone.toStdString();
        EXPECT_EQ(service->calls.contains("UpdateCus(5)"), c.accepted) << c.phone.toStdString();
    }

    row->setPhoneNumber(QStringLiteral("12345"));
    struct ModeCase {
        QString mode;
        int stored;
        int isShare;
    };
    // Mode 3 shares and mode 2 unshares; both start from the opposite value, so a mode that did
    // nothing would fail. Mode 1 keeps what is stored, tried with 1 and with 0.
    const QList<ModeCase> modes = {{"3", 0, 1}, {"2", 1, 0}, {"1", 1, 1}, {"4", 0, 0}, {"1", 0, 0}};
    for (const ModeCase &c : modes) {
        row->setisShare(c.stored);
        service->updates.clear();
        service->calls.clear();
        EXPECT_TRUE(Testing::waitFor(vm.editCustomer(c.mode)));
        ASSERT_EQ(service->updates.size(), 1);
        EXPECT_EQ(service->updates[0].isShare, c.isShare) << c.mode.toStdString();
        // The save reloads the statistics and page 1 afterwards.
        EXPECT_EQ(service->calls, QStringList{"UpdateCus(5)"} + initThenPage(0));
    }
    // The list is emptied before each mode, so this is the last save of the loop.
    const CustomerModel sent = service->updates[0];
    EXPECT_FALSE(sent.remakeDatas.has_value());
    EXPECT_TRUE(sent.updated_at.isValid());
    EXPECT_LE(qAbs(sent.updated_at.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(sent.Name, QStringLiteral("Li"));
    EXPECT_EQ(sent.UserId, kOwner);

    // The remark form saves a remark whatever the phone field holds.
    row->setPhoneNumber(QStringLiteral("n/a"));
    EXPECT_TRUE(Testing::waitFor(vm.editCustomer(QStringLiteral("4"))));
    // The same phone text stops mode 3, which shows that the check is skipped by mode and not
    // dropped for good.
    EXPECT_FALSE(Testing::waitFor(vm.editCustomer(QStringLiteral("3"))));

    // A refused update is passed on, after the reload.
    row->setPhoneNumber(QStringLiteral("1"));
    service->updateAnswer = false;
    service->calls.clear();
    EXPECT_FALSE(Testing::waitFor(vm.editCustomer(QStringLiteral("3"))));
    // One update and seven reload calls: a refusal does not cut the reload short.
    EXPECT_EQ(service->calls.size(), 8);
}

TEST_F(ToolsTest, GenderIsOneForManTwoForWomanAndKeptWhenUnset)
{
    CustomerCenterVM vm(service);
    struct Case {
        int stored;
        bool man, woman;
        int saved;
    };
    // The row holds gender as two flags. With neither set the stored value goes back, so 0 stays 0
    // instead of turning into one of the two.
    const QList<Case> cases = {{1, true, false, 1}, {2, false, true, 2}, {0, false, false, 0}};
    for (const Case &c : cases) {
        CustomerModel m = customer(3, QStringLiteral("x"));
        m.gender = c.stored;
        auto row = CusTomerModelVM::FromModel(m);
        EXPECT_EQ(row->mIsChecked(), c.man);
        EXPECT_EQ(row->IsChecked(), c.woman);
        vm.setSelectedValue(row);
        service->updates.clear();
        Testing::waitFor(vm.editCustomer(QStringLiteral("1")));
        EXPECT_EQ(service->updates.at(0).gender, c.saved);
        // The woman flag is cleared before the man flag is set, so the second save sees one
        // choice, and 1 is sent whatever was stored before.
        row->setIsChecked(false);
        row->setmIsChecked(true);
        service->updates.clear();
        Testing::waitFor(vm.editCustomer(QStringLiteral("1")));
        EXPECT_EQ(service->updates.at(0).gender, 1);
    }
}

TEST_F(ToolsTest, DeleteSendsTheIdThenReloadsEverything)
{
    CustomerCenterVM vm(service);
    vm.setSelectedValue(CusTomerModelVM::FromModel(customer(42, QStringLiteral("Zhao"))));
    vm.setConcatType(1);
    EXPECT_TRUE(Testing::waitFor(vm.DeleteCustomer()));
    // The reload uses the kind currently set, 1 here, so a deletion leaves the user in the same
    // list.
    EXPECT_EQ(service->calls, QStringList{"DeleteCus(42)"} + initThenPage(1));
    service->deleteAnswer = false;
    EXPECT_FALSE(Testing::waitFor(vm.DeleteCustomer()));
}

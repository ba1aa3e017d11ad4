// The customer statistics of the backend stand-in as the workstation's customer service asks for
// them: the period keeps the customers made in it by the local clock, and the rows carry the hour,
// weekday and month of their bucket.
#include "tests/standin/test/StandInSupport.h"

using namespace Corvanti;
using namespace Corvanti::Testing;
using SupabaseClient::Models::GroupModel;
using SupabaseClient::Models::UserSubCountModel;

namespace {

// Tuesday 16 March 2027, 20:00 by the local clock; its week runs from Monday 15 to Sunday 21.
const QDate Tuesday(2027, 3, 16);

std::string madeAt(const QDate &day, int hour, int minute)
{
    return QDateTime(day, QTime(hour, minute)).toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// One row as the chart reads it: its key, count, hour, weekday, month and the local start of its bucket.
QString describe(const QString &key, int count, const QDateTime &start, int hour, int weekday, int month)
{
    return QStringLiteral("%1 %2 at %3 h%4 d%5 m%6")
        .arg(key)
        .arg(count)
        .arg(start.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")))
        .arg(hour)
        .arg(weekday)
        .arg(month);
}

QStringList described(const QList<GroupModel> &rows)
{
    QStringList out;
    for (const GroupModel &r : rows)
        out << describe(r.application, r.customer_count, r.time_point, r.hour_of_day, r.day_of_week, r.month_of_year);
    return out;
}

QStringList described(const QList<UserSubCountModel> &rows)
{
    QStringList out;
    for (const UserSubCountModel &r : rows)
        out << describe(r.user_name, r.customer_count, r.time_point, r.hour_of_day, r.day_of_week, r.month_of_year);
    return out;
}

class Statistics : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        backend->SetClock([] { return QDateTime(Tuesday, QTime(20, 0)); });
        subId = backend->AddAccount(QStringLiteral("agent7@") + BackendStandIn::SubAccountDomain,
                                    QStringLiteral("sub-pass"), userId);
        const QString stranger = backend->AddAccount(QStringLiteral("other@host.cn"), QStringLiteral("pw-other"));
        // Own customers: two in the same hour of the Tuesday, one that morning, the Monday just after
        // midnight, the Sunday before (the week before), and one of last year.
        own("WhatsApp", Tuesday, 18, 40);
        own("Telegram", Tuesday, 9, 15);
        own("WhatsApp", Tuesday, 18, 5);
        own("WhatsApp", Tuesday.addDays(-1), 0, 10);
        own("WhatsApp", Tuesday.addDays(-2), 23, 30);
        own("Telegram", QDate(2026, 12, 31), 12, 0);
        // The sub-account's customers and a stranger's, made that Tuesday.
        for (const char *app : {"Line", "Line"})
            backend->InsertRow(QStringLiteral("Customers"), {{"user_id", str(subId)},
                                                             {"parentId", str(userId)},
                                                             {"application", app},
                                                             {"created_at", madeAt(Tuesday, 11, 20)}});
        backend->InsertRow(QStringLiteral("Customers"), {{"user_id", str(stranger)},
                                                         {"application", "WhatsApp"},
                                                         {"created_at", madeAt(Tuesday, 18, 30)}});
    }

    void own(const char *app, const QDate &day, int hour, int minute)
    {
        backend->InsertRow(QStringLiteral("Customers"), {{"user_id", str(userId)},
                                                         {"application", app},
                                                         {"created_at", madeAt(day, hour, minute)}});
    }
    static std::string str(const QString &s) { return s.toStdString(); }

    QString subId;
};

} // namespace

TEST_F(Statistics, ThePeriodKeepsItsCustomersAndEachRowCarriesTheHourWeekdayAndMonthOfItsBucket)
{
    struct Case {
        const char *period;
        QStringList perMessenger;
        QStringList total;
    };
    const QList<Case> cases = {
        {"today",
         {"Telegram 1 at 03-16 09:00 h9 d2 m3", "WhatsApp 2 at 03-16 18:00 h18 d2 m3"},
         {" 1 at 03-16 09:00 h9 d2 m3", " 2 at 03-16 18:00 h18 d2 m3"}},
        {"this_week",
         {"WhatsApp 1 at 03-15 00:00 h0 d1 m3", "WhatsApp 2 at 03-16 00:00 h0 d2 m3",
          "Telegram 1 at 03-16 00:00 h0 d2 m3"},
         {" 1 at 03-15 00:00 h0 d1 m3", " 3 at 03-16 00:00 h0 d2 m3"}},
        {"this_year",
         {"WhatsApp 1 at 03-14 00:00 h0 d0 m3", "WhatsApp 1 at 03-15 00:00 h0 d1 m3",
          "WhatsApp 2 at 03-16 00:00 h0 d2 m3", "Telegram 1 at 03-16 00:00 h0 d2 m3"},
         {" 1 at 03-14 00:00 h0 d0 m3", " 1 at 03-15 00:00 h0 d1 m3", " 3 at 03-16 00:00 h0 d2 m3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        const QString period = QString::fromLatin1(c.period);
        EXPECT_EQ(described(Testing::waitFor(ws->customers.selectgroup(period, userId))), c.perMessenger);
        EXPECT_EQ(described(Testing::waitFor(ws->customers.selectUser(period, userId))), c.total);
    }
}

TEST_F(Statistics, SubAccountsAreCountedForTheirMainAccountOnly)
{
    const QString name = QStringLiteral("agent7@") + BackendStandIn::SubAccountDomain;
    EXPECT_EQ(described(Testing::waitFor(ws->customers.selectgroupsub(QStringLiteral("today"), userId))),
              QStringList{"Line 2 at 03-16 11:00 h11 d2 m3"});
    EXPECT_EQ(described(Testing::waitFor(ws->customers.selectUsersub(QStringLiteral("this_week"), userId))),
              QStringList{" 2 at 03-16 00:00 h0 d2 m3"});
    EXPECT_EQ(described(Testing::waitFor(ws->customers.selectUsersubCustomerCount(QStringLiteral("today"), userId))),
              QStringList{name + QStringLiteral(" 2 at 03-16 11:00 h11 d2 m3")});
    // The sub-account itself has no sub-accounts, and its customers are not its main account's own.
    EXPECT_TRUE(Testing::waitFor(ws->customers.selectUsersubCustomerCount(QStringLiteral("today"), subId)).isEmpty());
    EXPECT_EQ(described(Testing::waitFor(ws->customers.selectgroup(QStringLiteral("today"), subId))),
              QStringList{"Line 2 at 03-16 11:00 h11 d2 m3"});
}

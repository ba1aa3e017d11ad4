/*
 * Checks how the customer service turns its arguments into backend requests, and how it treats the
 * rows, counts and errors that return. Reads are narrowed by a scope number and by whichever
 * search fields of a filter model are filled. Lookups by name and inserts take the owner from the
 * client's session, so they throw without sending anything until somebody has signed in. Update
 * runs in the background, so its request has to be waited for on the server, whereas the other
 * calls are awaited directly.
 */
#include "tests/core/backend/BackendTestSupport.h"

using namespace Corvanti;
using namespace Corvanti::SupabaseClient;
using namespace Corvanti::SupabaseClient::Models;
using namespace Corvanti::SupabaseClient::Service::impl;
using namespace Corvanti::Testing;

namespace {
QList<QPair<QString, QString>> itemsOf(const HttpRequest &r)
{
    return r.queryItems();
}
using Items = QList<QPair<QString, QString>>;
} // namespace

TEST_F(BackendTest, CustomerListSendsScopeSearchOrderAndRange)
{
    server.route("GET", "/rest/v1/Customers",
                 HttpResponse::json(200, R"([{"id":9,"user_id":"s1","name":"li","parentId":"u1","remake_datas":)"
                                         R"([{"Remake":"r","createdAt":"2024-01-02T03:04:05Z"}]}])"));
    CusTomerService service(client);
    CustomerModel filter;
    filter.Name = QStringLiteral("li");
    // Scope 1 filters on parentId where scope 0 filters on user_id. The last two arguments are the
    // first and last row, both included, so 0 and 9 ask for ten rows.
    const auto rows = Testing::waitFor(service.GetCustomerList(filter, 1, QStringLiteral("u1"), 0, 9));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->first().Id, 9);
    ASSERT_TRUE(rows->first().remakeDatas);
    EXPECT_EQ(rows->first().remakeDatas->first().Remake, QStringLiteral("r"));

    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.query, "select=*&parentId=eq.u1&name=like.*li*&order=id.desc.nullsfirst");
    EXPECT_EQ(r.header("Range-Unit"), "items");
    // The page travels in this header, not as limit and offset items in the query.
    EXPECT_EQ(r.header("Range"), "0-9");
}

TEST_F(BackendTest, CustomerScopesAndSearchFields)
{
    server.route("GET", "/rest/v1/Customers", HttpResponse::json(200, "[]"));
    CusTomerService service(client);
    CustomerModel all; // empty search fields select the whole scope
    CustomerModel every;
    every.Name = QStringLiteral("n");
    every.country = QStringLiteral("中国");
    every.Email = QStringLiteral("@q.com");
    CustomerModel blank;
    // Assigning a null string counts as an empty search field, so the expected items below have no
    // name filter.
    blank.Name = QString();
    struct Case {
        CustomerModel filter;
        int scope;
        Items expected;
    };
    // Scope 2 keeps the user_id filter of scope 0 and adds is_share, which must not be 0. Items
    // are compared as a list, so their order counts too: scope, then name, country and email, then
    // the sorting.
    const QList<Case> cases = {
        {all, 0, {{"select", "*"}, {"user_id", "eq.u1"}, {"order", "id.desc.nullsfirst"}}},
        {blank, 2, {{"select", "*"}, {"user_id", "eq.u1"}, {"is_share", "neq.0"}, {"order", "id.desc.nullsfirst"}}},
        {every,
         0,
         {{"select", "*"},
          {"user_id", "eq.u1"},
          {"name", "like.*n*"},
          {"country", "like.*中国*"},
          {"email", "like.*@q.com*"},
          {"order", "id.desc.nullsfirst"}}},
    };
    for (const Case &c : cases) {
        server.clearRequests();
        Testing::waitFor(service.serachCusTomerList(c.filter, c.scope, QStringLiteral("u1")));
        const HttpRequest r = onlyRequest();
        EXPECT_EQ(itemsOf(r), c.expected) << r.query.toStdString();
        // Unlike GetCustomerList, this search asks for no range and so for every matching row.
        EXPECT_TRUE(r.header("Range").isEmpty());
    }
}

// A scope outside 0 to 2 is answered locally: the count is 0 and the lists come back without a
// value, which a caller can tell apart from an empty list.
TEST_F(BackendTest, UnknownScopeSendsNothing)
{
    CusTomerService service(client);
    EXPECT_EQ(Testing::waitFor(service.GetCustomerCount({}, 3, QStringLiteral("u1"))), 0);
    EXPECT_FALSE(Testing::waitFor(service.GetCustomerList({}, 3, QStringLiteral("u1"), 0, 9)));
    EXPECT_FALSE(Testing::waitFor(service.serachCusTomerList({}, -1, QStringLiteral("u1"))));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(BackendTest, CustomerCountIsExact)
{
    // The answer to a HEAD request has no body, so the 17 can only come from the header.
    server.route("HEAD", "/rest/v1/Customers", HttpResponse::json(200, "").header("Content-Range", "*/17"));
    CusTomerService service(client);
    EXPECT_EQ(Testing::waitFor(service.GetCustomerCount({}, 0, QStringLiteral("u1"))), 17);
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.method, "HEAD");
    EXPECT_EQ(r.header("Prefer"), "count=exact");
    EXPECT_EQ(r.queryItem(QStringLiteral("user_id")), QStringLiteral("eq.u1"));
}

TEST_F(BackendTest, CustomerByNameIsTheSignedInUsersOnlyMatch)
{
    CusTomerService service(client);
    // Nobody signed in: there is no owner to look under.
    EXPECT_THROW(Testing::waitFor(service.GetCustomerModelByName(QStringLiteral("Li"))), BackendException);
    EXPECT_EQ(server.requestCount(), 0);

    signIn();
    bool two = true;
    // The handler reads the flag on each request: first the 406 given for two matching rows, later
    // one bare object.
    server.setHandler([&two](const HttpRequest &) {
        return two ? HttpResponse::json(406, R"({"code":"PGRST116","details":"The result contains 2 rows"})")
                   : HttpResponse::json(200, R"({"id":4,"name":"Li"})");
    });
    EXPECT_FALSE(Testing::waitFor(service.GetCustomerModelByName(QStringLiteral("Li"))));
    // Read before the second lookup, while the server has recorded just one request.
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(itemsOf(r), (Items{{"select", "*"}, {"name", "eq.Li"}, {"user_id", "eq." + kUserId}}));
    EXPECT_EQ(r.header("Accept"), "application/vnd.pgrst.object+json");
    two = false;
    const auto one = Testing::waitFor(service.GetCustomerModelByName(QStringLiteral("Li")));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->Id, 4);
}

TEST_F(BackendTest, InsertedCustomerHasNoIdAndTheSignedInOwner)
{
    CusTomerService service(client);
    CustomerModel c;
    // The id and the owner set here must not reach the backend: the row is sent without an id and
    // with the signed-in user as its owner.
    c.Id = 77;
    c.UserId = QStringLiteral("someone-else");
    c.Name = QStringLiteral("Wang");
    EXPECT_THROW(Testing::waitFor(service.Insert(c)), BackendException);
    EXPECT_EQ(server.requestCount(), 0);

    signIn();
    server.route("POST", "/rest/v1/Customers", HttpResponse::json(201, R"([{"id":101,"name":"Wang"}])"));
    const auto stored = Testing::waitFor(service.Insert(c));
    ASSERT_TRUE(stored);
    // The result is the row as the backend stored it, so it has the new id 101 and not the 77
    // passed in.
    EXPECT_EQ(stored->Id, 101);
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(r.header("Prefer"), "return=representation");
    const Json::Value row = jsonOf(r.body);
    EXPECT_FALSE(row.contains("id"));
    EXPECT_EQ(row["user_id"], kUserId.toStdString());
    EXPECT_EQ(row["name"], "Wang");
    EXPECT_TRUE(row["email"].is_null()); // missing columns travel as null
    // The number of columns sent, with id not among them. A column added to what is written
    // changes it.
    EXPECT_EQ(row.size(), 22u);
}

TEST_F(BackendTest, UpsertDeleteAndBackgroundUpdateOfCustomers)
{
    server.route("POST", "/rest/v1/Customers", HttpResponse::json(201, R"([{"id":5}])"));
    server.route("DELETE", "/rest/v1/Customers", HttpResponse::json(204, ""));
    server.route("PATCH", "/rest/v1/Customers", HttpResponse::json(500, R"({"message":"down"})"));
    CusTomerService service(client);
    CustomerModel c;
    c.Id = 5;
    c.Name = QStringLiteral("Zhao");

    // UpdateCus is an upsert: it posts the whole row with its id in the body, and the Prefer
    // header checked below has an existing row merged.
    EXPECT_TRUE(Testing::waitFor(service.UpdateCus(c)));
    EXPECT_TRUE(Testing::waitFor(service.DeleteCus(5)));
    service.Update(c); // fails on the server; the caller hears nothing
    // Update gives the caller nothing to await, so the test has to wait until the server has seen
    // the third request.
    ASSERT_TRUE(server.waitForRequests(3));

    const auto r = server.requests();
    EXPECT_EQ(r[0].header("Prefer"), "resolution=merge-duplicates,return=representation");
    EXPECT_EQ(jsonOf(r[0].body)["id"], 5);
    EXPECT_EQ(r[1].method, "DELETE");
    EXPECT_EQ(r[1].query, "id=eq.5");
    EXPECT_EQ(r[2].method, "PATCH");
    EXPECT_EQ(r[2].query, "id=eq.5");
    // The row to patch is chosen by the id in the query; the body holds only the columns to
    // change.
    EXPECT_FALSE(jsonOf(r[2].body).contains("id"));
    EXPECT_EQ(jsonOf(r[2].body)["name"], "Zhao");
}

TEST_F(BackendTest, StatisticsProceduresPostPeriodAndUser)
{
    server.setHandler([](const HttpRequest &r) {
        // Only this procedure gets rows of its own; the other four receive the application row,
        // whatever they ask for.
        if (r.path.endsWith("/usersubcount"))
            return HttpResponse::json(200, R"([{"USER_NAME":"sub1","Customer_Count":4}])");
        return HttpResponse::json(
            200, R"([{"application":"WhatsApp","customer_count":3,"time_point":"2024-03-01T00:00:00+00:00"}])");
    });
    CusTomerService service(client);
    const auto groups = Testing::waitFor(service.selectgroup(QStringLiteral("week"), QStringLiteral("u1")));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].application, QStringLiteral("WhatsApp"));
    EXPECT_EQ(groups[0].customer_count, 3);
    // The answer has no such column, so the member stays at 0.
    EXPECT_EQ(groups[0].hour_of_day, 0);
    const auto subs = Testing::waitFor(service.selectUsersubCustomerCount(QStringLiteral("day"), QStringLiteral("u1")));
    ASSERT_EQ(subs.size(), 1);
    // The columns arrive as USER_NAME and Customer_Count, in a different case from the members
    // they fill.
    EXPECT_EQ(subs[0].user_name, QStringLiteral("sub1"));
    EXPECT_EQ(subs[0].customer_count, 4);
    // The results of these three calls are ignored; only the procedure paths checked at the end
    // matter.
    Testing::waitFor(service.selectUser(QStringLiteral("month"), QStringLiteral("u1")));
    Testing::waitFor(service.selectgroupsub(QStringLiteral("month"), QStringLiteral("u1")));
    Testing::waitFor(service.selectUsersub(QStringLiteral("month"), QStringLiteral("u1")));

    const auto r = server.requests();
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].path, "/rest/v1/rpc/get_customer_count_by_application1");
    // Compared as text, so the order of the two keys is fixed as well.
    EXPECT_EQ(r[0].body, R"({"time_period":"week","userid":"u1"})");
    EXPECT_EQ(r[1].path, "/rest/v1/rpc/usersubcount");
    EXPECT_EQ(r[2].path, "/rest/v1/rpc/get_customer_count_by_user5");
    EXPECT_EQ(r[3].path, "/rest/v1/rpc/get_customer_count_by_application_sub2");
    EXPECT_EQ(r[4].path, "/rest/v1/rpc/get_customer_count_by_user_sub1");
}

// With a messenger given, several matches are no obstacle: sorting by ascending id and taking one
// row picks the lowest id. The lookup by name alone returns nothing in that case.
TEST_F(BackendTest, CustomerOfAContactIsTheOwnersOldestOnThatMessenger)
{
    CusTomerService service(client);
    EXPECT_THROW(Testing::waitFor(service.GetCustomerModelByName(QStringLiteral("Li"), QStringLiteral("WhatsApp"))),
                 BackendException);
    signIn();
    bool found3 = true;
    server.setHandler([&found3](const HttpRequest &) {
        return HttpResponse::json(200, found3 ? R"([{"id":3,"name":"Li"}])" : "[]");
    });
    const auto found =
        Testing::waitFor(service.GetCustomerModelByName(QStringLiteral("Li"), QStringLiteral("WhatsApp")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Id, 3);
    const HttpRequest r = onlyRequest();
    EXPECT_EQ(itemsOf(r), (Items{{"select", "*"},
                                 {"name", "eq.Li"},
                                 {"user_id", "eq." + kUserId},
                                 {"application", "eq.WhatsApp"},
                                 {"order", "id.asc.nullslast"}}));
    // Both ends of the range are included, so 0-0 is exactly the first row.
    EXPECT_EQ(r.header("Range"), "0-0");
    found3 = false;
    // An empty array gives an empty result, not an exception.
    EXPECT_FALSE(Testing::waitFor(service.GetCustomerModelByName(QStringLiteral("Li"), QStringLiteral("Line"))));
}

// An unset remark list and an empty one mean different things. Unset leaves the column out of the
// upsert, so the merge does not touch the stored remarks; an empty list is sent as an array and
// replaces them. A null for the unset case would overwrite them as well.
TEST_F(BackendTest, CustomerUpdateWithoutRemarksLeavesThemStored)
{
    server.route("POST", "/rest/v1/Customers", HttpResponse::json(201, R"([{"id":5}])"));
    CusTomerService service(client);
    CustomerModel c;
    c.Id = 5;
    EXPECT_TRUE(Testing::waitFor(service.UpdateCus(c)));
    c.remakeDatas = QList<RemakeItem>{};
    EXPECT_TRUE(Testing::waitFor(service.UpdateCus(c)));
    const auto r = server.requests();
    ASSERT_EQ(r.size(), 2);
    EXPECT_FALSE(jsonOf(r[0].body).contains("remake_datas"));
    EXPECT_TRUE(jsonOf(r[1].body)["remake_datas"].is_array());
}

#include "core/backend/impl/ServiceImpl.h"

#include "common/Logging.h"
#include "common/Tasks.h"

namespace Corvanti::SupabaseClient::Service::impl {

using Models::Text;

namespace {

bool hasText(const Text &t)
{
    return t && !t->isEmpty();
}

// The customer filter: the scope of ConcatType, then the optional search conditions, newest first.
// No table for an unknown scope.
std::optional<Table<CustomerModel>> customerQuery(BackendClient *client, const CustomerModel &filter, int concatType,
                                                  const QString &userid)
{
    Table<CustomerModel> table = client->From<CustomerModel>();
    switch (concatType) {
    case 0:
        table.Eq(QStringLiteral("user_id"), userid);
        break;
    case 1:
        table.Eq(QStringLiteral("parentId"), userid);
        break;
    case 2:
        table.Eq(QStringLiteral("user_id"), userid).Neq(QStringLiteral("is_share"), 0);
        break;
    default:
        return std::nullopt;
    }
    if (hasText(filter.Name))
        table.Like(QStringLiteral("name"), LikePattern::Contains(*filter.Name));
    if (hasText(filter.country))
        table.Like(QStringLiteral("country"), LikePattern::Contains(*filter.country));
    if (hasText(filter.Email))
        table.Like(QStringLiteral("email"), LikePattern::Contains(*filter.Email));
    table.Order(QStringLiteral("id"), Ordering::Descending, NullPosition::First);
    return table;
}

bool is2xx(int status)
{
    return status >= 200 && status < 300;
}

Json::Value periodParameters(const QString &timePeriod, const QString &userid)
{
    Json::Value p = Json::Value::object();
    p["time_period"] = timePeriod.toStdString();
    p["userid"] = userid.toStdString();
    return p;
}

template <typename Row>
QCoro::Task<QList<Row>> callProcedure(std::shared_ptr<BackendClient> client, QString name, QString timePeriod,
                                      QString userid)
{
    const Json::Value result = co_await client->Rpc(name, periodParameters(timePeriod, userid));
    co_return Json::read<QList<Row>>(result, rowOptions());
}

QCoro::Task<void> updateInBackground(std::shared_ptr<BackendClient> client, CustomerModel customer)
{
    co_await client->From<CustomerModel>().Update(customer);
}

} // namespace

QCoro::Task<std::optional<CustomerModel>> CusTomerService::GetCustomerModelByName(QString name)
{
    auto client = m_client;
    // Only the signed-in user's own records: another user's customer of the same name is not ours.
    const auto user = client->CurrentUser();
    if (!user)
        throw BackendException(0, QStringLiteral("no user is signed in"));
    co_return co_await client->From<CustomerModel>()
        .Eq(QStringLiteral("name"), name)
        .Eq(QStringLiteral("user_id"), user->Id)
        .Single();
}

QCoro::Task<std::optional<CustomerModel>> CusTomerService::GetCustomerModelByName(QString name, QString application)
{
    auto client = m_client;
    const auto user = client->CurrentUser();
    if (!user)
        throw BackendException(0, QStringLiteral("no user is signed in"));
    const QList<CustomerModel> rows = co_await client->From<CustomerModel>()
                                          .Eq(QStringLiteral("name"), name)
                                          .Eq(QStringLiteral("user_id"), user->Id)
                                          .Eq(QStringLiteral("application"), application)
                                          .Order(QStringLiteral("id"), Ordering::Ascending, NullPosition::Last)
                                          .Range(0, 0)
                                          .Get();
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<std::optional<QList<CustomerModel>>>
CusTomerService::GetCustomerList(CustomerModel customerModel, int ConcatType, QString userid, int offset, int offsetEnd)
{
    auto client = m_client;
    auto query = customerQuery(client.get(), customerModel, ConcatType, userid);
    if (!query)
        co_return std::nullopt;
    co_return co_await query->Range(offset, offsetEnd).Get();
}

QCoro::Task<int> CusTomerService::GetCustomerCount(CustomerModel customerModel, int ConcatType, QString userid)
{
    auto client = m_client;
    auto query = customerQuery(client.get(), customerModel, ConcatType, userid);
    if (!query)
        co_return 0;
    co_return co_await query->Count();
}

QCoro::Task<std::optional<QList<CustomerModel>>> CusTomerService::serachCusTomerList(CustomerModel customerModel,
                                                                                     int ConcatType, QString userid)
{
    auto client = m_client;
    auto query = customerQuery(client.get(), customerModel, ConcatType, userid);
    if (!query)
        co_return std::nullopt;
    co_return co_await query->Get();
}

QCoro::Task<std::optional<CustomerModel>> CusTomerService::Insert(CustomerModel customerModel)
{
    auto client = m_client;
    const auto user = client->CurrentUser();
    if (!user)
        throw BackendException(0, QStringLiteral("no user is signed in"));
    customerModel.UserId = user->Id;
    const QList<CustomerModel> rows = co_await client->From<CustomerModel>().Insert(customerModel, true);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

void CusTomerService::Update(CustomerModel customerModel)
{
    fireAndForget(updateInBackground(m_client, std::move(customerModel)), QStringLiteral("Update"));
}

QCoro::Task<bool> CusTomerService::DeleteCus(int id)
{
    auto client = m_client;
    const RestResponse response = co_await client->From<CustomerModel>().Delete(QString::number(id));
    co_return is2xx(response.status);
}

QCoro::Task<bool> CusTomerService::UpdateCus(CustomerModel customerModel)
{
    auto client = m_client;
    const char *keep = customerModel.remakeDatas ? nullptr : "remake_datas";
    const auto result = co_await client->From<CustomerModel>().Upsert(customerModel, keep);
    co_return is2xx(result.status);
}

QCoro::Task<QList<GroupModel>> CusTomerService::selectgroup(QString timePeriod, QString userid)
{
    return callProcedure<GroupModel>(m_client, QStringLiteral("get_customer_count_by_application1"), timePeriod,
                                     userid);
}

QCoro::Task<QList<GroupModel>> CusTomerService::selectUser(QString timePeriod, QString userid)
{
    return callProcedure<GroupModel>(m_client, QStringLiteral("get_customer_count_by_user5"), timePeriod, userid);
}

QCoro::Task<QList<GroupModel>> CusTomerService::selectgroupsub(QString timePeriod, QString userid)
{
    return callProcedure<GroupModel>(m_client, QStringLiteral("get_customer_count_by_application_sub2"), timePeriod,
                                     userid);
}

QCoro::Task<QList<GroupModel>> CusTomerService::selectUsersub(QString timePeriod, QString userid)
{
    return callProcedure<GroupModel>(m_client, QStringLiteral("get_customer_count_by_user_sub1"), timePeriod, userid);
}

QCoro::Task<QList<UserSubCountModel>> CusTomerService::selectUsersubCustomerCount(QString timePeriod, QString userid)
{
    return callProcedure<UserSubCountModel>(m_client, QStringLiteral("usersubcount"), timePeriod, userid);
}

} // namespace Corvanti::SupabaseClient::Service::impl

#include "core/backend/impl/ServiceImpl.h"

#include "common/Logging.h"
#include "common/Tasks.h"

namespace Corvanti::SupabaseClient::Service::impl {

namespace {
using Column = QPair<QString, Json::Value>;

QCoro::Task<void> changePasswordInBackground(std::shared_ptr<BackendClient> client, QString password)
{
    UserAttributes attributes;
    attributes.Password = password;
    attributes.Data = Json::Value::object();
    co_await client->UpdateUser(std::move(attributes));
}
} // namespace

QCoro::Task<std::optional<UserProfilesModel>> UserProfilesService::Insert(UserProfilesModel userProfilesModel)
{
    auto client = m_client;
    const auto result = co_await client->From<UserProfilesModel>().Upsert(userProfilesModel);
    if (result.rows.isEmpty())
        co_return std::nullopt;
    co_return result.rows.first();
}

QCoro::Task<QList<UserProfilesModel>> UserProfilesService::UserProfilesByParentId(QString parentId)
{
    auto client = m_client;
    co_return co_await client->From<UserProfilesModel>().Eq(QStringLiteral("parent"), parentId).Get();
}

QCoro::Task<std::optional<UserProfilesModel>> UserProfilesService::UserProfilesModelById(QString Id)
{
    auto client = m_client;
    co_return co_await client->From<UserProfilesModel>().Eq(QStringLiteral("id"), Id).Single();
}

QCoro::Task<int> UserProfilesService::OnlineUser(QString userId)
{
    auto client = m_client;
    co_return co_await client->From<UserProfilesModel>()
        .Eq(QStringLiteral("parent"), userId)
        .Eq(QStringLiteral("Client_isOnline"), 1)
        .Count();
}

QCoro::Task<void> UserProfilesService::UpdateClientInfo(QString userId, QString appVersion, QString operatingSystem,
                                                        QString registrationIp)
{
    auto client = m_client;
    QList<Column> columns;
    columns.append(Column(QStringLiteral("app_version"), Json::Value(appVersion.toStdString())));
    columns.append(Column(QStringLiteral("operating_system"), Json::Value(operatingSystem.toStdString())));
    columns.append(Column(QStringLiteral("registration_ip"), Json::Value(registrationIp.toStdString())));
    co_await client->From<UserProfilesModel>().Eq(QStringLiteral("id"), userId).Set(columns);
}

void UserProfilesService::ChangePassword(QString password)
{
    fireAndForget(changePasswordInBackground(m_client, std::move(password)), QStringLiteral("ChangePassword"));
}

QCoro::Task<void> UserProfilesService::ChangePasswordAsync(QString password)
{
    return changePasswordInBackground(m_client, std::move(password));
}

} // namespace Corvanti::SupabaseClient::Service::impl

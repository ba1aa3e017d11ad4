#include "core/backend/impl/ServiceImpl.h"

namespace Corvanti::SupabaseClient::Service::impl {

namespace {
bool is2xx(int status)
{
    return status >= 200 && status < 300;
}
} // namespace

QCoro::Task<QList<QuickReplyModel>> QuickReplyService::GetQuickReplyList(QString userId, bool IsPublic, QString lable,
                                                                         QString name)
{
    auto client = m_client;
    if (!IsPublic && userId.isEmpty()) {
        // Private replies are only ever the signed-in user's, never everybody's.
        const auto user = client->CurrentUser();
        if (!user || user->Id.isEmpty())
            co_return {};
        userId = user->Id;
    }
    auto table = client->From<QuickReplyModel>();
    table.Eq(QStringLiteral("is_public"), IsPublic ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    if (!lable.isEmpty())
        table.Eq(QStringLiteral("label"), lable);
    if (!name.isEmpty())
        table.Like(QStringLiteral("name"), LikePattern::Contains(name));
    if (!IsPublic)
        table.Eq(QStringLiteral("user_id"), userId);
    co_return co_await table.Get();
}

QCoro::Task<QList<QuickReplyModel>> QuickReplyService::GetQuickReplyLable(QString userId, bool IsPublic)
{
    auto client = m_client;
    co_return co_await client->From<QuickReplyModel>()
        .Eq(QStringLiteral("is_public"), IsPublic ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))
        .Eq(QStringLiteral("user_id"), userId)
        .Get();
}

QCoro::Task<QList<QuickReplyModel>> QuickReplyService::GetQuickReplyList()
{
    auto client = m_client;
    co_return co_await client->From<QuickReplyModel>().Get();
}

QCoro::Task<std::optional<QuickReplyModel>> QuickReplyService::Insert(QuickReplyModel quickReplyModel)
{
    auto client = m_client;
    if (quickReplyModel.user_id.isNull()) {
        if (const auto user = client->CurrentUser()) {
            const QUuid id = QUuid::fromString(user->Id);
            if (!id.isNull())
                quickReplyModel.user_id = id;
        }
    }
    const QList<QuickReplyModel> rows = co_await client->From<QuickReplyModel>().Insert(quickReplyModel, true);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<bool> QuickReplyService::UpdateQuickReply(QuickReplyModel quickReplyModel)
{
    auto client = m_client;
    const RestResponse response = co_await client->From<QuickReplyModel>().Update(quickReplyModel);
    co_return is2xx(response.status);
}

QCoro::Task<bool> QuickReplyService::DeleteQuickReply(int id)
{
    auto client = m_client;
    const RestResponse response = co_await client->From<QuickReplyModel>().Delete(QString::number(id));
    co_return is2xx(response.status);
}

} // namespace Corvanti::SupabaseClient::Service::impl

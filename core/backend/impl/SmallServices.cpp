#include "core/backend/impl/ServiceImpl.h"

#include "common/Logging.h"
#include "common/Tasks.h"

namespace Corvanti::SupabaseClient::Service::impl {

namespace {
QCoro::Task<void> addInBackground(std::shared_ptr<BackendClient> client, ChatHistoryModel model)
{
    co_await client->From<ChatHistoryModel>().Insert(model, false);
}
} // namespace

void ChatHistoryService::AddChatHistory(ChatHistoryModel model)
{
    fireAndForget(addInBackground(m_client, std::move(model)), QStringLiteral("AddChatHistory"));
}

QCoro::Task<QList<AppVersionModel>> AppVersionService::AppVersionModelList()
{
    auto client = m_client;
    co_return co_await client->From<AppVersionModel>()
        .Order(QStringLiteral("CreatedTime"), Ordering::Descending, NullPosition::First)
        .Get();
}

QCoro::Task<QList<PromotionNoticeModel>> PromotionNoticeService::PromotionNoticeList()
{
    auto client = m_client;
    // Drafts are not announcements yet: only published rows reach the users.
    co_return co_await client->From<PromotionNoticeModel>()
        .Eq(QStringLiteral("is_published"), QStringLiteral("true"))
        .Order(QStringLiteral("created_at"), Ordering::Descending, NullPosition::First)
        .Get();
}

} // namespace Corvanti::SupabaseClient::Service::impl

#include "shell/tools/QuickReplyVM.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/tools/UserCenterVM.h"

#include <QPointer>

namespace Corvanti::Tools {

using SupabaseClient::Models::QuickReplyModel;

namespace {
QString currentUserId()
{
    return Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId;
}
} // namespace

QuickReplyEvents &QuickReplyEvents::Instance()
{
    static QuickReplyEvents events;
    return events;
}

QuickReplyVM::QuickReplyVM(std::shared_ptr<SupabaseClient::Service::IQuickReplyService> service, QObject *parent)
    : ObservableObject(parent), m_service(std::move(service))
{
    connect(&QuickReplyEvents::Instance(), &QuickReplyEvents::Changed, this,
            [this] { fireAndForget(GetQuickReplyList(), QStringLiteral("reloading the quick replies")); });
}

QCoro::Task<void> QuickReplyVM::Init()
{
    QPointer<QuickReplyVM> self(this);
    const QString user = currentUserId();
    const bool isPublic = IsPublic();
    if (!m_service)
        co_return; // signed out or started without the backend: nothing to list
    const QList<QuickReplyModel> rows = co_await m_service->GetQuickReplyLable(user, isPublic);
    if (!self)
        co_return;
    QStringList labels;
    for (const QuickReplyModel &row : rows) {
        const QString label = row.label.value_or(QString());
        if (!labels.contains(label))
            labels << label;
    }
    setLables(labels);
    setIsPublic(true);
}

QCoro::Task<void> QuickReplyVM::GetQuickReplyList()
{
    QPointer<QuickReplyVM> self(this);
    const QString user = currentUserId();
    const bool isPublic = IsPublic();
    const QString label = SelectLable();
    const QString name = SelectName();
    if (!m_service)
        co_return;
    const QList<QuickReplyModel> rows = co_await m_service->GetQuickReplyList(user, isPublic, label, name);
    if (!self)
        co_return;
    QList<QuickReplyItemVM> items;
    for (const QuickReplyModel &row : rows) {
        QuickReplyItemVM item;
        item.Label = row.label.value_or(QString());
        item.Name = row.name.value_or(QString());
        item.Content = row.content.value_or(QString());
        items.append(item);
    }
    m_datas = items;
    emit DatasChanged();
}

QuickReplyEditWindowVM::QuickReplyEditWindowVM(UserCenterVM *userCenterVm, const std::optional<QuickReplyModel> &row,
                                               QObject *parent)
    : ObservableObject(parent), m_userCenter(userCenterVm)
{
    if (!userCenterVm)
        throw ArgumentException(QStringLiteral("userCenterVm"));
    if (!row) {
        m_CreatedAt = QDateTime::currentDateTime();
        m_ReplyType = QStringLiteral("text");
        m_IsPublic = true;
        return;
    }
    m_Id = row->id;
    m_CreatedAt = row->created_at;
    m_Image = row->image.value_or(QString());
    m_Name = row->name.value_or(QString());
    m_Label = row->label.value_or(QString());
    const QString type = row->type.value_or(QString());
    m_ReplyType = type.trimmed().isEmpty() ? QStringLiteral("text") : type;
    m_Content = row->content.value_or(QString());
    m_IsPublic = row->is_public;
}

QCoro::Task<bool> QuickReplyEditWindowVM::TrySubmitAsync()
{
    QuickReplyModel record;
    record.id = Id();
    record.created_at = CreatedAt();
    record.name = Name();
    record.label = Label();
    record.type = ReplyType();
    record.content = Content();
    record.image = Image();
    record.is_public = IsPublic();
    const bool saved = co_await m_userCenter->SaveQuickReplyAsync(&record);
    co_return saved;
}

} // namespace Corvanti::Tools

#include "shell/mainwindow/MainWindowVM.h"

#include "core/backend/Services.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "shell/mainwindow/HomeListVM.h"
#include "shell/pages/BaseAppVM.h"

#include <utility>

namespace Corvanti::ViewModel {

namespace {

QString userId()
{
    return Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId;
}

} // namespace

MainWindowVM::MainWindowVM(std::shared_ptr<Core::Service::IChatListService> chatListService,
                           std::shared_ptr<Core::Store::DocumentStore> store, QObject *parent)
    : MainWindowVM(std::move(chatListService), nullptr, nullptr, std::move(store), parent)
{}

MainWindowVM::MainWindowVM(std::shared_ptr<Core::Service::IChatListService> chatListService,
                           std::shared_ptr<PromotionNotices> promotionNoticeService,
                           std::shared_ptr<UserProfiles> userProfilesService,
                           std::shared_ptr<Core::Store::DocumentStore> store, QObject *parent)
    : ObservableObject(parent),
      m_chats(std::move(chatListService)),
      m_notices(std::move(promotionNoticeService)),
      m_profiles(std::move(userProfilesService)),
      m_store(std::move(store))
{
    m_RightViewType = enumRightView::None;
    m_RightViewVisibility = Visibility::Collapsed;
    const QList<Core::Models::ChatListModel> rows =
        m_chats ? m_chats->ListChat(userId()) : QList<Core::Models::ChatListModel>();
    for (const auto &row : rows) {
        if (BaseAppVM *vm = CreateAppVM(row))
            AppList.append(vm);
    }
    // The announcements read in the interface language of the moment, as they read after a start
    // in it: a change of language picks each one's title and text in the new one.
    connect(&Core::Utils::Globals::Instance(), &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("GlobalCultureName") && !m_noticeRows.isEmpty())
            showNotices();
    });
}

MainWindowVM::~MainWindowVM() = default;

BaseAppVM *MainWindowVM::CreateAppVM(const Core::Models::ChatListModel &row)
{
    const std::optional<enumAppType> type = ParseEnumAppType(row.AppType);
    if (row.AppType.isEmpty() || !type)
        return nullptr;
    auto *vm = new BaseAppVM(m_store, this);
    vm->setID(row.ID);
    vm->setAppType(*type);
    vm->setAppOrder(row.AppOrder);
    vm->setAppName(row.AppName);
    vm->setAppGroup(row.AppGroup);
    vm->setCurrentUser(row.CurrentUser);
    return vm;
}

void MainWindowVM::setCurrentAppType(AppItemVM *entry)
{
    if (m_CurrentAppType == entry)
        return;
    emit PropertyChanging(QStringLiteral("CurrentAppType"));
    m_CurrentAppType = entry;
    emit PropertyChanged(QStringLiteral("CurrentAppType"));
}

void MainWindowVM::UpdateList()
{
    const QString user = userId();
    QList<Core::Models::ChatListModel> rows = m_chats->ListChat(user);
    for (auto &row : rows) {
        for (const BaseAppVM *vm : std::as_const(AppList)) {
            if (vm->ID() == row.ID) {
                row.UserId = user;
                row.AppOrder = vm->AppOrder();
                row.AppName = vm->AppName();
                row.AppGroup = vm->AppGroup();
                break;
            }
        }
    }
    m_chats->UpdateList(rows);
}

std::optional<Core::Models::ChatListModel> MainWindowVM::GetChat(const QString &id)
{
    return m_chats->GetChat(id);
}

void MainWindowVM::RemoveChat(const QString &id)
{
    m_chats->RemoveChat(id);
}

QCoro::Task<void> MainWindowVM::changePassword(const QString &password)
{
    if (!m_profiles)
        throw InvalidOperationException(QStringLiteral("未连接到账户服务。"));
    return m_profiles->ChangePasswordAsync(password);
}

QString MainWindowVM::RightViewTitleOf(enumRightView kind)
{
    switch (kind) {
    case enumRightView::QuickReply:
        return QStringLiteral("快捷回复");
    case enumRightView::TranslationSettings:
        return QStringLiteral("翻译设置");
    case enumRightView::FanRemark:
        return QStringLiteral("粉丝备注");
    case enumRightView::AIResponder:
        return QStringLiteral("AI回复");
    case enumRightView::ProxySettings:
        return QStringLiteral("代理设置");
    case enumRightView::AutoReply:
        return QStringLiteral("自动回复");
    case enumRightView::GroupMessage:
        return QStringLiteral("群发消息");
    case enumRightView::Lumero:
        return QStringLiteral("AI翻译");
    case enumRightView::None:
    case enumRightView::TransTest:
        break;
    }
    return {};
}

void MainWindowVM::ToggleRightView(enumRightView kind)
{
    if (RightViewType() == kind) {
        CloseRightView();
        return;
    }
    setRightViewTitle(Core::Utils::T::L(QStringLiteral("MainWindow"), RightViewTitleOf(kind)));
    setRightViewType(kind);
    setRightViewVisibility(Visibility::Visible);
}

void MainWindowVM::CloseRightView()
{
    setRightViewVisibility(Visibility::Collapsed);
    setRightViewType(enumRightView::None);
}

void MainWindowVM::QuickReply()
{
    ToggleRightView(enumRightView::QuickReply);
}
void MainWindowVM::TranslationSettings()
{
    ToggleRightView(enumRightView::TranslationSettings);
}
void MainWindowVM::FanRemark()
{
    ToggleRightView(enumRightView::FanRemark);
}
void MainWindowVM::AIResponder()
{
    ToggleRightView(enumRightView::AIResponder);
}
void MainWindowVM::ProxySettings()
{
    ToggleRightView(enumRightView::ProxySettings);
}
void MainWindowVM::AutoReply()
{
    ToggleRightView(enumRightView::AutoReply);
}
void MainWindowVM::GroupMessage()
{
    ToggleRightView(enumRightView::GroupMessage);
}
void MainWindowVM::Lumero()
{
    ToggleRightView(enumRightView::Lumero);
}

void MainWindowVM::showNotices()
{
    const bool chinese = Core::Utils::Globals::Instance().GlobalCultureName() == QLatin1String("zh-CN");
    // The new entries are handed to the views before the old ones go: a list that still shows one
    // (its selected entry) never reads a deleted one.
    const QList<HomeListVM *> old = std::exchange(m_Datas, {});
    for (const auto &row : std::as_const(m_noticeRows)) {
        const QString title = (chinese ? row.title_zh : row.title_en).value_or(QString());
        if (title.isEmpty())
            continue;
        auto *entry = new HomeListVM(this);
        entry->setTitle(title);
        entry->setPromotionNotice((chinese ? row.content_zh : row.content_en).value_or(QString()));
        entry->setCratedTime(row.created_at.toString(QStringLiteral("yyyy年MM月dd日")));
        entry->setid(row.Id.value_or(QString()));
        m_Datas.append(entry);
    }
    RaisePropertyChanged(QStringLiteral("Datas"));
    for (HomeListVM *entry : old)
        entry->deleteLater();
}

QCoro::Task<void> MainWindowVM::Init()
{
    if (m_notices) {
        QPointer<MainWindowVM> self(this);
        QCoro::Task<QList<SupabaseClient::Models::PromotionNoticeModel>> noticesTask = m_notices->PromotionNoticeList();
        const QList<SupabaseClient::Models::PromotionNoticeModel> rows = co_await noticesTask;
        if (!self)
            co_return;
        if (!rows.isEmpty()) {
            m_noticeRows = rows;
            showNotices();
        }
    }
    if (m_profiles) {
        QPointer<MainWindowVM> self(this);
        const QString user = userId();
        QCoro::Task<std::optional<SupabaseClient::Models::UserProfilesModel>> profileTask =
            m_profiles->UserProfilesModelById(user);
        const std::optional<SupabaseClient::Models::UserProfilesModel> profile = co_await profileTask;
        if (!self)
            co_return;
        QCoro::Task<int> onlineTask = m_profiles->OnlineUser(user);
        const int online = co_await onlineTask;
        if (!self)
            co_return;
        setonLine(QString::number(online + 1) + QStringLiteral("个"));
        const QString avatar = profile ? profile->avatar_url.value_or(QString()) : QString();
        if (!avatar.isEmpty()) {
            const QString fill = QStringLiteral("url(") + avatar + QStringLiteral(") Clamp Fill");
            setUserAvatar(fill);
            Core::Utils::CurrentUserUtil::Instance().setUserAvatar(fill);
        }
    }
}

} // namespace Corvanti::ViewModel

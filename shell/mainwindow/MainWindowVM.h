#pragma once
// The main window's view model: one account view model per saved account of the signed-in user, the
// selected left-column entry, the right-side panel's routing, the day/night flag and what the home
// page shows (announcements, avatar, online count).

#include "common/viewmodel/ObservableObject.h"
#include "core/backend/Models.h"
#include "core/models/LocalModels.h"
#include "core/state/AppItemVM.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

namespace Corvanti::Core::Service {
class IChatListService;
}
namespace Corvanti::Core::Store {
class DocumentStore;
}
namespace Corvanti::SupabaseClient::Service {
class IPromotionNoticeService;
class IUserProfilesService;
} // namespace Corvanti::SupabaseClient::Service

namespace Corvanti::ViewModel {

class BaseAppVM;
class HomeListVM;

enum class enumRightView : qint32 {
    None = 0,
    QuickReply = 1,
    TranslationSettings = 2,
    FanRemark = 3,
    AIResponder = 4,
    ProxySettings = 5,
    AutoReply = 6,
    GroupMessage = 7,
    Lumero = 8,
    TransTest = 9,
};

enum class Visibility { Visible, Hidden, Collapsed };

class MainWindowVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(Corvanti::ViewModel::AppItemVM *CurrentAppType READ CurrentAppType WRITE setCurrentAppType)
    Q_PROPERTY(bool LightOrDark READ LightOrDark WRITE setLightOrDark)
    Q_PROPERTY(QString RightViewTitle READ RightViewTitle WRITE setRightViewTitle)
    Q_PROPERTY(QString onLine READ onLine WRITE setonLine)
    Q_PROPERTY(QString UserAvatar READ UserAvatar WRITE setUserAvatar)
    CORVANTI_OBSERVABLE(enumRightView, RightViewType)
    CORVANTI_OBSERVABLE(Visibility, RightViewVisibility)
    CORVANTI_OBSERVABLE(QString, RightViewTitle)
    CORVANTI_OBSERVABLE(QString, UserAvatar)
public:
    using PromotionNotices = SupabaseClient::Service::IPromotionNoticeService;
    using UserProfiles = SupabaseClient::Service::IUserProfilesService;

    // Builds AppList from the signed-in user's saved accounts; the account view models open their
    // settings in `store` (the process's store when none is given). Without the backend services
    // Init loads nothing.
    MainWindowVM(std::shared_ptr<Core::Service::IChatListService> chatListService,
                 std::shared_ptr<PromotionNotices> promotionNoticeService,
                 std::shared_ptr<UserProfiles> userProfilesService,
                 std::shared_ptr<Core::Store::DocumentStore> store = nullptr, QObject *parent = nullptr);
    explicit MainWindowVM(std::shared_ptr<Core::Service::IChatListService> chatListService,
                          std::shared_ptr<Core::Store::DocumentStore> store = nullptr, QObject *parent = nullptr);
    ~MainWindowVM() override;

    // One view model per account, in stored order; the workspace adds and removes entries directly.
    // The view models are children of this object.
    QList<BaseAppVM *> AppList;

    AppItemVM *CurrentAppType() const { return m_CurrentAppType; }
    void setCurrentAppType(AppItemVM *entry);

    bool LightOrDark() const { return m_LightOrDark; }
    void setLightOrDark(bool value) { SetProperty(m_LightOrDark, value, "LightOrDark"); }
    QString onLine() const { return m_onLine; }
    void setonLine(const QString &value) { SetProperty(m_onLine, value, "onLine"); }

    // The announcements, children of this object; replaced as a whole by Init.
    const QList<HomeListVM *> &Datas() const { return m_Datas; }

    // Loads the announcements, then the user's profile and the online count. A backend failure ends
    // the call with it; what was set before stays.
    QCoro::Task<void> Init();

    // Writes order, name and group of every listed account back to its stored row.
    void UpdateList();
    std::optional<Core::Models::ChatListModel> GetChat(const QString &id);
    void RemoveChat(const QString &id);
    // Awaits the backend's answer; without the profile service it fails at once.
    QCoro::Task<void> changePassword(const QString &password);

    // The right-side panel: a toggle of the open kind closes it, any other switches it in place.
    void QuickReply();
    void TranslationSettings();
    void FanRemark();
    void AIResponder();
    void ProxySettings();
    void AutoReply();
    void GroupMessage();
    void Lumero();
    void CloseRightView();
    void ToggleRightView(enumRightView kind);
    static QString RightViewTitleOf(enumRightView kind);

    // A new account view model for a stored row; none when the row's kind does not parse.
    BaseAppVM *CreateAppVM(const Core::Models::ChatListModel &row);

private:
    // The announcements of the rows last loaded, in the interface language.
    void showNotices();

    std::shared_ptr<Core::Service::IChatListService> m_chats;
    std::shared_ptr<PromotionNotices> m_notices;
    std::shared_ptr<UserProfiles> m_profiles;
    std::shared_ptr<Core::Store::DocumentStore> m_store;
    QPointer<AppItemVM> m_CurrentAppType;
    bool m_LightOrDark = true;
    QString m_onLine = QStringLiteral("0");
    QList<HomeListVM *> m_Datas;
    QList<SupabaseClient::Models::PromotionNoticeModel> m_noticeRows;
};

} // namespace Corvanti::ViewModel

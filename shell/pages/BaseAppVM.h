#pragma once
// The view model of one hosted account: the data context of its page, whose product scripts call its
// host functions by name through its PageHost (the page's script bridge, in the application world only).
//
// This holds the account's state and the effective translation settings of the open conversation;
// the translating host functions join it with the page's translation features.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"
#include "core/models/enumAppType.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace Corvanti::Core::Store {
class DocumentStore;
}
namespace Corvanti::Core::Service {
class TranslateService;
class LumeroServices;
} // namespace Corvanti::Core::Service

namespace Corvanti::ViewModel {

class PageHost;

struct TranslationSettingsChangedEventArgs {
    std::optional<QString> UserName; // absent: the whole account
    QString Name;
    QString Value;
};

class BaseAppVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(int AppOrder READ AppOrder WRITE setAppOrder)
    Q_PROPERTY(Corvanti::ViewModel::enumAppType AppType READ AppType WRITE setAppType)
    Q_PROPERTY(QString AppGroup READ AppGroup WRITE setAppGroup)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(QString CurrentUser READ CurrentUser WRITE setCurrentUser)
    Q_PROPERTY(QString ProxyIP READ ProxyIP WRITE setProxyIP)
    Q_PROPERTY(QString CurrentContact READ CurrentContact WRITE setCurrentContact)
    Q_PROPERTY(bool IsOpenAIReply READ IsOpenAIReply WRITE setIsOpenAIReply)
    Q_PROPERTY(QString TransRoute READ TransRoute WRITE setTransRoute)
    Q_PROPERTY(bool SendInterceptChinese READ SendInterceptChinese WRITE setSendInterceptChinese)
    Q_PROPERTY(bool AutoTranslateReceive READ AutoTranslateReceive WRITE setAutoTranslateReceive)
    Q_PROPERTY(bool TranslateSend READ TranslateSend WRITE setTranslateSend)
    Q_PROPERTY(bool SendAfterConfirmation READ SendAfterConfirmation WRITE setSendAfterConfirmation)
    Q_PROPERTY(bool AutoTranslateGroupReceive READ AutoTranslateGroupReceive WRITE setAutoTranslateGroupReceive)
    Q_PROPERTY(bool TranslateHistory READ TranslateHistory WRITE setTranslateHistory)
    Q_PROPERTY(bool GroupMultiFunctional READ GroupMultiFunctional WRITE setGroupMultiFunctional)
    Q_PROPERTY(QString LangTarget READ LangTarget WRITE setLangTarget)
    Q_PROPERTY(QString SendLangTarget READ SendLangTarget WRITE setSendLangTarget)
    Q_PROPERTY(QString FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE setFontSize)
    Q_PROPERTY(bool FinishLoadedApp READ FinishLoadedApp WRITE setFinishLoadedApp)
    Q_PROPERTY(bool HasCurrentUserConfig READ HasCurrentUserConfig)
    Q_PROPERTY(bool HasCurrentUserNoneConfig READ HasCurrentUserNoneConfig)
    CORVANTI_OBSERVABLE(QString, ID)
    CORVANTI_OBSERVABLE(int, AppOrder)
    CORVANTI_OBSERVABLE(Corvanti::ViewModel::enumAppType, AppType)
    CORVANTI_OBSERVABLE(QString, AppGroup)
    CORVANTI_OBSERVABLE(QString, AppName)
    CORVANTI_OBSERVABLE(QString, CurrentUser)
    CORVANTI_OBSERVABLE(QString, ProxyIP)
    CORVANTI_OBSERVABLE(QString, CurrentContact)
    CORVANTI_OBSERVABLE(bool, IsOpenAIReply)
    CORVANTI_OBSERVABLE(QString, TransRoute)
    CORVANTI_OBSERVABLE(bool, SendInterceptChinese)
    CORVANTI_OBSERVABLE(bool, AutoTranslateReceive)
    CORVANTI_OBSERVABLE(bool, TranslateSend)
    CORVANTI_OBSERVABLE(bool, SendAfterConfirmation)
    CORVANTI_OBSERVABLE(bool, AutoTranslateGroupReceive)
    CORVANTI_OBSERVABLE(bool, TranslateHistory)
    CORVANTI_OBSERVABLE(bool, GroupMultiFunctional)
    CORVANTI_OBSERVABLE(QString, LangTarget)
    CORVANTI_OBSERVABLE(QString, SendLangTarget)
    CORVANTI_OBSERVABLE(QString, FontColor)
    CORVANTI_OBSERVABLE(int, FontSize)
    CORVANTI_OBSERVABLE(bool, FinishLoadedApp)
public:
    // Without a store, the process's store is taken from the service container.
    explicit BaseAppVM(std::shared_ptr<Core::Store::DocumentStore> store = nullptr, QObject *parent = nullptr);
    ~BaseAppVM() override;

    bool HasCurrentUserConfig() const;
    bool HasCurrentUserNoneConfig() const;

    // What the page's product scripts reach; made on first use, owned by the view model.
    PageHost *Host();

    // ---- host functions ----
    // The page scripts are ready: CurrentUserChange, settings re-read, PlaceholderChanged, finished.
    void CorvantiLoadFinished();
    // The page shows another conversation: its settings are read and PlaceholderChanged is raised.
    void CorvantiCurrentInfo(const QString &conversationId);
    bool Corvanti_SendInterceptChinese() const { return SendInterceptChinese(); }
    // Copies the effective settings of the open conversation into the properties.
    void UpdateSetting();

    // ---- settings ----
    // The effective settings of the open conversation (a working copy, not stored).
    Core::Models::TranslateSettingModel GetTranslateSetting() const;
    Core::Models::TranslateSettingModel GetTranslateSetting(const QString &conversationId) const;
    // The account's own record and all records of the account.
    Core::Models::TranslateSettingModel GetGlobelTranslateSetting() const;
    QList<Core::Models::TranslateSettingModel> GetUserTranslateSetting() const;

    // Raised by the settings panels; the workspace forwards it to the page.
    void TranslationSettings(const std::optional<QString> &userName, const QString &name, const QString &value);

signals:
    void CurrentUserChange();
    void PlaceholderChanged();
    void TranslationSettingsChanged(const Corvanti::ViewModel::TranslationSettingsChangedEventArgs &args);

protected:
    virtual PageHost *CreateHost();

    void OnCurrentUserChange() { emit CurrentUserChange(); }
    void OnPlaceholderChanged() { emit PlaceholderChanged(); }
    void OnTranslationSettingsChanged(const TranslationSettingsChangedEventArgs &args)
    {
        emit TranslationSettingsChanged(args);
    }

private:
    std::unique_ptr<Core::Service::TranslateService> translateService;
    std::unique_ptr<Core::Service::LumeroServices> transServices;
    QMutex currentContactLock;
    PageHost *m_host = nullptr;
};

} // namespace Corvanti::ViewModel

#include "shell/pages/BaseAppVM.h"

#include "core/service/LocalServices.h"
#include "shell/pages/PageHost.h"

namespace Corvanti::ViewModel {

using Core::Models::TranslateSettingModel;

BaseAppVM::BaseAppVM(std::shared_ptr<Core::Store::DocumentStore> store, QObject *parent)
    : ObservableObject(parent),
      translateService(store ? std::make_unique<Core::Service::TranslateService>(store)
                             : std::make_unique<Core::Service::TranslateService>()),
      transServices(store ? std::make_unique<Core::Service::LumeroServices>(store)
                          : std::make_unique<Core::Service::LumeroServices>())
{}

BaseAppVM::~BaseAppVM() = default;

PageHost *BaseAppVM::Host()
{
    if (!m_host)
        m_host = CreateHost();
    return m_host;
}

PageHost *BaseAppVM::CreateHost()
{
    return new PageHost(this);
}

bool BaseAppVM::HasCurrentUserConfig() const
{
    return !CurrentContact().isEmpty() && translateService->ExistingUserSetting(ID(), CurrentContact());
}

bool BaseAppVM::HasCurrentUserNoneConfig() const
{
    return !CurrentContact().isEmpty() && !translateService->ExistingUserSetting(ID(), CurrentContact());
}

void BaseAppVM::CorvantiLoadFinished()
{
    OnCurrentUserChange();
    UpdateSetting();
    OnPlaceholderChanged();
    setFinishLoadedApp(true);
}

void BaseAppVM::CorvantiCurrentInfo(const QString &conversationId)
{
    QMutexLocker lock(&currentContactLock);
    if (conversationId == CurrentContact())
        return;
    setCurrentContact(conversationId);
    UpdateSetting();
    OnPlaceholderChanged();
}

TranslateSettingModel BaseAppVM::GetTranslateSetting() const
{
    TranslateSettingModel setting;
    if (HasCurrentUserConfig()) {
        setting = translateService->GetTranslateSetting(ID(), CurrentContact());
        const TranslateSettingModel account = translateService->GetGlobelTranslateSetting(ID());
        setting.SendAfterConfirmation = account.SendAfterConfirmation;
        setting.FontColor = account.FontColor;
        setting.FontSize = account.FontSize;
    } else {
        setting = translateService->GetGlobelTranslateSetting(ID());
    }
    const TranslateSettingModel all = translateService->GetGlobelTranslateSetting(QString());
    setting.SendTranslationSettings = all.SendTranslationSettings;
    setting.AssistantTranslationSettings = all.AssistantTranslationSettings;
    return setting;
}

TranslateSettingModel BaseAppVM::GetTranslateSetting(const QString &conversationId) const
{
    TranslateSettingModel setting =
        !conversationId.isEmpty() && translateService->ExistingUserSetting(ID(), conversationId)
            ? translateService->GetTranslateSetting(ID(), conversationId)
            : translateService->GetGlobelTranslateSetting(ID());
    const TranslateSettingModel all = translateService->GetGlobelTranslateSetting(QString());
    setting.SendTranslationSettings = all.SendTranslationSettings;
    setting.AssistantTranslationSettings = all.AssistantTranslationSettings;
    return setting;
}

TranslateSettingModel BaseAppVM::GetGlobelTranslateSetting() const
{
    return translateService->GetGlobelTranslateSetting(ID());
}

QList<TranslateSettingModel> BaseAppVM::GetUserTranslateSetting() const
{
    return translateService->GetUserTranslateSetting(ID());
}

void BaseAppVM::UpdateSetting()
{
    const TranslateSettingModel s = GetTranslateSetting();
    setSendAfterConfirmation(s.SendAfterConfirmation);
    setSendInterceptChinese(s.SendInterceptChinese);
    setAutoTranslateReceive(s.AutoTranslateReceive);
    setTranslateSend(s.TranslateSend);
    setSendLangTarget(s.SendLangTarget);
    setLangTarget(s.LangTarget);
    setAutoTranslateGroupReceive(s.AutoTranslateGroupReceive);
    setTranslateHistory(s.TranslateHistory);
    setGroupMultiFunctional(s.GroupMultiFunctional);
    setFontColor(s.FontColor.isEmpty() ? QStringLiteral("#417505") : s.FontColor);
    setFontSize(s.FontSize <= 0 ? 14 : s.FontSize);
    setTransRoute(transServices->GetLumero(ID(), CurrentContact()).TransRoute);
}

void BaseAppVM::TranslationSettings(const std::optional<QString> &userName, const QString &name, const QString &value)
{
    OnTranslationSettingsChanged({userName, name, value});
}

} // namespace Corvanti::ViewModel

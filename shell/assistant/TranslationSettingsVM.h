#pragma once
// The editable form of one stored translation setting: the account-wide record of an account or the
// own record of one of its contacts. Every edit is written back at once and the settings the page
// applies live are pushed to the account's page view model. Loading a record writes and raises
// nothing: the record is detached while the properties are filled.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace Corvanti::Core::Service {
class ITranslateService;
}

namespace Corvanti::ViewModel {

class BaseAppVM;

class TranslationSettingsVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Lang READ Lang WRITE setLang)
    Q_PROPERTY(QString LangTarget READ LangTarget WRITE setLangTarget)
    Q_PROPERTY(QString SendLangTarget READ SendLangTarget WRITE setSendLangTarget)
    Q_PROPERTY(bool AutoTranslateReceive READ AutoTranslateReceive WRITE setAutoTranslateReceive)
    Q_PROPERTY(bool TranslateSend READ TranslateSend WRITE setTranslateSend)
    Q_PROPERTY(bool TranslateBack READ TranslateBack WRITE setTranslateBack)
    Q_PROPERTY(bool AutoTranslateGroupReceive READ AutoTranslateGroupReceive WRITE setAutoTranslateGroupReceive)
    Q_PROPERTY(bool TranslateHistory READ TranslateHistory WRITE setTranslateHistory)
    Q_PROPERTY(bool SendInterceptChinese READ SendInterceptChinese WRITE setSendInterceptChinese)
    Q_PROPERTY(bool SendAfterConfirmation READ SendAfterConfirmation WRITE setSendAfterConfirmation)
    Q_PROPERTY(bool GroupMultiFunctional READ GroupMultiFunctional WRITE setGroupMultiFunctional)
    Q_PROPERTY(QString FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE setFontSize)
    Q_PROPERTY(bool FontColorGreen READ FontColorGreen)
    Q_PROPERTY(bool FontColorRed READ FontColorRed)
    Q_PROPERTY(bool FontColorYellow READ FontColorYellow)
    Q_PROPERTY(bool FontColorGray READ FontColorGray)
    Q_PROPERTY(bool FontSizeExtralarge READ FontSizeExtralarge)
    Q_PROPERTY(bool FontSizeLarge READ FontSizeLarge)
    Q_PROPERTY(bool FontSizeMedium READ FontSizeMedium)
    Q_PROPERTY(bool FontSizeSmall READ FontSizeSmall)
    CORVANTI_OBSERVABLE(QString, Lang)
    CORVANTI_OBSERVABLE(QString, LangTarget)
    CORVANTI_OBSERVABLE(QString, SendLangTarget)
    CORVANTI_OBSERVABLE(bool, AutoTranslateReceive)
    CORVANTI_OBSERVABLE(bool, TranslateSend)
    CORVANTI_OBSERVABLE(bool, TranslateBack)
    CORVANTI_OBSERVABLE(bool, AutoTranslateGroupReceive)
    CORVANTI_OBSERVABLE(bool, TranslateHistory)
    CORVANTI_OBSERVABLE(bool, SendInterceptChinese)
    CORVANTI_OBSERVABLE(bool, SendAfterConfirmation)
    CORVANTI_OBSERVABLE(bool, GroupMultiFunctional)
    CORVANTI_OBSERVABLE(QString, FontColor)
    CORVANTI_OBSERVABLE(int, FontSize)
public:
    explicit TranslationSettingsVM(std::shared_ptr<Core::Service::ITranslateService> translateService);
    ~TranslationSettingsVM() override;

    bool FontColorGreen() const { return FontColor() == QLatin1String("#67C23A"); }
    bool FontColorRed() const { return FontColor() == QLatin1String("#F56C6C"); }
    bool FontColorYellow() const { return FontColor() == QLatin1String("#E6A23C"); }
    bool FontColorGray() const { return FontColor() == QLatin1String("#909399"); }
    bool FontSizeExtralarge() const { return FontSize() == 20; }
    bool FontSizeLarge() const { return FontSize() == 18; }
    bool FontSizeMedium() const { return FontSize() == 14; }
    bool FontSizeSmall() const { return FontSize() == 13; }

    // The account-wide record of `app`'s account ("globel" without an account).
    void InitGlobel(BaseAppVM *app);
    // The contact's own record, or an unsaved copy of the account-wide one keyed to the contact.
    void Init(const QString &appid, const QString &currentUserName, BaseAppVM *app);
    // The contact's own record, stored first as a copy of the account-wide one when missing; the
    // remembered page view model stays. InvalidOperationException, with nothing attached, when the
    // key is already taken by another contact's record.
    void Create(const QString &appid, const QString &currentUserName);
    Core::Models::TranslateSettingModel CreateTranslateSetting(const QString &appid, const QString &currentUserName);
    void DeleteTranslateSetting(const QString &appid, const QString &currentUserName);

    // The change hook of the thirteen setting properties.
    void SaveTranslationSettings(const QVariant &newValue, const QVariant &oldValue, const QString &attribute);

    // The attached record (none while detached) and the remembered page view model.
    const std::optional<Core::Models::TranslateSettingModel> &Record() const { return m_record; }
    BaseAppVM *App() const;
    Core::Service::ITranslateService &TranslateService() const { return *translateService; }

private:
    void fill(const Core::Models::TranslateSettingModel &setting);

    std::shared_ptr<Core::Service::ITranslateService> translateService;
    std::optional<Core::Models::TranslateSettingModel> m_record;
    QPointer<BaseAppVM> m_app;
    QVariant m_oldValue;
};

} // namespace Corvanti::ViewModel

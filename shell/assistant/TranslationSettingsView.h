#pragma once
// The right-side panel where the user sets how the selected account translates: the account-wide
// setting, or the own setting of the contact whose chat is open, plus the account-wide choices
// (confirmation before sending, colour and size of translation lines). Its data context is the
// selected account's page view model; it follows account switches by it and contact switches by
// the page view model's CurrentContact.

#include "common/viewmodel/ObservableObject.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QRadioButton;

namespace Corvanti::ViewModel {
class BaseAppVM;
class TranslationSettingsVM;
} // namespace Corvanti::ViewModel

namespace Corvanti::Controls {
class TextBlock;
}

namespace Corvanti::View {

// Which of the panel's two columns is shown.
class TranslationSettingsPanelState : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool UseUserConfig READ UseUserConfig WRITE setUseUserConfig)
    Q_PROPERTY(bool UseGlobelConfig READ UseGlobelConfig WRITE setUseGlobelConfig)
    CORVANTI_OBSERVABLE(bool, UseUserConfig)
    CORVANTI_OBSERVABLE(bool, UseGlobelConfig)
public:
    using ObservableObject::ObservableObject;
};

class TranslationSettingsView : public QWidget {
    Q_OBJECT
public:
    // Without view models given, both instances come from the service container.
    explicit TranslationSettingsView(QWidget *parent = nullptr,
                                     std::shared_ptr<ViewModel::TranslationSettingsVM> accountVM = nullptr,
                                     std::shared_ptr<ViewModel::TranslationSettingsVM> contactVM = nullptr);
    ~TranslationSettingsView() override;

    // The page view model of the selected account (none allowed). Both instances are attached
    // again to the new account's records, and only its notices are followed.
    void SetDataContext(ViewModel::BaseAppVM *app);
    ViewModel::BaseAppVM *DataContext() const;

    ViewModel::TranslationSettingsVM *AccountVM() const { return m_account.get(); }
    ViewModel::TranslationSettingsVM *ContactVM() const { return m_contact.get(); }
    bool UseUserConfig() const { return m_state->UseUserConfig(); }
    bool UseGlobelConfig() const { return m_state->UseGlobelConfig(); }

    // "删除翻译设置" and "新建个性化翻译".
    void DeleteSetting();
    void CreateSetting();

protected:
    void InitializeComponent();
    void OnInitialized();

private:
    QWidget *settingControls(ViewModel::TranslationSettingsVM *vm, const QString &backTooltip, QWidget *parent);
    void onAppPropertyChanged(const QString &name);
    // Re-reads the page view model's contact and whether it has its own setting.
    void refresh();
    void attachBoth();
    // Sets CurrentContact to none and back, so that everything following it looks again.
    void bounceContact();
    void onCurrentChecked();
    void onGlobelChecked();

    std::shared_ptr<ViewModel::TranslationSettingsVM> m_account;
    std::shared_ptr<ViewModel::TranslationSettingsVM> m_contact;
    TranslationSettingsPanelState *m_state = nullptr;
    QPointer<ViewModel::BaseAppVM> m_app;
    QMetaObject::Connection m_appConnection;
    QString m_shownContact;

    QRadioButton *m_current = nullptr;
    QRadioButton *m_globel = nullptr;
    QWidget *m_contactSettings = nullptr;
    QWidget *m_offer = nullptr;
    QWidget *m_noContact = nullptr;
    Controls::TextBlock *m_heading = nullptr;
    QList<Controls::TextBlock *> m_offerNames;
};

} // namespace Corvanti::View

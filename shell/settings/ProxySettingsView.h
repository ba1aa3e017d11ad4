#pragma once
// The right-side panel with the proxy of the selected hosted account. Its data context is the
// selected account's page view model; each new account reloads the panel's one view model.

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Corvanti {
class ObservableObject;
}

namespace Corvanti::Controls {
class TextBlock;
}

namespace Corvanti::Settings {

class SystemProxyVM;

class ProxySettingsView : public QWidget {
    Q_OBJECT
public:
    explicit ProxySettingsView(QWidget *parent = nullptr);
    ~ProxySettingsView() override;

    SystemProxyVM *ViewModel() const { return m_vm.get(); }
    // The page view model of the selected account (none allowed); loads it.
    void SetDataContext(ObservableObject *pageVm);

private:
    void showName();

    std::shared_ptr<SystemProxyVM> m_vm;
    QPointer<ObservableObject> m_context;
    QMetaObject::Connection m_idWatch;
    Controls::TextBlock *m_accountName = nullptr;
};

} // namespace Corvanti::Settings

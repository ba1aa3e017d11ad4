#pragma once
// The system settings centre the main window's overlay shows: the left column's services and their
// order (drag and drop), language, layout, global proxy, theme and desktop shortcut, version with
// the update check, and the browser cache size with its cleaning. A new one at each opening.

#include "shell/settings/SystemSettingCenterVM.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QSpinBox;

namespace Corvanti::ViewModel {
class AppItemVM;
}

namespace Corvanti::Settings {

class SystemSettingCenter : public QWidget {
    Q_OBJECT
public:
    explicit SystemSettingCenter(QWidget *parent = nullptr);
    ~SystemSettingCenter() override;

    SystemSettingCenterVM *settingCenterVM() const { return m_vm.get(); }
    // The entries of section 1 in display order (the control owns them).
    const QList<ViewModel::AppItemVM *> &AppList() const { return m_appList; }
    QWidget *appListPanel() const { return m_appListPanel; }
    // The entry names of the cards, in panel order.
    QStringList CardNames() const;

    // Replaces the entries and their cards; the control takes them over.
    void SetAppList(const QList<ViewModel::AppItemVM *> &entries);
    void AddApp(ViewModel::AppItemVM *entry, int index);
    // A drop of the entry named dragged onto the card of target.
    void DropOn(ViewModel::AppItemVM *target, const QString &dragged);

    QSpinBox *PortBox() const { return m_port; }

    // The handlers of the link texts and buttons.
    QCoro::Task<void> TestProxyClick();
    QString proxyTestText(const QString &answer) const;
    void ApplyProxyClick();
    void CreateShortcutClick();
    QCoro::Task<void> CheckUpdateClick();
    QCoro::Task<void> CleanCacheClick();
    // What the cleaning's message says: done, and what could not be removed with its size.
    QString cleaningText(const SystemSettingCenterVM::Cleaning &cleaning) const;

    // How the update window is shown (modal); tests replace it.
    using UpdateWindowPresenter = std::function<void(class UpdateWindowVM *vm)>;
    static void SetUpdateWindowPresenter(UpdateWindowPresenter presenter);

private:
    QWidget *buildSection(const QString &title, const QString &description, QWidget *controls);
    QWidget *buildAppSection();
    QWidget *buildLanguage();
    QWidget *buildLayoutChoice();
    QWidget *buildProxy();
    QWidget *buildSystem();
    QWidget *buildAbout();
    void OnInitialized();

    std::shared_ptr<SystemSettingCenterVM> m_vm;
    QList<ViewModel::AppItemVM *> m_appList;
    QWidget *m_appListPanel = nullptr;
    QSpinBox *m_port = nullptr;
    std::shared_ptr<bool> m_alive;
};

} // namespace Corvanti::Settings

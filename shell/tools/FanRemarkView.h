#pragma once
// The customer-remarks panel: the open contact's record in three sections and its dated remarks.

#include "shell/tools/FanRemarkVM.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace Corvanti::Controls {
class ListBox;
}

namespace Corvanti::Tools {

class FanRemarkView : public QWidget {
    Q_OBJECT
public:
    // Without a view model one is taken from the service container.
    explicit FanRemarkView(std::shared_ptr<FanRemarkVM> vm = {}, QWidget *parent = nullptr);

    FanRemarkVM *ViewModel() const { return m_vm.get(); }
    // The current account's page view model (its AppType and CurrentContact); the panel follows
    // its contact while it is visible, and catches up when it is shown again.
    void SetAppViewModel(ObservableObject *appVm);
    Controls::ListBox *RemarkList() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followContact();
    QWidget *section(QWidget *parent, const QString &heading);

    std::shared_ptr<FanRemarkVM> m_vm;
    QPointer<ObservableObject> m_appVm;
    QLabel *m_contact = nullptr;
    Controls::ListBox *m_list = nullptr;
    QString m_shownContact;
};

} // namespace Corvanti::Tools

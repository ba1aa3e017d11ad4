#pragma once
// An account's hosted page as the account entries of the tab lists see it: the page's own values,
// kept in step with the page, and its Refresh.

#include "common/viewmodel/ObservableObject.h"
#include "shell/pages/BaseApp.h"

#include <QPointer>

namespace Corvanti::View {

class BaseApp;

class PageEntry : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID)
    Q_PROPERTY(QString AppImage READ AppImage)
    Q_PROPERTY(QString AppName READ AppName)
    Q_PROPERTY(QString CurrentUser READ CurrentUser)
    Q_PROPERTY(bool FinishLoadedApp READ FinishLoadedApp WRITE setFinishLoadedApp)
    Q_PROPERTY(int UnreadMessageCount READ UnreadMessageCount)
    Q_PROPERTY(bool CanSleep READ CanSleep)
public:
    explicit PageEntry(BaseApp *page, QObject *parent = nullptr);

    BaseApp *Page() const { return m_page; }
    QString ID() const;
    QString AppImage() const;
    QString AppName() const;
    QString CurrentUser() const;
    bool FinishLoadedApp() const;
    void setFinishLoadedApp(bool value);
    int UnreadMessageCount() const;
    bool CanSleep() const;
    Q_INVOKABLE void Refresh();

private:
    QPointer<BaseApp> m_page;
};

} // namespace Corvanti::View

#pragma once
// The process-wide holder of the selected hosted account and of the left-column entries, and the
// operations that store those entries for the signed-in user.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/enumAppType.h"
#include "core/state/AppItemVM.h"

#include <QList>
#include <QPointer>

namespace Corvanti::Core::Utils {

using Corvanti::ViewModel::AppItemVM;
using Corvanti::ViewModel::enumAppType;

class CurrentAppUtil : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QObject *App READ App WRITE setApp)
    Q_PROPERTY(QString FinishLoadedAppId READ FinishLoadedAppId WRITE setFinishLoadedAppId)
    Q_PROPERTY(QList<Corvanti::ViewModel::AppItemVM *> AppList READ AppList WRITE setAppList)
    CORVANTI_OBSERVABLE(QString, FinishLoadedAppId)
public:
    static constexpr const char *SystemGroupName = "未分组(系统)";

    static CurrentAppUtil &Instance();

    // The selected account's hosted page.
    QObject *App() const { return m_App; }
    void setApp(QObject *app);

    QList<AppItemVM *> AppList() const { return m_AppList; }
    // Takes ownership of the entries; the previous ones are released later.
    void setAppList(const QList<AppItemVM *> &list);

    // A new list of entries for the current user (the caller owns the entries).
    static QList<AppItemVM *> AppListItem(bool groupView);
    void SaveAppList(const AppItemVM *entry);
    // Removes the system group from the caller's list, then stores each stored entry's position.
    void UpdateList(QList<AppItemVM *> &list);
    void DelAppList(const AppItemVM *entry);
    // A group under a new name where it stood: its stored row keeps its place in the order, and the
    // live column's entry of the old name takes the new name.
    void RenameGroup(const QString &oldName, const QString &newName);

    static QString GetImage(enumAppType type);

private:
    explicit CurrentAppUtil(QObject *parent = nullptr);
    static QString userKey();
    static QString keyOf(const AppItemVM *entry);

    QPointer<QObject> m_App;
    QList<AppItemVM *> m_AppList;
};

} // namespace Corvanti::Core::Utils

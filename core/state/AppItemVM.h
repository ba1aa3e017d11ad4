#pragma once
// One entry of the main window's left column: a service kind or an account group.

#include "common/viewmodel/ObservableObject.h"

namespace Corvanti::ViewModel {

class AppItemVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString AppImage READ AppImage)
    Q_PROPERTY(int AppType READ AppType WRITE setAppType)
    Q_PROPERTY(bool IsUsed READ IsUsed WRITE setIsUsed)
    Q_PROPERTY(bool IsGroup READ IsGroup WRITE setIsGroup)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(int UnreadAppCount READ UnreadAppCount WRITE setUnreadAppCount)
    CORVANTI_OBSERVABLE(int, AppType)
    CORVANTI_OBSERVABLE(bool, IsUsed)
    CORVANTI_OBSERVABLE(bool, IsGroup)
    CORVANTI_OBSERVABLE(QString, AppName)
    CORVANTI_OBSERVABLE(int, UnreadAppCount)
public:
    explicit AppItemVM(QObject *parent = nullptr) : ObservableObject(parent) {}
    AppItemVM(const QString &name, int type, bool used, bool group, QObject *parent = nullptr);

    // The logo of the entry's kind, computed on every read.
    QString AppImage() const;

    // Stores the entry and gives the first live entry of the same name this entry's IsUsed.
    Q_INVOKABLE void SaveTranslationSettings();
};

} // namespace Corvanti::ViewModel

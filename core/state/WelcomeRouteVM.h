#pragma once
// One translation-route server as offered by the route selector.

#include "common/viewmodel/ObservableObject.h"

namespace Corvanti::ViewModel {

class WelcomeRouteVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString RouteName READ RouteName WRITE setRouteName)
    Q_PROPERTY(QString RouteUrl READ RouteUrl WRITE setRouteUrl)
    Q_PROPERTY(int millisecond READ millisecond WRITE setmillisecond)
    CORVANTI_OBSERVABLE(QString, RouteName)
    CORVANTI_OBSERVABLE(QString, RouteUrl)
    CORVANTI_OBSERVABLE(int, millisecond)
public:
    explicit WelcomeRouteVM(QObject *parent = nullptr) : ObservableObject(parent) {}
    WelcomeRouteVM(const QString &name, const QString &url, QObject *parent = nullptr);

    // The name translated in "Globals" (or the name itself), then "(", the time and "ms)".
    Q_INVOKABLE QString ToString() const;
};

} // namespace Corvanti::ViewModel

// The name it was known by in the workstation's core.
namespace Corvanti::Core {
namespace ViewModel = Corvanti::ViewModel;
}

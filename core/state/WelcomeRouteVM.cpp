/*
 * Sets up a route with its name and address and builds its text label: a name shown as "A" with 35
 * ms gives "A(35ms)".
 */
#include "core/state/WelcomeRouteVM.h"

#include "core/i18n/T.h"

namespace Corvanti::ViewModel {

WelcomeRouteVM::WelcomeRouteVM(const QString &name, const QString &url, QObject *parent) : ObservableObject(parent)
{
    m_RouteName = name;
    m_RouteUrl = url;
}

QString WelcomeRouteVM::ToString() const
{
    return Core::Utils::T::L(QStringLiteral("Globals"), m_RouteName) + QLatin1Char('(') +
           QString::number(m_millisecond) + QStringLiteral("ms)");
}

} // namespace Corvanti::ViewModel

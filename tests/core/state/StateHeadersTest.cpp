// The shell state's headers in the order that once did not build: Globals first brings the route
// server's view-model namespace, which hid the left column's view models from CurrentAppUtil.
#include "core/state/Globals.h"

#include "core/state/CurrentAppUtil.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Corvanti;

// What the core's own code writes: the short name, looked up from inside the core's namespace
// after Globals, must reach the shell's view models and not a view-model namespace of the core.
namespace Corvanti::Core::Utils {
using ShortNamedAppItem = ViewModel::AppItemVM;
using ShortNamedRoute = ViewModel::WelcomeRouteVM;
} // namespace Corvanti::Core::Utils

TEST(StateHeaders, TheLeftColumnKeepsTheShellsViewModelsAfterTheRouteServersHeader)
{
    static_assert(std::is_same_v<Core::Utils::AppItemVM, Corvanti::ViewModel::AppItemVM>);
    static_assert(std::is_same_v<Core::Utils::WelcomeRouteVM, Core::ViewModel::WelcomeRouteVM>);
    EXPECT_TRUE((std::is_same_v<decltype(Core::Utils::CurrentAppUtil::Instance().AppList()),
                                QList<Corvanti::ViewModel::AppItemVM *>>));
}

TEST(StateHeaders, TheCoresShortViewModelNameIsTheShellsViewModels)
{
    static_assert(std::is_same_v<Core::Utils::ShortNamedAppItem, Corvanti::ViewModel::AppItemVM>);
    static_assert(std::is_same_v<Core::Utils::ShortNamedRoute, Corvanti::ViewModel::WelcomeRouteVM>);
    EXPECT_TRUE((std::is_same_v<Core::Utils::ShortNamedRoute, Core::Utils::WelcomeRouteVM>));
}

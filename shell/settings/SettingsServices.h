#pragma once
// The container registrations of the settings, proxy and update view models (new instances at
// every resolution), and the updater of an installed copy.

namespace Corvanti::Core::Utils {
class ServiceCollection;
}

namespace Corvanti::Settings {

void AddSettingsViewModels(Core::Utils::ServiceCollection &services);

// On an installed copy (the program in its installed place) the feed updater becomes the update
// framework, and found updates are offered in the update window; elsewhere nothing is registered.
void UseFeedUpdater();

} // namespace Corvanti::Settings

#pragma once
// The container registrations of the translation and AI view models (new instances at every
// resolution).

namespace Corvanti::Core::Utils {
class ServiceCollection;
}

namespace Corvanti::ViewModel {

void AddAssistantViewModels(Core::Utils::ServiceCollection &services);

} // namespace Corvanti::ViewModel

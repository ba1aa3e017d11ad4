#include "core/backend/ServiceCollectionExtensions.h"

#include "core/backend/impl/ServiceImpl.h"

namespace Corvanti::SupabaseClient {

using Core::Utils::ServiceCollection;
using Core::Utils::ServiceProvider;

std::shared_ptr<BackendClient> CreateBackendClient(BackendSettings settings)
{
    ClientOptions options;
    options.AutoRefreshToken = true;
    options.Headers.append(HeaderPair("Accept-Language", "zh"));
    // There is no saved session to load: the client starts signed out.
    return std::make_shared<BackendClient>(std::move(settings), std::move(options));
}

namespace {

template <typename Interface, typename Implementation>
void addService(ServiceCollection &services)
{
    services.AddTransient<Interface>(std::function<std::shared_ptr<Interface>(ServiceProvider &)>(
        [](ServiceProvider &provider) -> std::shared_ptr<Interface> {
            return std::make_shared<Implementation>(provider.GetService<BackendClient>());
        }));
}

} // namespace

ServiceCollection &ServiceCollectionExtensions::AddSupabase(ServiceCollection &services, BackendSettings settings)
{
    using namespace Service;
    services.AddSingleton<BackendClient>(std::function<std::shared_ptr<BackendClient>(ServiceProvider &)>(
        [settings](ServiceProvider &) { return CreateBackendClient(settings); }));
    addService<IAuthService, impl::AuthService>(services);
    addService<ICusTomerService, impl::CusTomerService>(services);
    addService<IQuickReplyService, impl::QuickReplyService>(services);
    addService<IUserProfilesService, impl::UserProfilesService>(services);
    addService<IChatHistoryService, impl::ChatHistoryService>(services);
    addService<IAppVersionService, impl::AppVersionService>(services);
    addService<IPromotionNoticeService, impl::PromotionNoticeService>(services);
    return services;
}

} // namespace Corvanti::SupabaseClient

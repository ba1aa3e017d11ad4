#pragma once
// Set-up of the shared backend client and the registration of the backend services.

#include "core/backend/BackendClient.h"
#include "core/utils/IocUtil.h"

#include <memory>

namespace Corvanti::SupabaseClient {

// The client as every service uses it: automatic token refresh on, "Accept-Language: zh" on every
// request. Nothing is contacted here.
std::shared_ptr<BackendClient> CreateBackendClient(BackendSettings settings);

class ServiceCollectionExtensions {
public:
    // Registers the client as a singleton made on first resolution, then the seven services as
    // transients over it. Nothing is contacted at registration time.
    static Core::Utils::ServiceCollection &AddSupabase(Core::Utils::ServiceCollection &services,
                                                       BackendSettings settings = BackendSettings::FromEnvironment());
};

} // namespace Corvanti::SupabaseClient

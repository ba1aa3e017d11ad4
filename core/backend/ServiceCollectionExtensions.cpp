#include "core/backend/ServiceCollectionExtensions.h"

namespace Corvanti::SupabaseClient {

std::shared_ptr<BackendClient> CreateBackendClient(BackendSettings settings)
{
    ClientOptions options;
    options.AutoRefreshToken = true;
    options.Headers.append(HeaderPair("Accept-Language", "zh"));
    // There is no saved session to load: the client starts signed out.
    return std::make_shared<BackendClient>(std::move(settings), std::move(options));
}

} // namespace Corvanti::SupabaseClient

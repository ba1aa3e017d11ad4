#pragma once
// Set-up of the shared backend client and the registration of the backend services.

#include "core/backend/BackendClient.h"

#include <memory>

namespace Corvanti::SupabaseClient {

// The client as every service uses it: automatic token refresh on, "Accept-Language: zh" on every
// request. Nothing is contacted here.
std::shared_ptr<BackendClient> CreateBackendClient(BackendSettings settings);

} // namespace Corvanti::SupabaseClient

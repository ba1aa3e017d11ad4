#pragma once
// Reports a failure contained by the event dispatch to the backend's error table, without waiting.

#include <memory>
#include <stdexcept>

namespace Corvanti::SupabaseClient {
class BackendClient;
}

namespace Corvanti::Core {

class FailureReport {
public:
    static constexpr const char *AppVersion = "1.2.6";

    // Resolves the backend client from the service container. Never raises; a failure is logged.
    static void WriteToDB(const std::exception &ex);
    static void WriteToDB(std::shared_ptr<SupabaseClient::BackendClient> client, const std::exception &ex);
};

} // namespace Corvanti::Core

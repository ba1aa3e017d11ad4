#pragma once
// The account credentials of one client instance.

#include "client/storage/credentials/AccountCredentials.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace Quelvan::Storage {

class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;
    // None when no account is stored.
    virtual QCoro::Task<std::optional<AccountCredentials>> LoadAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<void> SaveAsync(AccountCredentials credentials, std::stop_token ct = {}) = 0;
    // Complete when it returns.
    virtual QCoro::Task<void> ClearAsync(std::stop_token ct = {}) = 0;
};

} // namespace Quelvan::Storage

#pragma once
// What the receiving side asks of the group and storage-service handlers: refreshing groups from
// the groups service, the storage-service contact sync, and the details of a stored group.

#include "client/core/models/GroupModels.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <stop_token>

namespace Quelvan::Client::Handlers {

class IGroupRefresh {
public:
    virtual ~IGroupRefresh() = default;
    // Without force, a group whose last refresh started less than 10 minutes ago is skipped.
    // Raises on failure.
    virtual QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) = 0;
    virtual QCoro::Task<void> RefreshAllAsync(std::stop_token ct) = 0;
};

class IGroupDetails {
public:
    virtual ~IGroupDetails() = default;
    virtual QCoro::Task<Core::Models::GroupDetails> GetDetailsAsync(QString conversationId, std::stop_token ct) = 0;
};

class IStorageContactsSync {
public:
    virtual ~IStorageContactsSync() = default;
    // Raises on failure.
    virtual QCoro::Task<void> SyncContactsAsync(QByteArray masterKey, std::stop_token ct) = 0;
};

} // namespace Quelvan::Client::Handlers

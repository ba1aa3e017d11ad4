#pragma once
// What the interface drives one client instance through: the account commands and the one event
// sequence. Commands go in as operations; everything the client reports comes back as events, so
// no operation takes a callback.

#include "client/core/models/AccountModels.h"
#include "client/core/models/SidecarEvent.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <stop_token>

namespace Quelvan::Core::Abstractions {

class IAccountCommands {
public:
    virtual ~IAccountCommands() = default;
    // Opens the local state; the network comes up afterwards in the background.
    virtual QCoro::Task<void> ConnectAsync(std::stop_token ct = {}) = 0;
    // Drops the message connection and opens a new one; nothing without an account.
    virtual QCoro::Task<void> ReconnectMessagingAsync(std::stop_token ct = {}) = 0;
    // False for any failure; never raises.
    virtual QCoro::Task<bool> HealthAsync(std::stop_token ct = {}) = 0;
    virtual QCoro::Task<Models::AccountStatus> GetAccountStatusAsync(std::stop_token ct = {}) = 0;
    // Forgets the account on this computer only: no server request, the message database stays.
    virtual QCoro::Task<void> UnlinkLocalDeviceAsync(std::stop_token ct = {}) = 0;
};

class ISidecarEvents {
public:
    virtual ~ISidecarEvents() = default;
    // Every event of the instance in the order it was written, also those written before the
    // subscription; ends normally once the instance is disposed and what was buffered is read.
    virtual QCoro::AsyncGenerator<Models::SidecarEvent> SubscribeEventsAsync(std::stop_token ct = {}) = 0;
};

} // namespace Quelvan::Core::Abstractions

#pragma once
// The parts one client instance is made of, as the composition root sees them. The storage, REST
// and client libraries implement them; each adds its own operations.

#include "client/core/abstractions/SidecarCommands.h"

#include <QCoro/QCoroTask>

namespace Quelvan::Core::Abstractions {

class IAsyncDisposable {
public:
    virtual ~IAsyncDisposable() = default;
    // A repeated call completes without doing anything more.
    virtual QCoro::Task<void> DisposeAsync() = 0;
};

// The account credentials file of one instance.
class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;
};

// The encrypted message database of one instance.
class IMessageStore : public IAsyncDisposable {};

// The one client of the service's HTTP APIs of one instance.
class IRovoziRestClient : public IAsyncDisposable {};

// The client facade through which the interface drives one instance: every command interface the
// facade implements and its one event stream. The call commands are not part of it yet; a view
// model takes them on their own.
class IRovoziSidecarClient : public IAsyncDisposable,
                             public IAccountCommands,
                             public IConversationCommands,
                             public IMessageCommands,
                             public IGroupCommands,
                             public IContactCommands,
                             public IProfileCommands,
                             public IStoryCommands,
                             public ISidecarEvents {};

} // namespace Quelvan::Core::Abstractions

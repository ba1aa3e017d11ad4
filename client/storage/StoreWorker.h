#pragma once
// The store's worker is the common serial worker (common/SerialWorker.h documents how a store
// operation reaches it and how its caller gets the result); this is the store's name for its
// blocking wait.

#include "common/SerialWorker.h"

#include <utility>

namespace Quelvan::Storage {

// Blocks the calling thread until the store operations that `start` begins are done and returns
// the result of the task it returns, without running this thread's event loop: for callers that
// must wait in place, such as the protocol library's store callbacks on the thread of a native call.
// Only for tasks made of store operations; one that awaits anything else fails with a logic error.
template <typename Start>
auto WaitForStore(Start &&start)
{
    return Corvanti::SerialWorker::WaitInPlace(std::forward<Start>(start));
}

} // namespace Quelvan::Storage

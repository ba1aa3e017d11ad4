#include "client/client/receiving/ReceiveOutcome.h"

#include "common/Errors.h"
#include "common/Tasks.h"

#include <new>

namespace Quelvan::Client::Handlers {

AcknowledgementRule AcknowledgementRule::For(EnvelopeFate fate)
{
    switch (fate) {
    case EnvelopeFate::Taken:
    case EnvelopeFate::Duplicate:
        return {true, false};
    case EnvelopeFate::Refused:
        return {true, true};
    case EnvelopeFate::Retry:
        break;
    }
    return {false, false};
}

EnvelopeFate AcknowledgementRule::FateOf(const std::exception_ptr &failure)
{
    if (!failure)
        return EnvelopeFate::Taken;
    try {
        std::rethrow_exception(failure);
    } catch (const Corvanti::OperationCanceled &) {
        return EnvelopeFate::Retry;
    } catch (const Corvanti::StorageException &) {
        // The engine's failures (busy, full, input/output) and the file's.
        return EnvelopeFate::Retry;
    } catch (const std::bad_alloc &) {
        return EnvelopeFate::Retry;
    } catch (...) {
        return EnvelopeFate::Refused;
    }
}

} // namespace Quelvan::Client::Handlers

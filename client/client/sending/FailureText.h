#pragma once
// The message of a failure a send kept to report later (the last device that failed, the sender-key
// attempt before the fallback), in the words of the common error description.

#include "common/Errors.h"

#include <QString>

#include <exception>

namespace Quelvan::Client::Sending {

inline QString FailureText(const std::exception_ptr &failure)
{
    if (!failure)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        return Corvanti::describeCurrentException();
    }
}

} // namespace Quelvan::Client::Sending

#pragma once
// The route servers' latency probe: one POST without a body through the pinned-certificate check.

#include "common/Errors.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace Corvanti::Core::Net {

// An address that is not absolute.
class InvalidAddressException : public Corvanti::UriFormatException {
public:
    using UriFormatException::UriFormatException;
};

class RoutePing {
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{100000};

    // Whole milliseconds until a 2xx answer; -1 for any other outcome (failure status, no
    // connection, time-out, certificate refused). An address that is not absolute throws
    // InvalidAddressException before anything is sent.
    static QCoro::Task<int> Ping(QString address, std::chrono::milliseconds timeout = DefaultTimeout);
};

} // namespace Corvanti::Core::Net

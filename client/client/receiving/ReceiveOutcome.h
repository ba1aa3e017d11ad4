#pragma once
// What became of one received envelope, and the one rule that says whether the receive loop
// acknowledges it (the service then deletes it) and whether the interface hears of a failure.
//
//   Taken      its decryption and what it yields are committed      acknowledged, no event
//   Duplicate  already taken before (pending or handled)            acknowledged, no event
//   Refused    fails for a reason that will not change (garbage,    acknowledged, one DECRYPT_FAILED
//              unknown type, the protocol's refusal)
//   Retry      fails for a reason that may pass (store busy, disk   not acknowledged, no event: it comes
//              full, cancelled, out of memory)                      again on a later connection

#include <QString>

#include <exception>

namespace Quelvan::Client::Handlers {

enum class EnvelopeFate { Taken, Duplicate, Refused, Retry };

struct ReceiveOutcome {
    EnvelopeFate Fate = EnvelopeFate::Taken;
    // For Refused: the text of the event.
    QString Detail;
};

struct AcknowledgementRule {
    bool Acknowledge = false;
    bool ReportDecryptFailed = false;

    static AcknowledgementRule For(EnvelopeFate fate);
    // The fate of an envelope whose handling raised this.
    static EnvelopeFate FateOf(const std::exception_ptr &failure);
};

} // namespace Quelvan::Client::Handlers

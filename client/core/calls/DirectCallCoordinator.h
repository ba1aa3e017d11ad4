#pragma once
// The call id rules of the call coordinator that other parts (the message store, call history)
// use without a coordinator.

#include <QString>

namespace Quelvan::Core::Util {

class DirectCallCoordinator {
public:
    // The call id of a group-call era or a call-link room: 0 for a blank text; the value of a
    // 16-character hexadecimal text (0 becomes all bits set); otherwise the first 8 bytes of the
    // text's SHA-256, little-endian.
    static quint64 CallIdFromEra(const QString &eraId);
};

} // namespace Quelvan::Core::Util

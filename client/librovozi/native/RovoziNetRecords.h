#pragma once
// The C records of librovozi's networking exports (chat and provisioning listeners, the registration
// service's requests and chat bridge, contact discovery's responses), as RovoziFfi.h names them.
// No Qt or program dependencies: the test stand-in library includes this header too.

#include "client/librovozi/native/RovoziFfi.h"

#include <cstddef>
#include <cstdint>

namespace Quelvan::LibRovozi::Native {

// The callbacks of one chat connection; the library keeps its own copy of the table.
struct RovoziFfiChatListenerStruct {
    void *Ctx;
    IncomingMessageFn ReceivedIncomingMessage;
    QueueEmptyFn ReceivedQueueEmpty;
    AlertsFn ReceivedAlerts;
    ServerTimestampFn ReceivedServerTimestamp;
    ConnectionInterruptedFn ConnectionInterrupted;
    ListenerDestroyFn Destroy;
};

// The callbacks of one provisioning connection.
struct RovoziFfiProvisioningListenerStruct {
    void *Ctx;
    AddressFn ReceivedAddress;
    EnvelopeFn ReceivedEnvelope;
    InterruptedFn ConnectionInterrupted;
    ListenerDestroyFn Destroy;
};

// NUL-terminated UTF-8 texts, or null.
struct RovoziFfiRegistrationCreateSessionRequest {
    const char *Number;
    const char *PushToken;
    const char *Mcc;
    const char *Mnc;
};

// How a registration service reaches the connection manager: the library calls GetConnectionManager
// with Context whenever it connects, and Destroy once it no longer needs Context.
using GetConnectionManagerFn = RovoziConstPointer (*)(void *context);
using DestroyBridgeFn = void (*)(void *context);

struct RovoziFfiConnectChatBridgeStruct {
    void *Context;
    GetConnectionManagerFn GetConnectionManager;
    DestroyBridgeFn Destroy;
};

// One registered number: E164 without "+" (0 = none), ACI and PNI as big-endian UUIDs (all zero = none).
struct RovoziFfiCdsiLookupResponseEntry {
    std::uint64_t E164;
    std::uint8_t Aci[16];
    std::uint8_t Pni[16];
};
static_assert(sizeof(RovoziFfiCdsiLookupResponseEntry) == 40, "entries lie back to back, 40 bytes each");

// Released with rovozi_free_lookup_response_entry_list.
struct RovoziOwnedLookupResponseEntryList {
    RovoziFfiCdsiLookupResponseEntry *Base;
    std::size_t Length;
};

struct RovoziFfiCdsiLookupResponse {
    RovoziOwnedLookupResponseEntryList Entries;
    std::int32_t DebugPermitsUsed;
};

} // namespace Quelvan::LibRovozi::Native

#pragma once
// What the tests can ask of the stand-in library besides its librovozi exports (looked up by name).

#include "client/librovozi/native/RovoziFfi.h"
#include "client/librovozi/native/RovoziNetRecords.h"

#include <cstddef>
#include <cstdint>

// Kinds of allocation the stand-in hands out and counts.
enum FakeKind : int {
    FakeKindError = 0,
    FakeKindString = 1,
    FakeKindBuffer = 2,
    FakeKindHandle = 3,
    FakeKindStringList = 4,
    FakeKindArrayPart = 5,
    FakeKindLookupEntries = 6,
    FakeKindAll = -1,
};

// Flags of fake_rovozi_error_new.
enum FakeErrorFlag : std::uint32_t {
    FakeErrorMessageFails = 1,   // reading the message returns an error of its own
    FakeErrorRetryAfter = 2,     // carries a retry delay
    FakeErrorNotDeliverable = 4, // carries the registration "not deliverable" details
};

// How the next asynchronous operation ends.
enum FakeAsyncMode : int {
    FakeAsyncSucceed = 0,
    FakeAsyncNullResult = 1,
    FakeAsyncFail = 2,
    FakeAsyncHold = 3,              // until fake_rovozi_release_held or a cancel
    FakeAsyncStartError = 4,        // the starting call itself fails
    FakeAsyncHoldUncancellable = 5, // held, and no cancellation id is handed out
};

// Error types of the protocol exports.
enum FakeProtocolError : std::uint32_t {
    FakeErrorInvalidRecord = 12, // bytes that are not a record of the asked kind
    FakeErrorUntrustedIdentity = 20,
    FakeErrorNoSession = 21,
    FakeErrorCallbackFailed = 22, // a store callback answered other than 0
    FakeErrorNoSenderKey = 23,
    FakeErrorNoIdentity = 24,
    FakeErrorWrongRecipient = 25, // a sealed message for another identity key
    FakeErrorMismatchedKeys = 26, // a key pair whose halves do not belong together
};

// One store callback called the way the library calls it (on the library's thread unless the calls
// run inline), with the arguments it would pass. Name and DeviceId make the address handle; Bytes is
// a public key (identity callbacks), a serialised record (Store... callbacks) or the base key.
enum FakeProbeOp : int {
    FakeProbeGetLocalIdentityKeyPair = 0,
    FakeProbeGetLocalRegistrationId,
    FakeProbeGetIdentityKey,
    FakeProbeSaveIdentityKey,
    FakeProbeIsTrustedIdentity,
    FakeProbeLoadSession,
    FakeProbeStoreSession,
    FakeProbeLoadPreKey,
    FakeProbeStorePreKey,
    FakeProbeRemovePreKey,
    FakeProbeLoadSignedPreKey,
    FakeProbeLoadKyberPreKey,
    FakeProbeMarkKyberPreKeyUsed,
    FakeProbeLoadSenderKey,
    FakeProbeStoreSenderKey,
};

struct FakeProbe {
    int Op;
    const void *Table;
    const char *Name;
    std::uint32_t DeviceId;
    std::uint32_t Id;
    std::uint32_t OtherId;
    const std::uint8_t *Bytes;
    std::size_t Length;
    std::uint32_t Direction;
    std::uint8_t DistributionId[16];
};

// What the callback answered and wrote. A written key or record is read, then destroyed as the
// library would; BadOut is set when what it wrote was no live object of the expected kind.
struct FakeProbeResult {
    std::int32_t Status;
    bool Present;
    bool BadOut;
    std::uint8_t Flag;
    std::uint32_t Number;
    std::uint8_t First[8192]; // the key (public for the pair) or the serialised record
    std::size_t FirstLength;
    std::uint8_t Second[64]; // the private key of the pair
    std::size_t SecondLength;
};

// Records are serialised as "<kind>|" and "<name>=<hex of the value>;" per field in name order. A
// fake public key is 0x05 followed by the 32 private key bytes each XOR 0x5A.

extern "C" {
using FakeProbeFn = void (*)(const FakeProbe *probe, FakeProbeResult *result);
using FakeStoreCallsInlineFn = void (*)(bool inlineOnCaller); // false: on a thread of the library's own
using FakeMaxInFlightFn = long (*)(); // the most store-calling exports running at once since the reset
using FakeResetInFlightFn = void (*)();
using FakeLiveFn = long (*)(int kind);
using FakeBadFreesFn = long (*)();
using FakeResetCallsFn = void (*)();
using FakeCallsFn = const char *(*)(); // export names since the reset, comma-separated
using FakeCallCountFn = long (*)(const char *exportName);
using FakeFailNextFn = void (*)(const char *exportName); // that export returns an error once
using FakeErrorNewFn = Quelvan::LibRovozi::Native::RovoziError *(*)(std::uint32_t type, const char *message,
                                                                    std::uint32_t flags, std::uint32_t retryAfter,
                                                                    const char *reason, bool permanent);
using FakeManagerEnvironmentFn = int (*)(const void *manager);
using FakeManagerTextFn = const char *(*)(const void *manager);
using FakeManagerProxyStateFn = int (*)(const void *manager); // 0 none, 1 set, 2 marked invalid
using FakeRequestTextFn = const char *(*)(const void *request);
using FakeNextAsyncFn = void (*)(int mode);
using FakeReleaseHeldFn = void (*)();
using FakeHeldCountFn = long (*)();
using FakeWaitIdleFn = bool (*)(int timeoutMs);
using FakeOnRuntimeThreadFn = bool (*)();
using FakeSetResponseFn = void (*)(std::uint16_t status, const char *message, const char *body);
using FakeAckNewFn = Quelvan::LibRovozi::Native::RovoziMutPointer (*)();
using FakeAlertsNewFn = Quelvan::LibRovozi::Native::RovoziBytestringArray (*)(const char *const *texts,
                                                                              std::size_t count);
// Chat, provisioning, registration and lookup: listener callbacks are pushed from the stand-in's own
// pusher thread, in the order asked for.
using FakeLatestFn = const void *(*)();
using FakeCountFn = long (*)();
using FakeHandleTextFn = const char *(*)(const void *handle);
using FakeTextFn = const char *(*)();
using FakeAckCountsFn = void (*)(long *sent, long *dropped);
using FakePushBytesFn = void (*)(const void *chat, const char *bytes, std::size_t length, std::uint64_t timestamp);
using FakePushFn = void (*)(const void *chat);
using FakePushTextsFn = void (*)(const void *chat, const char *const *texts, std::size_t count);
using FakePushNumberFn = void (*)(const void *chat, std::uint64_t value);
using FakePushTextFn = void (*)(const void *handle, const char *text);
using FakePushProvisioningEnvelopeFn = void (*)(const void *connection, const char *bytes, std::size_t length);
using FakeSetRegistrationFn = void (*)(const char *sessionId, bool allowed, bool verified, std::uint32_t nextSms,
                                       std::uint32_t nextCall, std::uint32_t nextAttempt, const char *requested,
                                       std::size_t requestedLength);
using FakeSetCdsiFn = void (*)(const Quelvan::LibRovozi::Native::RovoziFfiCdsiLookupResponseEntry *entries,
                               std::size_t count, const char *token, std::size_t tokenLength);
}

#pragma once
// What the tests can ask of the stand-in library besides its librovozi exports (looked up by name).

#include "client/librovozi/native/RovoziFfi.h"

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

extern "C" {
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
}

#pragma once
// Turns librovozi's promises into tasks. The library completes a promise on one of its runtime
// threads; the waiting coroutine resumes on the thread that started it (from that thread's event
// loop, or in place on a thread without one), never on the runtime thread.

#include "client/librovozi/native/RovoziFfi.h"
#include "client/librovozi/native/RovoziNetRecords.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

namespace Quelvan::LibRovozi::Native {

class PromiseInvoker {
public:
    using Promise = RovoziCPromise;
    // Starts one asynchronous export with the promise (and the runtime and the operation's
    // arguments); answers that export's error, null when the operation was started.
    using Start = std::function<RovoziError *(Promise *promise)>;
    // Releases a handle that arrived after the caller had stopped waiting.
    using Discard = std::function<void(RovoziMutPointer handle)>;
    // Asks the runtime that runs the operation to stop it; null means the shared runtime
    // (ChatConnectionNative::Cancel).
    using CancelFn = void (*)(quint64 cancellationId);

    // `start` runs before these return; its error is raised from here and no task is made. A token
    // that fires first ends the task as cancelled at once and asks librovozi to cancel; a result that
    // still arrives then is released (a handle only through `discardLate`).
    static QCoro::Task<RovoziMutPointer> InvokePtrAsync(const Start &start, std::stop_token ct = {},
                                                        Discard discardLate = {}, CancelFn cancel = nullptr);
    static QCoro::Task<RovoziFfiChatResponse> InvokeResponseAsync(const Start &start, std::stop_token ct = {});
    static QCoro::Task<bool> InvokeBoolAsync(const Start &start, std::stop_token ct = {});
    // A contact-discovery response; none when the library completed with neither error nor result.
    // A late response's entry list is released.
    static QCoro::Task<std::optional<RovoziFfiCdsiLookupResponse>>
    InvokeLookupResponseAsync(const Start &start, std::stop_token ct = {}, CancelFn cancel = nullptr);

    // The one completion function of the process, handed to librovozi in every promise.
    static void OnComplete(RovoziError *error, const void *result, const void *context);
    static constexpr CompleteFn Callback = &PromiseInvoker::OnComplete;
};

} // namespace Quelvan::LibRovozi::Native

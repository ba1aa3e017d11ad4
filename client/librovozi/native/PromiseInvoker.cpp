/*
 * Turns one asynchronous C export into a coroutine task. invoke files a typed box under an integer
 * key, hands the library that key as the promise's context and runs the start function. OnComplete
 * later takes the box out by its key, and the box stores the value or the error and wakes its
 * waiter. The awaiter on the calling side registers that waiter, suspends or blocks, and then
 * reads the box once. The box's mutex settles the race between a result and a stop request, and a
 * value nobody will read goes to the box's disposer.
 */
#include "client/librovozi/native/PromiseInvoker.h"

#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "common/CoroutineResumer.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "common/SerialWorker.h"
#include "common/Tasks.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <unordered_map>

namespace Quelvan::LibRovozi::Native {

namespace {

// The coroutine waiting for a box.
using Waiter = Corvanti::CoroutineResumer;

class Box {
public:
    virtual ~Box() = default;
    // On a librovozi runtime thread; never raises.
    virtual void Complete(RovoziError *error, const void *result) noexcept = 0;
};

// The boxes of started operations, kept alive under the context value their promise carries.
class PendingBoxes {
public:
    static const void *Add(std::shared_ptr<Box> box)
    {
        std::lock_guard lock(s_mutex);
        // Keys count up from 1, so the first promise gets context 1 and the second context 2. A
        // repeated completion of context 1 finds no entry in Take, where a raw box address could
        // have pointed at freed memory.
        const quintptr key = s_next++;
        s_boxes.emplace(key, std::move(box));
        return reinterpret_cast<const void *>(key);
    }

    static std::shared_ptr<Box> Take(const void *context)
    {
        std::lock_guard lock(s_mutex);
        const auto it = s_boxes.find(reinterpret_cast<quintptr>(context));
        if (it == s_boxes.end())
            return nullptr;
        std::shared_ptr<Box> box = std::move(it->second);
        s_boxes.erase(it);
        return box;
    }

private:
    static inline std::mutex s_mutex;
    static inline quintptr s_next = 1;
    static inline std::unordered_map<quintptr, std::shared_ptr<Box>> s_boxes;
};

// Reads a T out of the untyped result pointer. The primary template has no body, so a result type
// without a specialization fails to compile.
template <typename T>
struct ResultTraits;

template <>
struct ResultTraits<RovoziMutPointer> {
    static RovoziMutPointer Read(const void *result)
    {
        return RovoziMutPointer{result ? *static_cast<void *const *>(result) : nullptr};
    }
};

template <>
struct ResultTraits<bool> {
    // Read as a byte, so 1 and also 2 count as true; loading any value but 0 or 1 through a bool
    // pointer would be undefined. Null gives false.
    static bool Read(const void *result) { return result && *static_cast<const std::uint8_t *>(result) != 0; }
};

template <>
struct ResultTraits<RovoziFfiChatResponse> {
    static RovoziFfiChatResponse Read(const void *result)
    {
        if (!result)
            return RovoziFfiChatResponse{0, nullptr, {nullptr, 0}, {nullptr, 0}};
        return *static_cast<const RovoziFfiChatResponse *>(result);
    }
};

template <>
struct ResultTraits<std::optional<RovoziFfiCdsiLookupResponse>> {
    static std::optional<RovoziFfiCdsiLookupResponse> Read(const void *result)
    {
        if (!result)
            return std::nullopt;
        return *static_cast<const RovoziFfiCdsiLookupResponse *>(result);
    }
};

// Meeting point of one operation for the completing, the waiting and the stopping thread.
// m_completed and m_abandoned only go from false to true, and whichever is set first under the
// mutex decides whether the result is kept.
template <typename T>
class TypedBox : public Box {
public:
    using Dispose = std::function<void(T &)>;

    explicit TypedBox(Dispose dispose = {}) : m_dispose(std::move(dispose)) {}

    void Complete(RovoziError *error, const void *result) noexcept override
    {
        std::exception_ptr failure;
        std::optional<T> value;
        if (!FailIfError(error, failure))
            value.emplace(ResultTraits<T>::Read(result));
        bool kept = false;
        std::optional<Waiter> waiter;
        {
            std::lock_guard lock(m_mutex);
            // Only the first completion of a box nobody gave up on is kept. After a stop
            // m_abandoned is set, so kept stays false and the value goes to the disposer below.
            if (!m_completed && !m_abandoned) {
                kept = true;
                m_value = std::move(value);
                m_error = failure;
                waiter = std::exchange(m_waiter, std::nullopt);
            }
            m_completed = true;
        }
        if (!kept) {
            if (value)
                DisposeValue(*value); // nobody will read it
            return;
        }
        // Resumed after the lock is released, since the woken side takes the same mutex in
        // TakeResult.
        if (waiter)
            waiter->Resume();
    }

    bool IsCompleted()
    {
        std::lock_guard lock(m_mutex);
        return m_completed;
    }

    // Registers the waiter; false when the result is already there.
    bool SetWaiter(const Waiter &waiter)
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock that Complete also takes: a completion that slipped in after
        // await_ready would otherwise find no waiter, and the coroutine would never be woken.
        if (m_completed)
            return false;
        m_waiter = waiter;
        return true;
    }

    // The caller stopped waiting: wakes it as cancelled unless the result came first.
    void CancelWaiter()
    {
        std::optional<Waiter> waiter;
        {
            std::lock_guard lock(m_mutex);
            if (m_completed || !m_waiter)
                return;
            m_cancelled = true;
            m_abandoned = true;
            waiter = std::exchange(m_waiter, std::nullopt);
        }
        waiter->Resume();
    }

    // Before anyone waited: true when a result arrived already, else nobody will read one.
    bool AbandonUnlessCompleted()
    {
        std::lock_guard lock(m_mutex);
        if (m_completed)
            return true;
        m_abandoned = true;
        return false;
    }

    void DisposeCompletedResult()
    {
        std::optional<T> value;
        {
            std::lock_guard lock(m_mutex);
            value = std::exchange(m_value, std::nullopt);
        }
        if (value)
            DisposeValue(*value);
    }

    // Single use, once the box is completed or cancelled: the value is moved out and m_value left
    // empty, so a second call would dereference an empty optional.
    T TakeResult()
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            throw Corvanti::OperationCanceled();
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*std::exchange(m_value, std::nullopt));
    }

private:
    static bool FailIfError(RovoziError *error, std::exception_ptr &failure) noexcept
    {
        if (!error)
            return false;
        try {
            LibRovoziInterop::Check(error);
            // Reached only if Check returns instead of raising; a non-null error then still counts
            // as a failure.
            failure = std::make_exception_ptr(LibRovoziException(LibRovoziException::DefaultMessage));
        } catch (...) {
            failure = std::current_exception();
        }
        return true;
    }

    void DisposeValue(T &value) noexcept
    {
        if (!m_dispose)
            return;
        try {
            m_dispose(value);
        } catch (const std::exception &e) {
            Corvanti::Log::warning(
                QStringLiteral("librovozi: releasing a late result failed: %1").arg(Corvanti::describeException(e)));
        } catch (...) {
        }
    }

    Dispose m_dispose;
    std::mutex m_mutex;
    bool m_completed = false;
    bool m_abandoned = false;
    // Set by CancelWaiter but not by AbandonUnlessCompleted, because in that case no awaiter will
    // call TakeResult.
    bool m_cancelled = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::optional<Waiter> m_waiter;
};

void cancelOn(PromiseInvoker::CancelFn cancel, quint64 cancellationId)
{
    if (cancel)
        cancel(cancellationId);
    else
        ChatConnectionNative::Cancel(cancellationId);
}

// Runs on the thread that requests the stop.
template <typename T>
struct StopAction {
    std::shared_ptr<TypedBox<T>> box;
    quint64 cancellationId;
    PromiseInvoker::CancelFn cancel;

    void operator()() const noexcept
    {
        // Marks the box first, so a completion provoked by the cancel call below finds it
        // abandoned and cannot replace the cancelled outcome.
        box->CancelWaiter();
        if (cancellationId == 0)
            return;
        try {
            cancelOn(cancel, cancellationId);
        } catch (const std::exception &e) {
            // Raising from inside a stop request would end the process.
            Corvanti::Log::warning(QStringLiteral("librovozi: cancelling operation %1 failed: %2")
                                       .arg(cancellationId)
                                       .arg(Corvanti::describeException(e)));
        } catch (...) {
        }
    }
};

// Awaits a box in one of two ways: suspended until the thread's event loop resumes it, or blocked
// on a semaphore where no loop could do so.
template <typename T>
class BoxAwaiter {
public:
    BoxAwaiter(std::shared_ptr<TypedBox<T>> box, std::stop_token ct, quint64 cancellationId,
               PromiseInvoker::CancelFn cancel)
        : m_state(std::make_unique<State>(std::move(box), std::move(ct), cancellationId, cancel))
    {}

    bool await_ready() { return m_state->box->IsCompleted(); }

    bool await_suspend(std::coroutine_handle<> awaiting)
    {
        State &state = *m_state;
        const bool inPlace = !Corvanti::WorkerDetail::ResumesFromEventLoop();
        Waiter waiter{awaiting, inPlace ? nullptr : QAbstractEventDispatcher::instance(),
                      inPlace ? &state.wake : nullptr};
        if (!state.box->SetWaiter(waiter))
            return false;
        // Set up after the waiter is registered: constructing a stop_callback on a token that has
        // already fired runs the action right here, and CancelWaiter needs a waiter to wake.
        if (state.ct.stop_possible())
            state.onStop.emplace(state.ct, StopAction<T>{state.box, state.cancellationId, state.cancel});
        if (!inPlace)
            return true;
        // A release that came before this line is remembered by the semaphore, so the wake-up
        // cannot be missed. Returning false then continues the coroutine on this same thread.
        state.wake.acquire();
        return false;
    }

    T await_resume()
    {
        // Destroying the callback unregisters it and, if it is running on another thread, waits
        // for it to return, so it no longer uses this state afterwards.
        m_state->onStop.reset();
        return m_state->box->TakeResult();
    }

private:
    // Stays in place while the coroutine waits, however the awaiter itself is moved.
    struct State {
        State(std::shared_ptr<TypedBox<T>> b, std::stop_token t, quint64 id, PromiseInvoker::CancelFn c)
            : box(std::move(b)), ct(std::move(t)), cancellationId(id), cancel(c)
        {}
        std::shared_ptr<TypedBox<T>> box;
        std::stop_token ct;
        quint64 cancellationId;
        PromiseInvoker::CancelFn cancel;
        std::binary_semaphore wake{0};
        std::optional<std::stop_callback<StopAction<T>>> onStop;
    };
    // A stop_callback and a semaphore can be neither copied nor moved; holding them on the heap
    // keeps the awaiter movable.
    std::unique_ptr<State> m_state;
};

template <typename T>
QCoro::Task<T> awaitBox(std::shared_ptr<TypedBox<T>> box, std::stop_token ct, quint64 cancellationId,
                        PromiseInvoker::CancelFn cancel)
{
    T value = co_await BoxAwaiter<T>(std::move(box), std::move(ct), cancellationId, cancel);
    co_return value;
}

// An exception raised inside a coroutine is stored in the task, so the caller meets the
// cancellation when it awaits. The co_return is never reached, but it makes this function a
// coroutine; without it the throw would leave invoke directly.
template <typename T>
QCoro::Task<T> cancelledTask()
{
    throw Corvanti::OperationCanceled();
    co_return T{};
}

// A plain function and not a coroutine, so a start error reaches the caller directly and the start
// reference is needed only during the call.
template <typename T>
QCoro::Task<T> invoke(std::shared_ptr<TypedBox<T>> box, const PromiseInvoker::Start &start, std::stop_token ct,
                      PromiseInvoker::CancelFn cancel = nullptr)
{
    // The box is filed before start runs, because the library may complete the promise on its own
    // thread before start has returned.
    PromiseInvoker::Promise promise{PromiseInvoker::Callback, PendingBoxes::Add(box), 0};
    RovoziError *error = nullptr;
    try {
        error = start(&promise);
    } catch (...) {
        PendingBoxes::Take(promise.Context);
        throw;
    }
    if (error) {
        // A promise whose start failed is never completed.
        PendingBoxes::Take(promise.Context);
        LibRovoziInterop::Check(error);
    }
    const quint64 cancellationId = promise.CancellationId;
    // Settles a token that fired before or during start. A result already in the box is still
    // delivered by the task; otherwise the box is abandoned, and Complete disposes of a later
    // value.
    if (ct.stop_requested()) {
        const bool completed = box->AbandonUnlessCompleted();
        if (cancellationId != 0) {
            try {
                cancelOn(cancel, cancellationId);
            } catch (...) {
                // Once this rethrows no task is returned, so a result already stored has to be
                // released here.
                if (completed)
                    box->DisposeCompletedResult();
                throw;
            }
        }
        if (!completed)
            return cancelledTask<T>();
    }
    return awaitBox<T>(std::move(box), std::move(ct), cancellationId, cancel);
}

} // namespace

QCoro::Task<RovoziMutPointer> PromiseInvoker::InvokePtrAsync(const Start &start, std::stop_token ct,
                                                             Discard discardLate, CancelFn cancel)
{
    TypedBox<RovoziMutPointer>::Dispose dispose;
    if (discardLate) {
        dispose = [discard = std::move(discardLate)](RovoziMutPointer &handle) {
            // A null handle is skipped, and the exchange leaves the box's copy null so that the
            // same handle is not discarded twice.
            if (handle.Raw)
                discard(std::exchange(handle, RovoziMutPointer{nullptr}));
        };
    }
    return invoke(std::make_shared<TypedBox<RovoziMutPointer>>(std::move(dispose)), start, std::move(ct), cancel);
}

QCoro::Task<RovoziFfiChatResponse> PromiseInvoker::InvokeResponseAsync(const Start &start, std::stop_token ct)
{
    auto box = std::make_shared<TypedBox<RovoziFfiChatResponse>>(
        [](RovoziFfiChatResponse &response) { ChatConnectionNative::FreeResponse(response); });
    return invoke(std::move(box), start, std::move(ct));
}

QCoro::Task<bool> PromiseInvoker::InvokeBoolAsync(const Start &start, std::stop_token ct)
{
    return invoke(std::make_shared<TypedBox<bool>>(), start, std::move(ct));
}

QCoro::Task<std::optional<RovoziFfiCdsiLookupResponse>>
PromiseInvoker::InvokeLookupResponseAsync(const Start &start, std::stop_token ct, CancelFn cancel)
{
    using Response = std::optional<RovoziFfiCdsiLookupResponse>;
    auto box = std::make_shared<TypedBox<Response>>([](Response &response) {
        if (response && response->Entries.Base)
            Exports::rovozi_free_lookup_response_entry_list(
                std::exchange(response->Entries, RovoziOwnedLookupResponseEntryList{nullptr, 0}));
    });
    return invoke(std::move(box), start, std::move(ct), cancel);
}

void PromiseInvoker::OnComplete(RovoziError *error, const void *result, const void *context)
{
    // Taking the box out releases its handle, also when completing it fails.
    const std::shared_ptr<Box> box = PendingBoxes::Take(context);
    if (!box) {
        LibRovoziInterop::Ignore(error);
        return;
    }
    box->Complete(error, result);
}

} // namespace Quelvan::LibRovozi::Native

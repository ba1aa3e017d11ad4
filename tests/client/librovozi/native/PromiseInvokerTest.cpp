#include "client/librovozi/native/PromiseInvoker.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "tests/client/librovozi/native/FakeLibrary.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace Quelvan::LibRovozi::Native;
namespace Testing = Corvanti::Testing;

namespace {

Quelvan::Core::RovoziServerOptions officialOptions()
{
    Quelvan::Core::RovoziServerOptions options;
    options.Profile = Quelvan::Core::RovoziServerProfile::Official;
    options.Proxy = std::nullopt;
    return options;
}

class Promises : public FakeLibraryTest {
protected:
    void SetUp() override
    {
        // The shared manager outlives the test: made before the fixture counts what is live.
        if (LibRovoziNative::IsAvailable())
            m_manager = ChatConnectionNative::EnsureConnectionManager(officialOptions());
        FakeLibraryTest::SetUp();
        m_chat = Testing::waitFor(PromiseInvoker::InvokePtrAsync(connect()));
        ASSERT_NE(m_chat.Raw, nullptr);
        m_request = ChatConnectionNative::NewHttpRequest("GET", "/v1/x");
        FakeRovozi::ResetCalls();
    }

    void TearDown() override
    {
        ChatConnectionNative::DestroyHttpRequest(m_request);
        LibRovoziInterop::Check(Exports::rovozi_authenticated_chat_connection_destroy(m_chat));
        FakeLibraryTest::TearDown();
    }

    PromiseInvoker::Start connect() const
    {
        return [manager = m_manager](PromiseInvoker::Promise *promise) {
            return Exports::rovozi_authenticated_chat_connection_connect(promise, ChatConnectionNative::Runtime(),
                                                                         manager, "aci.1", "password", false,
                                                                         {{nullptr, 0}, {nullptr, 0}});
        };
    }

    PromiseInvoker::Start send() const
    {
        return [this](PromiseInvoker::Promise *promise) {
            return Exports::rovozi_authenticated_chat_connection_send(promise, ChatConnectionNative::Runtime(),
                                                                      RovoziConstPointer::From(m_chat),
                                                                      RovoziConstPointer::From(m_request), 60000);
        };
    }

    PromiseInvoker::Start disconnect() const
    {
        return [this](PromiseInvoker::Promise *promise) {
            return Exports::rovozi_authenticated_chat_connection_disconnect(promise, ChatConnectionNative::Runtime(),
                                                                            RovoziConstPointer::From(m_chat));
        };
    }

    static void destroyChat(RovoziMutPointer chat)
    {
        LibRovoziInterop::Check(Exports::rovozi_authenticated_chat_connection_destroy(chat));
    }

    RovoziConstPointer m_manager{nullptr};
    RovoziMutPointer m_chat{nullptr};
    RovoziMutPointer m_request{nullptr};
};

template <typename T>
void expectCancelled(QCoro::Task<T> &&task)
{
    EXPECT_THROW(Testing::waitFor(std::move(task)), Corvanti::OperationCanceled);
}

} // namespace

TEST_F(Promises, EachKindOfResultArrives)
{
    EXPECT_TRUE(Testing::waitFor(PromiseInvoker::InvokeBoolAsync(disconnect())));

    FakeRovozi::SetResponse(404, "Not Found", "{\"gone\":true}");
    RovoziFfiChatResponse response = Testing::waitFor(PromiseInvoker::InvokeResponseAsync(send()));
    const ChatConnectionNative::ChatResponse read = ChatConnectionNative::ReadResponse(response);
    ChatConnectionNative::FreeResponse(response);
    EXPECT_EQ(read.Status, 404);
    EXPECT_EQ(read.Message, "Not Found");
    EXPECT_EQ(read.Body, "{\"gone\":true}");
    // ReadResponse took the body; FreeResponse released only the message and the headers.
    EXPECT_EQ(FakeRovozi::Calls().filter("rovozi_free").join(","),
              "rovozi_free_buffer,rovozi_free_string,rovozi_free_list_of_strings");
}

TEST_F(Promises, NullResultsReadAsZero)
{
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    EXPECT_EQ(Testing::waitFor(PromiseInvoker::InvokePtrAsync(connect())).Raw, nullptr);
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    EXPECT_FALSE(Testing::waitFor(PromiseInvoker::InvokeBoolAsync(disconnect())));
    FakeRovozi::NextAsync(FakeAsyncNullResult);
    RovoziFfiChatResponse response = Testing::waitFor(PromiseInvoker::InvokeResponseAsync(send()));
    const ChatConnectionNative::ChatResponse read = ChatConnectionNative::ReadResponse(response);
    ChatConnectionNative::FreeResponse(response);
    EXPECT_EQ(read.Status, 0);
    EXPECT_EQ(read.Message, "");
    EXPECT_TRUE(read.Body.isEmpty());
    EXPECT_EQ(FakeRovozi::Calls().filter("rovozi_free").size(), 0);
}

TEST_F(Promises, FailuresAreRaisedWhereTheyHappen)
{
    FakeRovozi::NextAsync(FakeAsyncFail);
    try {
        Testing::waitFor(PromiseInvoker::InvokeBoolAsync(disconnect()));
        FAIL() << "a failed completion gave a result";
    } catch (const LibRovoziException &e) {
        EXPECT_EQ(e.message(), "the operation failed");
    }

    // A start that fails raises from the call itself; no task is made.
    FakeRovozi::NextAsync(FakeAsyncStartError);
    EXPECT_THROW(PromiseInvoker::InvokeResponseAsync(send()), LibRovoziException);
}

TEST_F(Promises, TokenCancelledBeforeStartCancelsTheOperation)
{
    std::stop_source stop;
    stop.request_stop();
    FakeRovozi::NextAsync(FakeAsyncHold);
    QCoro::Task<bool> task = PromiseInvoker::InvokeBoolAsync(disconnect(), stop.get_token());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_async_context_cancel"), 1);
    expectCancelled(std::move(task));
}

TEST_F(Promises, TokenFiredWhileWaitingEndsTheTaskAtOnce)
{
    std::stop_source stop;
    FakeRovozi::NextAsync(FakeAsyncHold);
    QCoro::Task<RovoziFfiChatResponse> task = PromiseInvoker::InvokeResponseAsync(send(), stop.get_token());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_async_context_cancel"), 0);
    stop.request_stop();
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_async_context_cancel"), 1);
    expectCancelled(std::move(task));
}

TEST_F(Promises, ResultsArrivingAfterCancellationAreReleased)
{
    // No cancellation id: the library cannot be asked to stop, and completes later anyway.
    std::stop_source stop;
    FakeRovozi::NextAsync(FakeAsyncHoldUncancellable);
    auto response = PromiseInvoker::InvokeResponseAsync(send(), stop.get_token());
    FakeRovozi::NextAsync(FakeAsyncHoldUncancellable);
    auto chat = PromiseInvoker::InvokePtrAsync(connect(), stop.get_token(), &Promises::destroyChat);
    stop.request_stop();
    expectCancelled(std::move(response));
    expectCancelled(std::move(chat));
    FakeRovozi::ReleaseHeld();
    ASSERT_TRUE(FakeRovozi::WaitIdle());
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_async_context_cancel"), 0);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_authenticated_chat_connection_destroy"), 1);
    // The fixture's check proves the late response's message, headers and body were released.
}

TEST_F(Promises, RefusedCancelOfAFiredTokenRaisesFromTheCall)
{
    std::stop_source stop;
    stop.request_stop();
    FakeRovozi::NextAsync(FakeAsyncHold);
    FakeRovozi::FailNextCancel();
    EXPECT_THROW(PromiseInvoker::InvokeBoolAsync(disconnect(), stop.get_token()), LibRovoziException);
}

TEST_F(Promises, RefusedCancelWhileWaitingIsLoggedAndTheTaskStillEnds)
{
    namespace Log = Corvanti::Log;
    QStringList warnings;
    const int sink = Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level level, const QString &line) {
        if (level == Log::Level::Warning)
            warnings.append(line);
    }));
    std::stop_source stop;
    FakeRovozi::NextAsync(FakeAsyncHold);
    QCoro::Task<bool> task = PromiseInvoker::InvokeBoolAsync(disconnect(), stop.get_token());
    FakeRovozi::FailNextCancel();
    // The refusal reaches the log; raising it from the stop request would end the process.
    stop.request_stop();
    Log::removeSink(sink);
    EXPECT_EQ(FakeRovozi::CallCount("rovozi_async_context_cancel"), 1);
    EXPECT_EQ(warnings.filter("cancel refused").size(), 1) << warnings.join("\n").toStdString();
    expectCancelled(std::move(task));
    // The operation still completes when the fixture releases it; the fixture proves the refusal's
    // error object was released.
}

TEST_F(Promises, ContinuationsRunOnTheCallersThreadNeverOnTheRuntime)
{
    // Held, so that the completion really comes from the runtime thread while the caller waits.
    QThread *resumedOn = nullptr;
    bool onRuntime = true;
    FakeRovozi::NextAsync(FakeAsyncHold);
    // The closure must outlive the suspended coroutine that refers to it.
    const auto body = [&]() -> QCoro::Task<void> {
        co_await PromiseInvoker::InvokeBoolAsync(disconnect());
        resumedOn = QThread::currentThread();
        onRuntime = FakeRovozi::OnRuntimeThread();
    };
    QCoro::Task<void> task = body();
    EXPECT_FALSE(task.isReady());
    FakeRovozi::ReleaseHeld();
    Testing::waitFor(std::move(task));
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
    EXPECT_FALSE(onRuntime);

    // A thread without an event loop waits in place and goes on itself.
    std::thread::id worker;
    std::thread::id resumedIn;
    bool workerOnRuntime = true;
    std::exception_ptr failure;
    FakeRovozi::NextAsync(FakeAsyncHold);
    std::thread thread([&] {
        worker = std::this_thread::get_id();
        const auto body = [&]() -> QCoro::Task<void> {
            try {
                RovoziFfiChatResponse response = co_await PromiseInvoker::InvokeResponseAsync(send());
                ChatConnectionNative::FreeResponse(response);
                resumedIn = std::this_thread::get_id();
                workerOnRuntime = FakeRovozi::OnRuntimeThread();
            } catch (...) {
                failure = std::current_exception();
            }
        };
        body();
    });
    EXPECT_TRUE(Testing::waitUntil([] { return FakeRovozi::HeldCount() == 1; }));
    FakeRovozi::ReleaseHeld();
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
    EXPECT_EQ(resumedIn, worker);
    EXPECT_FALSE(workerOnRuntime);
}

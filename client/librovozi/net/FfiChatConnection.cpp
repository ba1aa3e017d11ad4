/*
 * Opens a native chat connection, sends requests over it and closes it again, for both the
 * authenticated and the anonymous kind. The static connect methods go through connectChat, which
 * prepares the listener, then lets OpenAsync obtain the native handle and attach the listener to
 * it. Requests pass from SendAsync through SendRawAsync to StartSend. The handle is shared state:
 * calls start on it under a shared lock, and DisposeAsync takes it away under an exclusive one,
 * after which sends are refused. No lock is held across a co_await, because a coroutine may resume
 * on another thread than the one that took the lock.
 */
#include "client/librovozi/net/FfiChatConnection.h"

#include "client/core/identity/AciText.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/PromiseInvoker.h"
#include "common/Errors.h"

#include <mutex>

namespace Quelvan::Net::Ffi {

namespace Native = LibRovozi::Native;
using Native::ChatConnectionNative;
using Native::RovoziConstPointer;
using Native::RovoziMutPointer;

namespace {

const QString ConnectNeedsLibrary = QStringLiteral("FFI 聊天连接需要 rovozi_ffi（native/rovozi_ffi.dll）。");
const QString SendNeedsLibrary = QStringLiteral("FFI 聊天连接需要 rovozi_ffi。");
const QString NotConnected = QStringLiteral("FFI 聊天连接未建立。");

// The flag must match the kind the handle was opened as, since each kind has its own destroy
// function. A null handle is ignored and errors are swallowed, because this also runs from the
// destructor, where a throw would end the process.
void destroyQuietly(RovoziMutPointer handle, bool authenticated) noexcept
{
    if (!handle.Raw)
        return;
    try {
        Native::LibRovoziInterop::Ignore(authenticated
                                             ? Native::Exports::rovozi_authenticated_chat_connection_destroy(handle)
                                             : Native::Exports::rovozi_unauthenticated_chat_connection_destroy(handle));
    } catch (...) {
    }
}

// An empty list, passed by both kinds of connect call: null pointers with zero lengths.
const Native::RovoziBorrowedBytestringArray NoLanguages{{nullptr, 0}, {nullptr, 0}};

} // namespace

// Each precondition is checked before anything is created. If opening fails, the exception leaves
// this coroutine and its reference to the connection goes with it, so the caller never receives a
// half-open one.
QCoro::Task<FfiChatConnection::Ptr> connectChat(Http::OptionsPtr options, bool authenticated, QString aci,
                                                qint32 deviceId, QString password, std::stop_token ct,
                                                FfiChatConnection::ListenerSetup setup)
{
    if (!ChatConnectionNative::IsSupported())
        throw Corvanti::InvalidOperationException(ConnectNeedsLibrary);
    if (!options)
        throw Corvanti::ArgumentNullException(QStringLiteral("options"));
    auto connection = std::make_shared<FfiChatConnection>(options, authenticated, setup.KeepsEnvelopes);
    // Must stay ahead of OpenAsync, which attaches the listener: a handler added later could miss
    // the first callbacks.
    if (setup.BeforeConnect)
        setup.BeforeConnect(connection->Listener());
    auto opening = connection->OpenAsync(aci, deviceId, password, ct);
    co_await std::move(opening);
    co_return connection;
}

FfiChatConnection::FfiChatConnection(Http::OptionsPtr options, bool authenticated, bool keepsEnvelopes)
    : m_options(std::move(options)),
      m_authenticated(authenticated),
      m_listener(std::make_shared<FfiChatListener>(keepsEnvelopes)),
      m_interrupted(std::make_shared<std::atomic<bool>>(false))
{
    // The listener may outlive this object (the library keeps it until it destroys it).
    m_listener->Interrupted.Add([flag = m_interrupted](const std::exception_ptr &) { flag->store(true); });
}

FfiChatConnection::~FfiChatConnection()
{
    // After DisposeAsync the handle is already null and this does nothing. Otherwise the handle
    // goes first, and the manager lease is released afterwards, when the members are destroyed.
    destroyQuietly(std::exchange(m_handle, RovoziMutPointer{nullptr}), m_authenticated);
    m_listener->Complete();
}

QCoro::Task<FfiChatConnection::Ptr> FfiChatConnection::ConnectAuthenticatedAsync(Http::OptionsPtr options, QString aci,
                                                                                 qint32 deviceId, QString password,
                                                                                 std::stop_token ct,
                                                                                 ListenerSetup setup)
{
    return connectChat(std::move(options), true, std::move(aci), deviceId, std::move(password), std::move(ct),
                       std::move(setup));
}

QCoro::Task<FfiChatConnection::Ptr>
FfiChatConnection::ConnectUnauthenticatedAsync(Http::OptionsPtr options, std::stop_token ct, ListenerSetup setup)
{
    // The blank credentials are placeholders: OpenAsync reads them only for an authenticated
    // connection.
    return connectChat(std::move(options), false, QString(), 0, QString(), std::move(ct), std::move(setup));
}

// Runs once per connection, from connectChat. Until the handle is stored near the end, the manager
// lease is a local variable, so a failed connect releases it on the way out.
QCoro::Task<void> FfiChatConnection::OpenAsync(QString aci, qint32 deviceId, QString password, std::stop_token ct)
{
    Native::ConnectionManagerLease manager = ChatConnectionNative::AcquireConnectionManager(*m_options);
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    const bool authenticated = m_authenticated;
    QByteArray userName;
    QByteArray secret;
    if (authenticated) {
        // The user name is the normalized identifier, a dot and the device number, so device 2
        // gives a name ending in ".2". Both byte arrays are locals of the coroutine, which keeps
        // the pointers taken from them valid while the connect is awaited.
        userName = ChatConnectionNative::Utf8Z(Core::Util::AciText::NormalizeAci(aci) + QLatin1Char('.') +
                                               QString::number(deviceId));
        secret = ChatConnectionNative::Utf8Z(password);
    }
    const RovoziConstPointer managerHandle = manager.Get();
    // The first lambda borrows locals of this coroutine by reference. The one that destroys a late
    // handle copies its flag instead, so it depends on neither this frame nor the connection
    // object.
    auto connecting = Native::PromiseInvoker::InvokePtrAsync(
        [&](Native::PromiseInvoker::Promise *promise) {
            return authenticated ? Native::Exports::rovozi_authenticated_chat_connection_connect(
                                       promise, runtime, managerHandle, userName.constData(), secret.constData(), false,
                                       NoLanguages)
                                 : Native::Exports::rovozi_unauthenticated_chat_connection_connect(
                                       promise, runtime, managerHandle, NoLanguages);
        },
        ct, [authenticated](RovoziMutPointer late) { destroyQuietly(late, authenticated); });
    const RovoziMutPointer handle = co_await std::move(connecting);
    if (!handle.Raw)
        throw Native::LibRovoziException(QStringLiteral("librovozi 未返回聊天连接句柄。"));
    {
        // The handle and the lease are stored together, before the listener is attached, so that
        // DisposeAsync finds both if attaching fails.
        std::unique_lock lock(m_handleMutex);
        m_handle = handle;
        m_manager = std::move(manager);
    }
    std::exception_ptr failure;
    // The exception is kept and handled below because C++ doesn't allow co_await inside a catch
    // block, and closing the connection has to be awaited.
    try {
        m_listener->AttachTo(RovoziConstPointer::From(handle), authenticated);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nobody gets this connection: it is closed here.
        auto disposing = DisposeAsync();
        co_await std::move(disposing);
        std::rethrow_exception(failure);
    }
}

QString FfiChatConnection::NormalizePath(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

// Not a coroutine itself: the shared lock covers the check and the start of the native call, and
// is released on return while the response is still pending. QCoro tasks run eagerly up to their
// first suspension, so the lambda's references to these locals are used before they go away. The
// request must stay alive until the returned task ends.
QCoro::Task<Native::RovoziFfiChatResponse> FfiChatConnection::StartSend(RovoziConstPointer request, std::stop_token ct)
{
    std::shared_lock lock(m_handleMutex);
    if (!m_handle.Raw)
        throw Corvanti::InvalidOperationException(NotConnected);
    const RovoziConstPointer chat = RovoziConstPointer::From(m_handle);
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    const bool authenticated = m_authenticated;
    return Native::PromiseInvoker::InvokeResponseAsync(
        [&](Native::PromiseInvoker::Promise *promise) {
            return authenticated
                       ? Native::Exports::rovozi_authenticated_chat_connection_send(promise, runtime, chat, request,
                                                                                    RequestTimeoutMillis)
                       : Native::Exports::rovozi_unauthenticated_chat_connection_send(promise, runtime, chat, request,
                                                                                      RequestTimeoutMillis);
        },
        std::move(ct));
}

QCoro::Task<FfiChatConnection::ChatResponse>
FfiChatConnection::SendRawAsync(QString verb, QString path, std::optional<QByteArray> body, std::stop_token ct,
                                QList<QString> extraHeaders, std::optional<QString> contentType)
{
    if (!ChatConnectionNative::IsSupported())
        throw Corvanti::InvalidOperationException(SendNeedsLibrary);
    {
        // An early check that avoids building a request for a closed connection. The lock is
        // dropped again here, so StartSend repeats the check in case the connection was disposed
        // in between.
        std::shared_lock lock(m_handleMutex);
        if (!m_handle.Raw)
            throw Corvanti::InvalidOperationException(NotConnected);
    }
    // A missing body and an empty one are treated alike from here on: both send no bytes and no
    // content-type header.
    const QByteArray bytes = body.value_or(QByteArray());
    const RovoziMutPointer request = ChatConnectionNative::NewHttpRequest(verb, NormalizePath(path), bytes);
    const RovoziConstPointer lent = RovoziConstPointer::From(request);
    std::exception_ptr failure;
    ChatResponse read;
    // Nothing may leave this block by exception without passing the request's release below, so
    // each failure is stored first and rethrown at the end.
    try {
        // The options' own agent, also when blank: the default agent belongs to the connection manager.
        const QString agent = m_options->UserAgent.isNull() ? QStringLiteral("") : m_options->UserAgent;
        ChatConnectionNative::AddHeader(lent, QStringLiteral("accept"), QStringLiteral("application/json"));
        ChatConnectionNative::AddHeader(lent, QStringLiteral("user-agent"), agent);
        ChatConnectionNative::AddHeader(lent, QStringLiteral("x-rovozi-agent"), agent);
        if (!bytes.isEmpty())
            ChatConnectionNative::AddHeader(lent, QStringLiteral("content-type"),
                                            contentType.value_or(QStringLiteral("application/json")));
        for (const QString &line : extraHeaders) {
            // Only the first colon separates, so "X-Test: a:b" has its colon at 6 and gives the
            // name "X-Test" and the value "a:b". A line without a colon yields -1 and one starting
            // with a colon yields 0, and both are skipped.
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 1)
                continue;
            ChatConnectionNative::AddHeader(lent, line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        auto sending = StartSend(lent, ct);
        Native::RovoziFfiChatResponse response = co_await std::move(sending);
        // The response is native memory that has to be freed whether or not reading succeeds. What
        // was read is kept in a separate value that is returned after the release.
        try {
            read = ChatConnectionNative::ReadResponse(response);
        } catch (...) {
            ChatConnectionNative::FreeResponse(response);
            throw;
        }
        ChatConnectionNative::FreeResponse(response);
    } catch (...) {
        failure = std::current_exception();
    }
    // The request is destroyed only once the send has ended. An error from destroying it is
    // reported only when there is no earlier one, so it never hides the real cause.
    try {
        ChatConnectionNative::DestroyHttpRequest(request);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return read;
}

QCoro::Task<Http::ApiResponse> FfiChatConnection::SendAsync(QString verb, QString path, std::optional<QByteArray> body,
                                                            std::stop_token ct, QList<QString> extraHeaders,
                                                            std::optional<QString> contentType)
{
    auto sending = SendRawAsync(verb, path, body, ct, extraHeaders, contentType);
    const ChatResponse response = co_await std::move(sending);
    // With an empty body and the message "Not Found", a 404 comes back with the text "Not Found".
    // A body that isn't empty is decoded as UTF-8 and the message is left out.
    Http::ApiResponse answer{response.Status,
                             response.Body.isEmpty() ? response.Message : QString::fromUtf8(response.Body)};
    co_return answer;
}

QCoro::Task<void> FfiChatConnection::DisconnectAsync(std::stop_token ct)
{
    // The optional carries the started task out of the locked block, so the wait happens without
    // the lock. It stays empty when there is no handle, and the method then finishes without doing
    // anything.
    std::optional<QCoro::Task<bool>> disconnecting;
    {
        std::shared_lock lock(m_handleMutex);
        if (m_handle.Raw) {
            const RovoziConstPointer chat = RovoziConstPointer::From(m_handle);
            const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
            const bool authenticated = m_authenticated;
            disconnecting.emplace(Native::PromiseInvoker::InvokeBoolAsync(
                [&](Native::PromiseInvoker::Promise *promise) {
                    return authenticated
                               ? Native::Exports::rovozi_authenticated_chat_connection_disconnect(promise, runtime,
                                                                                                  chat)
                               : Native::Exports::rovozi_unauthenticated_chat_connection_disconnect(promise, runtime,
                                                                                                    chat);
                },
                ct));
        }
    }
    if (disconnecting)
        co_await std::move(*disconnecting);
}

QCoro::Task<void> FfiChatConnection::DisposeAsync()
{
    // The exchange lets exactly one caller through. A second caller returns at once, possibly
    // before the first has finished closing.
    if (m_disposed.exchange(1) != 0)
        co_return;
    // A failed disconnect must not stop the release below, so its error is dropped.
    try {
        auto disconnecting = DisconnectAsync();
        co_await std::move(disconnecting);
    } catch (...) {
    }
    RovoziMutPointer handle{nullptr};
    Native::ConnectionManagerLease manager;
    {
        // The exclusive lock waits for calls that are just being started on the handle. Once it is
        // null, later sends fail with the not-connected error and a later disconnect does nothing.
        std::unique_lock lock(m_handleMutex);
        handle = std::exchange(m_handle, RovoziMutPointer{nullptr});
        manager = std::move(m_manager);
    }
    destroyQuietly(handle, m_authenticated);
    // Assigning an empty lease releases the manager now rather than at the end of the scope, and
    // only after the connection opened through it has been destroyed.
    manager = Native::ConnectionManagerLease();
    m_listener->Complete();
}

} // namespace Quelvan::Net::Ffi

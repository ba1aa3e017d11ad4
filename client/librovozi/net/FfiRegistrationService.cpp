#include "client/librovozi/net/FfiRegistrationService.h"

#include "client/librovozi/native/ChatConnectionNative.h"
#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/PromiseInvoker.h"
#include "client/librovozi/native/RovoziNetRecords.h"
#include "common/Errors.h"

#include <utility>
#include <vector>

namespace Quelvan::Net::Ffi {

namespace Native = LibRovozi::Native;
using Native::ChatConnectionNative;
using Native::LibRovoziInterop;
using Native::RovoziConstPointer;
using Native::RovoziMutPointer;

const QString FfiRegistrationService::LibraryMissing =
    QStringLiteral("FFI 聊天连接需要 rovozi_ffi（native/rovozi_ffi.dll）。");

namespace {

// What the library's bridge context points at: the manager for its connections, kept alive for as
// long as the library holds the context.
struct BridgeCell {
    RovoziConstPointer Manager;
    Native::ConnectionManagerLease Lease;
};

RovoziConstPointer getConnectionManager(void *context)
{
    return context ? static_cast<BridgeCell *>(context)->Manager : RovoziConstPointer{nullptr};
}

void destroyBridge(void *context)
{
    delete static_cast<BridgeCell *>(context);
}

void destroyServiceQuietly(RovoziMutPointer service) noexcept
{
    if (!service.Raw)
        return;
    try {
        LibRovoziInterop::Ignore(Native::Exports::rovozi_registration_service_destroy(service));
    } catch (...) {
    }
}

using BridgedStart = std::function<Native::RovoziError *(Native::RovoziCPromise *promise,
                                                         const Native::RovoziFfiConnectChatBridgeStruct *bridge)>;

// Starts an operation that takes a chat bridge. Once the start call succeeded the library owns the
// cell and frees it through the bridge's Destroy; otherwise it is freed here.
QCoro::Task<RovoziMutPointer> startWithBridge(const Http::OptionsPtr &options, const BridgedStart &call,
                                              std::stop_token ct)
{
    Native::ConnectionManagerLease lease = ChatConnectionNative::AcquireConnectionManager(*options);
    auto cell = std::make_unique<BridgeCell>(BridgeCell{lease.Get(), std::move(lease)});
    const Native::RovoziFfiConnectChatBridgeStruct bridge{cell.get(), &getConnectionManager, &destroyBridge};
    bool taken = false;
    struct HandOver {
        std::unique_ptr<BridgeCell> &cell;
        const bool &taken;
        ~HandOver()
        {
            if (taken)
                (void)cell.release();
        }
    } handOver{cell, taken};
    return Native::PromiseInvoker::InvokePtrAsync(
        [&](Native::PromiseInvoker::Promise *promise) {
            Native::RovoziError *error = call(promise, &bridge);
            taken = error == nullptr;
            return error;
        },
        std::move(ct), [](RovoziMutPointer late) { destroyServiceQuietly(late); });
}

QString sessionIdOf(RovoziConstPointer service)
{
    const char *text = nullptr;
    LibRovoziInterop::Check(Native::Exports::rovozi_registration_service_session_id(&text, service));
    const QString id = LibRovoziInterop::TakeString(text);
    return id.isNull() ? QStringLiteral("") : id;
}

QCoro::Task<std::shared_ptr<FfiRegistrationService>> create(Http::OptionsPtr options, QString number,
                                                            std::stop_token ct)
{
    if (!ChatConnectionNative::IsSupported())
        throw Corvanti::InvalidOperationException(FfiRegistrationService::LibraryMissing);
    if (!options)
        throw Corvanti::ArgumentNullException(QStringLiteral("options"));
    const QByteArray numberText = ChatConnectionNative::Utf8Z(number);
    const Native::RovoziFfiRegistrationCreateSessionRequest request{numberText.constData(), nullptr, nullptr, nullptr};
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    auto creating = startWithBridge(
        options,
        [&](Native::RovoziCPromise *promise, const Native::RovoziFfiConnectChatBridgeStruct *bridge) {
            return Native::Exports::rovozi_registration_service_create_session(promise, runtime, &request, bridge);
        },
        ct);
    const RovoziMutPointer handle = co_await std::move(creating);
    if (!handle.Raw)
        throw Native::LibRovoziException(QStringLiteral("librovozi returned an empty registration service"));
    co_return std::make_shared<FfiRegistrationService>(handle, options, number);
}

} // namespace

QCoro::Task<std::shared_ptr<FfiRegistrationService>>
FfiRegistrationService::CreateAsync(Http::OptionsPtr options, QString number, std::stop_token ct)
{
    return create(std::move(options), std::move(number), std::move(ct));
}

FfiRegistrationService::FfiRegistrationService(RovoziMutPointer service, Http::OptionsPtr options, QString number)
    : m_service(service), m_options(std::move(options)), m_number(std::move(number))
{}

FfiRegistrationService::~FfiRegistrationService()
{
    destroyServiceQuietly(std::exchange(m_service, RovoziMutPointer{nullptr}));
}

void FfiRegistrationService::EnsureAlive() const
{
    if (!m_service.Raw)
        throw Corvanti::ObjectDisposedException(QStringLiteral("FfiRegistrationService"));
}

QCoro::Task<void> FfiRegistrationService::ResumeAsync(std::stop_token ct)
{
    EnsureAlive();
    const QByteArray sessionId = ChatConnectionNative::Utf8Z(sessionIdOf(RovoziConstPointer::From(m_service)));
    const QByteArray number = ChatConnectionNative::Utf8Z(m_number);
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    auto resuming = startWithBridge(
        m_options,
        [&](Native::RovoziCPromise *promise, const Native::RovoziFfiConnectChatBridgeStruct *bridge) {
            return Native::Exports::rovozi_registration_service_resume_session(promise, runtime, sessionId.constData(),
                                                                               number.constData(), bridge);
        },
        ct);
    const RovoziMutPointer resumed = co_await std::move(resuming);
    if (!resumed.Raw)
        throw Native::LibRovoziException(QStringLiteral("librovozi returned an empty resumed registration service"));
    const RovoziMutPointer previous = std::exchange(m_service, resumed);
    LibRovoziInterop::Check(Native::Exports::rovozi_registration_service_destroy(previous));
}

QCoro::Task<Http::VerificationSessionResponse> FfiRegistrationService::SubmitCaptchaAsync(QString captcha,
                                                                                          std::stop_token ct)
{
    EnsureAlive();
    const QByteArray text = ChatConnectionNative::Utf8Z(captcha);
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    const RovoziConstPointer service = RovoziConstPointer::From(m_service);
    auto running = Native::PromiseInvoker::InvokeBoolAsync(
        [&](Native::RovoziCPromise *promise) {
            return Native::Exports::rovozi_registration_service_submit_captcha(promise, runtime, service,
                                                                               text.constData());
        },
        ct);
    co_await std::move(running);
    Http::VerificationSessionResponse state = ReadState();
    co_return state;
}

QCoro::Task<Http::VerificationSessionResponse> FfiRegistrationService::RequestCodeAsync(QString transport,
                                                                                        QString client,
                                                                                        QList<QString> languages,
                                                                                        std::stop_token ct)
{
    EnsureAlive();
    const QByteArray transportText = ChatConnectionNative::Utf8Z(transport);
    const QByteArray clientText = ChatConnectionNative::Utf8Z(client);
    // All texts back to back, with their byte counts; an empty list lends nothing at all.
    QByteArray joined;
    std::vector<std::size_t> lengths;
    for (const QString &language : languages) {
        const QByteArray utf8 = language.toUtf8();
        joined.append(utf8);
        lengths.push_back(static_cast<std::size_t>(utf8.size()));
    }
    const Native::RovoziBorrowedBytestringArray lent{Native::RovoziBorrowedBuffer::From(joined),
                                                     {lengths.empty() ? nullptr : lengths.data(), lengths.size()}};
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    const RovoziConstPointer service = RovoziConstPointer::From(m_service);
    auto running = Native::PromiseInvoker::InvokeBoolAsync(
        [&](Native::RovoziCPromise *promise) {
            return Native::Exports::rovozi_registration_service_request_verification_code(
                promise, runtime, service, transportText.constData(), clientText.constData(), lent);
        },
        ct);
    co_await std::move(running);
    Http::VerificationSessionResponse state = ReadState();
    co_return state;
}

QCoro::Task<Http::VerificationSessionResponse> FfiRegistrationService::SubmitCodeAsync(QString code, std::stop_token ct)
{
    EnsureAlive();
    const QByteArray text = ChatConnectionNative::Utf8Z(code);
    const RovoziConstPointer runtime = ChatConnectionNative::Runtime();
    const RovoziConstPointer service = RovoziConstPointer::From(m_service);
    auto running = Native::PromiseInvoker::InvokeBoolAsync(
        [&](Native::RovoziCPromise *promise) {
            return Native::Exports::rovozi_registration_service_submit_verification_code(promise, runtime, service,
                                                                                         text.constData());
        },
        ct);
    co_await std::move(running);
    Http::VerificationSessionResponse state = ReadState();
    co_return state;
}

Http::VerificationSessionResponse FfiRegistrationService::ReadState()
{
    EnsureAlive();
    const RovoziConstPointer service = RovoziConstPointer::From(m_service);
    RovoziMutPointer session{nullptr};
    LibRovoziInterop::Check(Native::Exports::rovozi_registration_service_registration_session(&session, service));
    const RovoziConstPointer lent = RovoziConstPointer::From(session);
    Http::VerificationSessionResponse state;
    try {
        bool allowed = false;
        bool verified = false;
        std::uint32_t nextSms = 0;
        std::uint32_t nextCall = 0;
        std::uint32_t nextAttempt = 0;
        Native::RovoziOwnedBuffer information{nullptr, 0};
        LibRovoziInterop::Check(
            Native::Exports::rovozi_registration_session_get_allowed_to_request_code(&allowed, lent));
        LibRovoziInterop::Check(Native::Exports::rovozi_registration_session_get_verified(&verified, lent));
        LibRovoziInterop::Check(Native::Exports::rovozi_registration_session_get_next_sms_seconds(&nextSms, lent));
        LibRovoziInterop::Check(Native::Exports::rovozi_registration_session_get_next_call_seconds(&nextCall, lent));
        LibRovoziInterop::Check(
            Native::Exports::rovozi_registration_session_get_next_verification_attempt_seconds(&nextAttempt, lent));
        LibRovoziInterop::Check(
            Native::Exports::rovozi_registration_session_get_requested_information(&information, lent));
        const QByteArray codes = LibRovoziInterop::TakeBuffer(information);
        state.Id = sessionIdOf(service);
        state.AllowedToRequestCode = allowed;
        state.Verified = verified;
        state.NextSms = OptionalSeconds(nextSms);
        state.NextCall = OptionalSeconds(nextCall);
        state.NextVerificationAttempt = OptionalSeconds(nextAttempt);
        state.RequestedInformation = RequestedInformation(codes);
    } catch (...) {
        LibRovoziInterop::Ignore(Native::Exports::rovozi_registration_session_destroy(session));
        throw;
    }
    LibRovoziInterop::Check(Native::Exports::rovozi_registration_session_destroy(session));
    return state;
}

QCoro::Task<void> FfiRegistrationService::DisposeAsync()
{
    const RovoziMutPointer service = std::exchange(m_service, RovoziMutPointer{nullptr});
    if (service.Raw)
        LibRovoziInterop::Check(Native::Exports::rovozi_registration_service_destroy(service));
    co_return;
}

std::optional<qint64> FfiRegistrationService::OptionalSeconds(quint32 value)
{
    if (value == Native::LibRovoziNative::OptionalU32None)
        return std::nullopt;
    return static_cast<qint64>(value);
}

QList<QString> FfiRegistrationService::RequestedInformation(const QByteArray &codes)
{
    QList<QString> names;
    for (const char code : codes) {
        switch (static_cast<quint8>(code)) {
        case 0:
            names.append(QStringLiteral("pushChallenge"));
            break;
        case 1:
            names.append(QStringLiteral("captcha"));
            break;
        default:
            names.append(QStringLiteral("unknown:%1").arg(static_cast<quint8>(code)));
            break;
        }
    }
    return names;
}

} // namespace Quelvan::Net::Ffi

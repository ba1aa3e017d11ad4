#include "BuildPaths.h"
#include "tests/client/librovozi/native/FakeLibrary.h"

#include "client/librovozi/native/LibRovoziNative.h"

#include <QFile>

#include <dlfcn.h>

#include <cstdlib>

namespace FakeRovozi {

namespace {

// Set before anything touches the binding, which reads it once.
const bool s_pointed = [] {
    setenv("ROVOZI_FFI_PATH", QUELVAN_FAKE_ROVOZI_FFI, 1);
    return true;
}();

void *handle()
{
    static void *const h = [] {
        if (!N::LibRovoziNative::IsAvailable())
            return static_cast<void *>(nullptr);
        return dlopen(QUELVAN_FAKE_ROVOZI_FFI, RTLD_NOW | RTLD_NOLOAD);
    }();
    return h;
}

template <typename Fn>
Fn get(const char *name)
{
    void *library = handle();
    if (!library)
        throw std::runtime_error("the stand-in library is not loaded");
    void *address = dlsym(library, name);
    if (!address)
        throw std::runtime_error(std::string("the stand-in library lacks ") + name);
    return reinterpret_cast<Fn>(address);
}

} // namespace

QString LibraryPath()
{
    return QFile::decodeName(QUELVAN_FAKE_ROVOZI_FFI);
}

long Live(int kind)
{
    return get<FakeLiveFn>("fake_rovozi_live")(kind);
}

long BadFrees()
{
    return get<FakeBadFreesFn>("fake_rovozi_bad_frees")();
}

void ResetCalls()
{
    get<FakeResetCallsFn>("fake_rovozi_reset_calls")();
}

QStringList Calls()
{
    const QString joined = QString::fromUtf8(get<FakeCallsFn>("fake_rovozi_calls")());
    return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char(','));
}

long CallCount(const char *exportName)
{
    return get<FakeCallCountFn>("fake_rovozi_call_count")(exportName);
}

void FailNext(const char *exportName)
{
    get<FakeFailNextFn>("fake_rovozi_fail_next")(exportName);
}

N::RovoziError *NewError(std::uint32_t type, const char *message, std::uint32_t flags, std::uint32_t retryAfter,
                         const char *reason, bool permanent)
{
    return get<FakeErrorNewFn>("fake_rovozi_error_new")(type, message, flags, retryAfter, reason, permanent);
}

int ManagerEnvironment(N::RovoziConstPointer manager)
{
    return get<FakeManagerEnvironmentFn>("fake_rovozi_manager_environment")(manager.Raw);
}

QString ManagerUserAgent(N::RovoziConstPointer manager)
{
    return QString::fromUtf8(get<FakeManagerTextFn>("fake_rovozi_manager_user_agent")(manager.Raw));
}

int ManagerProxyState(N::RovoziConstPointer manager)
{
    return get<FakeManagerProxyStateFn>("fake_rovozi_manager_proxy_state")(manager.Raw);
}

QString ManagerProxy(N::RovoziConstPointer manager)
{
    return QString::fromUtf8(get<FakeManagerTextFn>("fake_rovozi_manager_proxy")(manager.Raw));
}

QString RequestText(N::RovoziConstPointer request)
{
    return QString::fromUtf8(get<FakeRequestTextFn>("fake_rovozi_request")(request.Raw));
}

void NextAsync(int mode)
{
    get<FakeNextAsyncFn>("fake_rovozi_next_async")(mode);
}

void FailNextCancel()
{
    get<FakeReleaseHeldFn>("fake_rovozi_fail_next_cancel")();
}

void ReleaseHeld()
{
    get<FakeReleaseHeldFn>("fake_rovozi_release_held")();
}

long HeldCount()
{
    return get<FakeHeldCountFn>("fake_rovozi_held_count")();
}

bool WaitIdle()
{
    return get<FakeWaitIdleFn>("fake_rovozi_wait_idle")(5000);
}

bool OnRuntimeThread()
{
    return get<FakeOnRuntimeThreadFn>("fake_rovozi_on_runtime_thread")();
}

void SetResponse(std::uint16_t status, const char *message, const char *body)
{
    get<FakeSetResponseFn>("fake_rovozi_set_response")(status, message, body);
}

N::RovoziMutPointer NewAck()
{
    return get<FakeAckNewFn>("fake_rovozi_ack_new")();
}

N::RovoziBytestringArray NewAlerts(const QStringList &texts)
{
    std::vector<QByteArray> utf8;
    std::vector<const char *> pointers;
    for (const QString &text : texts)
        utf8.push_back(text.toUtf8());
    for (const QByteArray &bytes : utf8)
        pointers.push_back(bytes.constData());
    return get<FakeAlertsNewFn>("fake_rovozi_alerts_new")(pointers.data(), pointers.size());
}

const void *LatestChat()
{
    return get<FakeLatestFn>("fake_rovozi_latest_chat")();
}

long LiveChats()
{
    return get<FakeCountFn>("fake_rovozi_live_chats")();
}

QString ChatLogin(const void *chat)
{
    return QString::fromUtf8(get<FakeHandleTextFn>("fake_rovozi_chat_login")(chat));
}

QString LastSent()
{
    return QString::fromUtf8(get<FakeTextFn>("fake_rovozi_last_sent")());
}

AckCounts Acks()
{
    AckCounts counts;
    get<FakeAckCountsFn>("fake_rovozi_ack_counts")(&counts.sent, &counts.dropped);
    return counts;
}

void PushEnvelope(const void *chat, const QByteArray &bytes, quint64 timestamp)
{
    get<FakePushBytesFn>("fake_rovozi_push_envelope")(chat, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                                      timestamp);
}

void PushQueueEmpty(const void *chat)
{
    get<FakePushFn>("fake_rovozi_push_queue_empty")(chat);
}

void PushAlerts(const void *chat, const QStringList &texts)
{
    std::vector<QByteArray> utf8;
    std::vector<const char *> pointers;
    for (const QString &text : texts)
        utf8.push_back(text.toUtf8());
    for (const QByteArray &bytes : utf8)
        pointers.push_back(bytes.constData());
    get<FakePushTextsFn>("fake_rovozi_push_alerts")(chat, pointers.data(), pointers.size());
}

void PushServerTimestamp(const void *chat, quint64 timestamp)
{
    get<FakePushNumberFn>("fake_rovozi_push_server_timestamp")(chat, timestamp);
}

void PushInterrupted(const void *chat, const char *message)
{
    get<FakePushTextFn>("fake_rovozi_push_interrupted")(chat, message);
}

void InterruptAtListen()
{
    get<FakeReleaseHeldFn>("fake_rovozi_interrupt_at_listen")();
}

const void *LatestProvisioning()
{
    return get<FakeLatestFn>("fake_rovozi_latest_provisioning")();
}

void PushAddress(const void *connection, const char *address)
{
    get<FakePushTextFn>("fake_rovozi_push_address")(connection, address);
}

void PushProvisioningEnvelope(const void *connection, const QByteArray &bytes)
{
    get<FakePushProvisioningEnvelopeFn>("fake_rovozi_push_provisioning_envelope")(
        connection, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void SetRegistration(const RegistrationState &state)
{
    get<FakeSetRegistrationFn>("fake_rovozi_set_registration")(
        state.sessionId.constData(), state.allowed, state.verified, state.nextSms, state.nextCall, state.nextAttempt,
        state.requested.constData(), static_cast<std::size_t>(state.requested.size()));
}

QStringList RegistrationLog()
{
    const QString joined = QString::fromUtf8(get<FakeTextFn>("fake_rovozi_registration_log")());
    return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('\n'));
}

long BridgesReleased()
{
    return get<FakeCountFn>("fake_rovozi_bridges_released")();
}

void SetCdsi(const std::vector<N::RovoziFfiCdsiLookupResponseEntry> &entries, const QByteArray &token)
{
    get<FakeSetCdsiFn>("fake_rovozi_set_cdsi")(entries.data(), entries.size(), token.constData(),
                                               static_cast<std::size_t>(token.size()));
}

QString CdsiLastRequest()
{
    return QString::fromUtf8(get<FakeTextFn>("fake_rovozi_cdsi_last_request")());
}

N::RovoziConstPointer CdsiLastManager()
{
    return N::RovoziConstPointer{get<FakeLatestFn>("fake_rovozi_cdsi_last_manager")()};
}

} // namespace FakeRovozi

void FakeLibraryTest::SetUp()
{
    ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable());
    ASSERT_TRUE(FakeRovozi::WaitIdle());
    FakeRovozi::NextAsync(FakeAsyncSucceed);
    FakeRovozi::SetResponse(200, "OK", "{}");
    m_live = FakeRovozi::Live();
    m_badFrees = FakeRovozi::BadFrees();
    FakeRovozi::ResetCalls();
}

void FakeLibraryTest::TearDown()
{
    if (!Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable())
        return;
    FakeRovozi::ReleaseHeld();
    ASSERT_TRUE(FakeRovozi::WaitIdle());
    EXPECT_EQ(FakeRovozi::Live(), m_live) << "objects, strings or buffers of the library were not released";
    EXPECT_EQ(FakeRovozi::BadFrees(), m_badFrees) << "something was released twice or was not the library's";
}

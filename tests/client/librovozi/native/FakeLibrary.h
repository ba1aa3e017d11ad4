#pragma once
// Access to the stand-in librovozi that the tests load, and a fixture that proves each test released
// everything the library handed out, exactly once.

#include "client/librovozi/native/RovoziFfi.h"
#include "tests/client/librovozi/fake/FakeControl.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include <gtest/gtest.h>

namespace FakeRovozi {

namespace N = Quelvan::LibRovozi::Native;

// The stand-in's file, as built.
QString LibraryPath();

long Live(int kind = FakeKindAll);
long BadFrees();
void ResetCalls();
QStringList Calls();
long CallCount(const char *exportName);
void FailNext(const char *exportName);
N::RovoziError *NewError(std::uint32_t type, const char *message, std::uint32_t flags = 0, std::uint32_t retryAfter = 0,
                         const char *reason = nullptr, bool permanent = false);
int ManagerEnvironment(N::RovoziConstPointer manager);
QString ManagerUserAgent(N::RovoziConstPointer manager);
int ManagerProxyState(N::RovoziConstPointer manager);
QString ManagerProxy(N::RovoziConstPointer manager);
QString RequestText(N::RovoziConstPointer request);
void NextAsync(int mode);
void FailNextCancel();
void ReleaseHeld();
long HeldCount();
bool WaitIdle();
bool OnRuntimeThread();
void SetResponse(std::uint16_t status, const char *message, const char *body);
N::RovoziMutPointer NewAck();
N::RovoziBytestringArray NewAlerts(const QStringList &texts);

// Chat connections: the most recent live one, what it logged in with, and listener callbacks pushed
// from the stand-in's pusher thread (in the order asked for; WaitIdle waits for them).
const void *LatestChat();
long LiveChats();
QString ChatLogin(const void *chat);
// The last request sent on any chat connection: "VERB path[ body=...]|name:value...|timeout=N".
QString LastSent();
struct AckCounts {
    long sent = 0;
    long dropped = 0; // released without being sent
};
AckCounts Acks();
void PushEnvelope(const void *chat, const QByteArray &bytes, quint64 timestamp = 0);
void PushQueueEmpty(const void *chat);
void PushAlerts(const void *chat, const QStringList &texts);
void PushServerTimestamp(const void *chat, quint64 timestamp);
// With a message the interruption carries an error of type 12, otherwise none.
void PushInterrupted(const void *chat, const char *message = nullptr);
// The next chat connection is interrupted while its listener is being set.
void InterruptAtListen();

const void *LatestProvisioning();
void PushAddress(const void *connection, const char *address);
void PushProvisioningEnvelope(const void *connection, const QByteArray &bytes);

struct RegistrationState {
    QByteArray sessionId = "session-1";
    bool allowed = true;
    bool verified = false;
    quint32 nextSms = 60;
    quint32 nextCall = 0xFFFFFFFFu;
    quint32 nextAttempt = 0;
    QByteArray requested;
};
void SetRegistration(const RegistrationState &state);
// The registration steps since the last call, one per entry.
QStringList RegistrationLog();
long BridgesReleased();

void SetCdsi(const std::vector<N::RovoziFfiCdsiLookupResponseEntry> &entries, const QByteArray &token);
QString CdsiLastRequest();
N::RovoziConstPointer CdsiLastManager();

} // namespace FakeRovozi

// Loads the stand-in (through the binding) and checks at the end that nothing was leaked or freed
// twice. Objects that outlive a test on purpose (the shared connection manager) count in the baseline.
class FakeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    long m_live = 0;
    long m_badFrees = 0;
};

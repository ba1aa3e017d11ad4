#pragma once
// Access to the stand-in librovozi that the tests load, and a fixture that proves each test released
// everything the library handed out, exactly once.

#include "client/librovozi/native/RovoziFfi.h"
#include "tests/client/librovozi/fake/FakeControl.h"

#include <QString>
#include <QStringList>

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

// Every way out of the program, taken by the driver inside it (corvanti-stop-driver): the sign-in
// window closed straight after the start, a sign-out followed by the sign-in window's close, the
// tray's exit, and SIGTERM with the main window open. Each ends with code 0 and the stop's lines.
// The same runs again on the AddressSanitizer build (scripts/sanitize's build-asan/, or
// CORVANTI_ASAN_BUILD_DIR) when one holds the driver program; any finding fails.
#include "BuildPaths.h"
#include "core/models/LocalModels.h"
#include "core/store/DocumentStore.h"
#include "tests/app/SavedSignIn.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using Corvanti::Testing::BackendStandIn;
using Corvanti::Testing::waitUntil;
using namespace std::chrono_literals;

namespace {

struct ExitPath {
    const char *name;
    const char *driver;   // the driver's mode
    bool signedIn;        // a saved automatic sign-in takes the program to the main window
    bool sigterm = false; // the test sends SIGTERM once the main window has opened
    const char *reason;   // what the stop's line names
};

const ExitPath Paths[] = {
    {"SignInWindowClosed", "login-close", false, false, "the first window's close"},
    {"SignOutThenClose", "signout-close", true, false, "the first window's close"},
    {"TraysExit", "tray-exit", false, false, "the tray's exit"},
    {"Sigterm", "page", true, true, "SIGTERM"},
};

void PrintTo(const ExitPath &path, std::ostream *os)
{
    *os << path.name;
}

QString asanDriver()
{
    const QString dir = qEnvironmentVariableIsEmpty("CORVANTI_ASAN_BUILD_DIR")
                            ? QStringLiteral(CORVANTI_ASAN_BUILD_DIR)
                            : qEnvironmentVariable("CORVANTI_ASAN_BUILD_DIR");
    const QString binary = dir + QStringLiteral("/bin/corvanti-stop-driver");
    return QFileInfo(binary).isExecutable() ? binary : QString();
}

void takePath(const ExitPath &path, const QString &binary, bool sanitized)
{
    BackendStandIn backend;
    backend.start();
    const QString email = QStringLiteral("exit@host.cn");
    const QString userId = backend.AddAccount(email, QStringLiteral("pw-123456"));
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString dataRoot = home + QStringLiteral("/.local/share/Brevanto");
    QDir().mkpath(dataRoot);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (path.signedIn) {
        const auto session = backend.IssueSession(email);
        auto store = std::make_shared<Corvanti::Core::Store::DocumentStore>(dataRoot + QStringLiteral("/store.db"));
        Corvanti::Testing::SaveAutomaticSignIn(store, email, userId, session);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("CORVANTI_")) || name.startsWith(QLatin1String("XDG_")) ||
            name == QLatin1String("ROVOZI_DATA_DIR"))
            env.remove(name);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("CORVANTI_BACKEND_URL"), backend.url().toString());
    env.insert(QStringLiteral("CORVANTI_BACKEND_KEY"), QString::fromLatin1(BackendStandIn::PublishableKey));
    env.insert(QStringLiteral("CORVANTI_SUBACCOUNT_DOMAIN"), QString::fromLatin1(BackendStandIn::SubAccountDomain));
    env.insert(QStringLiteral("CORVANTI_PUBLIC_IP_URL"), backend.url(QStringLiteral("/ip")).toString());
    env.insert(QStringLiteral("CORVANTI_STOP_DRIVER"), QString::fromLatin1(path.driver));
    // The stop's lines read below are debug lines.
    env.insert(QStringLiteral("CORVANTI_DEBUG"), QStringLiteral("1"));
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    if (sanitized) {
        // As scripts/sanitize runs the page tests: Chromium's own sized deletes of another size
        // inside libQt6WebEngineCore are not ours.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   QStringLiteral("detect_leaks=0:halt_on_error=1:new_delete_type_mismatch=0"));
        env.insert(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("print_stacktrace=1:halt_on_error=1"));
    }

    QProcess program;
    QByteArray out;
    QByteArray err;
    program.setProcessEnvironment(env);
    QObject::connect(&program, &QProcess::readyReadStandardOutput, [&] { out += program.readAllStandardOutput(); });
    QObject::connect(&program, &QProcess::readyReadStandardError, [&] { err += program.readAllStandardError(); });
    program.start(binary, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto tail = [&] { return (out.right(3000) + "\n--- stderr ---\n" + err.right(6000)).toStdString(); };
    const auto startTimeout = sanitized ? 180s : 60s;
    if (path.sigterm) {
        ASSERT_TRUE(waitUntil([&] { return out.contains("driver: main window\n"); }, startTimeout)) << tail();
        ::kill(pid_t(program.processId()), SIGTERM);
    }
    const bool ended = waitUntil([&] { return program.state() == QProcess::NotRunning; }, startTimeout);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << tail();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << tail();
    EXPECT_EQ(program.exitCode(), 0) << tail();
    if (path.signedIn && !path.sigterm)
        EXPECT_TRUE(out.contains("driver: main window\n")) << tail();
    EXPECT_TRUE(out.contains("stopping (" + QByteArray(path.reason) + ")")) << tail();
    EXPECT_TRUE(out.contains("stopped in order")) << tail();
    EXPECT_FALSE(err.contains("AddressSanitizer")) << tail();
    EXPECT_FALSE(err.contains("runtime error:")) << tail();
}

class ExitPaths : public ::testing::TestWithParam<ExitPath> {};

} // namespace

TEST_P(ExitPaths, EndWithCodeZeroThroughTheOrderlyStop)
{
    takePath(GetParam(), QStringLiteral(CORVANTI_STOP_DRIVER_BINARY), false);
}

TEST_P(ExitPaths, UnderAddressSanitizerEndCleanly)
{
    const QString binary = asanDriver();
    if (binary.isEmpty()) {
        // CI builds the sanitized programs (scripts/sanitize programs) and asks for these runs.
        if (!qEnvironmentVariableIsEmpty("CORVANTI_REQUIRE_ASAN"))
            FAIL() << "no AddressSanitizer build of corvanti-stop-driver";
        GTEST_SKIP() << "no AddressSanitizer build of corvanti-stop-driver (scripts/sanitize builds one)";
    }
    takePath(GetParam(), binary, true);
}

INSTANTIATE_TEST_SUITE_P(EachWayOut, ExitPaths, ::testing::ValuesIn(Paths),
                         [](const ::testing::TestParamInfo<ExitPath> &info) { return std::string(info.param.name); });

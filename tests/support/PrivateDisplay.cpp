#include "PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Corvanti::Testing {

namespace {

pid_t g_server = -1;
int g_display = -1;
// The server's messages, in a file already unlinked: read only when it fails to start.
int g_log = -1;

// A server that has not written its display number by then never will (seen: under 1 s on a
// loaded machine; a cold start of the keymap compiler is the slow part).
constexpr int kStartBoundMs = 60000;
constexpr int kNumbersTried = 8;

std::string findOnPath(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = rest.find(':', start);
        std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

void stopServer()
{
    if (g_server <= 0)
        return;
    ::kill(g_server, SIGTERM);
    // The server exits within milliseconds of the signal; a stuck one is not worth the process's exit.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(g_server, nullptr, WNOHANG) == g_server) {
            g_server = -1;
            break;
        }
        ::usleep(10000);
    }
    if (g_server > 0) {
        ::kill(g_server, SIGKILL);
        ::waitpid(g_server, nullptr, 0);
        g_server = -1;
    }
}

[[noreturn]] void failStart(const char *what)
{
    std::fprintf(stderr, "test display: %s\n", what);
    stopServer();
    if (g_log >= 0 && ::lseek(g_log, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(g_log, buffer, sizeof buffer)) > 0)
            std::fwrite(buffer, 1, static_cast<std::size_t>(got), stderr);
    }
    std::exit(3);
}

bool listsTestsOnly(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

// Starts the server on the display number; false when it exited before it was ready (the number
// taken). A server that does not get ready within the bound ends the process.
bool startServer(const std::string &xvfb, int number)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        failStart("no pipe for the server's readiness");
    const std::string display = ":" + std::to_string(number);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        failStart("fork failed");
    if (child == 0) {
        // The server goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        // Only the write end of the pipe and the log survive the exec.
        const int readyFd = ::dup(ready[1]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(g_log >= 0 ? g_log : devNull, STDOUT_FILENO);
        ::dup2(g_log >= 0 ? g_log : devNull, STDERR_FILENO);
        const std::string fd = std::to_string(readyFd);
        // Only the abstract socket: it belongs to the network namespace and goes with the server,
        // so no socket file is shared in /tmp or left behind by a killed server.
        ::execl(xvfb.c_str(), "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
                "-nolisten", "tcp", "-nolisten", "unix", "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    g_server = child;
    ::close(ready[1]);

    // The server writes its number once it accepts clients.
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            failStart("Xvfb was not ready within 60 s");
        pollfd wait{ready[0], POLLIN, 0};
        const int polled = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (polled <= 0)
            continue;
        char buffer[16];
        const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(ready[0]);
            ::waitpid(child, nullptr, 0);
            g_server = -1;
            return false;
        }
        written.append(buffer, static_cast<std::size_t>(got));
        if (written.find('\n') != std::string::npos)
            break;
    }
    ::close(ready[0]);
    return true;
}

} // namespace

int PrivateDisplayNumber()
{
    return g_display;
}

void StartPrivateDisplay(int argc, char **argv)
{
    // A machine-wide session bus would be shared too: tests that need one start their own.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("WAYLAND_DISPLAY");
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (listsTestsOnly(argc, argv) || (platform && std::strcmp(platform, "offscreen") == 0)) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DISPLAY");
        return;
    }
    const std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) {
        std::fprintf(stderr, "test display: no Xvfb on PATH, widgets run off screen\n");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DISPLAY");
        return;
    }

    char logTemplate[] = "/tmp/corvanti-xvfb-XXXXXX";
    g_log = ::mkostemp(logTemplate, O_CLOEXEC);
    if (g_log >= 0)
        ::unlink(logTemplate);
    std::atexit(stopServer);
    // The number comes from the process id, so that servers of processes in other network
    // namespaces (where the abstract socket of a taken number is free) do not pick the same one
    // either: the keymap compiler's file is named by the number. Another server that holds it
    // already (another user of the machine) makes this one exit at once; the next is tried then.
    const int first = 1000 + static_cast<int>(::getpid() % 50000);
    for (int attempt = 0; attempt < kNumbersTried; ++attempt) {
        const int number = 1000 + (first - 1000 + attempt * 997) % 50000;
        if (startServer(xvfb, number)) {
            g_display = number;
            break;
        }
    }
    if (g_display < 0)
        failStart("no display number was free");
    ::setenv("DISPLAY", (":" + std::to_string(g_display)).c_str(), 1);
    ::unsetenv("XAUTHORITY");
    if (!platform)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

} // namespace Corvanti::Testing

#include "tests/support/BoundWatch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace Corvanti::Testing {

void WatchTheBound()
{
    const char *bound = std::getenv("CORVANTI_TEST_BOUND_S");
    const int seconds = bound ? std::atoi(bound) : 0;
    if (seconds <= 0)
        return;
    const int before = seconds > 40 ? 10 : seconds / 4;
    // gdb attaches from a child; where ptrace is limited to ancestors, this process allows it.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::thread([wait = seconds - before, seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(wait));
        std::printf("\n[ BOUND    ] still running after %d s of its %d s bound; every thread's stack:\n", wait,
                    seconds);
        std::fflush(stdout);
        const auto stacks = [](const char *which) {
            const std::string command = "gdb -batch -nx -p " + std::to_string(getpid()) + " -ex 'thread apply " +
                                        which + " bt 40' 2>&1 | grep -v '^\\[New LWP' 1>&2";
            return std::system(command.c_str()) == 0;
        };
        if (std::system("command -v gdb >/dev/null 2>&1") != 0 || !stacks("all")) {
            std::fprintf(stderr, "(no stacks: gdb is not available)\n");
            return;
        }
        // The main thread once more: the same frames again tell a thread that waits from one that
        // keeps running.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::fprintf(stderr, "\n[ BOUND    ] the main thread 2 s later:\n");
        stacks("1");
    }).detach();
}

} // namespace Corvanti::Testing

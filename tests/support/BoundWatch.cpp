#include "tests/support/BoundWatch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        // gdb's status says nothing of a failed attach: stacks were taken when its output has them.
        const auto stacks = [](const char *which) {
            const std::string command = "gdb -batch -nx -iex 'set debuginfod enabled off' -iex 'set auto-load off' "
                                        "-iex 'set print thread-events off' -p " +
                                        std::to_string(getpid()) + " -ex 'thread apply " + which + " bt 40' 2>&1";
            FILE *out = popen(command.c_str(), "r");
            if (!out)
                return false;
            bool taken = false;
            char line[4096];
            while (std::fgets(line, sizeof line, out)) {
                taken |= std::strncmp(line, "Thread ", 7) == 0;
                std::fputs(line, stderr);
            }
            pclose(out);
            return taken;
        };
        if (!stacks("all")) {
            std::fprintf(stderr, "(no stacks: gdb is missing or could not attach)\n");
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

// Ends a thread that used the crypto wrapper from a static destructor, as Qt ends its proxy resolver
// thread, and exits 0 if the process gets through its exit.
#include "common/crypto/Crypto.h"

#include <atomic>
#include <thread>

namespace {

struct JoinedAtExit {
    std::atomic<bool> release{false};
    std::thread thread;
    ~JoinedAtExit()
    {
        release = true;
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

int main()
{
    // Constructed before the first crypto call, so destroyed after any clean-up that call registers.
    static JoinedAtExit late;
    late.thread = std::thread([] {
        Corvanti::Crypto::randomBytes(16);
        while (!late.release)
            std::this_thread::yield();
    });
    Corvanti::Crypto::randomBytes(16);
    return 0;
}

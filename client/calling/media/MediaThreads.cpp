/*
 * Keeps running threads in one process-wide list and joins each once its finished test answers
 * true. Start wraps a body with a flag and hands its thread to Adopt, which first joins the ended
 * ones; JoinAll repeats that sweep until the list is empty or its time is up. The list's lock is
 * never held during a join, so a slow thread does not block the others.
 */
#include "client/calling/media/MediaThreads.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace Quelvan::Core::Util::MediaThreads {

namespace {

struct Entry {
    std::thread Thread;
    std::function<bool()> Finished;
};

struct List {
    std::mutex Gate;
    std::list<Entry> Entries;

    // Takes the finished entries out, to be joined outside the lock.
    std::list<Entry> takeFinished()
    {
        std::list<Entry> done;
        std::lock_guard lock(Gate);
        for (auto it = Entries.begin(); it != Entries.end();) {
            if (it->Finished()) {
                auto next = std::next(it);
                // splice moves the node itself, so the thread changes lists without a copy; next
                // is taken first because the node then belongs to done.
                done.splice(done.end(), Entries, it);
                it = next;
            } else {
                ++it;
            }
        }
        return done;
    }
};

List &list()
{
    // Never destroyed: threads may still be adding at the very end of the process.
    static List *const instance = new List;
    return *instance;
}

void joinAll(std::list<Entry> &entries)
{
    for (Entry &entry : entries)
        if (entry.Thread.joinable() && entry.Thread.get_id() != std::this_thread::get_id())
            entry.Thread.join();
        else if (entry.Thread.joinable())
            entry.Thread.detach(); // a thread of the list ending the process itself
}

} // namespace

void Adopt(std::thread thread, std::function<bool()> finished)
{
    std::list<Entry> done = list().takeFinished();
    joinAll(done);
    std::lock_guard lock(list().Gate);
    list().Entries.push_back({std::move(thread), std::move(finished)});
}

void Start(std::function<void()> body)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([finished, body = std::move(body)] {
        // The flag is raised on leaving the scope, after body has returned, so a join that follows
        // waits only for the thread's last steps.
        struct Mark {
            std::atomic<bool> &flag;
            ~Mark() { flag.store(true); }
        } mark{*finished};
        body();
    });
    Adopt(std::move(thread), [finished] { return finished->load(); });
}

bool JoinAll(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::list<Entry> done = list().takeFinished();
        joinAll(done);
        if (Pending() == 0)
            return true;
        // Tested after a sweep, so a wait of zero still joins what has already finished.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int Pending()
{
    std::lock_guard lock(list().Gate);
    return int(list().Entries.size());
}

} // namespace Quelvan::Core::Util::MediaThreads

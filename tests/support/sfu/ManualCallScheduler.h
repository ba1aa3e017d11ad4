#pragma once
// A group call's timers on a clock the test moves: Advance runs, on the calling thread and in time
// order, every task that falls due, periodic ones as often as their period fits.

#include "client/calling/TelvoroCallScheduler.h"

#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Corvanti::Testing {

class ManualCallScheduler final : public Quelvan::Core::Util::ITelvoroCallScheduler {
public:
    void RunOnce(std::chrono::milliseconds delay, std::stop_token token, std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back({m_now + delay, std::chrono::milliseconds(0), std::move(token), std::move(work), m_next++});
    }
    void RunEvery(std::chrono::milliseconds period, std::stop_token token, std::function<void()> work,
                  bool firstNow) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back({m_now + (firstNow ? std::chrono::milliseconds(0) : period), period, std::move(token),
                           std::move(work), m_next++});
    }

    // Moves the clock forward, running what falls due on the way.
    void Advance(std::chrono::milliseconds by)
    {
        std::chrono::milliseconds end;
        {
            std::lock_guard lock(m_mutex);
            end = m_now + by;
        }
        for (;;) {
            Task task;
            {
                std::lock_guard lock(m_mutex);
                std::erase_if(m_tasks, [](const Task &t) { return t.Token.stop_requested(); });
                const auto due = std::min_element(m_tasks.begin(), m_tasks.end(), [](const Task &a, const Task &b) {
                    return a.Due != b.Due ? a.Due < b.Due : a.Order < b.Order;
                });
                if (due == m_tasks.end() || due->Due > end) {
                    m_now = end;
                    return;
                }
                m_now = due->Due;
                task = *due;
                if (due->Period.count() > 0)
                    due->Due += due->Period;
                else
                    m_tasks.erase(due);
            }
            if (!task.Token.stop_requested())
                task.Work();
        }
    }

    // Tasks waiting (not yet stopped).
    int Pending()
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(m_tasks.begin(), m_tasks.end(),
                                 [](const Task &t) { return !t.Token.stop_requested(); }));
    }

private:
    struct Task {
        std::chrono::milliseconds Due;
        std::chrono::milliseconds Period;
        std::stop_token Token;
        std::function<void()> Work;
        quint64 Order = 0;
    };
    std::mutex m_mutex;
    std::chrono::milliseconds m_now{0};
    std::vector<Task> m_tasks;
    quint64 m_next = 0;
};

} // namespace Corvanti::Testing

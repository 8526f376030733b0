// A wait that a worker's owner can end at once: the workers sleep on it between passes, and Cleanup
// wakes them after clearing the running flag, so shut-down never waits out a long sleep.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvelin {

class StopSignal {
public:
    // Sleeps for duration or until wakeAll() after running was cleared. Returns running's value. A flag
    // cleared without wakeAll() (the provider's destructor) is still seen within kRecheck.
    template <typename Rep, typename Period>
    bool waitWhileRunning(std::chrono::duration<Rep, Period> duration, const std::atomic<bool>& running) {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        while (running.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) break;
            const auto slice = std::min<std::chrono::steady_clock::duration>(end - now, kRecheck);
            wake.wait_for(lock, slice, [&] { return !running.load(); });
        }
        --waiting;
        return running.load();
    }

    // Call after clearing the running flag. Taking the mutex first means a worker that has just seen
    // the flag set cannot miss the wake-up by starting its wait a moment later.
    void wakeAll() {
        { std::lock_guard<std::mutex> lock(mutex); }
        wake.notify_all();
    }

    // Threads inside waitWhileRunning now. A waiter holds the mutex from its count to its wait, so one
    // counted here is asleep on the signal (tests see from it that a worker went to its wait).
    int waiters() {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }

private:
    static constexpr std::chrono::milliseconds kRecheck{50};
    std::mutex mutex;
    std::condition_variable wake;
    int waiting = 0;  // guarded by mutex
};

}  // namespace quorvelin

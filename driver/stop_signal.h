// A wait that a worker's owner can end at once: the workers sleep on it between passes, and Cleanup
// wakes them after clearing the running flag, so shut-down never waits out a long sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvelin {

class StopSignal {
public:
    // Sleeps for duration or until wakeAll() after running was cleared. Returns running's value.
    template <typename Rep, typename Period>
    bool waitWhileRunning(std::chrono::duration<Rep, Period> duration, const std::atomic<bool>& running) {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, duration, [&] { return !running.load(); });
        return running.load();
    }

    // Call after clearing the running flag. Taking the mutex first means a worker that has just seen
    // the flag set cannot miss the wake-up by starting its wait a moment later.
    void wakeAll() {
        { std::lock_guard<std::mutex> lock(mutex); }
        wake.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
};

}  // namespace quorvelin

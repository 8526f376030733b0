// A pipe client's clock that moves only when told, so that a retry schedule comes out the same however
// busy the machine is. Either the test moves it (advance), or, made with `jumpToDue`, each retry wait of
// the sender moves it on to its due time and ends at once: a five-second window then takes no real time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "driver/pipes/pipe_client.h"

namespace quorvelin::testing {

class ManualPipeClock : public PipeClock {
public:
    static constexpr int64_t kStartMs = 1000000;

    explicit ManualPipeClock(bool jumpToDue = false) : jumpToDue_(jumpToDue) {}

    int64_t nowMs() override { return nowMs_.load(); }
    void advance(int64_t ms) { nowMs_.fetch_add(ms); }

    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup, int64_t dueMs,
                   const std::function<bool()>& done) override {
        waiting_.store(true);
        while (!done()) {
            if (jumpToDue_) raiseTo(dueMs);
            if (nowMs_.load() >= dueMs) break;
            // Nothing notifies the sender when the test moves the clock: it looks again shortly.
            wakeup.wait_for(lock, std::chrono::milliseconds(1));
            looks_.fetch_add(1);
        }
        waiting_.store(false);
    }

    // True from the moment the sender decided to wait for a due time until the wait ends.
    bool senderWaits() const { return waiting_.load(); }
    // Times the waiting sender woke and looked again. A look counted after a message was queued saw that
    // message: the sender wakes holding the queue lock, which the queuing had to take first.
    uint64_t looks() const { return looks_.load(); }

private:
    void raiseTo(int64_t ms) {
        int64_t now = nowMs_.load();
        while (now < ms && !nowMs_.compare_exchange_weak(now, ms)) {
        }
    }

    const bool jumpToDue_;
    std::atomic<int64_t> nowMs_{kStartMs};
    std::atomic<bool> waiting_{false};
    std::atomic<uint64_t> looks_{0};
};

}  // namespace quorvelin::testing

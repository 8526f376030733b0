// Waiting in tests for something another thread makes happen: the one place that polls. A test waits for
// the condition it needs, never for a fixed time, so a slow or loaded machine only makes it take longer;
// the limit is far beyond what a working build needs and only bounds a broken one. That something did NOT
// happen is shown by waiting for a later event that proves the thread went past the point (a pass
// counter, the next message), not by sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace quorvelin::test {

inline constexpr std::chrono::milliseconds kWaitLimit{20000};

// True as soon as the condition holds; false when it still does not after `limit`.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Waits until a counter that another thread increments once per pass of its loop has moved on by `passes`
// from its value now: the thread then ran that many whole passes, whatever the time they took.
template <typename Counter>
bool waitForPasses(const Counter& counter, std::uint64_t passes, std::chrono::milliseconds limit = kWaitLimit) {
    const std::uint64_t start = static_cast<std::uint64_t>(counter());
    return waitUntil([&] { return static_cast<std::uint64_t>(counter()) - start >= passes; }, limit);
}

// Runs the work on a thread of its own and waits for it to return: false when it is still running after
// `limit` (it then blocks for ever, which is the fault the caller checks for; the thread is left behind
// and ends with the process).
inline bool returnsWithin(const std::function<void()>& work, std::chrono::milliseconds limit = kWaitLimit) {
    struct State {
        std::function<void()> work;
        std::atomic<bool> done{false};
    };
    auto state = std::make_shared<State>();
    state->work = work;
    std::thread([state] {
        state->work();
        state->done.store(true);
    }).detach();
    return waitUntil([&] { return state->done.load(); }, limit);
}

}  // namespace quorvelin::test

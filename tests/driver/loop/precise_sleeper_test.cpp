// The frame sleep: never returns before its deadline, returns at once for a deadline already passed.
// (How close after the deadline it wakes is a matter for hostsim's interval figures, not a timed test.)
#include "driver/loop/precise_sleeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver/loop/stop_signal.h"

namespace quorvelin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(PreciseSleeper, NeverWakesBeforeTheDeadline) {
    PreciseSleeper sleeper;
    for (auto wait : {1ms, 3ms, 8ms}) {
        const auto deadline = Clock::now() + wait;
        sleeper.sleepUntil(deadline);
        EXPECT_GE(Clock::now(), deadline);
    }
}

TEST(PreciseSleeper, PassedDeadlineReturnsAtOnce) {
    PreciseSleeper sleeper;
    const auto start = Clock::now();
    sleeper.sleepUntil(start - 1s);
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST(StopSignal, WakeAfterClearingRunningEndsALongWaitAtOnce) {
    StopSignal signal;
    std::atomic<bool> running{true};
    std::atomic<bool> result{true};
    const auto start = Clock::now();
    std::thread waiter([&] { result = signal.waitWhileRunning(std::chrono::hours(1), running); });
    std::this_thread::sleep_for(20ms);
    running = false;
    signal.wakeAll();
    waiter.join();
    EXPECT_FALSE(result.load());
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(StopSignal, FlagClearedWithoutAWakeIsStillSeenSoon) {
    StopSignal signal;
    std::atomic<bool> running{true};
    const auto start = Clock::now();
    std::thread waiter([&] { signal.waitWhileRunning(std::chrono::hours(1), running); });
    std::this_thread::sleep_for(20ms);
    running = false;  // as the provider's destructor does
    waiter.join();
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(StopSignal, ClearedBeforeTheWaitBeginsReturnsAtOnce) {
    StopSignal signal;
    std::atomic<bool> running{false};
    signal.wakeAll();
    const auto start = Clock::now();
    EXPECT_FALSE(signal.waitWhileRunning(std::chrono::hours(1), running));
    EXPECT_LT(Clock::now() - start, 1s);
    running = true;
    EXPECT_TRUE(signal.waitWhileRunning(1ms, running)) << "a plain timeout while running";
}

}  // namespace
}  // namespace quorvelin

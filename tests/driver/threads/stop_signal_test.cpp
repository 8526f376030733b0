// The workers' stop signal: a wait that Cleanup ends at once, that still sees a flag cleared without a
// wake-up, and that a flag cleared before it begins does not enter.
#include "driver/threads/stop_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/wait_until.h"

namespace quorvelin {
namespace {

using namespace std::chrono_literals;
using test::returnsWithin;
using test::waitUntil;

// A thread waiting an hour on the signal; `ended` once its wait returned, with `result` its value.
struct LongWait {
    StopSignal signal;
    std::atomic<bool> running{true};
    std::atomic<bool> result{true};
    std::atomic<bool> ended{false};
    std::thread waiter{[this] {
        result = signal.waitWhileRunning(1h, running);
        ended = true;
    }};
    ~LongWait() {
        running = false;
        signal.wakeAll();
        waiter.join();
    }
};

TEST(StopSignal, WakeAfterClearingRunningEndsALongWaitAtOnce) {
    LongWait wait;
    ASSERT_TRUE(waitUntil([&] { return wait.signal.waiters() == 1; }));  // asleep on the signal
    wait.running = false;
    wait.signal.wakeAll();
    EXPECT_TRUE(waitUntil([&] { return wait.ended.load(); }));
    EXPECT_FALSE(wait.result.load());
    EXPECT_EQ(wait.signal.waiters(), 0);
}

TEST(StopSignal, FlagClearedWithoutAWakeIsStillSeenSoon) {
    LongWait wait;
    ASSERT_TRUE(waitUntil([&] { return wait.signal.waiters() == 1; }));
    wait.running = false;  // as the provider's destructor does
    EXPECT_TRUE(waitUntil([&] { return wait.ended.load(); }));
    EXPECT_FALSE(wait.result.load());
}

TEST(StopSignal, ClearedBeforeTheWaitBeginsReturnsAtOnce) {
    StopSignal signal;
    std::atomic<bool> running{false};
    signal.wakeAll();
    bool result = true;
    EXPECT_TRUE(returnsWithin([&] { result = signal.waitWhileRunning(1h, running); }));
    EXPECT_FALSE(result);
    running = true;
    EXPECT_TRUE(signal.waitWhileRunning(1ms, running)) << "a plain timeout while running";
}

}  // namespace
}  // namespace quorvelin

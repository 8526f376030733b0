// The frame sleep: never returns before its deadline, returns at once for a deadline already passed.
// (How close after the deadline it wakes is a matter for hostsim's interval figures, not a timed test.)
#include "driver/loop/precise_sleeper.h"

#include <gtest/gtest.h>

#include "tests/support/wait_until.h"

namespace quorvelin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::returnsWithin;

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
    // An hour past: a sleep for the distance, whichever its sign, would not return within the limit.
    EXPECT_TRUE(returnsWithin([&] { sleeper.sleepUntil(Clock::now() - 1h); }));
}

}  // namespace
}  // namespace quorvelin

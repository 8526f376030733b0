// The main loop's schedule with an injected clock: the start-up catch-up, the frame-time clamp, the
// restart after an all-"Off" stretch, and the start delay's arithmetic.
#include "driver/loop/frame_schedule.h"

#include <gtest/gtest.h>

#include <climits>

namespace quorvelin {
namespace {

constexpr double kSecond = 1e9;

TEST(StartDelay, SettingPlusThreeWithoutOverflowAndNeverNegative) {
    EXPECT_EQ(startDelay(0).count(), 3);
    EXPECT_EQ(startDelay(10).count(), 13);
    EXPECT_EQ(startDelay(-3).count(), 0);
    EXPECT_EQ(startDelay(-50).count(), 0);
    EXPECT_EQ(startDelay(INT_MIN).count(), 0);
    EXPECT_EQ(startDelay(INT_MAX).count(), static_cast<int64_t>(INT_MAX) + 3);
}

TEST(FrameSchedule, FirstFrameAfterTheDelayGetsHalfASecondThenCatchesUpBackToBack) {
    FrameSchedule s;
    const double t0 = 1000 * kSecond;
    s.start(t0);
    EXPECT_DOUBLE_EQ(s.deadlineNs(), t0 + kFramePeriodNs);

    // Three seconds of start delay later: the deadline still lies one period after the start, so the
    // frames run without sleeping until it has caught up: 360 frames for 3 s.
    double now = t0 + 3 * kSecond;
    EXPECT_EQ(s.beginEnabledFrame(now), 0.5f);
    int backToBack = 0;
    while (s.advance() <= now) {
        ++backToBack;
        now += 1e3;  // each frame takes 1 us
        EXPECT_NEAR(s.beginEnabledFrame(now), 1e-6f, 1e-8f);
    }
    EXPECT_GE(backToBack, 359);
    EXPECT_LE(backToBack, 361);
}

TEST(FrameSchedule, FrameTimeIsClampedToZeroAndHalfASecond) {
    FrameSchedule s;
    s.start(10 * kSecond);
    EXPECT_EQ(s.beginEnabledFrame(9 * kSecond), 0.0f) << "a clock going back gives 0";
    EXPECT_NEAR(s.beginEnabledFrame(9 * kSecond + 0.25 * kSecond), 0.25f, 1e-6f);
    EXPECT_EQ(s.beginEnabledFrame(20 * kSecond), 0.5f);
}

TEST(FrameSchedule, DeadlineAdvancesByExactlyOnePeriod) {
    FrameSchedule s;
    s.start(0);
    s.beginEnabledFrame(0.001 * kSecond);
    const double d1 = s.advance();
    s.beginEnabledFrame(0.05 * kSecond);  // a slow frame does not move the schedule to the clock
    const double d2 = s.advance();
    EXPECT_DOUBLE_EQ(d1, 2 * kFramePeriodNs);
    EXPECT_DOUBLE_EQ(d2 - d1, kFramePeriodNs);
}

TEST(FrameSchedule, LeavingAnOffStretchRestartsTheScheduleFromTheClock) {
    FrameSchedule s;
    s.start(0);
    s.beginEnabledFrame(kFramePeriodNs);
    s.advance();
    const double lastTick = s.lastTickNs();
    // An hour of all-"Off" passes: neither the deadline nor the last tick moves.
    for (int i = 0; i < 36000; ++i) s.noteDisabledPass();
    EXPECT_EQ(s.lastTickNs(), lastTick);
    const double now = 3600 * kSecond;
    EXPECT_EQ(s.beginEnabledFrame(now), 0.5f) << "the first frame after the stretch keeps the clamped time step";
    EXPECT_DOUBLE_EQ(s.advance(), now + kFramePeriodNs) << "no catch-up of the missed frames";
    s.beginEnabledFrame(now + 0.001 * kSecond);
    EXPECT_DOUBLE_EQ(s.advance(), now + 2 * kFramePeriodNs) << "back on the fixed schedule";
}

TEST(FrameSchedule, ShortOffStretchAlsoRestartsWithoutLosingTheClamp) {
    FrameSchedule s;
    s.start(0);
    s.noteDisabledPass();
    const double now = 0.2 * kSecond;
    EXPECT_NEAR(s.beginEnabledFrame(now), 0.2f, 1e-6f);
    EXPECT_DOUBLE_EQ(s.advance(), now + kFramePeriodNs);
}

}  // namespace
}  // namespace quorvelin

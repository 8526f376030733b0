// One hand's double-tap detector, frame by frame: a tap is a fast vertical move (above 10000 cm/s per
// second of frame, about 83 cm/s at 120 frames a second) that starts within 0.1 s of a reversal, at least
// 0.06 s after the last tap; the count clears 0.4 s after the last tap.
#include "estimation/bed/double_tap_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace quorvelin {
namespace {

constexpr float kDt = 1.0f / 120.0f;

struct Step {
    const char* what;
    float vz;  // cm/s
    int frames;
    int tapCount;  // after the last of the frames
    float dt = kDt;
};

void run(DoubleTapDetector& d, const Step* steps, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.what);
        for (int f = 0; f < s.frames; ++f) d.update(Vec3{0.0f, 0.0f, s.vz}, s.dt);
        EXPECT_EQ(d.tapCount, s.tapCount);
    }
}

TEST(DoubleTapDetector, CountsTwoTapsThatFollowReversals) {
    const Step steps[] = {
        // A new detector has seen no tap yet, so the first 0.06 s count for nothing.
        {"fast down at once", -100, 1, 0},
        {"resting", 0, 8, 0},
        {"fast down just after the reversal", -100, 1, 1},
        {"still fast down: no new reversal", -100, 1, 1},
        {"slowly up", 50, 7, 1},
        {"fast down again", -100, 1, 2},
        {"fast up at once: too soon after the tap", 100, 1, 2},
        {"resting, within the window", 0, 46, 2},
        {"resting, past the window", 0, 2, 0},
    };
    DoubleTapDetector d;
    run(d, steps, std::size(steps));
}

TEST(DoubleTapDetector, AMoveThatStartsLateAfterTheReversalIsNoTap) {
    const Step steps[] = {
        {"resting", 0, 10, 0},
        {"slowly down for 0.11 s", -10, 13, 0},
        {"then fast down", -100, 3, 0},
        {"slowly up", 40, 2, 0},
        {"fast down within 0.1 s of the reversal", -120, 1, 1},
    };
    DoubleTapDetector d;
    run(d, steps, std::size(steps));
}

TEST(DoubleTapDetector, SlowHandsNeverTap) {
    const Step steps[] = {
        {"resting", 0, 10, 0},          {"down at 80 cm/s", -80, 1, 0}, {"up at 80 cm/s", 80, 1, 0},
        {"down at 80 cm/s", -80, 1, 0}, {"up at 80 cm/s", 80, 1, 0},
    };
    DoubleTapDetector d;
    run(d, steps, std::size(steps));
}

TEST(DoubleTapDetector, AFrameOfNoTimeWithAnySpeedIsFastEnough) {
    const Step steps[] = {
        {"resting", 0, 10, 0},
        {"a slow reversal in a frame of dt 0", -1, 1, 1, 0.0f},
        {"no speed in a frame of dt 0", 0, 1, 1, 0.0f},
    };
    DoubleTapDetector d;
    run(d, steps, std::size(steps));
    EXPECT_TRUE(std::isfinite(d.sinceFlip));
    EXPECT_TRUE(std::isfinite(d.sinceTap));
}

TEST(DoubleTapDetector, NanParametersAreCleared) {
    DoubleTapDetector d;
    d.threshold = std::numeric_limits<float>::quiet_NaN();
    d.window = std::numeric_limits<float>::quiet_NaN();
    d.minInterval = std::numeric_limits<float>::quiet_NaN();
    d.update(Vec3{}, kDt);
    EXPECT_EQ(d.threshold, 0.0f);
    EXPECT_EQ(d.window, 0.0f);
    EXPECT_EQ(d.minInterval, 0.0f);
}

}  // namespace
}  // namespace quorvelin

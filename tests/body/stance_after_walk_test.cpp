// The stance a user without foot trackers is left on when a walk ends, on each body of the list: the walk's
// last estimated step leaves the feet a stride apart, and once the user stands still the trailing foot steps
// in. From the true walk's last step on, the trailing foot lands first and each foot lands at most once more;
// at the end each planted foot stands within its leg's length of its hip point and the feet stand side by side,
// as the true feet do, neither ahead of the other along the hips' heading by more than a quarter of a foot.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"
#include "tests/support/motion_run.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::BodyKind;
using motions::DeviceSet;
using motions::MotionKind;

// What the estimator holds at the end of the run.
struct EndStance {
    std::array<Vec3, 2> hipPoints;
    float legLength = 0.0f;
    float footLength = 0.0f;
    Vec3 hipsForward;
};

// The frame of the true walk's last step: the last frame on which a true foot is planted again.
size_t lastTrueLanding(const MotionRun& run) {
    size_t last = 0;
    for (size_t f = 1; f < run.truth.planted.size(); ++f) {
        for (size_t s = 0; s < 2; ++s) {
            if (run.truth.planted[f][s] && !run.truth.planted[f - 1][s]) last = f;
        }
    }
    return last;
}

// Along the hips' heading, how far the left planted foot stands ahead of the right one.
float leftAhead(const std::array<Pose6, 2>& feet, const Vec3& hipsForward) {
    return dot((feet[0].position - feet[1].position).multiply(kHorizontal), hipsForward);
}

class StanceAfterWalk : public ::testing::TestWithParam<BodyKind> {};

TEST_P(StanceAfterWalk, TheTrailingFootStepsInOnceTheUserStandsStill) {
    const MotionCase c{motions::motionInfo(MotionKind::Walking), DeviceSet::HeadsetAndControllers, GetParam()};
    MotionRunOptions options;
    EndStance end;
    options.afterFrame = [&](const BodyEstimator& e, size_t) {
        end.hipPoints = {e.hips.state.hipPoints.left.position, e.hips.state.hipPoints.right.position};
        end.legLength = e.proportions.legLength;
        end.footLength = e.proportions.footLength;
        end.hipsForward = rotatedAxisX(e.working[JointHips].rotation).multiply(kHorizontal).normalized();
    };
    const MotionRun run = runCase(c, motions::Placement{}, options);
    SCOPED_TRACE(run.smoothed.label);

    const size_t walkEnd = lastTrueLanding(run);
    ASSERT_GT(walkEnd, 0u);
    const Vec3 forwardAtWalkEnd =
        rotatedAxisX(run.smoothed.frames[walkEnd][JointHips].rotation).multiply(kHorizontal).normalized();
    const float stride = leftAhead(run.plantedFeet[walkEnd], forwardAtWalkEnd);
    ASSERT_GT(std::fabs(stride), end.footLength * 0.5f) << "the walk's last step leaves the feet a stride apart";
    const int trailing = stride > 0.0f ? 1 : 0;

    std::array<int, 2> landings{0, 0};
    int first = -1;
    for (size_t f = walkEnd + 1; f < run.footStepped.size(); ++f) {
        const int side = run.footStepped[f];
        if (side < 0) continue;
        if (first < 0) first = side;
        ++landings[static_cast<size_t>(side)];
    }
    EXPECT_EQ(first, trailing) << "the trailing foot steps in first";
    EXPECT_LE(landings[0], 1);
    EXPECT_LE(landings[1], 1);

    const std::array<Pose6, 2>& feet = run.plantedFeet.back();
    for (size_t s = 0; s < 2; ++s) {
        EXPECT_LE(Vec3::distance(end.hipPoints[s], feet[s].position), end.legLength) << "foot " << s;
    }
    EXPECT_LE(std::fabs(leftAhead(feet, end.hipsForward)), end.footLength * 0.25f);
}

INSTANTIATE_TEST_SUITE_P(EveryBody, StanceAfterWalk,
                         ::testing::Values(BodyKind::EstimatorsOwn, BodyKind::Short, BodyKind::Tall),
                         [](const ::testing::TestParamInfo<BodyKind>& row) {
                             return std::string(motions::bodyInfo(row.param).name);
                         });

}  // namespace
}  // namespace quorvelin::test

// The simulated user's true body, judged by the body checks: every motion must pass them all with
// tight limits, or the checks could not tell the estimator's faults from the script's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tests/support/test_math.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::Joint;
using motions::Motion;
using motions::MotionInfo;
using motions::motionList;

class EveryMotion : public ::testing::TestWithParam<MotionInfo> {};

std::string motionName(const ::testing::TestParamInfo<MotionInfo>& info) { return testName(info.param); }

// Limits the true body keeps: its bones are exact, its planted feet do not move at all, and its
// fastest joint (a foot swinging through a step) moves well under 3 cm in a frame at 120 Hz.
BodyLimits trueBodyLimits() {
    BodyLimits limits;
    limits.maxStepCm = 3.0f;
    limits.boneToleranceCm = 0.01f;
    limits.floorToleranceCm = 0.001f;
    limits.plantedSlideCm = 0.01f;
    limits.plantSettleS = 0.0;
    limits.kneeToleranceCm = 0.01f;
    limits.elbowToleranceCm = 0.01f;
    limits.chestOffsetCm = 10.0f;
    return limits;
}

TEST_P(EveryMotion, TrueBodyPassesEveryCheck) {
    const Motion motion(GetParam().kind);
    const BodySequence body = trueBody(motion);
    EXPECT_TRUE(bodyIsSound(checkBody(body, motion.user().proportions, trueBodyLimits())));
}

// The scripts scale with the user: a short and a tall user pass the same checks.
TEST_P(EveryMotion, TrueBodyOfAShortAndATallUserPassesEveryCheck) {
    for (float height : {150.0f, 198.0f}) {
        const Motion motion(GetParam().kind, motions::SimulatedUser(height));
        const BodySequence body = trueBody(motion);
        EXPECT_TRUE(bodyIsSound(checkBody(body, motion.user().proportions, trueBodyLimits()))) << height << " cm";
    }
}

// The bodies whose legs and arms are not the estimator's pass them too, against their own bone lengths.
// The tall user's longer legs walk and gesture faster (the scripts scale with the leg length): his
// swinging foot and hands reach 3.06 cm a frame.
TEST_P(EveryMotion, TrueBodyOfEveryBodyOfTheListPassesEveryCheck) {
    for (const motions::BodyInfo& b : motions::bodyList()) {
        const Motion motion(GetParam().kind, motions::SimulatedUser(b.kind));
        const BodySequence body = trueBody(motion);
        BodyLimits limits = trueBodyLimits();
        limits.maxStepCm = 3.1f;
        EXPECT_TRUE(bodyIsSound(checkBody(body, motion.user().proportions, limits))) << b.name;
        double worst = 0.0;
        for (double t = 0.0; t <= motion.duration(); t += 1.0 / 120.0) {
            worst = std::max(worst, motion.body(t).reachShortfall);
        }
        EXPECT_EQ(worst, 0.0) << b.name;
    }
}

TEST_P(EveryMotion, LegsReachTheirFeetThroughout) {
    const Motion motion(GetParam().kind);
    double worst = 0.0;
    double when = 0.0;
    for (double t = 0.0; t <= motion.duration(); t += 1.0 / 120.0) {
        const double shortfall = motion.body(t).reachShortfall;
        if (shortfall > worst) {
            worst = shortfall;
            when = t;
        }
    }
    EXPECT_EQ(worst, 0.0) << motion.name() << ": a leg falls " << worst << " cm short of its foot at " << when << " s";
}

// No joint and no device of the true body ever goes below the floor, lying down included.
TEST_P(EveryMotion, NothingGoesThroughTheFloor) {
    const Motion motion(GetParam().kind);
    int faults = 0;
    for (double t = 0.0; t <= motion.duration() && faults < 5; t += 1.0 / 120.0) {
        const motions::Skeleton s = motion.skeleton(t);
        for (size_t j = 0; j < s.joints.size(); ++j) {
            if (s.joints[j].position.z < -1e-3f && faults++ < 5) {
                ADD_FAILURE() << motion.name() << ": " << motions::jointName(static_cast<Joint>(j)) << " at "
                              << s.joints[j].position.z << " cm at " << t << " s";
            }
        }
        for (const DeviceRecord& d : motion.devices(t, motions::DeviceSet::ElbowsAndKnees)) {
            if (d.position.z < 0.0f && faults++ < 5) {
                ADD_FAILURE() << motion.name() << ": " << d.name << " at " << d.position.z << " cm at " << t << " s";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Motions, EveryMotion, ::testing::ValuesIn(motionList()), motionName);

}  // namespace
}  // namespace quorvelin::test

// The estimated body over the motions library's motions, through BodyEstimator::update at 120 Hz with
// the settings table's defaults (tests/support/motion_run.h), judged as a user would judge it:
// - a full body (headset, controllers, hips and foot trackers) swinging its arms and bending its knees:
//   the elbows one upper arm from the shoulders and the knees one thigh from the hip points (within the
//   5 per cent the limbs' IK lengthens the bones by), knees forward, elbows back, no NaN, no pop;
// - a user with a headset and controllers alone walking, sitting down on a chair, sitting on the floor
//   and lying down: the estimated feet plant and step alternately, never go through the floor nor slide
//   while planted, no NaN, no pop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tests/support/test_math.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::DeviceSet;
using motions::Motion;
using motions::MotionKind;

Vec3 axisOf(const Vec3& rotation, int axis) { return test::axis(test::rotationMatrix(rotation), axis); }

// The middle joint of each limb lies its upper bone's length from the root, up to the IK's 5 per cent
// lengthening; beyond the lengthened reach it lies halfway between root and end. Not judged while a
// calibration draws the elbows toward the shoulders.
BodyFaults checkLimbReach(const MotionRun& run, double fromS) {
    const BodyProportions& p = run.proportions;
    const BodySequence& body = run.published;
    BodyFaults out;
    out.label = body.label;
    const auto judge = [&](size_t f, const char* joint, const Vec3& root, const Vec3& middle, const Vec3& end,
                           float upper) {
        const float reach = Vec3::distance(root, end);
        const float d = Vec3::distance(root, middle);
        const bool straight = reach > 2.1f * upper;
        const bool ok = straight ? std::fabs(d - reach * 0.5f) < 0.05f : d >= upper * 0.999f && d <= upper * 1.0501f;
        if (!ok) {
            out.add(body, "limb reach", f, joint,
                    std::to_string(d) + " cm from its root, upper bone " + std::to_string(upper) + " cm, end " +
                        std::to_string(reach) + " cm away");
        }
    };
    for (size_t f = body.frameAt(fromS); f < body.frames.size(); ++f) {
        if (run.calibrating[f]) continue;
        const JointSet& j = body.frames[f];
        const DeviceRecord& hips = j[JointHips];
        const Vec3 side = axisOf(hips.rotation, 1) * (p.hipWidth * 0.5f);
        for (int s = 0; s < 2; ++s) {
            const float w = s == 0 ? -1.0f : 1.0f;
            judge(f, s == 0 ? "Elbow L" : "Elbow R", j[s == 0 ? JointShoulderL : JointShoulderR].position,
                  j[s == 0 ? JointElbowL : JointElbowR].position, j[s == 0 ? JointHandL : JointHandR].position,
                  p.upperArmLength);
            const DeviceRecord& foot = j[s == 0 ? JointFootL : JointFootR];
            const Vec3 ankle = foot.position + axisOf(foot.rotation, 2) * p.ankleHeight;
            judge(f, s == 0 ? "Knee L" : "Knee R", hips.position + side * w,
                  j[s == 0 ? JointKneeL : JointKneeR].position, ankle, p.thighLength);
        }
    }
    return out;
}

struct FullBodyCase {
    MotionKind motion;
    const char* name;
};

class FullBodyMotion : public ::testing::TestWithParam<FullBodyCase> {};

TEST_P(FullBodyMotion, LimbsKeepTheirLengthsKneesForwardElbowsBackNoPop) {
    MotionRunOptions options;
    options.devices = DeviceSet::HipsAndFeet;
    const MotionRun run = runMotion(Motion(GetParam().motion), options);
    constexpr double kSettled = 1.0;  // the fusion and the filters settle over the first second
    EXPECT_TRUE(bodyIsSound(checkFinite(run.published)));
    EXPECT_TRUE(bodyIsSound(checkFinite(run.smoothed)));
    EXPECT_TRUE(bodyIsSound(checkLimbReach(run, kSettled)));
    EXPECT_TRUE(bodyIsSound(checkKneesForward(run.published, run.proportions, 1.0f, kSettled)));
    EXPECT_TRUE(bodyIsSound(checkElbowsBack(run.published, 1.0f, kSettled)));
    EXPECT_TRUE(bodyIsSound(checkJumps(run.published, 5.0f, {}, kSettled)));
    EXPECT_TRUE(bodyIsSound(checkFeetAboveFloor(run.smoothed, 0.0f, 0.5f, kSettled)));
}

INSTANTIATE_TEST_SUITE_P(HipsAndFeetTrackers, FullBodyMotion,
                         ::testing::Values(FullBodyCase{MotionKind::ArmSwing, "arm_swing"},
                                           FullBodyCase{MotionKind::Crouching, "crouching"}),
                         [](const ::testing::TestParamInfo<FullBodyCase>& row) { return std::string(row.param.name); });

// The steps of the estimated feet: the frames on which the stepping foot was planted at least a foot
// length from where it stood, and which foot. (Right after a step the leg posture often plants the same
// foot again a little further on, when the lean hands the next step back to it; that is no step of the
// walk.)
struct PlantedStep {
    size_t frame;
    int foot;  // 0 left, 1 right
};

std::vector<PlantedStep> stepsOf(const MotionRun& run) {
    std::vector<PlantedStep> steps;
    for (size_t f = 1; f < run.plantedFeet.size(); ++f) {
        for (int s = 0; s < 2; ++s) {
            const Pose6& before = run.plantedFeet[f - 1][static_cast<size_t>(s)];
            const Pose6& now = run.plantedFeet[f][static_cast<size_t>(s)];
            // A step plants the stepping foot and hands the next step to the other one.
            const int other = 1 - s;
            if (run.steppingFoot[f] == other && run.steppingFoot[f - 1] != other &&
                horizontalDistance(before.position, now.position) > run.proportions.footLength) {
                steps.push_back(PlantedStep{f, s});
            }
        }
    }
    return steps;
}

// Standing (no seated or floor pose blended in), a foot that is not stepping and whose planted pose has
// stayed the same for a fifth of a second stays where it stands.
BodyFaults checkPlantedFeetHold(const MotionRun& run, double fromS) {
    const BodySequence& body = run.smoothed;
    BodyFaults out;
    out.label = body.label;
    for (int s = 0; s < 2; ++s) {
        const int joint = s == 0 ? JointFootL : JointFootR;
        int held = 0;
        for (size_t f = std::max<size_t>(1, body.frameAt(fromS)); f < body.frames.size(); ++f) {
            const bool same =
                run.plantedFeet[f][static_cast<size_t>(s)] == run.plantedFeet[f - 1][static_cast<size_t>(s)];
            held = same && run.steppingFoot[f] != s && !run.legPoseBlended[f] ? held + 1 : 0;
            if (held <= 24) continue;
            const float slide = horizontalDistance(body.frames[f][joint].position, body.frames[f - 1][joint].position);
            if (slide > 0.2f)
                out.add(body, "planted", f, solvedJointName(joint), std::to_string(slide) + " cm in a frame");
        }
    }
    return out;
}

struct HeadAndHandsCase {
    MotionKind motion;
    const char* name;
    // From when the motion walks at a steady pace, the feet step in turn (a negative time: no walk).
    double steadyWalkS;
};

class HeadAndHandsMotion : public ::testing::TestWithParam<HeadAndHandsCase> {};

TEST_P(HeadAndHandsMotion, FeetStandStepAndFoldWithoutSlidingOrPopping) {
    const MotionRun run = runMotion(Motion(GetParam().motion));
    constexpr double kSettled = 1.0;
    EXPECT_TRUE(bodyIsSound(checkFinite(run.published)));
    EXPECT_TRUE(bodyIsSound(checkFinite(run.smoothed)));
    EXPECT_TRUE(bodyIsSound(checkJumps(run.published, 5.0f, {}, kSettled)));
    EXPECT_TRUE(bodyIsSound(checkFeetAboveFloor(run.smoothed, 0.0f, 0.5f, kSettled)));
    EXPECT_TRUE(bodyIsSound(checkPlantedFeetHold(run, kSettled)));
    if (GetParam().steadyWalkS < 0.0) return;
    std::vector<int> feet;
    for (const PlantedStep& step : stepsOf(run)) {
        if (run.published.timeOf(step.frame) >= GetParam().steadyWalkS) feet.push_back(step.foot);
    }
    EXPECT_GE(std::count(feet.begin(), feet.end(), 0), 4);
    EXPECT_GE(std::count(feet.begin(), feet.end(), 1), 4);
    for (size_t i = 1; i < feet.size(); ++i) EXPECT_NE(feet[i], feet[i - 1]) << "step " << i;
}

INSTANTIATE_TEST_SUITE_P(HeadsetAndControllers, HeadAndHandsMotion,
                         ::testing::Values(HeadAndHandsCase{MotionKind::Walking, "walking", 2.4},
                                           HeadAndHandsCase{MotionKind::Chair, "chair", -1.0},
                                           HeadAndHandsCase{MotionKind::FloorSit, "floor_sit", -1.0},
                                           HeadAndHandsCase{MotionKind::LyingBack, "lying_back", -1.0},
                                           HeadAndHandsCase{MotionKind::LyingSide, "lying_side", -1.0}),
                         [](const ::testing::TestParamInfo<HeadAndHandsCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace quorvelin::test

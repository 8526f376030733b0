// The estimated body over every motion of the motions library in every device set, through
// BodyEstimator::update and smoothOutputJoints at 120 Hz with the settings table's defaults, judged the
// way a user judges it in a headset: what the proxies publish is never NaN nor infinite and never pops,
// the bones keep their lengths, the feet stay on the floor and do not slide while they stand, knees bend
// forward, elbows backward, and the chest sits between the hips and the head.
//
// The limits and why:
// - A pop is a joint moving more than 5 cm between two frames: twice the fastest joint of the true
//   motions (the swinging foot of the walk, 2.6 cm a frame, 3.1 m/s).
// - Bones of the two-bone IK: the IK lengthens both bones by 5 per cent, so the upper bone (hip point to
//   knee, shoulder to elbow) is 1.05 of its length; near full reach the bend is softened, which leaves
//   the middle joint closer to the limb's line and the lower bone (knee to ankle point) down to 0.897 of
//   its length (the least the IK's formulas give for equal bones). Allowed: 0.99 to 1.055 for the upper
//   bones, 0.89 to 1.055 for the shin; leg trackers give the true lengths, 1.0.
// - The floor is the floor the estimator stands the body on (see the named exception of the captured
//   floor). The feet may reach 0.5 cm below it: during a calibration nothing is clamped to the floor and
//   the stance hangs from the head, which sways by a millimetre or two (measured: 0.12 cm).
// - A foot that the tracker carries stands still while the true foot does (1 cm, the tracker's own
//   sway); a foot that the estimator plants stands still from a quarter of a second after it lands (the
//   landing eases in) until its next step (1 cm), and does not step again within 75 ms of landing (the
//   step side's own 70 ms debounce and a frame) by more than 1 cm.
// - A foot that the estimator plants stands on the floor from a quarter of a second after it lands: at
//   most 2 cm above it (the toe lift of a foot pitched under a bent leg reaches 1.7 cm).
// - Knees at most 1 cm behind the leg line and elbows at most 1 cm in front of the arm line (the limbs'
//   own tests use the same); the chest strictly between hips and head and at most 10 cm off that line.
// The named exceptions below say where the estimator's design gives something else, and what is asserted
// there instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tests/support/run_checks.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::DeviceSet;
using motions::MotionKind;

constexpr float kMaxStepCm = 5.0f;
constexpr float kFloorToleranceCm = 0.5f;
constexpr float kPlantedSlideCm = 1.0f;
constexpr double kLandingSettleS = 0.25;
constexpr double kMinStandS = 0.075;
constexpr float kPlantedAboveFloorCm = 2.0f;
constexpr float kKneeToleranceCm = 1.0f;
constexpr float kElbowToleranceCm = 1.0f;
constexpr float kChestOffsetCm = 10.0f;
constexpr BoneRange kUpperBone{0.99f, 1.055f};
constexpr BoneRange kShin{0.89f, 1.055f};

// --- Named exceptions: where the estimator's design gives another body, and what holds there instead ---

// A calibration measures the floor again from the headset and the stated height, and the proxies stand
// on that floor (the output height offset). The simulated user's headset sits 0.55 cm below the eye
// level the proportions give for the stated height, so the floor is captured 0.6 cm low and, against the
// room's floor, the calibrated feet stand 0.7 cm below it. The captured floor stays within 1 cm of the
// room's floor.
constexpr float kCapturedFloorCm = 1.0f;

// Lying or sitting on the floor, the floor leg pose reaches the feet 1.07 leg lengths out from the hips
// (its reach, "Lay Depth" 1): beyond what the lengthened leg spans, so the IK puts the knee halfway and
// both leg bones stretch, up to 1.09 of their lengths.
constexpr BoneRange kLegOnFloorPose{0.89f, 1.09f};

// A calibration draws the elbows a fifth of the way toward the shoulders (it fades in and out over a
// third of a second): the upper arm is down to 0.84 of its length (0.8 of the IK's 1.05) until half a
// second after the calibration.
constexpr BoneRange kUpperArmCalibrating{0.83f, 1.055f};
constexpr double kAfterCalibrationS = 0.5;

// An elbow tracker places the elbow where the tracker's bind puts it (on the true elbow until a
// calibration measures the bind again against the estimated body), while the shoulder is estimated from
// the head and hands: shoulder to elbow then measures the shoulder's estimate, not a bone the estimator
// keeps, and the line from the estimated shoulder to the hand says nothing of which way the elbow bends.
// With elbow trackers these two checks give way to: the published elbow lies on its tracker's elbow.
constexpr float kTrackedElbowOnItsTrackerCm = 0.05f;

// On its first frame a calibration switches every part to its own pose at once (no blend while
// calibrating, so that the offsets it measures from then on see that pose): tracked knees and feet move
// to the calibration's stance in one frame, up to 6 cm.
constexpr double kCalibrationSwitchS = 2.0 / 120.0;
constexpr float kCalibrationSwitchStepCm = 6.0f;

// A calibration takes every part over with its own pose, trackers or not, and when it ends each part
// glides back to its estimate as its solver slot blends from one configuration to the other (about a
// second): tracked feet and elbows then leave their trackers, and planted feet slide to where the leg
// posture stands them. Those frames are not judged for a planted foot or a tracked elbow.

// Walking without foot trackers, the walk's last step leaves the feet a stride apart, 29 cm front to
// back, and the stance keeps them there as long as the standing body's support point lies between them.
// The trailing leg is straight and leans back 19 degrees; a foot under a straight leg turns with the leg,
// so it stands on its toes, and the toe lift holds it up to 3.5 cm above the floor until the next step.
constexpr float kTrailingFootAfterTheWalkCm = 3.6f;

float plantedAboveFloorCm(MotionKind motion) {
    return motion == MotionKind::Walking ? kTrailingFootAfterTheWalkCm : kPlantedAboveFloorCm;
}

bool tracksFeet(DeviceSet devices) { return devices != DeviceSet::HeadsetAndControllers; }
bool tracksElbows(DeviceSet devices) { return devices == DeviceSet::ElbowsAndKnees; }

// The windows from each calibration's first frame over its switch.
std::vector<TimeWindow> calibrationSwitches(const MotionRun& run) {
    std::vector<TimeWindow> windows;
    for (size_t f = 1; f < run.calibrating.size(); ++f) {
        if (run.calibrating[f] && !run.calibrating[f - 1]) {
            const double t = run.smoothed.timeOf(f);
            windows.push_back(TimeWindow{t, t + kCalibrationSwitchS});
        }
    }
    return windows;
}

BoneRanges boneRangesAt(const MotionRun& run, DeviceSet devices, size_t frame) {
    BoneRanges r{kUpperBone, kShin, kUpperBone};
    if (!tracksFeet(devices) && run.legPoseBlended[frame]) r.thigh = r.shin = kLegOnFloorPose;
    const size_t after = run.smoothed.frameAt(kAfterCalibrationS);
    const size_t from = frame > after ? frame - after : 0;
    if (std::any_of(run.calibrating.begin() + static_cast<std::ptrdiff_t>(from),
                    run.calibrating.begin() + static_cast<std::ptrdiff_t>(frame) + 1, [](bool c) { return c; })) {
        r.upperArm = kUpperArmCalibrating;
    }
    r.upperArm.judged = !tracksElbows(devices);
    return r;
}

BodyFaults checkCapturedFloor(const MotionRun& run) {
    BodyFaults out{run.smoothed.label, {}};
    for (size_t f = 0; f < run.smoothed.floorZ.size(); ++f) {
        if (!(std::fabs(run.smoothed.floorZ[f]) <= kCapturedFloorCm)) {
            out.add(run.smoothed, "captured floor", f, "",
                    "the floor is captured " + std::to_string(run.smoothed.floorZ[f]) + " cm from the room's floor");
        }
    }
    return out;
}

BodyFaults checkTrackedElbows(const MotionRun& run) {
    BodyFaults out{run.smoothed.label, {}};
    for (size_t f = 0; f < run.published.frames.size(); ++f) {
        for (int joint : {static_cast<int>(JointElbowL), static_cast<int>(JointElbowR)}) {
            const int slot = joint == JointElbowL ? SlotElbowL : SlotElbowR;
            const int role = joint == JointElbowL ? RoleLeftUpperArm : RoleRightUpperArm;
            if (run.calibrating[f] || run.slotSwitching[f][static_cast<size_t>(slot)]) continue;
            const float d = Vec3::distance(run.published.frames[f][static_cast<size_t>(joint)].position,
                                           run.fromDevices[f][static_cast<BodyRole>(role)].position);
            if (!(d <= kTrackedElbowOnItsTrackerCm)) {
                out.add(run.published, "tracked elbow", f, solvedJointName(joint),
                        std::to_string(d) + " cm from its tracker's elbow");
            }
        }
    }
    return out;
}

class SoundBody : public ::testing::TestWithParam<MotionCase> {};

// One run per motion and set, every property judged on it (each fault names its check, joint and frame).
TEST_P(SoundBody, Throughout) {
    const DeviceSet devices = GetParam().devices;
    const MotionRun r = runCase(GetParam());

    // Never NaN, never a pop.
    EXPECT_TRUE(bodyIsSound(checkFinite(r.published)));
    EXPECT_TRUE(bodyIsSound(checkFinite(r.smoothed)));
    EXPECT_TRUE(bodyIsSound(checkJumps(r.smoothed, kMaxStepCm, calibrationSwitches(r))));
    EXPECT_TRUE(bodyIsSound(checkJumps(r.smoothed, kCalibrationSwitchStepCm)));

    // Bones keep their lengths.
    EXPECT_TRUE(bodyIsSound(
        checkBoneLengths(r.smoothed, r.proportions, [&](size_t f) { return boneRangesAt(r, devices, f); })));
    if (tracksElbows(devices)) {
        EXPECT_TRUE(bodyIsSound(checkTrackedElbows(r)));
    }

    // Feet on the floor, standing still while they stand.
    EXPECT_TRUE(bodyIsSound(checkCapturedFloor(r)));
    EXPECT_TRUE(bodyIsSound(checkFeetAboveFloor(r.smoothed, 0.0f, kFloorToleranceCm)));
    if (tracksFeet(devices)) {
        EXPECT_TRUE(bodyIsSound(checkFeetStandStill(r.smoothed, kPlantedSlideCm, kLandingSettleS, [&](size_t f, int s) {
            return r.smoothed.planted[f][static_cast<size_t>(s)] && !footTakenOver(r, f, s);
        })));
    } else {
        EXPECT_TRUE(bodyIsSound(checkEstimatedFeetStand(r, kPlantedSlideCm, kLandingSettleS)));
        EXPECT_TRUE(bodyIsSound(checkEstimatedLandings(r, kMinStandS, kPlantedSlideCm)));
        EXPECT_TRUE(
            bodyIsSound(checkEstimatedFeetOnFloor(r, plantedAboveFloorCm(GetParam().motion.kind), kLandingSettleS)));
    }

    // Knees forward, elbows back, the chest between hips and head.
    EXPECT_TRUE(bodyIsSound(checkKneesForward(r.smoothed, r.proportions, kKneeToleranceCm)));
    if (!tracksElbows(devices)) {
        EXPECT_TRUE(bodyIsSound(checkElbowsBack(r.smoothed, kElbowToleranceCm)));
    }
    EXPECT_TRUE(bodyIsSound(checkChestBetween(r.smoothed, kChestOffsetCm)));
}

INSTANTIATE_TEST_SUITE_P(EveryMotionAndDeviceSet, SoundBody, ::testing::ValuesIn(everyMotionAndDeviceSet()), caseName);

}  // namespace
}  // namespace quorvelin::test

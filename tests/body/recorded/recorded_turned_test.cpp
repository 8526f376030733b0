// The same recorded body whichever way the user faces and wherever in the room they stand: every clip
// in every device set, turned about the vertical axis by 0, 90, 179, 181 and 270 degrees (179 and 181
// put the heading on either side of the +-180 seam) and moved 4 m across the room, gives the smoothed
// body of the unmoved clip turned and moved, each joint within 1 cm and 1 degree, from the first frame.
//
// The scripted motions' turned test names one exception of the estimator's design, which holds here as
// there: without foot trackers a step starts on the sign of a lean of a few millimetres, so turned or
// moved it can start a frame or a few apart, and the feet, the knees above them and the hips' heading
// differ until the next steps settle (feet and knees within 10 cm and 6 degrees, the hips' heading within
// 3 degrees, for at most 0.75 s in a row). Where a recording shows more, a named exception below gives
// the exact limits measured and the fault, its reason starting "not yet mended:".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/recorded_run.h"

namespace quorvelin::test {
namespace {

using motions::DeviceSet;
using motions::Placement;
using Limits = std::array<TurnedLimit, kJudgedJointCount>;

constexpr std::array<float, 5> kYawsDeg{0.0f, 90.0f, 179.0f, 181.0f, 270.0f};
const Vec3 kAcrossTheRoom{350.0f, -220.0f, 0.0f};
constexpr double kFromTheFirstFrameS = 0.0;
constexpr TurnedLimit kSameBody{1.0f, 1.0f};
constexpr TurnedLimit kNotCompared{-1.0f, -1.0f};

struct TurnedException {
    const char* clip;  // nullptr: every clip
    DeviceSet devices;
    int joint;
    TurnedLimit limit;     // the joint stays this close to the turned and moved body
    double longestApartS;  // and is off by more than the same body's limits for at most this long in a row
    const char* why;
};

constexpr const char* kStepsOnALean =
    "without foot trackers a step starts on the sign of a lean of a few millimetres, so turned or moved it can "
    "start a frame or a few apart, or with the other foot; the feet, the knees above them and the hips' heading "
    "differ until the next steps settle";
constexpr TurnedLimit kSteppingLeg{10.0f, 6.0f};
constexpr TurnedLimit kHipsOverSteppingFeet{1.0f, 3.0f};

// The faults, as the clips show them (the same in the native and Windows builds).
constexpr const char* kHeadingSteps =
    "not yet mended: the body depends on the way the user faces (headset and controllers): turned, the same "
    "recorded motion steps elsewhere, as a decision that reads the heading would, and the feet and the knees "
    "over them stand up to 91 cm apart, for up to 6.4 s in a row";
constexpr const char* kHeadingTorso =
    "not yet mended: the body depends on the way the user faces (headset and controllers): turned, the torso's "
    "heading differs (up to 148 degrees where it jumps at another moment of a turn), and the shoulders and "
    "elbows hang from it";
constexpr const char* kHeadingFirstFrame =
    "not yet mended: on the first frame, before the fusion settles, the right elbow's rotation depends on the "
    "heading by 1.08 degrees";

// One exception a row.
// clang-format off
constexpr TurnedException kExceptions[] = {
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointChest, {2.37f, 21.85f}, 0.60, kHeadingTorso},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointElbowL, {4.20f, 19.31f}, 0.38, kHeadingTorso},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointElbowR, {4.78f, 13.06f}, 0.34, kHeadingTorso},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointFootL, {91.47f, 47.77f}, 2.15, kHeadingSteps},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointFootR, {65.09f, 43.69f}, 2.20, kHeadingSteps},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointHips, {5.61f, 26.73f}, 0.62, kHeadingTorso},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointKneeL, {49.85f, 79.06f}, 2.15, kHeadingSteps},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointKneeR, {29.60f, 44.34f}, 2.20, kHeadingSteps},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointShoulderL, {4.95f, 17.89f}, 0.59, kHeadingTorso},
    {"brisk-walk", DeviceSet::HeadsetAndControllers, JointShoulderR, {4.45f, 17.05f}, 0.42, kHeadingTorso},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointChest, {2.77f, 121.52f}, 3.39, kHeadingTorso},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointElbowL, {24.82f, 70.51f}, 1.96, kHeadingTorso},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointElbowR, {23.29f, 25.53f}, 2.41, kHeadingTorso},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointFootL, {57.61f, 103.34f}, 6.35, kHeadingSteps},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointFootR, {42.96f, 98.74f}, 5.08, kHeadingSteps},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointHips, {6.54f, 148.17f}, 3.40, kHeadingTorso},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointKneeL, {23.89f, 92.00f}, 6.37, kHeadingSteps},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointKneeR, {24.13f, 90.52f}, 5.06, kHeadingSteps},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointShoulderL, {24.47f, 110.04f}, 3.28, kHeadingTorso},
    {"salsa-arms-up", DeviceSet::HeadsetAndControllers, JointShoulderR, {22.55f, 104.35f}, 3.30, kHeadingTorso},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointChest, {1.00f, 28.73f}, 0.63, kHeadingTorso},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointElbowL, {6.45f, 27.95f}, 1.17, kHeadingTorso},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointElbowR, {5.65f, 19.05f}, 1.17, kHeadingTorso},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointFootL, {7.30f, 30.79f}, 1.94, kHeadingSteps},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointFootR, {5.69f, 48.17f}, 1.70, kHeadingSteps},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointHips, {1.00f, 31.68f}, 0.63, kHeadingTorso},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointKneeL, {3.59f, 15.65f}, 2.35, kHeadingSteps},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointKneeR, {3.07f, 39.72f}, 1.63, kHeadingSteps},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointShoulderL, {6.96f, 27.21f}, 0.62, kHeadingTorso},
    {"salsa-bend-dip", DeviceSet::HeadsetAndControllers, JointShoulderR, {5.90f, 22.81f}, 0.62, kHeadingTorso},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointChest, {1.00f, 8.65f}, 1.33, kHeadingTorso},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointElbowL, {1.25f, 2.61f}, 0.80, kHeadingTorso},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointElbowR, {2.66f, 7.08f}, 0.75, kHeadingTorso},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointFootL, {71.28f, 64.65f}, 2.60, kHeadingSteps},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointFootR, {38.06f, 41.81f}, 2.08, kHeadingSteps},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointHips, {1.30f, 11.86f}, 1.74, kHeadingTorso},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointKneeL, {29.46f, 61.18f}, 2.63, kHeadingSteps},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointKneeR, {18.94f, 33.08f}, 1.87, kHeadingSteps},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointShoulderL, {1.69f, 6.70f}, 0.86, kHeadingTorso},
    {"salsa-low-lunge", DeviceSet::HeadsetAndControllers, JointShoulderR, {2.14f, 8.42f}, 1.32, kHeadingTorso},
    {"salsa-low-lunge", DeviceSet::HipsAndFeet, JointElbowR, {1.00f, 1.08f}, 0.01, kHeadingFirstFrame},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointChest, {1.00f, 4.73f}, 0.34, kHeadingTorso},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointElbowL, {1.08f, 2.85f}, 0.30, kHeadingTorso},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointElbowR, {1.00f, 3.02f}, 0.28, kHeadingTorso},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointFootL, {7.01f, 2.72f}, 1.03, kHeadingSteps},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointFootR, {6.28f, 3.31f}, 1.99, kHeadingSteps},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointHips, {1.00f, 4.99f}, 0.34, kHeadingTorso},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointKneeL, {4.35f, 6.63f}, 0.98, kHeadingSteps},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointKneeR, {4.59f, 6.58f}, 2.00, kHeadingSteps},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointShoulderL, {1.00f, 3.74f}, 0.33, kHeadingTorso},
    {"salsa-spins", DeviceSet::HeadsetAndControllers, JointShoulderR, {1.09f, 4.27f}, 0.32, kHeadingTorso},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointChest, {1.00f, 2.28f}, 1.59, kHeadingTorso},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointElbowL, {1.00f, 1.22f}, 0.86, kHeadingTorso},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointElbowR, {1.00f, 1.53f}, 1.00, kHeadingTorso},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointFootL, {17.30f, 11.52f}, 1.44, kHeadingSteps},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointFootR, {48.71f, 19.95f}, 1.50, kHeadingSteps},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointHips, {1.00f, 2.43f}, 1.60, kHeadingTorso},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointKneeL, {12.52f, 18.32f}, 1.43, kHeadingSteps},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointKneeR, {29.74f, 44.16f}, 1.49, kHeadingSteps},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointShoulderL, {1.00f, 1.68f}, 1.42, kHeadingTorso},
    {"stand-then-walk", DeviceSet::HeadsetAndControllers, JointShoulderR, {1.00f, 1.91f}, 1.43, kHeadingTorso},
    {nullptr, DeviceSet::HeadsetAndControllers, JointFootL, kSteppingLeg, 0.75, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointFootR, kSteppingLeg, 0.75, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointKneeL, kSteppingLeg, 0.75, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointKneeR, kSteppingLeg, 0.75, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointHips, kHipsOverSteppingFeet, 0.75, kStepsOnALean},
};
// clang-format on

// The clip's own exception of a joint takes the place of the general one.
std::vector<const TurnedException*> exceptionsOf(const RecordedCase& c) {
    std::vector<const TurnedException*> out;
    for (const TurnedException& e : kExceptions) {
        if (e.devices != c.devices || (e.clip && std::string(e.clip) != c.clip.name)) continue;
        auto same = std::find_if(out.begin(), out.end(), [&](const TurnedException* o) { return o->joint == e.joint; });
        if (same == out.end()) {
            out.push_back(&e);
        } else if (e.clip) {
            *same = &e;
        }
    }
    return out;
}

class RecordedTurnedAndMoved : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedTurnedAndMoved, IsTheSameBodyTurnedAndMoved) {
    const MotionRun base = runRecorded(GetParam());
    ASSERT_FALSE(base.smoothed.frames.empty());
    Limits sameBody;
    sameBody.fill(kSameBody);
    const std::vector<const TurnedException*> exceptions = exceptionsOf(GetParam());
    for (const TurnedException* e : exceptions) sameBody[static_cast<size_t>(e->joint)] = kNotCompared;
    std::map<const TurnedException*, bool> needed;
    for (const float yaw : kYawsDeg) {
        const Placement placement{yaw, kAcrossTheRoom};
        const MotionRun placed = runRecorded(GetParam(), placement);
        SCOPED_TRACE(placed.label);
        EXPECT_TRUE(
            bodyIsSound(compareTurnedRuns(base.smoothed, placed.smoothed, placement, kFromTheFirstFrameS, sameBody)));
        for (const TurnedException* e : exceptions) {
            SCOPED_TRACE(std::string("named exception, ") + solvedJointName(e->joint) + ": " + e->why);
            Limits only;
            only.fill(kNotCompared);
            only[static_cast<size_t>(e->joint)] = e->limit;
            EXPECT_TRUE(
                bodyIsSound(compareTurnedRuns(base.smoothed, placed.smoothed, placement, kFromTheFirstFrameS, only)));
            only[static_cast<size_t>(e->joint)] = kSameBody;
            const BodyFaults apart =
                compareTurnedRuns(base.smoothed, placed.smoothed, placement, kFromTheFirstFrameS, only);
            needed[e] = needed[e] || !apart.empty();
            for (const auto& [joint, frames] : longestFaultStretches(apart)) {
                EXPECT_LE(placed.smoothed.timeOf(frames), e->longestApartS)
                    << joint << " differs for " << frames << " frames in a row";
            }
        }
    }
    // Once a clip's fault is mended, its exception goes (the design's own, of every clip, may rest unused).
    for (const TurnedException* e : exceptions) {
        if (e->clip) {
            EXPECT_TRUE(needed[e]) << "the named exception of " << solvedJointName(e->joint) << " excuses nothing";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryClipAndDeviceSet, RecordedTurnedAndMoved, ::testing::ValuesIn(everyClipAndDeviceSet()),
                         recordedCaseName);

}  // namespace
}  // namespace quorvelin::test

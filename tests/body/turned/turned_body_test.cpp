// The same body whichever way the user faces and wherever in the room they stand: every motion of the
// motions library, in every device set, turned about the vertical axis by 0, 90, 179, 181 and 270
// degrees (179 and 181 put the user's heading on either side of the +-180 seam for most of the motion)
// and moved 4 m across the room, gives the published body of the unmoved motion turned and moved, each
// joint within 1 cm and 1 degree of it, after the first two seconds (the fusion's weights, the seeded
// resting body and the filters settle over the first second).
//
// Where a joint is genuinely not the same body turned and moved, the table of named exceptions below
// says so, why, and what holds there instead.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::DeviceSet;
using motions::Placement;
using Limits = std::array<TurnedLimit, kJudgedJointCount>;

constexpr std::array<float, 5> kYawsDeg{0.0f, 90.0f, 179.0f, 181.0f, 270.0f};
const Vec3 kAcrossTheRoom{350.0f, -220.0f, 0.0f};
constexpr double kSettledS = 2.0;
constexpr TurnedLimit kSameBody{1.0f, 1.0f};

constexpr TurnedLimit kNotCompared{-1.0f, -1.0f};

// --- Named exceptions ---

struct TurnedException {
    const char* name;
    DeviceSet devices;
    int joint;
    TurnedLimit limit;     // the joint stays this close to the turned and moved body
    double longestApartS;  // and is off by more than the same body's limits for at most this long in a row
    const char* why;
};

// A step that starts up to two frames apart leaves the feet apart by up to two frames of the step's own
// motion, each at most the 5 cm a joint may move in a frame. Measured: feet 3.9 cm and 4.9 degrees natively,
// 7.6 cm in the Windows build (whose sines and cosines round differently, so the lying-back step starts a
// frame earlier there), knees 2.7 degrees, hips 1.2 degrees, 0.33 s at the longest.
constexpr const char* kStepsOnALean =
    "without foot trackers a step starts on the sign of a lean of a few millimetres (the realign offset seen "
    "in the hips' frame, and the debounce of the step side that follows it). Turned or moved, the same motion "
    "rounds differently, so a step can start a frame or a few earlier or later, or with the other foot; the "
    "feet, the knees above them and the hips' heading (which follows the feet) then differ until the next "
    "steps settle. Moved by a tenth of a millimetre without a turn, the lying motion shows the same: no "
    "formula there depends on the heading";
constexpr TurnedLimit kSteppingLeg{10.0f, 6.0f};
constexpr TurnedLimit kHipsOverSteppingFeet{1.0f, 3.0f};
constexpr TurnedException kExceptions[] = {
    {"estimated steps: left foot", DeviceSet::HeadsetAndControllers, JointFootL, kSteppingLeg, 0.75, kStepsOnALean},
    {"estimated steps: right foot", DeviceSet::HeadsetAndControllers, JointFootR, kSteppingLeg, 0.75, kStepsOnALean},
    {"estimated steps: left knee", DeviceSet::HeadsetAndControllers, JointKneeL, kSteppingLeg, 0.75, kStepsOnALean},
    {"estimated steps: right knee", DeviceSet::HeadsetAndControllers, JointKneeR, kSteppingLeg, 0.75, kStepsOnALean},
    {"estimated steps: hips' heading", DeviceSet::HeadsetAndControllers, JointHips, kHipsOverSteppingFeet, 0.75,
     kStepsOnALean},
};

class TurnedAndMoved : public ::testing::TestWithParam<MotionCase> {};

TEST_P(TurnedAndMoved, IsTheSameBodyTurnedAndMoved) {
    const MotionRun base = runCase(GetParam());
    Limits sameBody;
    sameBody.fill(kSameBody);
    std::vector<const TurnedException*> exceptions;
    for (const TurnedException& e : kExceptions) {
        if (e.devices != GetParam().devices) continue;
        exceptions.push_back(&e);
        sameBody[static_cast<size_t>(e.joint)] = kNotCompared;
    }
    for (const float yaw : kYawsDeg) {
        const Placement placement{yaw, kAcrossTheRoom};
        const MotionRun placed = runCase(GetParam(), placement);
        SCOPED_TRACE(placed.label);
        EXPECT_TRUE(bodyIsSound(compareTurnedRuns(base.smoothed, placed.smoothed, placement, kSettledS, sameBody)));
        for (const TurnedException* e : exceptions) {
            SCOPED_TRACE(std::string("named exception, ") + e->name + ": " + e->why);
            Limits only;
            only.fill(kNotCompared);
            only[static_cast<size_t>(e->joint)] = e->limit;
            EXPECT_TRUE(bodyIsSound(compareTurnedRuns(base.smoothed, placed.smoothed, placement, kSettledS, only)));
            only[static_cast<size_t>(e->joint)] = kSameBody;
            for (const auto& [joint, frames] :
                 longestFaultStretches(compareTurnedRuns(base.smoothed, placed.smoothed, placement, kSettledS, only))) {
                EXPECT_LE(placed.smoothed.timeOf(frames), e->longestApartS)
                    << joint << " differs for " << frames << " frames in a row";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMotionAndDeviceSet, TurnedAndMoved, ::testing::ValuesIn(everyMotionAndDeviceSet()),
                         caseName);

}  // namespace
}  // namespace quorvelin::test

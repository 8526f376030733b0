// The same recorded body whichever way the user faces and wherever in the room they stand: every clip
// in every device set, turned about the vertical axis by 0, 90, 179, 181 and 270 degrees (179 and 181
// put the heading on either side of the +-180 seam) and moved 4 m across the room, gives the smoothed
// body of the unmoved clip turned and moved, each joint within 1 cm and 1 degree, from the first frame.
//
// The scripted motions' turned test names one exception of the estimator's design (its yardstick and that
// exception are tests/support/body_checks.h's), which holds here as there: without foot trackers a step starts on the
// sign of a lean of a few millimetres, so turned or moved it can start a frame or a few apart, and the feet, the knees
// above them and the hips' heading differ until the next steps settle (feet and knees within 10 cm and 6 degrees, the
// hips' heading within 3 degrees, for at most 0.75 s in a row). Where a recording shows more, a named exception below
// gives the exact limits measured and the fault, its reason starting "not yet mended:".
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

constexpr double kFromTheFirstFrameS = 0.0;

struct TurnedException {
    const char* clip;  // nullptr: every clip
    DeviceSet devices;
    int joint;
    TurnedLimit limit;     // the joint stays this close to the turned and moved body
    double longestApartS;  // and is off by more than the same body's limits for at most this long in a row
    const char* why;
};

// One exception a row.
// clang-format off
constexpr TurnedException kExceptions[] = {
    {nullptr, DeviceSet::HeadsetAndControllers, JointFootL, kSteppingLeg, kStepsApartS, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointFootR, kSteppingLeg, kStepsApartS, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointKneeL, kSteppingLeg, kStepsApartS, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointKneeR, kSteppingLeg, kStepsApartS, kStepsOnALean},
    {nullptr, DeviceSet::HeadsetAndControllers, JointHips, kHipsOverSteppingFeet, kStepsApartS, kStepsOnALean},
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
    for (const float yaw : kTurnedYawsDeg) {
        const Placement placement{yaw, kAcrossTheRoom};
        const MotionRun placed = runRecorded(GetParam(), placement);
        SCOPED_TRACE(placed.label);
        EXPECT_TRUE(
            bodyIsSound(compareTurnedRuns(base.smoothed, placed.smoothed, placement, kFromTheFirstFrameS, sameBody)));
        for (const TurnedException* e : exceptions) {
            SCOPED_TRACE(std::string("named exception, ") + solvedJointName(e->joint) + ": " + e->why);
            const TurnedJoint joint =
                compareTurnedJoint(base.smoothed, placed.smoothed, placement, kFromTheFirstFrameS, e->joint, e->limit);
            EXPECT_TRUE(bodyIsSound(joint.beyondLimit));
            needed[e] = needed[e] || !joint.apart.empty();
            EXPECT_LE(joint.longestApartS, e->longestApartS) << "the longest time in a row the joint differs";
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

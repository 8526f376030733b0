// The same body whichever way the user faces and wherever in the room they stand: every motion of the
// motions library, in every device set, worn by each body of the list, turned about the vertical axis by
// 0, 90, 179, 181 and 270 degrees (179 and 181 put the user's heading on either side of the +-180 seam
// for most of the motion) and moved 4 m across the room, gives the published body of the unmoved motion
// turned and moved, each joint within 1 cm and 1 degree of it, from the first frame on: at start-up
// (the fusion's weights, the seeded resting body and the filters settle the same way whichever way the
// user faces) and again after the UI program's "RESET" replaced the estimator part of the way through.
//
// Where a joint is genuinely not the same body turned and moved, the table of named exceptions below
// says so, why, and what holds there instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::BodyKind;
using motions::DeviceSet;
using motions::MotionKind;
using motions::Placement;
using Limits = std::array<TurnedLimit, kJudgedJointCount>;

constexpr double kFirstFrameS = 0.0;
// "RESET" arrives this far through the motion.
constexpr double kResetAtFraction = 0.4;

// --- Named exceptions ---

constexpr int kAny = -1;

struct TurnedException {
    const char* name;
    DeviceSet devices;
    int joint;
    TurnedLimit limit;     // the joint stays this close to the turned and moved body
    double longestApartS;  // and is off by more than the same body's limits for at most this long in a row
    const char* why;
    int motion = kAny;  // MotionKind, or every motion
    int body = kAny;    // BodyKind, or every body
};

bool applies(const TurnedException& e, const MotionCase& c) {
    return e.devices == c.devices && (e.motion == kAny || e.motion == static_cast<int>(c.motion.kind)) &&
           (e.body == kAny || e.body == static_cast<int>(c.body));
}

// The design's stepping exception (tests/support/body_checks.h), and the cases beyond it.
constexpr const char* kFootStandsTurned =
    "on the short user without foot trackers a step that starts a frame apart (as above, on a tie of the "
    "lean that rounding decides) plants its foot turned by the hips' turn over that frame, 1 to 3 degrees, "
    "and its knee with it; the user then stands still, so the foot stands turned so for seconds, until it "
    "steps again. It stands in the same place, within half a centimetre";
constexpr const char* kLateStepOnTheShortDance =
    "not yet mended: on the short user's dance a step that starts a frame apart (as above) takes a step's least "
    "time (0.35 s) to carry its foot, so turned, the feet stand apart for longer, up to 1.6 s, before the next "
    "steps bring them together again";
constexpr TurnedException kExceptions[] = {
    {"estimated steps: left foot", DeviceSet::HeadsetAndControllers, JointFootL, kSteppingLeg, kStepsApartS,
     kStepsOnALean},
    {"estimated steps: right foot", DeviceSet::HeadsetAndControllers, JointFootR, kSteppingLeg, kStepsApartS,
     kStepsOnALean},
    {"estimated steps: left knee", DeviceSet::HeadsetAndControllers, JointKneeL, kSteppingLeg, kStepsApartS,
     kStepsOnALean},
    {"estimated steps: right knee", DeviceSet::HeadsetAndControllers, JointKneeR, kSteppingLeg, kStepsApartS,
     kStepsOnALean},
    {"estimated steps: hips' heading", DeviceSet::HeadsetAndControllers, JointHips, kHipsOverSteppingFeet, kStepsApartS,
     kStepsOnALean},
    {"a foot stands turned: turning, right foot", DeviceSet::HeadsetAndControllers, JointFootR, kSteppingLeg, 2.75,
     kFootStandsTurned, static_cast<int>(MotionKind::Turning), static_cast<int>(BodyKind::Short)},
    {"a foot stands turned: turning, right knee", DeviceSet::HeadsetAndControllers, JointKneeR, kSteppingLeg, 2.75,
     kFootStandsTurned, static_cast<int>(MotionKind::Turning), static_cast<int>(BodyKind::Short)},
    {"a late step on the short user's dance: left foot", DeviceSet::HeadsetAndControllers, JointFootL, kSteppingLeg,
     1.0, kLateStepOnTheShortDance, static_cast<int>(MotionKind::Dance), static_cast<int>(BodyKind::Short)},
    {"a late step on the short user's dance: right foot", DeviceSet::HeadsetAndControllers, JointFootR, kSteppingLeg,
     1.7, kLateStepOnTheShortDance, static_cast<int>(MotionKind::Dance), static_cast<int>(BodyKind::Short)},
    {"a late step on the short user's dance: right knee", DeviceSet::HeadsetAndControllers, JointKneeR, kSteppingLeg,
     1.7, kLateStepOnTheShortDance, static_cast<int>(MotionKind::Dance), static_cast<int>(BodyKind::Short)},
};

// The case's exceptions: of the rows for one joint, the one named for the case's motion or body before the
// general one.
std::vector<const TurnedException*> exceptionsOf(const MotionCase& c) {
    std::vector<const TurnedException*> chosen;
    for (const TurnedException& e : kExceptions) {
        if (!applies(e, c)) continue;
        const bool specific = e.motion != kAny || e.body != kAny;
        auto same =
            std::find_if(chosen.begin(), chosen.end(), [&](const TurnedException* o) { return o->joint == e.joint; });
        if (same == chosen.end()) {
            chosen.push_back(&e);
        } else if (specific) {
            *same = &e;
        }
    }
    return chosen;
}

// After "RESET" the new estimator's body is not the same body turned and moved for the cases listed: of the
// whole body, each joint stays within these limits of it (measured natively, with 15 per cent and half a
// centimetre or a degree more for the other builds' rounding). The other cases keep the same body, with the
// named exceptions above.
struct AfterResetException {
    MotionKind motion;
    int body;  // BodyKind or kAny
    TurnedLimit limit;
    // The step apart is a tie that some builds' rounding decides the same way turned or not: there the row
    // may excuse nothing.
    bool someBuildsOnly = false;
};
constexpr const char* kAfterReset =
    "not yet mended: after \"RESET\", turned by 179 or 181 degrees (the turns whose sines round; the quarter "
    "turns are exact and give the same body), a step of the dance, the crouch or the short user's chair starts "
    "a frame apart on a tie of the lean (as at start-up), and, as a step now takes at least 0.35 s to carry "
    "its foot, the feet and knees stand apart by up to 22 cm and 15 degrees in the dance (3.7 cm in the "
    "crouch) for up to 6.6 s, until later steps bring them together; the hips and the joints above them "
    "follow by a few degrees";
constexpr AfterResetException kAfterResetExceptions[] = {
    {MotionKind::Dance, static_cast<int>(BodyKind::EstimatorsOwn), {25.6f, 17.7f}},
    {MotionKind::Crouching, static_cast<int>(BodyKind::EstimatorsOwn), {4.8f, 3.2f}},
    {MotionKind::Chair, static_cast<int>(BodyKind::Short), {1.8f, 4.3f}, true},  // not in the Windows build
};

const AfterResetException* afterResetException(const MotionCase& c) {
    for (const AfterResetException& e : kAfterResetExceptions) {
        if (e.motion == c.motion.kind && (e.body == kAny || e.body == static_cast<int>(c.body))) return &e;
    }
    return nullptr;
}

// Whether the placed run is the base run turned and moved within the same body's limits, the named
// exceptions' joints within theirs and apart for no longer than they allow.
bool sameBodyWithin(const MotionRun& base, const MotionRun& placed, const Placement& placement,
                    const std::vector<const TurnedException*>& exceptions) {
    Limits sameBody;
    sameBody.fill(kSameBody);
    for (const TurnedException* e : exceptions) sameBody[static_cast<size_t>(e->joint)] = kNotCompared;
    if (!compareTurnedRuns(base.smoothed, placed.smoothed, placement, kFirstFrameS, sameBody).empty()) return false;
    for (const TurnedException* e : exceptions) {
        const TurnedJoint joint =
            compareTurnedJoint(base.smoothed, placed.smoothed, placement, kFirstFrameS, e->joint, e->limit);
        if (!joint.beyondLimit.empty() || joint.longestApartS > e->longestApartS) return false;
    }
    return true;
}

class TurnedAndMoved : public ::testing::TestWithParam<MotionCase> {};

// Every placement's run against the base run turned and moved, under the same run options. The saved binds
// do not outlive "RESET" (the driver does not carry them over), so after it every set's body comes from the
// headset and controllers, and the headset's exceptions are the ones that hold.
void expectTheSameBodyTurnedAndMoved(const MotionCase& c, const MotionRunOptions& options) {
    const MotionRun base = runCase(c, Placement{}, options);
    const bool reset = options.resetAtS >= 0.0;
    MotionCase judged = c;
    if (reset) judged.devices = DeviceSet::HeadsetAndControllers;
    std::vector<const TurnedException*> exceptions = exceptionsOf(judged);
    const std::vector<const TurnedException*> named = exceptions;
    Limits sameBody;
    sameBody.fill(kSameBody);
    const AfterResetException* afterReset = reset ? afterResetException(c) : nullptr;
    if (afterReset != nullptr) {
        sameBody.fill(afterReset->limit);
        exceptions.clear();
    }
    for (const TurnedException* e : exceptions) sameBody[static_cast<size_t>(e->joint)] = kNotCompared;
    std::map<const TurnedException*, bool> needed;
    bool afterResetNeeded = false;
    for (const float yaw : kTurnedYawsDeg) {
        const Placement placement{yaw, kAcrossTheRoom};
        const MotionRun placed = runCase(c, placement, options);
        SCOPED_TRACE(placed.label);
        EXPECT_TRUE(bodyIsSound(compareTurnedRuns(base.smoothed, placed.smoothed, placement, kFirstFrameS, sameBody)))
            << (afterReset != nullptr ? kAfterReset : "");
        if (afterReset != nullptr) {
            afterResetNeeded = afterResetNeeded || !sameBodyWithin(base, placed, placement, named);
        }
        for (const TurnedException* e : exceptions) {
            SCOPED_TRACE(std::string("named exception, ") + e->name + ": " + e->why);
            const TurnedJoint joint =
                compareTurnedJoint(base.smoothed, placed.smoothed, placement, kFirstFrameS, e->joint, e->limit);
            EXPECT_TRUE(bodyIsSound(joint.beyondLimit));
            needed[e] = needed[e] || !joint.apart.empty();
            EXPECT_LE(joint.longestApartS, e->longestApartS) << "the longest time in a row the joint differs";
        }
    }
    // Once a fault is mended its exception goes (the design's own, of every motion and body, may rest
    // unused). The rows named for a motion or a body are measured from start-up.
    if (afterReset != nullptr && !afterReset->someBuildsOnly) {
        EXPECT_TRUE(afterResetNeeded) << "the exception after \"RESET\" excuses nothing";
    }
    for (const TurnedException* e : exceptions) {
        if (!reset && (e->motion != kAny || e->body != kAny)) {
            EXPECT_TRUE(needed[e]) << "the named exception \"" << e->name << "\" excuses nothing";
        }
    }
}

TEST_P(TurnedAndMoved, IsTheSameBodyTurnedAndMoved) { expectTheSameBodyTurnedAndMoved(GetParam(), MotionRunOptions{}); }

TEST_P(TurnedAndMoved, IsTheSameBodyTurnedAndMovedAfterReset) {
    MotionRunOptions options;
    options.resetAtS = kResetAtFraction * GetParam().motion.durationS;
    expectTheSameBodyTurnedAndMoved(GetParam(), options);
}

INSTANTIATE_TEST_SUITE_P(EveryMotionDeviceSetAndBody, TurnedAndMoved,
                         ::testing::ValuesIn(everyMotionDeviceSetAndBody()), caseName);

}  // namespace
}  // namespace quorvelin::test

// Checks of a whole body over time, the way a user judges it in a headset: nothing is NaN, no joint
// pops, bones keep their lengths, feet stay on or above the floor and do not slide while planted, knees
// bend forward and elbows backward, the chest sits between the hips and the head, and a turned and
// moved motion gives the same body turned and moved.
//
// Each check returns every fault it found with its frame, time and joint, under the label of the body
// (motion, device set, placement), so that a failing test names the motion and the moment. The bodies
// are joint sets in the estimator's solved order; positions in cm, rotations in Euler degrees.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "estimation/body/body_proportions.h"
#include "estimation/body/device_record.h"
#include "tools/simulation/motions/skeleton.h"

namespace quorvelin::test {

// A body over time: one joint set per frame, frames equally spaced from time 0.
struct BodySequence {
    std::string label;
    double frameTimeS = 1.0 / 120.0;
    std::vector<JointSet> frames;
    // Per frame, left and right: the true foot stands still on the floor.
    std::vector<std::array<bool, 2>> planted;
    // Per frame, the height of the floor the body stands on, where it is not the floor the checks are
    // given (the proxies stand on the floor a calibration measured, lifted by the output height offset).
    std::vector<float> floorZ;

    double timeOf(size_t frame) const { return static_cast<double>(frame) * frameTimeS; }
    // The first frame at or after the time.
    size_t frameAt(double timeS) const;
};

struct BodyFault {
    std::string check;
    size_t frame = 0;
    double timeS = 0.0;
    std::string joint;
    std::string detail;
};

struct BodyFaults {
    std::string label;
    std::vector<BodyFault> faults;

    bool empty() const { return faults.empty(); }
    size_t count(const std::string& check) const;
    bool has(const std::string& check, const std::string& joint, size_t frame) const;
    void add(const BodySequence& body, std::string check, size_t frame, std::string joint, std::string detail);
    BodyFaults& operator+=(const BodyFaults& more);
    // The label, the number of faults and the first `shown` of them, one a line.
    std::string text(size_t shown = 8) const;
};

// For EXPECT_TRUE: success when there is no fault, else the faults' text.
::testing::AssertionResult bodyIsSound(const BodyFaults& faults);

struct TimeWindow {
    double fromS;
    double toS;
};

// The joints judged: the solved order's head to right foot (the two spare records hold no joint).
constexpr int kJudgedJointCount = 13;
const char* solvedJointName(int index);

// Every component of position, rotation and velocity is a finite number.
BodyFaults checkFinite(const BodySequence& body, double fromS = 0.0);
// No joint moves more than maxStepCm between two frames, except inside the windows (a motion that
// jumps on purpose).
BodyFaults checkJumps(const BodySequence& body, float maxStepCm, const std::vector<TimeWindow>& onPurpose = {},
                      double fromS = 0.0);
// Hip point to knee (the thigh), knee to the ankle point above the foot (the shin), shoulder to elbow
// (the upper arm), each within toleranceCm of the proportions' length. The hip points lie half the hip
// width to each side of the hips along their y axis; the ankle point lies the ankle height up the foot's
// z axis, as the estimator places them.
BodyFaults checkBoneLengths(const BodySequence& body, const BodyProportions& proportions, float toleranceCm,
                            double fromS = 0.0);
// The same bones, each between its shortest and longest length as fractions of the proportions' length,
// by frame: ranges(frame) gives them, and a bone that is not judged on a frame is skipped.
struct BoneRange {
    float shortest = 1.0f;
    float longest = 1.0f;
    bool judged = true;
};
struct BoneRanges {
    BoneRange thigh;     // hip point to knee
    BoneRange shin;      // knee to the ankle point
    BoneRange upperArm;  // shoulder to elbow
};
BodyFaults checkBoneLengths(const BodySequence& body, const BodyProportions& proportions,
                            const std::function<BoneRanges(size_t frame)>& ranges, double fromS = 0.0);
// Feet at most toleranceCm below the floor: at floorZ, or on each frame at the sequence's own floor
// where it has one.
BodyFaults checkFeetAboveFloor(const BodySequence& body, float floorZ, float toleranceCm, double fromS = 0.0);
// While the true foot stays planted, the body's foot moves at most maxSlideCm horizontally from where
// it was settleS after the foot was planted.
BodyFaults checkPlantedFeet(const BodySequence& body, float maxSlideCm, double settleS, double fromS = 0.0);
// The same for the stands that standing(frame, side) marks (side 0 left, 1 right): over each run of
// frames on which it holds, the foot moves at most maxSlideCm horizontally from where it was settleS in.
BodyFaults checkFeetStandStill(const BodySequence& body, float maxSlideCm, double settleS,
                               const std::function<bool(size_t frame, int side)>& standing, double fromS = 0.0);
// The knee lies in front of the line from the hip point to the ankle point, or at most toleranceCm
// behind it. Front is the way the top of the foot faces (its forward plus its up axis), which is the
// kneecap's side whether the user stands, sits or lies.
BodyFaults checkKneesForward(const BodySequence& body, const BodyProportions& proportions, float toleranceCm,
                             double fromS = 0.0);
// The elbow lies behind or beside the line from the shoulder to the hand, at most toleranceCm in front
// of it. Front is the chest's forward plus its up axis, seen across the arm: where an elbow never points
// while the hand is below the head, whether the arm hangs, swings, reaches forward or holds a T.
BodyFaults checkElbowsBack(const BodySequence& body, float toleranceCm, double fromS = 0.0);
// The chest projects onto the segment from the hips to the head, strictly inside it, and lies at most
// maxOffsetCm from the line.
BodyFaults checkChestBetween(const BodySequence& body, float maxOffsetCm, double fromS = 0.0);

struct BodyLimits {
    double fromS = 0.0;  // frames before are not judged
    float maxStepCm = 5.0f;
    std::vector<TimeWindow> jumpsOnPurpose;
    float boneToleranceCm = 2.0f;
    float floorZ = 0.0f;
    float floorToleranceCm = 0.5f;
    float plantedSlideCm = 2.0f;
    double plantSettleS = 0.1;
    float kneeToleranceCm = 1.0f;
    float elbowToleranceCm = 1.0f;
    float chestOffsetCm = 10.0f;
};

// The body tests' yardstick, which the body figures (tests/body/figures) measure by too: a pop is a step of
// a joint in one frame over kPopCm while its true joint moves less than kTrueStillCm; a knee more than
// kKneeToleranceCm behind its leg line is bent backwards; a planted foot is judged from kLandingSettleS after
// it lands.
inline constexpr float kPopCm = 5.0f;
inline constexpr float kTrueStillCm = 2.0f;
inline constexpr float kKneeToleranceCm = 1.0f;
inline constexpr double kLandingSettleS = 0.25;

// Every check above with these limits.
BodyFaults checkBody(const BodySequence& body, const BodyProportions& proportions, const BodyLimits& limits);

// The placed run against the base run turned and moved by the placement, frame by frame from fromS on:
// each joint's position within cm, each of its three axes within deg.
BodyFaults compareTurnedRuns(const BodySequence& base, const BodySequence& placed, const motions::Placement& placement,
                             double fromS, float cm = 1.0f, float deg = 1.0f);
// The same with limits of each joint (solved order); a joint with a negative limit is not compared.
struct TurnedLimit {
    float cm = 1.0f;
    float deg = 1.0f;
};
BodyFaults compareTurnedRuns(const BodySequence& base, const BodySequence& placed, const motions::Placement& placement,
                             double fromS, const std::array<TurnedLimit, kJudgedJointCount>& limits);

// The turned tests' yardstick, the same for the scripted motions and the recorded clips: the turns about
// the vertical (179 and 181 put the heading on either side of the +-180 seam), the move across the room,
// the same body's limits and a joint left out of a comparison.
inline constexpr std::array<float, 5> kTurnedYawsDeg{0.0f, 90.0f, 179.0f, 181.0f, 270.0f};
inline constexpr Vec3 kAcrossTheRoom{350.0f, -220.0f, 0.0f};
inline constexpr TurnedLimit kSameBody{1.0f, 1.0f};
inline constexpr TurnedLimit kNotCompared{-1.0f, -1.0f};

// Limits that compare one joint alone.
inline std::array<TurnedLimit, kJudgedJointCount> onlyJoint(int joint, TurnedLimit limit) {
    std::array<TurnedLimit, kJudgedJointCount> only;
    only.fill(kNotCompared);
    only[static_cast<size_t>(joint)] = limit;
    return only;
}

// One joint of the placed run against the base run turned and moved, for an exception that allows it the
// limit: the joint beyond that limit, the joint off the same body at all, and the longest time in a row it
// is off.
struct TurnedJoint {
    BodyFaults beyondLimit;
    BodyFaults apart;
    double longestApartS = 0.0;
};
TurnedJoint compareTurnedJoint(const BodySequence& base, const BodySequence& placed,
                               const motions::Placement& placement, double fromS, int joint, TurnedLimit limit);

// The estimator's design exception of both: without foot trackers a step starts on the sign of a lean of
// a few millimetres, so turned or moved it can start a frame or a few apart. A step that starts up to two
// frames apart leaves the feet apart by up to two frames of the step's own motion, each at most the 5 cm a
// joint may move in a frame. Measured, in the native and the Windows build alike: feet 7.6 cm and 2.9
// degrees (the lying-back step), knees 3.1 cm and 4.3 degrees, the hips within the same body's limits,
// 0.31 s at the longest, at start-up and after "RESET".
inline constexpr const char* kStepsOnALean =
    "without foot trackers a step starts on the sign of a lean of a few millimetres (the realign offset seen "
    "in the hips' frame, and the debounce of the step side that follows it). Turned or moved, the same motion "
    "rounds differently, so a step can start a frame or a few earlier or later, or with the other foot; the "
    "feet, the knees above them and the hips' heading (which follows the feet) then differ until the next "
    "steps settle. Moved by a tenth of a millimetre without a turn, the lying motion shows the same: no "
    "formula there depends on the heading";
inline constexpr TurnedLimit kSteppingLeg{10.0f, 6.0f};          // the feet and the knees over them
inline constexpr TurnedLimit kHipsOverSteppingFeet{1.0f, 3.0f};  // the hips' heading, which follows the feet
inline constexpr double kStepsApartS = 0.75;                     // the longest the joints stay apart

// The longest stretch of consecutive frames on which one joint was off, per joint (its name).
std::map<std::string, size_t> longestFaultStretches(const BodyFaults& faults);

}  // namespace quorvelin::test

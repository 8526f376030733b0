// HipsSolver: the hips from a hips tracker where one is worn, else estimated from the head (bend, lean,
// the planted feet, lying, head roll and pitch, the spine, realign tilt, heading, sway, seat and
// counterbalance); after every configuration the realign step (the realign centre, the hand push, the
// lying values); then the two hip points the legs hang from.
#pragma once

#include <string_view>

#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/vec3.h"
#include "estimation/solvers/seat_and_floor.h"

namespace quorvelin {

// The configurations of the hips by what the fused Hips record supplies.
inline constexpr std::string_view kHips6Dof = "Hips 6DOF";
inline constexpr std::string_view kHipsFromPosition = "Chest | Hips Position";
inline constexpr std::string_view kHipsFromRotation = "Chest | Hips Rotation";
inline constexpr std::string_view kHipsEstimated = "Chest";

// A non-empty calibration state name is returned as it is.
std::string_view chooseHipsConfig(const RoleJoints& fused, std::string_view calibrationName);

struct HipsSettings {
    LiveSetting<bool> experimentalLean;    // "Experimental Lean"
    LiveSetting<bool> pushToRealign;       // "Push To Realign"
    LiveSetting<float> hipSwayAmount;      // "Hip Sway Amount"
    LiveSetting<float> hipCounterbalance;  // "Hip Counterbalance"

    void bind(SettingsReader& settings);
};

// What the hips read of the other stages.
struct HipsInputs {
    // The seat stage, this frame.
    float standUpPercent = 0.0f;
    Vec3 pelvisRotation;
    Vec3 feetMeanRotation;
    bool legsDeviceTracked = true;
    float timeSinceReset = 0.0f;
    float sitBlend = 0.0f;
    Vec3 seatPoint;
    Vec3 seatRotation;
    // The pelvis estimate's heading toward the resting hands, and how far the hands rest.
    Vec3 restingHandsHeading;
    float handsRest = 0.0f;
    // The leg posture's planted feet and the weight distribution between the feet, last frame.
    PerSide<Pose6> plantedFeet;
    float weightDistribution = 0.0f;
    float depthAlignment = 0.0f;  // cm: the calibration's
};

struct HipsState {
    Vec3 hipsReference;        // hips position used while lying and in bed
    PerSide<Pose6> hipPoints;  // the hips pose moved half the hip width to each side
    Vec3 realignCentre;        // weighted centre of head, hips and hands
    Vec3 realignOffset;
    Vec3 realignOffsetPrev;
    Vec3 supportPoint;  // realign centre plus offset, z 0
    Vec3 realignDirection;
    float hipsDeviceWeight = 0.0f;  // 0 to 1
    float layingBlend = 0.0f;
    float layFlatValue = 0.0f;
    Vec3 layDirection;
    float lastLayRoll = 0.0f;
    float layTorsoLength = 0.0f;
    float layHipsHeight = 0.0f;
    float layPull = 0.0f;
    Vec3 leanShift;
    Vec3 hipsWithoutLean;
    Vec3 smoothedHeadVelocity;
    Vec3 counterbalanceOffset;
    Vec3 realignTilt;
    Vec3 estimatedHipsRotation;
    Vec3 lastEstimatedHipsRotation;
};

// Every NaN of the state becomes 0.
void sanitize(HipsState& s);

class HipsSolver {
public:
    // Written by the hips alone (the bed-mode edge places the lying reference through
    // placeLyingReference); the estimator hands parts of it to the later stages.
    HipsState state;

    // Solves working Hips with its slot (the T-pose also moves working Head) and the hip points; returns
    // what a hips device showed of the seat.
    SeatFromHipsDevice solve(const SolverFrame& frame, const HipsInputs& in, const HipsSettings& settings,
                             SolverSlot& slot, SolvedJoints& working);

    // The realign step alone, for the configuration's record cur and the slot's blend.
    void pushToRealign(const SolverFrame& frame, const HipsInputs& in, const HipsSettings& settings,
                       SolvedJoints& working, const DeviceRecord& cur, float slotBlend);

    // Entering bed mode: the hips lie toward this point.
    void placeLyingReference(const Vec3& point) { state.hipsReference = point; }

    // The first frame of a new estimator, for the resting body under the head that faces heading: what
    // the hips carry from frame to frame starts on the body rather than on the room's origin and +x
    // direction.
    void seedResting(const DeviceRecord& head, const Vec3& heading, const BodyProportions& body);

private:
    // The values every step of one solve reads.
    struct Step;

    SeatFromHipsDevice solveConfiguration(const Step& step, DeviceRecord& cur, const std::string& target);
    void estimateHipsFromHead(const Step& step, DeviceRecord& cur);
    // The realign centre and offset, the hand push and the lying values, after every configuration.
    void pushToRealign(const Step& step, const DeviceRecord& cur, float slotBlend);
};

}  // namespace quorvelin

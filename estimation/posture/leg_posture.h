// LegPosture: where the feet stand when the estimator has to invent them. The feet stay planted until
// the body's support point drifts away, then one foot steps and the next step goes to the other; the
// foot pitch follows the legs; the lying, floor-sitting and seat poses are blended in (its
// LyingAndSeatedLegs); and the result is eased into the estimated feet that the feet solver reads.
#pragma once

#include <array>

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/math/vec3.h"
#include "estimation/posture/lying_and_seated_legs.h"

namespace quorvelin {

struct LegPostureSettings {
    LiveSetting<bool> noStickMode;  // "No Stick Mode"
    LegPosesSettings poses;

    void bind(SettingsReader& settings);
};

// What the leg posture reads of the hips solver and the seat stage, this frame.
struct LegPostureInputs {
    Vec3 supportPoint;
    Vec3 realignCentre;
    Vec3 realignOffset;
    Vec3 realignOffsetPrev;
    Vec3 realignDirection;
    float hipsDeviceWeight = 0.0f;
    float layingBlend = 0.0f;
    float standUpPercent = 0.0f;
    float predictedHipsYaw = 0.0f;
    LegPosesInputs poses;  // the hip points among them
};

struct LegPostureState {
    PerSide<Pose6> plantedFeet;    // step targets, z 0
    PerSide<Pose6> footPoses;      // working poses of this logic
    PerSide<Pose6> estimatedFeet;  // eased result read by the feet solver
    bool legsStuck = false;
    Side steppingFoot = Side::Right;  // the foot that steps; the other one is planted
    Side steppingTarget = Side::Right;
    float stepSideTimer = 0.0f;
    float stepPhase = 0.0f;
};

// Every NaN among the state's floats becomes 0.
void sanitize(LegPostureState& state);

class LegPosture {
public:
    // Written by the leg posture alone, and by the feet solver, which plants a foot it tracks; the hips
    // read the planted feet (last frame's), the feet solver the estimated feet.
    LegPostureState state;
    LyingAndSeatedLegs poses;

    // Stepping, foot pitch, the lying and seated poses, the eased output. working: the hips and head of
    // this frame, the feet of the last.
    LegPosesReport solve(const SolverFrame& frame, const LegPostureInputs& in, const LegPostureSettings& settings,
                         const SolvedJoints& working, std::array<CustomPose, 10>& customPoses);

    // The feet standing at rest where the first frame places them: planted, working and estimated.
    void seedStanding(const Pose6& left, const Pose6& right);

    // Whether the feet stay where they are planted, for the support point p.
    bool legStickTest(const SolverFrame& frame, const LegPostureInputs& in, const LegPostureSettings& settings,
                      const SolvedJoints& working, const Vec3& p) const;
    // The target of the foot that steps.
    Pose6 computeLegTarget(const SolverFrame& frame, const LegPostureInputs& in, const SolvedJoints& working) const;

private:
    void stepFeet(const SolverFrame& frame, const LegPostureInputs& in, const LegPostureSettings& settings,
                  const SolvedJoints& working);
    void pitchFeet(const SolverFrame& frame, const LegPostureInputs& in, const SolvedJoints& working);
};

}  // namespace quorvelin

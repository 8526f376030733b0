// LegPosture: where the feet stand when the estimator has to invent them. The feet stay planted until
// the body's support point drifts away, then one foot steps and the next step goes to the other; the
// foot pitch follows the legs; the lying, floor-sitting and seat poses are blended in (its
// LyingAndSeatedLegs); and the result is eased into the estimated feet that the feet solver reads.
#pragma once

#include <array>
#include <optional>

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
    float stepProgress = 0.0f;      // 0..1, how far the stepping foot has come from where it stood; 0 while stuck
    float stillStanding = 0.0f;     // s the legs have stood stuck while the body stood still
    float recoveryProgress = 0.0f;  // 0 to 1 through a recovery step of the stepping foot, 0 when none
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
    // The stepping foot's target and how far along its step it is (0 to 1).
    struct StepTarget {
        Pose6 pose;
        float progress = 0.0f;
    };
    StepTarget stepTarget(const SolverFrame& frame, const LegPostureInputs& in, const SolvedJoints& working) const;
    // A recovery step: the foot a still stance leaves beyond its leg's reach steps in below its hip point.
    std::optional<Side> footBeyondReach(const SolverFrame& frame, const LegPostureInputs& in,
                                        const Vec3& hipsForward) const;
    Pose6 recoveryLanding(const LegPostureInputs& in, Side side) const;
    Pose6 recoveryTarget(const SolverFrame& frame, const LegPostureInputs& in) const;
    void startRecovery(Side side, float dt);
    // One frame of a recovery step; true on its landing.
    bool advanceRecovery(const SolverFrame& frame, const LegPostureInputs& in, const LegPostureSettings& settings,
                         const SolvedJoints& working);
    void stepFeet(const SolverFrame& frame, const LegPostureInputs& in, const LegPostureSettings& settings,
                  const SolvedJoints& working);
    void pitchFeet(const SolverFrame& frame, const LegPostureInputs& in, const SolvedJoints& working);
};

}  // namespace quorvelin

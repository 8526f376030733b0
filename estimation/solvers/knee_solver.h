// KneeSolver: the knees from thigh or shin trackers where they are worn, or placed by the two-bone IK
// between the hip point and the ankle point with the estimated knee direction, eased over a few frames.
#pragma once

#include <string_view>

#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// The knee's configuration from its thigh and shin trackers.
std::string_view chooseKneeConfig(const RoleJoints& fused, Side side, std::string_view calibrationName);

struct KneeSettings {
    LiveSetting<std::string> rotationRepresents;  // "Knee Rotation Represents"
    LiveSetting<float> rollOffset;                // "Knee Roll Offset"

    void bind(SettingsReader& settings);
};

// What a knee reads of the other stages, this frame.
struct KneeInputs {
    Pose6 hipPoint;    // the hips solver's, of its side
    Pose6 anklePoint;  // the feet solver's, of its side
    Vec3 neckPoint;    // the seat stage's
};

struct KneeState {
    PerSide<Vec3> poleRotations;  // eased pole reference of the "Hip | Foot" configuration
    // The pole has been estimated at least once; until then it holds no direction to ease from.
    PerSide<bool> poleSet;
};

// NaN guard of the frame's end: every NaN float of the state becomes 0.
void sanitize(KneeState& state);

class KneeSolver {
public:
    // Working Knee of the side with its slot, between the hip point and the ankle point.
    void solve(const SolverFrame& frame, const KneeInputs& in, const KneeSettings& settings, Side side,
               SolverSlot& slot, SolvedJoints& working);

    const KneeState& state() const { return state_; }
    void sanitize() { quorvelin::sanitize(state_); }

private:
    KneeState state_;
};

}  // namespace quorvelin

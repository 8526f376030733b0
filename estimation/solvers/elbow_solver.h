// ElbowSolver: the elbows from arm trackers where they are worn, or placed by the two-bone IK between the
// solved shoulder and hand with the roll estimated from the hand, unwrapped and filtered.
#pragma once

#include <string_view>

#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/angle_unwrapper.h"
#include "estimation/math/one_euro_filter.h"

namespace quorvelin {

// The elbow's configuration from its upper-arm and forearm trackers.
std::string_view chooseElbowConfig(const RoleJoints& fused, Side side, std::string_view calibrationName);

struct ElbowSettings {
    LiveSetting<std::string> rotationRepresents;  // "Elbow Rotation Represents"
    LiveSetting<float> rollOffset;                // "Elbow Roll Offset"

    void bind(SettingsReader& settings);
};

// What the elbows read of the other stages, this frame.
struct ElbowInputs {
    PerSide<float> handsRest;   // the pelvis estimate's: how near each hand is to resting at the side
    float layFlatValue = 0.0f;  // the hips solver's
    bool calibrating = false;   // a pose or an external calibration runs
};

struct ElbowState {
    PerSide<AngleUnwrapper> rollUnwrappers{{-360.0f, 360.0f}, {-360.0f, 360.0f}};
    PerSide<OneEuroScalarState> rollFilters;
    // How far the calibration's pull of the elbow toward the shoulder has come in, 0 to 1.
    PerSide<float> calibrationPull;
};

// NaN guard of the frame's end: every NaN float of the state becomes 0.
void sanitize(ElbowState& state);

class ElbowSolver {
public:
    // Working Elbow of the side with its slot, between this frame's shoulder and hand.
    void solve(const SolverFrame& frame, const ElbowInputs& in, const ElbowSettings& settings, Side side,
               SolverSlot& slot, SolvedJoints& working);

    const ElbowState& state() const { return state_; }
    void sanitize() { quorvelin::sanitize(state_); }

private:
    ElbowState state_;
};

}  // namespace quorvelin

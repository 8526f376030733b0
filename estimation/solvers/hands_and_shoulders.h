// HandsAndShoulders: the hands (from their controllers, or hanging at the side) and the shoulders (shrug
// and swing with the hand). Both are solved once per frame and side, hands first, and feed the elbows.
#pragma once

#include <string_view>

#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// "Hand 6DOF" for a tracked 6DOF controller, "Hand Position" for a tracked position-only one, else "Chest"
// (the hand hangs at the side).
std::string_view chooseHandConfig(const RoleJoints& fused, Side side, std::string_view calibrationName);

// Always "Chest | Hand" outside a calibration.
std::string_view chooseShoulderConfig(const RoleJoints& fused, Side side, std::string_view calibrationName);

// What the hands and shoulders read of the seat stage and the calibration, this frame.
struct ArmInputs {
    Pose6 neckPose;                    // the neck point with the chest's rotation
    bool externalCalibration = false;  // a T-pose from outside holds the hands in the exact T
};

struct HandsState {
    // The hand was behind the neck point when it last did not cross the body.
    PerSide<bool> crossBehind;
};

class HandsAndShoulders {
public:
    // Working Hand of the side with its slot.
    void solveHand(const SolverFrame& frame, const ArmInputs& in, Side side, SolverSlot& slot, SolvedJoints& working);
    // Working Shoulder of the side with its slot, from this frame's hand.
    void solveShoulder(const SolverFrame& frame, const ArmInputs& in, Side side, SolverSlot& slot,
                       SolvedJoints& working);

    const HandsState& state() const { return state_; }

private:
    HandsState state_;
};

}  // namespace quorvelin

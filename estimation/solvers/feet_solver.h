// FeetSolver: each foot from its tracker where one is worn, else the leg posture's estimated foot (or a
// mix of the two); the T-pose stance under the hips; the planted foot a tracker stands on; and the ankle
// points the knees reach down to.
#pragma once

#include <string_view>

#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// The configurations of a foot by what its fused foot record supplies.
inline constexpr std::string_view kFoot6Dof = "Foot 6DOF";
inline constexpr std::string_view kFootFromPosition = "Foot Position";
inline constexpr std::string_view kFootFromRotation = "Foot Rotation";
inline constexpr std::string_view kFootEstimated = "Hip";

// A non-empty calibration state name is returned as it is.
std::string_view chooseFootConfig(const RoleJoints& fused, Side side, std::string_view calibrationName);

// What a foot reads of the hips and the calibration, this frame.
struct FootInputs {
    Pose6 hipPoint;                  // the hip point of its side
    float stanceAlignment = 0.0f;    // cm: the calibration's stance...
    float rotationAlignment = 0.0f;  // ...and foot splay, degrees
};

// The leg posture's foot of the same side: where it is planted, which a tracked foot moves, and its
// estimate, which the foot shows without a tracker (and which a T-pose sets).
struct LegFoot {
    Pose6& planted;
    Pose6& estimated;
};

struct FeetState {
    PerSide<Pose6> anklePoints;  // the solved foot moved ankleHeight along its own z axis
};

// Every NaN of the state becomes 0.
void sanitize(FeetState& s);

class FeetSolver {
public:
    // Written by the feet alone; the knees read the ankle points.
    FeetState state;

    // Solves working Foot of the side with its slot and the side's ankle point.
    void solve(const SolverFrame& frame, const FootInputs& in, Side side, SolverSlot& slot, SolvedJoints& working,
               LegFoot legFoot);

    // The foot of one side under the hips at the calibrated stance.
    static Pose6 tPoseStance(const SolverFrame& frame, const FootInputs& in, Side side, const SolvedJoints& working);
};

}  // namespace quorvelin

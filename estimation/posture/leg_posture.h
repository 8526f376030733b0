// The leg posture logic for feet without trackers: where each foot stands, when one steps, the foot
// pitch, and the eased feet handed to the feet solver. The stages are BodyEstimator::solveLegPosture
// (posture/leg_posture.cpp); the lying, floor-sitting and seat poses it blends in are
// posture/lying_and_seated_legs.cpp.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

struct LegPostureState {
    Pose6 plantedFootLeft;  // step targets, z 0
    Pose6 plantedFootRight;
    Pose6 footPoseLeft;  // working poses of this logic
    Pose6 footPoseRight;
    Pose6 estimatedFootLeft;  // eased result read by the feet solver
    Pose6 estimatedFootRight;
    bool legsStuck = false;
    bool stepSide = false;  // true: the left foot steps
    bool stepSideTarget = false;
    float stepSideTimer = 0.0f;
    float stepPhase = 0.0f;
};

// Every NaN among the state's floats becomes 0.
void sanitize(LegPostureState& state);

}  // namespace quorvelin

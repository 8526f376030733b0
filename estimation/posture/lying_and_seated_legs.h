// The leg poses of lying, sitting on the floor and sitting on a seat, with the user's custom poses,
// and the hips pose correction that goes with them. The stage is BodyEstimator::solveLyingAndSeatedLegs
// (posture/lying_and_seated_legs.cpp), run inside the leg posture logic.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

struct LegPosesState {
    Vec3 torsoLookRotation;    // eased torso frame: z from the hips toward the head
    float sitLayValue = 0.0f;  // 0 upright (sitting on the floor), 1 flat (lying)
};

// Every NaN among the state's floats becomes 0.
void sanitize(LegPosesState& state);

}  // namespace quorvelin

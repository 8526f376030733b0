// The knees: from thigh or shin trackers, or placed by the two-bone IK between hip point and ankle
// point with the estimated knee direction.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

struct KneeState {
    Vec3 kneePoleRotationLeft;  // eased pole reference of the "Hip | Foot" configuration
    Vec3 kneePoleRotationRight;
};

}  // namespace quorvelin

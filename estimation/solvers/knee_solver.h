// The knees: from thigh or shin trackers, or placed by the two-bone IK between hip point and ankle
// point with the estimated knee direction.
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct KneeState {
    Vec3 kneePoleRotationLeft;  // eased pole reference of the "Hip | Foot" configuration
    Vec3 kneePoleRotationRight;
    // The pole has been estimated at least once; until then it holds no direction to ease from.
    bool kneePoleSetLeft = false;
    bool kneePoleSetRight = false;
};

// NaN guard of the frame's end: every NaN float of the state becomes 0.
void sanitize(KneeState& state);

// The knee's configuration from its thigh and shin trackers. joints: fromDevices (role order); side 0
// left, 1 right.
std::string_view chooseKneeConfig(const JointSet& joints, int side, std::string_view calibrationName);

}  // namespace quorvelin

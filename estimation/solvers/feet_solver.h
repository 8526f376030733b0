// The feet: from foot trackers where they are worn, else the leg posture logic's estimated feet; the
// T-pose stance; and the ankle points the knees reach down to.
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct FeetState {
    Pose6 anklePointLeft;  // the solved foot moved ankleHeight along its own z axis
    Pose6 anklePointRight;
};

// The configurations of a foot by what its fused foot record supplies.
inline constexpr std::string_view kFoot6Dof = "Foot 6DOF";
inline constexpr std::string_view kFootFromPosition = "Foot Position";
inline constexpr std::string_view kFootFromRotation = "Foot Rotation";
inline constexpr std::string_view kFootEstimated = "Hip";

// joints: fromDevices (role order); side 0 left, 1 right. A non-empty calibration state name is
// returned as it is.
std::string_view chooseFootConfig(const JointSet& joints, int side, std::string_view calibrationName);

// Every NaN of the state becomes 0.
void sanitize(FeetState& s);

}  // namespace quorvelin

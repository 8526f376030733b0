// The elbows: from arm trackers, or placed by the two-bone IK between shoulder and hand with the roll
// estimated from the hand.
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"
#include "estimation/math/angle_unwrapper.h"
#include "estimation/math/one_euro_filter.h"

namespace quorvelin {

struct ElbowState {
    AngleUnwrapper elbowRollUnwrapperLeft{-360.0f, 360.0f};
    AngleUnwrapper elbowRollUnwrapperRight{-360.0f, 360.0f};
    OneEuroScalarState elbowRollFilterLeft;
    OneEuroScalarState elbowRollFilterRight;
    // How far the calibration's pull of the elbow toward the shoulder has come in, 0 to 1, per side.
    float calibrationPullLeft = 0.0f;
    float calibrationPullRight = 0.0f;
};

// NaN guard of the frame's end: every NaN float of the state becomes 0.
void sanitize(ElbowState& state);

// The elbow's configuration from its upper-arm and forearm trackers. joints: fromDevices (role order);
// side 0 left, 1 right.
std::string_view chooseElbowConfig(const JointSet& joints, int side, std::string_view calibrationName);

}  // namespace quorvelin

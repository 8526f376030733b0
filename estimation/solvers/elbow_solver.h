// The elbows: from arm trackers, or placed by the two-bone IK between shoulder and hand with the roll
// estimated from the hand.
#pragma once

#include "estimation/math/angle_unwrapper.h"
#include "estimation/math/one_euro_filter.h"

namespace quorvelin {

struct ElbowState {
    AngleUnwrapper elbowRollUnwrapperLeft{-360.0f, 360.0f};
    AngleUnwrapper elbowRollUnwrapperRight{-360.0f, 360.0f};
    OneEuroScalarState elbowRollFilterLeft;
    OneEuroScalarState elbowRollFilterRight;
};

}  // namespace quorvelin

// The feet: from foot trackers where they are worn, else the leg posture logic's estimated feet; the
// T-pose stance; and the ankle points the knees reach down to.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

struct FeetState {
    Pose6 anklePointLeft;  // the solved foot moved ankleHeight along its own z axis
    Pose6 anklePointRight;
};

}  // namespace quorvelin

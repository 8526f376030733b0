// The output smoothing's step for one joint: its record run through the three One-Euro filters of its
// SmoothingState. BodyEstimator::smoothOutputJoints applies it to the eight proxy joints.
#pragma once

#include "estimation/body/device_record.h"
#include "estimation/math/one_euro_filter.h"

namespace quorvelin {

// Filters the record's position and rotation in place, after clearing its NaNs. verticalParams all 0: z
// is filtered with the position; otherwise a scalar filter of its own replaces z. Unless
// disableVelocity, the record's velocity becomes the filters' output velocity.
void smoothRecord(DeviceRecord& record, SmoothingState& state, float dt, const OneEuroParams& params,
                  bool disableVelocity, const OneEuroParams& verticalParams);

}  // namespace quorvelin

// The eye-height guess. The two counters saturate instead of overflowing on a driver that runs for
// months; the mean is long settled by then.
#include "estimation/body/eye_height_estimator.h"

#include <cmath>
#include <limits>

#include "estimation/math/approach.h"

namespace quorvelin {

namespace {
constexpr int32_t kCounterLimit = std::numeric_limits<int32_t>::max() - 1;
}

float EyeHeightEstimator::update(float z, float dt) {
    if (!(z > 0.0f)) return estimate;
    // dt 0 gives an infinite (or NaN) speed: not a steady sample.
    if (std::fabs(z - lastZ) / dt <= 20.0f) {
        if (steadyFrames < kCounterLimit) ++steadyFrames;
        if (static_cast<float>(steadyFrames) * dt > 0.5f && z > runningMax) runningMax = z;
    } else {
        steadyFrames = 0;
    }
    mean = (static_cast<float>(samples) * mean + z) / static_cast<float>(samples + 1);
    if (samples < kCounterLimit) ++samples;
    const float raw = runningMax == 0.0f ? mean : runningMax;
    rawEstimate = raw;
    estimate = estimate == 0.0f ? raw : expApproach(estimate, raw, dt, 2.0f);
    lastZ = z;
    return estimate;
}

}  // namespace quorvelin

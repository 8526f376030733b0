// AngleUnwrapper (see angle_unwrapper.h).
#include "estimation/math/angle_unwrapper.h"

#include <cmath>

#include "estimation/math/body_math.h"

namespace quorvelin {

float AngleUnwrapper::unwrap(float x) {
    // A jump of exactly 180 counts as a wrap.
    if (std::fabs(lastRaw - x) >= 180.0f) offset += lastRaw - x >= 0.0f ? 360.0f : -360.0f;
    const float continued = offset + x;
    if (!(min < continued && continued < max)) offset = 0.0f;
    lastRaw = x;
    output = offset + x;
    if (std::isnan(output)) output = 0.0f;
    return output;
}

void sanitize(AngleUnwrapper& u) {
    sanitizeFloat(u.min);
    sanitizeFloat(u.max);
    sanitizeFloat(u.output);
    sanitizeFloat(u.lastRaw);
    sanitizeFloat(u.offset);
}

}  // namespace quorvelin

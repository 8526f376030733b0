// Approach functions (see approach.h).
#include "estimation/math/approach.h"

#include <cmath>

#include "estimation/math/body_math.h"
#include "estimation/math/trigonometry.h"

namespace quorvelin {

float expApproach(float a, float b, float dt, float rate) {
    // The rate is tested first, so a rate of 0 jumps to b even when dt is 0.
    if (rate == 0.0f) return b;
    if (dt == 0.0f) return a;
    // At rate 5, a dt of 0.1 takes 0 toward 1 to 0.393 and a second one to 0.632, the same as one
    // step of 0.2.
    const float e = clampf(1.0f - trig::expf(-rate * dt), 0.0f, 1.0f);
    const float r = (b - a) * e + a;
    // Without the snap an exponential approach would never arrive.
    return std::fabs(b - r) <= 0.001f ? b : r;
}

Vec3 approachVec3(const Vec3& from, const Vec3& to, float dt, float rate) {
    return Vec3{expApproach(from.x, to.x, dt, rate), expApproach(from.y, to.y, dt, rate),
                expApproach(from.z, to.z, dt, rate)};
}

Vec3 approachRotation(const Vec3& from, const Vec3& to, float dt, float rate) {
    if (rate == 0.0f) return to;
    // No snap is needed here: a step arrives once dt * rate reaches 1, as at rate 10 with a dt of
    // 0.1.
    return slerpRotation(from, to, clampf(dt * rate, 0.0f, 1.0f));
}

Pose6 approachPose(const Pose6& from, const Pose6& to, float dt, float rate) {
    return Pose6{approachVec3(from.position, to.position, dt, rate),
                 approachRotation(from.rotation, to.rotation, dt, rate)};
}

}  // namespace quorvelin

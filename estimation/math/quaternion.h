// Quaternion: the four-float rotation form used between the Euler rotations of the body model and the
// host's poses. Components in the order x, y, z, w; axes and Euler convention: see vec3.h.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// Single-precision half-angle sines and cosines (factor 0.008726646 = pi / 360).
Quaternion eulerToQuaternion(const Vec3& e);
// Inverse of eulerToQuaternion within float precision for |e.y| < 90. The asin argument is clamped to
// [-1, 1] so that rounding near a pitch of +-90 cannot produce NaN.
Vec3 quaternionToEuler(const Quaternion& q);
// In place, divides by the four-component length. No guard for a zero quaternion: only host
// quaternions pass through here, and a NaN component is left for the caller's guards.
void normalizeQuaternion(Quaternion& q);

}  // namespace quorvelin

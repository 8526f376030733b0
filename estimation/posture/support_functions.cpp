// The shared functions of the hips solver and the leg posture logic (see support_functions.h).
#include "estimation/posture/support_functions.h"

#include <cmath>

#include "estimation/math/body_math.h"

namespace quorvelin {

Vec3 heightOffsetHelper(float l, const Vec3& rotation, const Vec3& p, float softness, float minimum) {
    const float h = std::fabs(p.z);
    const double wideL = static_cast<double>(l);
    const double wideH = static_cast<double>(h);
    // The h < l test keeps the root's argument from going negative, which would give NaN. With l =
    // 50 and h = 30, c is 40.
    const float c = h < l ? static_cast<float>(std::sqrt(wideL * wideL - wideH * wideH)) : 0.0f;
    // Without softness the fade is a step: full reach below the length, none at or above it.
    const float fadeWidth = l * softness;
    // With l = 50 and softness 0.2 the fade is 10 wide: h = 45 gives d = 0.5, and h = 40 or lower
    // gives the full reach.
    const float d = fadeWidth == 0.0f ? (h < l ? 1.0f : 0.0f) : clampf((l - h) / fadeWidth, 0.0f, 1.0f);
    // The lower bound holds even where the reach has faded to 0, so a height above l still moves
    // the point by l * minimum.
    const float e = clampf((3.0f - 2.0f * d) * d * d * c, l * minimum, l * 1.5f);
    return Vec3{p.x, p.y, 0.0f} + rotatedAxisX(rotation) * e;
}

bool hipsOutsideFeet(const Vec3& realignCentre, const Pose6& plantedFootLeft, const Pose6& plantedFootRight) {
    const Vec3& left = plantedFootLeft.position;
    const Vec3& right = plantedFootRight.position;
    const Vec3 mid = midpoint(left, right);
    const Vec3 across = Vec3{left.x - right.x, left.y - right.y, 0.0f}.normalized();
    // Both horizontal axes shrink by the same 1.1, so the area is a circle round the midpoint:
    // feet 40 apart put its edge at 22, not 20.
    const Vec3 local =
        inverseRotateVector(realignCentre - mid, directionToEuler(across)).divide(Vec3{1.1f, 1.1f, 1.0f});
    return local.horizontalLength() > horizontalDistance(left, right) * 0.5f;
}

Vec3 weightedCentroid(std::initializer_list<Vec3> points, std::initializer_list<float> weights) {
    const Vec3 invalid{-1.0f, -2.0f, -3.0f};
    if (points.size() != weights.size() || points.size() == 0) return invalid;
    Vec3 sum;
    float total = 0.0f;
    const float* w = weights.begin();
    for (const Vec3& point : points) {
        sum += point * *w;
        total += *w;
        ++w;
    }
    // Weights of opposite sign can cancel, so this must come before the division.
    if (total == 0.0f) return invalid;
    return sum / total;
}

}  // namespace quorvelin

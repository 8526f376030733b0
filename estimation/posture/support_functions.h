// Small functions the hips solver and the leg posture logic share: the floor reach of a segment that
// must span a height, whether the realign centre has left the area between the planted feet, and a
// weighted centre of points.
#pragma once

#include <initializer_list>

#include "estimation/math/vec3.h"

namespace quorvelin {

// The point on the floor below p (z 0), moved along the x axis of rotation by the horizontal reach a
// segment of length l needs to span the height |p.z|, kept within [l * minimum, l * 1.5]. The softness
// fades the reach in as the height falls below l; a softness of 0 (or a length of 0) gives the full
// reach whenever the height is below l and none otherwise.
Vec3 heightOffsetHelper(float l, const Vec3& rotation, const Vec3& p, float softness, float minimum);

// True when the realign centre lies outside the area between the two planted feet: measured across the
// feet, with 10 percent of slack, against half their horizontal distance.
bool hipsOutsideFeet(const Vec3& realignCentre, const Pose6& plantedFootLeft, const Pose6& plantedFootRight);

// The sum of points[i] * weights[i] over the sum of the weights; (-1, -2, -3) when the lists differ in
// length, are empty, or the weights sum to exactly 0.
Vec3 weightedCentroid(std::initializer_list<Vec3> points, std::initializer_list<float> weights);

}  // namespace quorvelin

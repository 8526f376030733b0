// Approach functions: move a value a frame-rate independent fraction of the way toward a target
// (settings easing, device weights, solver slot blends, posture blends). Arguments (from, to, dt, rate);
// a rate of 0 means: jump to the target.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

// Exponential: factor 1 - exp(-rate * dt) clamped to [0, 1]; a result within 0.001 of b lands on b.
float expApproach(float a, float b, float dt, float rate);
Vec3 approachVec3(const Vec3& from, const Vec3& to, float dt, float rate);  // expApproach per component
// slerpRotation with the linear factor dt * rate clamped to [0, 1] (not the exponential one).
Vec3 approachRotation(const Vec3& from, const Vec3& to, float dt, float rate);
Pose6 approachPose(const Pose6& from, const Pose6& to, float dt, float rate);

}  // namespace quorvelin

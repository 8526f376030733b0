// The math of the body model: vector, scalar, angle, rotation and pose functions, and the NaN guards.
// Axes, units, the Euler convention and the quaternion order are stated once in vec3.h.
//
// Every function is pure: no allocation, no lock, no failure. Several formulas look unusual on purpose
// (the float-versus-double steps, the angle form of rotateVector, the tie-breaks, slerpRotation's sign
// corrections); every solver of the estimator relies on them exactly as they are.
#pragma once

#include "estimation/math/quaternion.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// --- Vectors ---------------------------------------------------------------------------------------

// The velocity of a point that moved from a to b in dt: (b - a) / dt.
Vec3 pointVelocity(const Vec3& a, const Vec3& b, float dt);
float dot(const Vec3& a, const Vec3& b);
float length(const Vec3& a);  // in double
// In double; a NaN result becomes 0.
float horizontalDistance(const Vec3& a, const Vec3& b);
Vec3 directionTo(const Vec3& a, const Vec3& b);  // normalized(b - a)
Vec3 midpoint(const Vec3& a, const Vec3& b);
Vec3 lerpVec3(const Vec3& a, const Vec3& b, float t);  // t not clamped
// Distance from point r to the segment p..q (to p when the segment has no length).
float distanceToSegment(const Vec3& p, const Vec3& q, const Vec3& r);
// v shortened to length m when it is longer.
Vec3 clampLength(const Vec3& v, float m);
// p pulled toward c to lie within m of it.
Vec3 clampDistance(const Vec3& c, const Vec3& p, float m);
// p pulled horizontally toward c to lie within m of it; a pulled result takes the height of c.
Vec3 clampHorizontalDistance(const Vec3& c, const Vec3& p, float m);

// --- Scalars ---------------------------------------------------------------------------------------

float maxOf(float a, float b);
float average(float a, float b);
float clampf(float x, float lo, float hi);
float lerpf(float a, float b, float t);  // (b - a) * t + a, t not clamped
// 0 when a == b; with clamp the result lies in [0, 1].
float inverseLerp(float x, float a, float b, bool clamp);
float smoothstep(float x, float a, float b);
float cosineEase(float x);  // x clamped to [0, 1]
float nonZero(float x);     // 0 becomes 0.001: a safe divisor
float signOf(float x);      // 1 for x >= 0 (also -0), else -1 (NaN gives -1)

// --- NaN guards: NaN and +-infinity become 0 -----------------------------------------------------------

void sanitizeFloat(float& x);
void sanitizeDouble(double& x);
void sanitizeVec3(Vec3& v);
void sanitizePose6(Pose6& p);
bool isFinite(const Vec3& v);  // no component NaN or infinite

// --- Angles (degrees) ------------------------------------------------------------------------------
// Non-finite input gives 0; beyond +-1e6 the input is first reduced with fmod so the loops stay short.

// 180 / pi in float: the factor of every radian-to-degree step of the rotation math.
constexpr float kDegreesPerRadian = 57.295776f;

float wrapAngle(float x);            // into [-180, 180]; -180 and 180 both stay
float angleDelta(float a, float b);  // signed shortest turn from a to b; 0 when a == b exactly
// a kept inside the arc between b and c, all relative to base; ties give c.
float nearerAngle(float a, float b, float c, float base);
// Within |lo| <= |x| <= |hi| the magnitude moves from |lo| to |hi| - 360, keeping the sign of x.
float remapAngle(float x, float lo, float hi, bool smooth);

// --- Rotations (Euler Vec3 in degrees) -------------------------------------------------------------

Vec3 rotateVector(const Vec3& v, const Vec3& e);
Vec3 inverseRotateVector(const Vec3& v, const Vec3& e);
// The images of the unit axes, normalised: forward, right, up of the rotation.
Vec3 rotatedAxisX(const Vec3& e);
Vec3 rotatedAxisY(const Vec3& e);
Vec3 rotatedAxisZ(const Vec3& e);
// The rotation whose x axis points along d, without roll; (0, 0, 0) for a zero vector.
Vec3 directionToEuler(const Vec3& d);
Vec3 eulerTowards(const Vec3& a, const Vec3& b);  // directionToEuler(b - a)
// z axis exactly along up, x axis along the part of forward perpendicular to up.
Vec3 lookRotation(const Vec3& up, const Vec3& forward);
namespace detail {
// lookRotation as a chain of rotations (the form it falls back to; its tests compare the two).
Vec3 lookRotationStepwise(const Vec3& up, const Vec3& forward);
}  // namespace detail
// p followed by q (Rq * Rp): p applied in q's own frame.
Vec3 combineRotations(const Vec3& p, const Vec3& q);
Vec3 slerpRotation(const Vec3& a, const Vec3& b, float t);
Vec3 halfwayRotation(const Vec3& a, const Vec3& b);  // slerpRotation(a, b, 0.5)
Vec3 lookRotationZUp(const Vec3& forward);           // heading only, z axis straight up
// z axis along up, y axis along the part of right perpendicular to up.
Vec3 lookRotationYawMinus90(const Vec3& up, const Vec3& right);
// x axis exactly along forward, z axis along the part of up perpendicular to it.
Vec3 lookRotationTurned(const Vec3& forward, const Vec3& up);
// z axis of a, y axis of b made perpendicular to it.
Vec3 lookRotationRolledUp(const Vec3& a, const Vec3& b);
// A rotation pointing from a toward b, built inside frame followed by (0, 90, 0) locally. Coincident
// points give the rotation of a zero turn.
Vec3 lookAt(const Vec3& a, const Vec3& b, const Vec3& frame);

// --- Poses -----------------------------------------------------------------------------------------

// The child pose, given in the parent's frame, expressed in the world.
Pose6 composePose(const Pose6& child, const Pose6& parent);
// The inverse of composePose: pose expressed in the parent's frame.
Pose6 relativePose(const Pose6& pose, const Pose6& parent);
// The pose's rotation, at the point given in the pose's frame.
Pose6 transformPoint(const Vec3& point, const Pose6& pose);
Pose6 lerpPose(const Pose6& a, const Pose6& b, float t);
// Mirrored across the vertical plane through frame's position that contains frame's heading.
Pose6 mirrorPose(Pose6 pose, const Pose6& frame);

}  // namespace quorvelin

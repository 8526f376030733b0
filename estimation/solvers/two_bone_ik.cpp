// The two-bone IK. The steps keep the estimator's precisions (the angle converted to degrees in double,
// the 5 per cent lengthening formed in double) so that elbows and knees land where they always did.
#include "estimation/solvers/two_bone_ik.h"

#include <cmath>

#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

constexpr double kRadiansToDegrees = 57.29577791868205;
constexpr float kFoldedBendDeg = 90.0f;

// Share of the straight limb's length that belongs to the upper bone. Bones without length have no
// share; their limit with equal bones is the middle.
float upperShare(float upperLength, float total) { return total != 0.0f ? upperLength / total : 0.5f; }

// How far the target lies inside full reach, in units of the softening band: 0 at full reach, 1 from the
// band's inner edge. Without a band the bend switches at full reach.
float slackOf(float distance, float total, float softness) {
    const float band = total * softness;
    if (band == 0.0f) return total - distance > 0.0f ? 1.0f : 0.0f;
    return clampf((total - distance) / band, 0.0f, 1.0f);
}

// The unsoftened angle at the root of the triangle built on base m.
float rootAngleDeg(float m, float upperLength, float lowerLength) {
    const float denominator = 2.0f * upperLength * m;
    if (denominator == 0.0f) {
        // Root and target at one point: the limb folds back on itself, the limit of a shrinking base.
        // An upper bone without length puts the middle joint on the root whatever the angle.
        return m == 0.0f ? kFoldedBendDeg : 0.0f;
    }
    // Rounding can take the cosine a few ulps beyond 1 near full reach.
    const float c = clampf((m * m + upperLength * upperLength - lowerLength * lowerLength) / denominator, -1.0f, 1.0f);
    return static_cast<float>(std::acos(static_cast<double>(c)) * kRadiansToDegrees);
}

float lengthened(float boneLength) { return static_cast<float>(static_cast<double>(boneLength) * 1.05); }

// The wrappers' common steps; upSign turns the end rotation's y axis, poleSign the returned x axis.
Pose6 limbIk(const Vec3& root, const Vec3& end, const Vec3& endRotation, float upperLength, float lowerLength,
             float upSign, float poleSign) {
    const Vec3 z = directionTo(end, root);
    const Vec3 up = rotatedAxisY(endRotation) * upSign;
    const Vec3 r1 = lookRotationYawMinus90(z, up);
    const float total = upperLength + lowerLength;
    const Vec3 pole = end + rotatedAxisX(r1) * total + rotatedAxisZ(r1) * (total * 0.6f);
    const TwoBoneIkResult r = solveTwoBoneIk(root, end, pole, lengthened(upperLength), lengthened(lowerLength),
                                             TwoBoneIkOptions{true, true, 0.2f});
    Pose6 out;
    out.position = r.midPosition;
    out.rotation = lookRotation(directionTo(out.position, root), directionTo(end, pole) * poleSign);
    return out;
}

}  // namespace

TwoBoneIkResult solveTwoBoneIk(const Vec3& root, const Vec3& target, const Vec3& pole, float upperLength,
                               float lowerLength, const TwoBoneIkOptions& options) {
    TwoBoneIkResult result;
    result.rootPosition = root;
    result.endPosition = target;

    const float d = Vec3::distance(root, target);
    const float total = upperLength + lowerLength;
    const float s = slackOf(d, total, options.softness);
    const float m = clampf(d, std::fabs(upperLength - lowerLength), total);
    const float a = rootAngleDeg(m, upperLength, lowerLength) * (3.0f - 2.0f * s) * s * s;
    result.bendAngle = a;

    const float share = upperShare(upperLength, total);
    const Vec3 straightMid = lerpVec3(root, target, share);
    Vec3 p = (pole - straightMid).normalized();
    const Vec3 dir = (target - root).normalized();
    // A pole on the limb's line leaves the plane of the bend undefined: turn it by one degree.
    if (std::fabs(dot(p, dir)) == 1.0f) p = rotateVector(p, Vec3{0.0f, 1.0f, 0.0f}).normalized();
    const Vec3 r = lookRotationTurned(dir, p);
    const Vec3 b = combineRotations(Vec3{0.0f, a, 0.0f}, r);
    result.midPosition = root + rotatedAxisX(b) * upperLength;

    if (d > total) {
        if (options.clampEndToReach) result.endPosition = root + dir * total;
        if (options.pullRootToReach) result.rootPosition = target + (root - target).normalized() * total;
        result.midPosition = straightMid;
        result.bendAngle = 0.0f;
    }
    return result;
}

Pose6 elbowIk(const Vec3& root, const Vec3& end, const Vec3& endRotation, float upperLength, float lowerLength) {
    return limbIk(root, end, endRotation, upperLength, lowerLength, -1.0f, -1.0f);
}

Pose6 kneeIk(const Vec3& root, const Vec3& end, const Vec3& endRotation, float upperLength, float lowerLength) {
    return limbIk(root, end, endRotation, upperLength, lowerLength, 1.0f, 1.0f);
}

}  // namespace quorvelin

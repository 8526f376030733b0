// The pelvis heading from the head, the neck and the hands (see pelvis_yaw_estimator.h).
#include "estimation/solvers/pelvis_yaw_estimator.h"

#include <cmath>

#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// How near a hand is to where it hangs at rest beside the body: 1 within 0.2 arm lengths of that
// place, 0 from 0.5 on. rel is the hand's position in the neck's frame in arm lengths.
float handRest(Vec3 rel, float halfShoulder) {
    rel.y = std::fabs(rel.y);
    Vec3 d = rel - Vec3{0.0f, halfShoulder, 0.0f};
    d.x = clampf(d.x, 0.0f, 1.0f);
    d.y = std::fabs(d.y);
    d.z = std::fabs(d.z + 0.2f);
    return 1.0f - clampf((length(d) - 0.2f) / 0.3f, 0.0f, 1.0f);
}

}  // namespace

Vec3 PelvisYawEstimator::estimateLegYaw(const Vec3& headRotation, const Pose6& neckPose, const Vec3& leftHand,
                                        const Vec3& rightHand, float armLength, float armBlock) {
    leftArmYaw.min = -outerLimit;
    leftArmYaw.max = -innerLimit;
    rightArmYaw.min = innerLimit;
    rightArmYaw.max = outerLimit;

    const Vec3 base = lookRotationYawMinus90(rotatedAxisZ(neckPose.rotation), rotatedAxisY(headRotation));
    baseCopy = base;

    const Vec3 localLeft = inverseRotateVector(leftHand - neckPose.position, base);
    const Vec3 localRight = inverseRotateVector(rightHand - neckPose.position, base);
    const float reach = armLength * 1.2f;
    armReach = maxOf(clampf(localLeft.horizontalLength() / reach, 0.0f, 1.0f),
                     clampf(localRight.horizontalLength() / reach, 0.0f, 1.0f));
    armReach = clampf(inverseLerp(armReach, 0.3f, 1.0f, false), 0.0f, 1.0f);

    const float left = leftArmYaw.unwrap(directionToEuler(localLeft).z);
    const float right = rightArmYaw.unwrap(directionToEuler(localRight).z);
    leftArmAngle =
        (left >= 0.0f ? remapAngle(left, 180.0f, 270.0f, true) : remapAngle(left, 270.0f, 360.0f, true)) + 90.0f;
    rightArmAngle =
        (right < 0.0f ? remapAngle(right, 180.0f, 270.0f, true) : remapAngle(right, 270.0f, 360.0f, true)) - 90.0f;

    meanArmAngle = clampf(lerpf(leftArmAngle, rightArmAngle, 0.5f), -175.0f, 175.0f);
    const Vec3 arm = combineRotations(Vec3{0.0f, 0.0f, meanArmAngle}, base);

    // The first call has no last rotations to turn from: it starts on the base, without a turn, rather
    // than turning from the room's +x direction by the user's heading.
    if (!started) {
        baseRotation = base;
        armRotation = arm;
        accumulatedYaw = base.z;
        started = true;
    }
    const float dBase = angleDelta(baseRotation.z, base.z);
    const float dArm = angleDelta(armRotation.z, arm.z);
    baseRotation = base;
    armRotation = arm;

    // Follow the base and the arms by the smaller of their turns, moved toward the larger one by how
    // small it is in comparison, and stay within the arc between them.
    // (Turns of equal size both count as the base's.)
    const float small = std::fabs(dBase) <= std::fabs(dArm) ? dBase : dArm;
    const float large = std::fabs(dBase) >= std::fabs(dArm) ? dBase : dArm;
    accumulatedYaw += lerpf(small, large, inverseLerp(std::fabs(small), 0.0f, std::fabs(large), false));
    accumulatedYaw = nearerAngle(accumulatedYaw, base.z, arm.z, base.z);

    const float t = inverseLerp(wrapAngle(accumulatedYaw - base.z), 0.0f, wrapAngle(arm.z - base.z), false);
    Vec3 result = slerpRotation(base, arm, t * (1.0f - armBlock));

    sanitizeFloat(leftArmAngle);
    sanitizeFloat(rightArmAngle);
    sanitizeVec3(baseRotation);
    sanitizeVec3(armRotation);
    sanitizeFloat(accumulatedYaw);
    sanitizeVec3(result);
    return result;
}

Vec3 PelvisYawEstimator::estimatePelvisYaw(const Vec3& headRotation, const Pose6& neckPose, const Vec3& leftHand,
                                           const Vec3& rightHand, float armLength, float shoulderWidth, float dt,
                                           float armBlock, float outBlock) {
    const Vec3 legYaw = estimateLegYaw(headRotation, neckPose, leftHand, rightHand, armLength, armBlock);

    const Vec3 reference = lastResult == Vec3{} ? legYaw : lastResult;
    const float halfShoulder = shoulderWidth * 0.5f / armLength;
    leftHandRest = handRest(inverseRotateVector(leftHand - neckPose.position, reference) / armLength, halfShoulder);
    rightHandRest = handRest(inverseRotateVector(rightHand - neckPose.position, reference) / armLength, halfShoulder);

    restBlend = expApproach(restBlend, smoothstep(maxOf(leftHandRest, rightHandRest), 0.0f, 1.0f), dt, 7.0f);
    restBlendOut = restBlend;

    const float mean = clampf(lerpf(leftArmAngle, rightArmAngle, 0.5f), -175.0f, 175.0f);
    // The same turn of the same base as armRotation, unless the guards have just cleared one of them.
    lastResult = mean == meanArmAngle && baseCopy == baseRotation ? armRotation
                                                                  : combineRotations(Vec3{0.0f, 0.0f, mean}, baseCopy);

    return slerpRotation(legYaw, lastResult, (1.0f - outBlock) * restBlend);
}

void sanitize(PelvisYawEstimator& e) {
    sanitize(e.leftArmYaw);
    sanitize(e.rightArmYaw);
    sanitizeVec3(e.baseRotation);
    sanitizeVec3(e.armRotation);
    sanitizeFloat(e.innerLimit);
    sanitizeFloat(e.outerLimit);
    sanitizeVec3(e.lastResult);
    sanitizeFloat(e.restBlendOut);
    sanitizeFloat(e.armReach);
    sanitizeFloat(e.leftHandRest);
    sanitizeFloat(e.rightHandRest);
    sanitizeVec3(e.baseCopy);
    sanitizeFloat(e.restBlend);
    sanitizeFloat(e.accumulatedYaw);
    sanitizeFloat(e.leftArmAngle);
    sanitizeFloat(e.rightArmAngle);
    sanitizeFloat(e.meanArmAngle);
}

}  // namespace quorvelin

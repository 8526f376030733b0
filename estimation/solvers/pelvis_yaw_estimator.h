// PelvisYawEstimator: the pelvis's heading guessed from the head, the neck and where the hands are,
// for a user without a hips tracker. The seat and floor stage runs it once per frame; the hips, chest
// and elbow solvers read what it leaves behind.
#pragma once

#include "estimation/math/angle_unwrapper.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct PelvisYawEstimator {
    // Unwrapped yaw of each hand seen from the neck; their windows follow innerLimit and outerLimit.
    AngleUnwrapper leftArmYaw{-360.0f, 360.0f};
    AngleUnwrapper rightArmYaw{-360.0f, 360.0f};
    Vec3 baseRotation;  // from the neck and the head
    Vec3 armRotation;   // baseRotation turned by the mean arm angle
    float innerLimit = -260.0f;
    float outerLimit = 360.0f;
    Vec3 lastResult;  // kept for the next frame
    float restBlendOut = 0.0f;
    float armReach = 0.0f;      // 0 to 1
    float leftHandRest = 0.0f;  // 0 to 1: the hand is near its resting place
    float rightHandRest = 0.0f;
    Vec3 baseCopy;
    float restBlend = 0.0f;
    float accumulatedYaw = 0.0f;
    float leftArmAngle = 0.0f;
    float rightArmAngle = 0.0f;
    // The mean arm angle armRotation was turned by this frame (degrees).
    float meanArmAngle = 0.0f;
    // An estimate has run: baseRotation, armRotation and accumulatedYaw are the last call's.
    bool started = false;

    // Hand positions in cm, arm length and shoulder width in cm, dt in s; armBlock and outBlock 0 to 1
    // (1 keeps the arms, and then the resting hands, out of the result). Returns an Euler rotation.
    Vec3 estimatePelvisYaw(const Vec3& headRotation, const Pose6& neckPose, const Vec3& leftHand, const Vec3& rightHand,
                           float armLength, float shoulderWidth, float dt, float armBlock, float outBlock);
    // The rotation between the neck's base rotation and the one turned toward the arms.
    Vec3 estimateLegYaw(const Vec3& headRotation, const Pose6& neckPose, const Vec3& leftHand, const Vec3& rightHand,
                        float armLength, float armBlock);
};

// Every NaN of the estimator's state becomes 0.
void sanitize(PelvisYawEstimator& e);

}  // namespace quorvelin

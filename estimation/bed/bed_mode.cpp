// Bed mode: the output height offset gliding between the calibrated floor and "Bed Height", leaving bed
// mode when the head is back at its upright height, the double tap of both hands above the bed that
// toggles it, and the edge that places the hips' lying reference.
#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

void BodyEstimator::blendBedHeight(float dt) {
    bedBlend = expApproach(bedBlend, bedMode ? 1.0f : 0.0f, dt, 10.0f);
    // A calibration always works against the floor; the blend itself keeps moving.
    const float b = calibrating || externalCalibration ? 0.0f : bedBlend;
    outputHeightOffset = steamVrFloorHeight + lerpf(savedFloorOffset, floatSetting("Bed Height"), b);
}

void BodyEstimator::runBedSteps(float dt) {
    autoLeaveBed(dt);
    doubleTapToggle(dt);
    applyBedModeEdge();
}

void BodyEstimator::autoLeaveBed(float dt) {
    if (!boolSetting("Auto Leave Bed") || !bedMode) return;
    EstimatorPersistentState& state = *persistent_;
    // With the full blend the joints stand on the bed surface, so an upright head sits this high; the eye
    // level is last frame's.
    const float uprightZ = savedFloorOffset + proportions.eyeLevel - floatSetting("Bed Height");
    const float z = working[JointHead].position.z;
    if (uprightZ - 10.0f < z && z < uprightZ + 10.0f) {
        state.autoLeaveBedTime += dt;
    } else {
        state.autoLeaveBedTime = 0.0f;
    }
    if (state.autoLeaveBedTime > 0.7f) {
        resetReference = true;
        bedMode = false;
        // A bed mode entered again holds the upright head for its own 0.7 s before it leaves.
        state.autoLeaveBedTime = 0.0f;
    }
}

void BodyEstimator::doubleTapToggle(float dt) {
    const DeviceRecord& leftHand = fromDevices[RoleLeftHand - 1];
    const DeviceRecord& rightHand = fromDevices[RoleRightHand - 1];
    leftTapDetector.update(leftHand.velocity, dt);
    rightTapDetector.update(rightHand.velocity, dt);
    if (!boolSetting("Double Tap Toggle") || leftHand.trackingType == TrackingVirtual ||
        rightHand.trackingType == TrackingVirtual) {
        return;
    }
    EstimatorPersistentState& state = *persistent_;
    // The bed surface at floor + "Bed Height", in the joints' heights whatever the blend.
    const float tap = floatSetting("Bed Height") - (outputHeightOffset - steamVrFloorHeight);
    const float leftZ = working[JointHandL].position.z;
    const float rightZ = working[JointHandR].position.z;
    const bool inLeft = tap + 8.0f < leftZ && leftZ < tap + 28.0f;
    const bool inRight = tap + 8.0f < rightZ && rightZ < tap + 28.0f;
    setDebugValue("bedTapHeight", tap);
    setDebugValue("leftHandInTapRange", inLeft ? 1.0f : 0.0f);
    setDebugValue("rightHandInTapRange", inRight ? 1.0f : 0.0f);
    // Taps just after a toggle do not count.
    if (state.bedToggleTime < 0.5f) {
        leftTapDetector.tapCount = 0;
        rightTapDetector.tapCount = 0;
    }
    if (!inLeft || !inRight) {
        leftTapDetector.tapCount = 0;
        rightTapDetector.tapCount = 0;
        state.bedToggleTime += dt;
    } else if (leftTapDetector.tapCount >= 2 && rightTapDetector.tapCount >= 2) {
        leftTapDetector.tapCount = 0;
        rightTapDetector.tapCount = 0;
        resetReference = true;
        bedMode = !bedMode;
        state.bedToggleTime = 0.0f;
    } else {
        state.bedToggleTime += dt;
    }
}

void BodyEstimator::applyBedModeEdge() {
    EstimatorPersistentState& state = *persistent_;
    if (bedMode == state.lastBedMode) return;
    if (bedMode) {
        // Three head-to-hands distances beyond the hands, horizontally, at the hands' height.
        const Vec3 m = midpoint(working[JointHandL].position, working[JointHandR].position);
        hips.hipsReference = m + Vec3{1.0f, 1.0f, 0.0f}.multiply((m - working[JointHead].position) * 3.0f);
    }
    resetReference = true;
    state.lastBedMode = bedMode;
}

void BodyEstimator::sanitizeBedMode() {
    sanitizeFloat(bedBlend);
    sanitizeFloat(outputHeightOffset);
    sanitizeFloat(persistent_->autoLeaveBedTime);
    sanitizeFloat(persistent_->bedToggleTime);
}

}  // namespace quorvelin

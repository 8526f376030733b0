// The two body steps of the frame: the eye height from the stated "User Height" (with the floor offset
// following a change of that height) and the body proportions with the eye-height guess.
#include "estimation/estimator/body_estimator.h"

namespace quorvelin {

void BodyEstimator::applyUserHeight() {
    float u = floatSetting("User Height");
    // 0 (and anything not above it) means: estimate the height.
    if (!(u > 0.0f)) u = 0.0f;
    // The floor follows a change of the stated height once, by the whole change: the live value glides
    // toward the target, and counting each of its steps as a new statement would move the floor by the
    // old height when the user switches to "estimate" (0) before there is a guess.
    float stated = statedFloatSetting("User Height");
    if (!(stated > 0.0f)) stated = 0.0f;
    EstimatorPersistentState& state = *persistent_;
    if (!state.userHeightSeen) {
        state.userHeightSeen = true;
        state.lastUserHeight = stated;
    } else if (stated != state.lastUserHeight) {
        // "Estimate" stands for the guessed body height; without a guess there is nothing to shift by.
        const auto bodyHeight = [this](float statedHeight, float& height) {
            if (statedHeight > 0.0f) {
                height = statedHeight;
                return true;
            }
            if (guessedEyeHeight > 0.0f) {
                height = guessedEyeHeight / 0.935f;
                return true;
            }
            return false;
        };
        float now = 0.0f;
        float before = 0.0f;
        if (bodyHeight(stated, now) && bodyHeight(state.lastUserHeight, before)) savedFloorOffset -= now - before;
        state.lastUserHeight = stated;
    }
    eyeHeight = u == 0.0f ? guessedEyeHeight : u * 0.935f;
}

void BodyEstimator::updateBodyProportions(float eyeZ, float dt) {
    proportions.neckRatio = floatSetting("Neck Length");
    proportions.shoulderWidthRatio = floatSetting("Shoulder Width");
    proportions.hipWidthRatio = floatSetting("Hip Width");
    proportions.armRatio = floatSetting("Arm Length");
    proportions.legRatio = floatSetting("Leg Length");
    proportions.torsoRatio = 1.0f - proportions.legRatio;
    const float userHeight = floatSetting("User Height");
    if (userHeight <= 0.0f) {
        const int32_t headType = fromDevices[RoleHead - 1].trackingType;
        // Only a head with a position teaches the guess.
        if (headType == TrackingPositionOnly || headType == Tracking6Dof) {
            guessedEyeHeight = eyeHeightEstimator.update(eyeZ, dt);
            proportions.update(guessedEyeHeight);
        }
    } else if (userHeight > 0.0f) {
        proportions.update(eyeHeight);
    }
    setDebugValue("calculated_eye_level", eyeHeight);
    setDebugValue("eyelevel", proportions.eyeLevel);
}

}  // namespace quorvelin

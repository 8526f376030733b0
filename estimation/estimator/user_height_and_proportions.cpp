// The body proportions of the frame, with the eye-height guess. (The eye height from the stated "User
// Height" is part of the calibration step, calibration/calibration.cpp.)
#include "estimation/estimator/body_estimator.h"

namespace quorvelin {

void BodyEstimator::updateBodyProportions(float eyeZ, float dt) {
    const ProportionSettings& settings = frameSettings().proportions;
    proportions.neckRatio = settings.neckLength;
    proportions.shoulderWidthRatio = settings.shoulderWidth;
    proportions.hipWidthRatio = settings.hipWidth;
    proportions.armRatio = settings.armLength;
    proportions.legRatio = settings.legLength;
    proportions.torsoRatio = 1.0f - proportions.legRatio;
    const float userHeight = settings.userHeight;
    if (userHeight <= 0.0f) {
        const int32_t headType = fromDevices[RoleHead].trackingType;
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

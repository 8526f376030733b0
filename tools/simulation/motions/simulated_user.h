// The simulated user: a stated body height and the five proportion ratios, measured with the
// estimator's own BodyProportions, so that the true body has the bone lengths the estimator assumes.
// The headset's and controllers' offsets to the head and hand joints are the estimator's own for those
// proportions.
#pragma once

#include "estimation/body/body_proportions.h"
#include "estimation/math/vec3.h"

namespace quorvelin::motions {

// Fractions of the body height, as the proportion settings hold them ("Neck Length", "Shoulder Width",
// "Arm Length", "Hip Width", "Leg Length"); the values are the settings' defaults.
struct ProportionRatios {
    float neck = 0.09f;
    float shoulderWidth = 0.18f;
    float arm = 0.3f;
    float hipWidth = 0.12f;
    float leg = 0.63f;
};

struct SimulatedUser {
    // heightCm: the body height such a user states in "User Height".
    explicit SimulatedUser(float heightCm = 175.0f, ProportionRatios ratios = ProportionRatios{});

    float height;  // cm
    ProportionRatios ratios;
    // As the estimator computes them from the stated height.
    BodyProportions proportions;
    // Device to joint, in the device's frame (the estimator applies them with DeviceRecord::applyOffset).
    Pose6 headDeviceOffset;
    Pose6 leftHandDeviceOffset;
    Pose6 rightHandDeviceOffset;

    // The eye height the estimator takes from the stated height.
    float eyeHeight() const;
};

}  // namespace quorvelin::motions

// The simulated user: a stated body height and the five proportion ratios, measured with the
// estimator's own BodyProportions. With the ratios at the settings' defaults the true body has the bone
// lengths the estimator assumes; the other bodies of the list have legs and arms of other lengths, as
// real users do, while they state their height and leave the proportion settings at their defaults.
// The headset's and controllers' offsets to the head and hand joints are the estimator's own for those
// proportions (they depend on the eye height alone).
#pragma once

#include <array>
#include <string_view>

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

// The bodies of the tests: the estimator's own proportions at 175 cm, a shorter user with shorter legs
// and arms for their height, a taller one with longer legs and arms.
enum class BodyKind : int {
    EstimatorsOwn,  // "proportions"
    Short,          // "short"
    Tall,           // "tall"
};

struct BodyInfo {
    BodyKind kind;
    const char* name;  // for test names and labels
    float heightCm;
    ProportionRatios ratios;
    const char* description;
};

const std::array<BodyInfo, 3>& bodyList();
const BodyInfo& bodyInfo(BodyKind kind);
// nullptr for a name that is not one of the bodies.
const BodyInfo* findBody(std::string_view name);

struct SimulatedUser {
    // heightCm: the body height such a user states in "User Height".
    explicit SimulatedUser(float heightCm = 175.0f, ProportionRatios ratios = ProportionRatios{});
    // One of the bodies of the list.
    explicit SimulatedUser(BodyKind kind);

    float height;  // cm
    ProportionRatios ratios;
    // The list's body it is; a user made from a height and ratios counts as the estimator's own.
    BodyKind body = BodyKind::EstimatorsOwn;
    // Its true bone lengths, computed as the estimator computes them from the stated height and these
    // ratios (the estimator's own for the default ratios).
    BodyProportions proportions;
    // Device to joint, in the device's frame (the estimator applies them with DeviceRecord::applyOffset).
    Pose6 headDeviceOffset;
    Pose6 leftHandDeviceOffset;
    Pose6 rightHandDeviceOffset;

    // The eye height the estimator takes from the stated height.
    float eyeHeight() const;
};

}  // namespace quorvelin::motions

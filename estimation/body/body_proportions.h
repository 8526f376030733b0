// BodyProportions: the user's body measured in centimetres from one eye height and five proportion
// ratios (fractions of the body height). Every solver reads its lengths from here.
#pragma once

namespace quorvelin {

struct BodyProportions {
    // Inputs: the ratios of the live settings (torsoRatio is 1 - "Leg Length").
    float neckRatio = 0.08f;
    float shoulderWidthRatio = 0.15f;
    float armRatio = 0.25f;
    float hipWidthRatio = 0.12f;
    float torsoRatio = 0.4f;
    float legRatio = 0.6f;

    // Derived, cm.
    float eyeLevel = 0.0f;  // the eye height used, 60 to 350
    float neckLength = 0.0f;
    float torsoLength = 0.0f;
    float shoulderWidth = 0.0f;
    float upperArmLength = 0.0f;
    float forearmLength = 0.0f;
    float hipWidth = 0.0f;
    float thighLength = 0.0f;
    float shinLength = 0.0f;
    float footLength = 0.0f;
    float armLength = 0.0f;
    float legLength = 0.0f;
    float ankleHeight = 0.0f;
    float headOffsetX = 0.0f;  // the head joint behind the headset
    float headOffsetZ = 0.0f;  // and below it

    // Recomputes the derived lengths from the eye height (cm); stores the clamped leg and torso ratios back.
    void update(float eyeHeight);
};

}  // namespace quorvelin

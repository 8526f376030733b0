// The hips: from a hips tracker where one is worn, else estimated from the head with bend, lean, sway,
// counterbalance and the lying reference; and the two hip points the legs hang from.
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct HipsState {
    Vec3 hipsReference;  // hips position used while lying and in bed
    Pose6 hipPointLeft;  // the hips pose moved half the hip width to each side
    Pose6 hipPointRight;
    Vec3 realignCentre;  // weighted centre of head, hips and hands
    Vec3 realignOffset;
    Vec3 realignOffsetPrev;
    Vec3 supportPoint;  // realign centre plus offset, z 0
    Vec3 realignDirection;
    float hipsDeviceWeight = 0.0f;  // 0 to 1
    float layingBlend = 0.0f;
    float layFlatValue = 0.0f;
    Vec3 layDirection;
    float lastLayRoll = 0.0f;
    float layTorsoLength = 0.0f;
    float layHipsHeight = 0.0f;
    float layPull = 0.0f;
    Vec3 leanShift;
    Vec3 hipsWithoutLean;
    Vec3 smoothedHeadVelocity;
    Vec3 counterbalanceOffset;
    Vec3 realignTilt;
    Vec3 estimatedHipsRotation;
    Vec3 lastEstimatedHipsRotation;
};

// The configurations of the hips by what the fused Hips record supplies.
inline constexpr std::string_view kHips6Dof = "Hips 6DOF";
inline constexpr std::string_view kHipsFromPosition = "Chest | Hips Position";
inline constexpr std::string_view kHipsFromRotation = "Chest | Hips Rotation";
inline constexpr std::string_view kHipsEstimated = "Chest";

// joints: fromDevices (role order). A non-empty calibration state name is returned as it is.
std::string_view chooseHipsConfig(const JointSet& joints, std::string_view calibrationName);

// Every NaN of the state becomes 0.
void sanitize(HipsState& s);

}  // namespace quorvelin

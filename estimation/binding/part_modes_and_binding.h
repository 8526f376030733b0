// Part modes and automatic binding: what the user's per-part setting ("Off", "Estimated", "Dynamic") lets
// the estimator do with real devices, the body part a tracker is bound to while the arms are raised in a
// calibration, and the rotation a position-only device borrows from its body part. All of it is
// stateless: it reads the part settings and last frame's solved joints.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/live_settings.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// The eight part settings: "Chest", "Hips", "Elbow Left", "Knee Left", "Foot Left", "Elbow Right",
// "Knee Right", "Foot Right".
struct PartModeSettings {
    std::array<LiveSetting<std::string>, 8> modes;

    void bind(SettingsReader& settings);
};

// The solved joint (an index of the working and published sets) that represents a body role: the head,
// chest, hips, hands and feet their own joints, the upper arm and forearm the elbow, the thigh and shin
// the knee. -1 for role 0 (Unbound) and for any value outside 1 to 15.
int solvedJointOfRole(int32_t role);

// The records of every "Estimated" part become Virtual, in place.
void applyEstimatedPartModes(const PartModeSettings& parts, RoleJoints& fused);

// The role a tracker takes while the arms are raised in a calibration: the nearest segment of the last
// solved body (within linkRange, cm) of a part whose mode is "Dynamic"; the head and hands keep theirs, a
// device in fallback or lost is unbound. hipPoints: the hips solver's, last frame.
int32_t autoBindTracker(const DeviceRecord& device, float linkRange, const PartModeSettings& parts,
                        const SolvedJoints& solved, const PerSide<Pose6>& hipPoints);

// The rotation of the role's own solved joint in the published set, for every role. An offset measured
// against that joint then carries the device back onto it exactly, whatever way the limb turns.
Vec3 roleRotation(int32_t role, const SolvedJoints& published);

}  // namespace quorvelin

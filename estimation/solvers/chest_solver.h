// The chest: from a chest tracker where one is worn, else placed on the line from the hips to the head
// near the neck, with a heading mixed from the hips, the arms and the head. It keeps no state of its
// own beyond its solver slot.
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"

namespace quorvelin {

// The configurations of the chest by what the fused Chest record supplies.
inline constexpr std::string_view kChest6Dof = "Chest 6DOF";
inline constexpr std::string_view kChestFromPosition = "NeckAtlas | Chest Position";
inline constexpr std::string_view kChestFromRotation = "NeckAtlas | Chest Rotation";
inline constexpr std::string_view kChestEstimated = "NeckAtlas";

// joints: fromDevices (role order). A non-empty calibration state name is returned as it is.
std::string_view chooseChestConfig(const JointSet& joints, std::string_view calibrationName);

}  // namespace quorvelin

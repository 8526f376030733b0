// The chest: from a chest tracker where one is worn, else placed on the line from the hips to the head
// near the neck, with a heading mixed from the hips, the arms and the head. It keeps no state of its own
// beyond its solver slot.
#pragma once

#include <string_view>

#include "estimation/body/joint_sets.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// The configurations of the chest by what the fused Chest record supplies.
inline constexpr std::string_view kChest6Dof = "Chest 6DOF";
inline constexpr std::string_view kChestFromPosition = "NeckAtlas | Chest Position";
inline constexpr std::string_view kChestFromRotation = "NeckAtlas | Chest Rotation";
inline constexpr std::string_view kChestEstimated = "NeckAtlas";

// A non-empty calibration state name is returned as it is.
std::string_view chooseChestConfig(const RoleJoints& fused, std::string_view calibrationName);

struct ChestSettings {
    LiveSetting<bool> advancedChest;  // "Advanced Chest"

    void bind(SettingsReader& settings);
};

// What the chest reads of the seat stage's pelvis estimate, this frame.
struct ChestInputs {
    float standUpPercent = 0.0f;
    Vec3 pelvisBase;           // the pelvis from the neck and the head
    Vec3 armsHeading;          // the pelvis turned toward the arms
    float armReach = 0.0f;     // 0 to 1
    Vec3 restingHandsHeading;  // the heading toward the resting hands
    float handsRest = 0.0f;
};

// Solves working Chest with its slot.
void solveChest(const SolverFrame& frame, const ChestInputs& in, const ChestSettings& settings, SolverSlot& slot,
                SolvedJoints& working);

// The chest near the neck, on the line from the hips to the head, its sideways axis taken from r.
Pose6 chestFromNeck(const BodyProportions& body, const SolvedJoints& working, const Vec3& r);

// The chest's heading: the hips turned toward the arms, then (with "Advanced Chest") toward the resting
// hands, kept within 80 degrees of the head's.
Vec3 advancedChest(const ChestInputs& in, const ChestSettings& settings, const SolvedJoints& working);

}  // namespace quorvelin

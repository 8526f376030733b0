// Left and right: the Side of a per-side operation, a pair of values by side, and the body roles and
// solved joints of each side. Per-side steps run left first; lateral offsets and mirrored angles are
// multiplied by sideSign, -1 on the left and +1 on the right.
#pragma once

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"

namespace quorvelin {

enum class Side { Left, Right };

// Both sides in the order the per-side steps run.
constexpr Side kSides[] = {Side::Left, Side::Right};

constexpr Side otherSide(Side side) { return side == Side::Left ? Side::Right : Side::Left; }
constexpr float sideSign(Side side) { return side == Side::Left ? -1.0f : 1.0f; }

// One value for each side.
template <class T>
struct PerSide {
    T left{};
    T right{};

    T& operator[](Side side) { return side == Side::Left ? left : right; }
    const T& operator[](Side side) const { return side == Side::Left ? left : right; }
};

// The body roles of a side.
constexpr BodyRole upperArmRole(Side side) { return side == Side::Left ? RoleLeftUpperArm : RoleRightUpperArm; }
constexpr BodyRole forearmRole(Side side) { return side == Side::Left ? RoleLeftForearm : RoleRightForearm; }
constexpr BodyRole handRole(Side side) { return side == Side::Left ? RoleLeftHand : RoleRightHand; }
constexpr BodyRole thighRole(Side side) { return side == Side::Left ? RoleLeftThigh : RoleRightThigh; }
constexpr BodyRole shinRole(Side side) { return side == Side::Left ? RoleLeftShin : RoleRightShin; }
constexpr BodyRole footRole(Side side) { return side == Side::Left ? RoleLeftFoot : RoleRightFoot; }

// The solved joints of a side.
constexpr SolvedJoint shoulderJoint(Side side) { return side == Side::Left ? JointShoulderL : JointShoulderR; }
constexpr SolvedJoint elbowJoint(Side side) { return side == Side::Left ? JointElbowL : JointElbowR; }
constexpr SolvedJoint handJoint(Side side) { return side == Side::Left ? JointHandL : JointHandR; }
constexpr SolvedJoint kneeJoint(Side side) { return side == Side::Left ? JointKneeL : JointKneeR; }
constexpr SolvedJoint footJoint(Side side) { return side == Side::Left ? JointFootL : JointFootR; }

}  // namespace quorvelin
